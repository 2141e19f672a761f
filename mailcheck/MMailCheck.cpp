/*
 * Gives codes their texts, checks account settings and login fields before anything is sent, and
 * makes outside text fit to show. The functions keep no state between calls. WithOwnWords and
 * ReportText form a pair around OwnWordsMark: one joins the two parts, the other splits them again
 * and passes each through CleanText, which reads the bytes one code point at a time with DecodeAt.
 */
#include "mailcheck/MMailCheck.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/AccountSecurity.h"
#include "core/MOAuth.h"

namespace MMailCheck {

std::string GetErrorDescription(std::int32_t code) {
    switch (code) {
        case ErrorNone:
            return "No Error";
        case ErrorNoServerType:
            return "No Server Type";
        case ErrorNoServerHost:
            return "No Server Host";
        case ErrorNoServerPort:
            return "No Server Port";
        case ErrorNoUsername:
            return "No Username";
        case ErrorNoPassword:
            return "No Password";
        case ErrorNoSocket:
            return "No Socket";
        case ErrorInvalidPassword:
            return "Invalid Password";
        case ErrorUnknown:
            return "Unknown Error";
        case ErrorPinWithoutTls:
            return "A certificate is trusted for this account, but Security is None: choose TLS "
                   "or STARTTLS";
        case ErrorNotSignedIn:
            return "Not signed in: use \"sign in\" in the account editor or ombrel-check "
                   "--sign-in <account name>";
        case ErrorSignInRevoked:
            return MOAuth::RevokedText;
        case ErrorSignInNeedsTls:
            return MOAuth::NeedsTlsText;
        default:
            // Socket error numbers and the codes whose reports bring their own description end
            // here; the empty text tells the caller that the table has nothing to add.
            return std::string();
    }
}

std::string GetStatusDescription(std::int32_t code) {
    switch (code) {
        case StatusUnknown:
            return "Unknown status";
        case StatusConnecting:
            return "Connecting";
        case StatusSecuring:
            return "Securing Connection";
        case StatusSuccess:
            return "Success";
        case StatusSendingUsername:
            return "Sending Username";
        case StatusSendingPassword:
            return "Sending Password";
        case StatusRetrievingCount:
            return "Retrieving Message Count";
        case StatusLoggingOut:
            return "Logging out";
        case StatusLoggingIn:
            return "Logging in";
        case StatusSendingLogin:
            return "Sending Login";
        case StatusFindingServer:
            return "Finding Server";
        case StatusRequestingMailbox:
            return "Requesting Mailbox";
        case StatusProcessingMailbox:
            return "Processing Mailbox";
        default:
            return std::string();
    }
}

std::int32_t ReadSecurity(SecurityMode mode, const std::string& certificate, std::string& pin,
                          std::string& problem) {
    // Cleared first, so that every refusal below leaves no fingerprint behind. On success
    // `problem` is left as it was.
    pin.clear();
    if (!AccountSecurity::IsKnownSecurity(mode)) {
        problem = "The account's security setting (" + std::to_string(StoredNumber(mode)) +
                  ") is not one of None, TLS or STARTTLS; nothing was sent";
        return ErrorBadSecurity;
    }
    // Only now may security None pass: without a trusted certificate there is nothing it would
    // contradict.
    if (certificate.empty()) return ErrorNone;
    // Tested before the mode, so a malformed fingerprint together with None is reported as
    // ErrorBadSecurity, not as ErrorPinWithoutTls.
    const auto normal = AccountSecurity::NormalizeFingerprint(certificate);
    if (!normal) {
        problem =
            "The trusted certificate stored for the account is not a SHA-256 fingerprint (64 "
            "hexadecimal digits); nothing was sent";
        return ErrorBadSecurity;
    }
    if (mode == SecurityMode::None) {
        problem = GetErrorDescription(ErrorPinWithoutTls);
        return ErrorPinWithoutTls;
    }
    pin = *normal;
    return ErrorNone;
}

std::string TrimSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    // Text that is empty or all spaces ends here; substr would throw if given npos as its start.
    // Past this point find_last_not_of is sure to find something.
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

namespace {

// One code point of UTF-8 at `at`: its value and length; a malformed byte is
// U+FFFD of length one.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF8) length = 0;
    // A sequence that the end of the text cuts short counts as malformed, so the loop below never
    // reads past the end.
    if (length == 0 || at + length > text.size()) return {U'\uFFFD', 1};
    // The mask keeps the payload bits of the lead byte. E2 80 A6: 0xE2 & 0x0F is 2, then 0x80
    // after the second byte and 0x2026 after the third, which is "…".
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // Length one makes the caller go on at the very next byte, so a good character after a
        // broken lead is not swallowed.
        if ((byte(at + i) & 0xC0) != 0x80) return {U'\uFFFD', 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The least value that needs this length. E0 80 8A would otherwise decode to a line feed in
    // overlong form; surrogates and values above 0x10FFFF are refused too.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {U'\uFFFD', 1};
    return {value, length};
}

// Characters that move the cursor, end a line, or change what a terminal or
// a row shows after them.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The text without control characters, cut after `limit` characters (with
// "…" as the last of them); `cut` tells whether it was.
std::string CleanText(std::string_view text, std::size_t limit, bool& cut) {
    // Cleaned first, then cut: every character counts once, and a cut never
    // falls inside one.
    cut = false;
    std::string clean;
    clean.reserve(std::min<std::size_t>(text.size(), 4 * limit + 8));
    std::size_t chars = 0;
    std::size_t cutAt = std::string::npos;  // where the last character that fits ends
    bool space = false;
    bool afterControl = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = DecodeAt(text, at);
        at += length;
        if (IsControl(c)) {
            // The space is only remembered here and written before the next character, so control
            // characters at the start or end of the text leave none.
            space = !clean.empty();
            afterControl = true;
            continue;
        }
        // No second space where the text has one beside the control characters.
        const bool spaceBefore = !clean.empty() && clean.back() == ' ';
        // "a \r\n b" becomes "a b": the space after the line break is dropped since one already
        // stands before it. Two spaces with no control character between them are both kept.
        if (c == ' ' && spaceBefore && afterControl) {
            afterControl = false;
            continue;
        }
        afterControl = false;
        if (c == ' ' || spaceBefore) space = false;
        // Piece 0 is the remembered space, piece 1 the character itself. Both pass the same limit
        // test, so the space counts as a character too.
        for (int piece = space ? 0 : 1; piece < 2; ++piece) {
            if (chars == limit - 1) cutAt = clean.size();
            if (chars == limit) {
                clean.resize(cutAt);
                cut = true;
                return clean + "\xE2\x80\xA6";  // "…", which the code page holds too
            }
            ++chars;
            if (piece == 0) {
                clean += ' ';
            } else if (c == U'\uFFFD') {
                clean += "\xEF\xBF\xBD";
            } else {
                // `at` has already moved past the character, hence the step back by its length.
                clean.append(text, at - length, length);
            }
        }
        space = false;
    }
    return clean;
}

}  // namespace

std::string WithOwnWords(const std::string& text, const std::string& ownWords) {
    return text + OwnWordsMark + ownWords;
}

std::string ReportText(const std::string& text) {
    bool cut = false;
    // The last mark is the one WithOwnWords set, unless the closing words hold one themselves.
    // Earlier marks came from outside and, being control characters, turn into spaces in
    // CleanText.
    const std::size_t mark = text.rfind(OwnWordsMark);
    if (mark != std::string::npos) {
        std::string own = CleanText(std::string_view(text).substr(mark + 1), MaxOwnWordsChars, cut);
        // Nothing is put between the parts, so closing words must bring their own leading space.
        // If they were too long, the whole text is cleaned as outside text below.
        if (!cut)
            return CleanText(std::string_view(text).substr(0, mark), MaxReportChars, cut) + own;
    }
    return CleanText(text, MaxReportChars, cut);
}

bool HoldsUnsafeCharacter(const std::string& text) {
    // The length is given because a plain literal would end at its NUL, and NUL would then not be
    // searched for.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

std::string UnsafeLoginText(const std::string& username, const std::string& password,
                            const std::string* host) {
    // Pointers let the host be null and avoid copying the password. The refusal names the field
    // but never repeats its value.
    for (const auto& [field, value] :
         {std::pair<const char*, const std::string*>{"user name", &username},
          std::pair<const char*, const std::string*>{"password", &password},
          std::pair<const char*, const std::string*>{"server name", host}}) {
        if (value != nullptr && HoldsUnsafeCharacter(*value)) {
            return std::string("The ") + field +
                   " holds a line break or a NUL character; nothing was sent to the server";
        }
    }
    return std::string();
}

}  // namespace MMailCheck

/*
 * Converts text for an IMAP dialogue: mailbox names between UTF-8 and modified UTF-7, and byte
 * strings into quoted or base64 form. Encoding a name reads code points, gathers those that are
 * not printable ASCII as UTF-16BE and writes each gathered run as base64 between "&" and "-";
 * decoding goes the other way. The two directions treat bad input differently: the encoder
 * replaces malformed UTF-8, while the decoder refuses the whole name. The functions keep no state
 * between calls.
 */
#include "mailcheck/MIMAPText.h"

#include <cstdint>
#include <vector>

namespace MIMAPText {

namespace {

constexpr char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Modified UTF-7 uses "," where base64 uses "/" ("/" is a common hierarchy separator).
constexpr char kMailboxAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// Decodes one UTF-8 sequence at `i` and moves past it; a malformed one gives
// nothing and moves one byte.
std::optional<char32_t> NextCodePoint(std::string_view s, std::size_t& i) {
    // The caller guarantees that i is inside the text. Every path below moves i by at least one
    // byte, which is what ends the callers' loops.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    char32_t cp = 0;
    // C0 and C1 could only start overlong forms, F5 and above only values beyond Unicode, and 80
    // to BF are continuation bytes, so none of them may lead a sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return std::nullopt;
    }
    // The last continuation byte stands at i + extra, so that index must still be inside the text.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return std::nullopt;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    const char32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Expects a valid code point and does not check it; the decoder has joined surrogate pairs and
// refused lone ones before it calls this.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Three bytes become four characters; one or two left-over bytes become two or three, filled up to
// four with "=" only when pad is set. The byte 0x61 gives "YQ==" with the standard alphabet and
// padding, "YQ" without.
std::string EncodeBase64(const std::vector<std::uint8_t>& bytes, const char* alphabet, bool pad) {
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

bool IsPrintableAscii(char32_t cp) { return cp >= 0x20 && cp <= 0x7E; }

}  // namespace

std::string EncodeMailboxName(std::string_view utf8) {
    std::string out;
    std::vector<std::uint8_t> run;  // UTF-16BE of the characters waiting to be encoded
    auto flush = [&] {
        // Without this check an empty run would come out as "&-", which stands for a literal "&".
        if (run.empty()) return;
        out += '&';
        out += EncodeBase64(run, kMailboxAlphabet, false);
        out += '-';
        run.clear();
    };
    for (std::size_t i = 0; i < utf8.size();) {
        // A malformed byte becomes U+FFFD, the replacement character, so encoding never fails, but
        // such a name does not decode back to the same bytes.
        const char32_t cp = NextCodePoint(utf8, i).value_or(0xFFFD);
        if (IsPrintableAscii(cp)) {
            // The waiting run must be written first to keep the order of the characters, and
            // printable ASCII may not stand inside a run.
            flush();
            out += static_cast<char>(cp);
            if (cp == '&') out += '-';
            continue;
        }
        auto unit = [&run](char32_t u) {
            run.push_back(static_cast<std::uint8_t>(u >> 8));
            run.push_back(static_cast<std::uint8_t>(u & 0xFF));
        };
        // Characters above U+FFFF take two UTF-16 units: U+1F600 leaves 0xF600 after the
        // subtraction and becomes D83D DE00. With U+00E9 the single unit is 00E9, and the name
        // part reads "&AOk-".
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(cp);
        }
    }
    flush();
    return out;
}

std::optional<std::string> DecodeMailboxName(std::string_view mutf7) {
    std::string out;
    for (std::size_t i = 0; i < mutf7.size();) {
        const char c = mutf7[i];
        if (c != '&') {
            // Raw bytes above 7E and control characters are refused, so a name sent as plain UTF-8
            // gives no result unless it is pure ASCII.
            if (!IsPrintableAscii(static_cast<unsigned char>(c))) return std::nullopt;
            out += c;
            ++i;
            continue;
        }
        const std::size_t end = mutf7.find('-', i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        if (end == i + 1) {
            out += '&';
            i = end + 1;
            continue;
        }
        // Base64 of UTF-16BE, no padding.
        std::uint32_t bits = 0;
        int nbits = 0;
        std::vector<char16_t> units;
        for (std::size_t k = i + 1; k < end; ++k) {
            const char* at = nullptr;
            for (const char* a = kMailboxAlphabet; *a != '\0'; ++a) {
                if (*a == mutf7[k]) at = a;
            }
            if (at == nullptr) return std::nullopt;
            // Old bits may run off the top of the 32: at most 15 are still waiting when six more
            // come in, so the 21 that matter always fit.
            bits = (bits << 6) | static_cast<std::uint32_t>(at - kMailboxAlphabet);
            nbits += 6;
            if (nbits >= 16) {
                nbits -= 16;
                units.push_back(static_cast<char16_t>((bits >> nbits) & 0xFFFF));
            }
        }
        // Left-over bits are padding and must be zero; there are fewer than 6.
        if (nbits >= 6 || (bits & ((1u << nbits) - 1)) != 0 || units.empty()) return std::nullopt;
        for (std::size_t u = 0; u < units.size(); ++u) {
            char32_t cp = units[u];
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A high surrogate must be followed at once by a low one; the pair is joined and
                // the extra step of u skips its second half.
                if (u + 1 >= units.size() || units[u + 1] < 0xDC00 || units[u + 1] > 0xDFFF)
                    return std::nullopt;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[u + 1] - 0xDC00);
                ++u;
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return std::nullopt;
            }
            // Printable ASCII must stand for itself, not be encoded.
            if (IsPrintableAscii(cp)) return std::nullopt;
            AppendUtf8(out, cp);
        }
        i = end + 1;
    }
    return out;
}

// An IMAP quoted string cannot carry NUL, CR, LF or 8-bit bytes, not even escaped. Quote does not
// test for them, so this has to be asked first.
bool FitsQuoted(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0 || b >= 0x80 || b == '\r' || b == '\n') return false;
    }
    return true;
}

std::string Quote(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        // Only these two characters need the backslash inside the quotes: a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Base64(std::string_view bytes) {
    return EncodeBase64(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), kStandardAlphabet,
                        true);
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // This tests whether a character was decoded, not its value, so a NUL byte passes as
        // valid; so does an empty text.
        if (!NextCodePoint(bytes, i)) return false;
    }
    return true;
}

}  // namespace MIMAPText

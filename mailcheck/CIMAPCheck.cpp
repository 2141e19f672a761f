#include "mailcheck/CIMAPCheck.h"

#include <algorithm>
#include <string_view>

#include "core/AccountSecurity.h"
#include "core/AsciiCase.h"
#include "core/CodePage.h"
#include "mailcheck/MIMAPText.h"
#include "mailcheck/MMailCheck.h"
#include "mailcheck/MSasl.h"

using namespace MMailCheck;

namespace {

// The most a response may hold, literals included. A STATUS reply is a few
// dozen bytes; a server that never ends its line or literal must not fill the
// memory. Untagged responses beyond it are skipped, not kept.
constexpr std::size_t MaxResponseBytes = 64 * 1024;
// What is kept of a skipped response: enough to see a literal's "{n}" at the end of a line.
constexpr std::size_t SkippedTailBytes = 32;
// LITERAL- lets a client send literals up to this size without waiting (RFC 7888).
constexpr std::size_t LiteralMinusLimit = 4096;
// The longest count we show: the count field is 16 bits wide.
constexpr std::uint32_t MaxCount = 32767;
// Server texts quoted in our own messages are cut to this.
constexpr std::size_t QuotedTextBytes = 200;

const char* const NoStartTls = "The server does not offer a secure connection (STARTTLS)";

// The word at `at` (up to a space) and the position after it and its space.
std::string WordAt(const std::string& text, std::size_t& at) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end < text.size() ? end + 1 : end;
    return word;
}

std::string Cut(const std::string& text) {
    return text.size() <= QuotedTextBytes ? text : text.substr(0, QuotedTextBytes) + "...";
}

// The literal size of a line that ends with "{n}", "{n+}" or "~{n}"; nothing
// when the line does not end in a literal. A size beyond any bound saturates.
std::optional<std::uint64_t> LiteralAtEnd(std::string_view line) {
    if (line.empty() || line.back() != '}') return std::nullopt;
    const std::size_t open = line.rfind('{');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t last = line.size() - 1;  // the "}"
    if (last > open + 1 && line[last - 1] == '+') --last;
    if (last == open + 1) return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = open + 1; i < last; ++i) {
        if (line[i] < '0' || line[i] > '9') return std::nullopt;
        n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + static_cast<unsigned>(line[i] - '0');
    }
    return n;
}

bool SameMailbox(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // INBOX is the one name that is the same in any letter case.
    return AsciiUpper(a) == "INBOX" && AsciiUpper(b) == "INBOX";
}

// Reads the parts of one response in order: IMAP strings (atom, quoted or
// literal) and plain tokens.
class ResponseCursor final {
public:
    ResponseCursor(const std::string& text, const std::vector<std::string>& literals,
                   std::size_t at)
        : m_text(text), m_literals(literals), m_at(at) {}

    void SkipSpaces() {
        while (m_at < m_text.size() && m_text[m_at] == ' ') ++m_at;
    }
    bool Take(char c) {
        SkipSpaces();
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }
    std::optional<std::string> AString() {
        SkipSpaces();
        if (m_at >= m_text.size()) return std::nullopt;
        const char first = m_text[m_at];
        if (first == '"') {
            std::string out;
            for (++m_at; m_at < m_text.size(); ++m_at) {
                const char c = m_text[m_at];
                if (c == '"') {
                    ++m_at;
                    return out;
                }
                if (c == '\\') {
                    if (++m_at >= m_text.size()) return std::nullopt;
                }
                out += m_text[m_at];
            }
            return std::nullopt;
        }
        if (first == '{' || (first == '~' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '{')) {
            const std::size_t close = m_text.find('}', m_at);
            if (close == std::string::npos || m_literal >= m_literals.size()) return std::nullopt;
            m_at = close + 1;
            return m_literals[m_literal++];
        }
        return Token();
    }
    // Up to a space or a parenthesis; nothing when empty.
    std::optional<std::string> Token() {
        SkipSpaces();
        const std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] != ' ' && m_text[m_at] != '(' &&
               m_text[m_at] != ')')
            ++m_at;
        if (m_at == start) return std::nullopt;
        return m_text.substr(start, m_at - start);
    }

private:
    const std::string& m_text;
    const std::vector<std::string>& m_literals;
    std::size_t m_at;
    std::size_t m_literal = 0;
};

}  // namespace

CIMAPCheck::CIMAPCheck() = default;
CIMAPCheck::~CIMAPCheck() = default;

void CIMAPCheck::SetUsername(const std::string& value) { m_Username = TrimSpaces(value); }
void CIMAPCheck::SetPassword(const std::string& value) { m_Password = TrimSpaces(value); }

void CIMAPCheck::SetSocket(SocketControl* socket) {
    m_DataArrivalSub.Reset();
    m_ErrorSub.Reset();
    m_SecuringSub.Reset();
    m_SecureSub.Reset();
    m_CloseSub.Reset();
    m_Socket = socket;
    if (socket == nullptr) return;
    m_SecuringSub = socket->SecuringEvent.Subscribe([this] { Socket_Securing(); });
    m_SecureSub = socket->SecureEvent.Subscribe([this] { Socket_Secure(); });
    m_DataArrivalSub = socket->DataArrival.Subscribe(
        [this](std::int32_t bytesTotal) { Socket_DataArrival(bytesTotal); });
    m_ErrorSub = socket->ErrorEvent.Subscribe(
        [this](std::int16_t number, const std::string& text) { Socket_Error(number, text); });
    m_CloseSub = socket->CloseEvent.Subscribe([this] { Socket_Close(); });
}

void CIMAPCheck::Socket_Close() {
    // A close while an answer is awaited: waiting on would only end in the
    // time-out a minute later. (During a handshake the socket reports it.)
    if (m_Canceled || m_Phase == Phase::Idle || m_Phase == Phase::Done ||
        m_Phase == Phase::Securing)
        return;
    Fail(ErrorServerClosed, ServerClosedText);
}

void CIMAPCheck::SetLogin(const std::string& username, const std::string& password) {
    m_Username = username;
    m_Password = password;
}

void CIMAPCheck::SetServer(const std::string& host, std::int32_t port) {
    m_ServerHost = host;
    m_ServerPort = port;
}

void CIMAPCheck::SetSecurity(SecurityMode mode, const std::string& certificateSha256) {
    m_Security = mode;
    m_Certificate = certificateSha256;
}

void CIMAPCheck::Execute() {
    const bool signIn = Authentication() == SignInMethod::OAuth2;
    if (m_Socket == nullptr) return RaiseError(ErrorNoSocket, std::string());
    if (m_Username.empty()) return RaiseError(ErrorNoUsername, std::string());
    if (!signIn && m_Password.empty()) return RaiseError(ErrorNoPassword, std::string());
    if (m_ServerHost.empty()) return RaiseError(ErrorNoServerHost, std::string());
    // Neither a quoted string nor a literal can carry a NUL, and a line break
    // in a quoted string would end the command early: refused before
    // anything is sent (the front says so too, in the same words).
    if (std::string unsafe =
            UnsafeLoginText(m_Username, signIn ? std::string() : m_Password, nullptr);
        !unsafe.empty())
        return RaiseError(ErrorUnsafeLogin, unsafe);
    if (signIn && m_Security == SecurityMode::None)
        return RaiseError(ErrorSignInNeedsTls, std::string());
    std::string pin;
    if (std::string problem;
        const std::int32_t refused = ReadSecurity(m_Security, m_Certificate, pin, problem))
        return RaiseError(refused, problem);

    m_Canceled = false;
    ForgetDialogue();
    m_NextTag = 0;
    m_StartTlsTag.clear();
    m_Token.Reset();
    m_Pushing = false;
    m_ExamineTag.clear();
    m_SearchTag.clear();
    m_IdleTag.clear();
    m_SearchHits.reset();
    m_ChangeSeen = false;
    m_RefreshAsked = false;
    m_MailboxName = MIMAPText::EncodeMailboxName(m_Folder.empty() ? "INBOX" : m_Folder);
    ResetSocket();
    // Set on every check: the socket is shared with other accounts' checks.
    m_Socket->SetTlsOnConnect(m_Security == SecurityMode::Tls);
    m_Socket->SetPinnedCertificate(m_Security == SecurityMode::None ? std::string() : pin);
    m_Phase = Phase::Greeting;
    RaiseStatus(StatusConnecting, std::string());
    if (m_Canceled) return;
    m_Socket->SetRemoteHost(m_ServerHost);
    m_Socket->SetRemotePort(m_ServerPort);
    m_Socket->Connect();
}

void CIMAPCheck::Cancel() {
    m_Canceled = true;
    m_Token.Cancel();
    m_Phase = Phase::Done;
    ResetReading();
    if (m_Socket != nullptr) m_Socket->Close();
}

void CIMAPCheck::RaiseStatus(std::int32_t code, const std::string& description) {
    m_State = code;
    StatusEvent.Raise(code, description.empty() ? GetStatusDescription(code) : description);
}

void CIMAPCheck::RaiseError(std::int32_t code, const std::string& description) {
    ErrorEvent.Raise(code, description);
}

void CIMAPCheck::Fail(std::int32_t code, const std::string& description) {
    m_Phase = Phase::Done;
    ResetSocket();
    RaiseError(code, description);
}

void CIMAPCheck::ResetSocket() {
    ResetReading();
    m_AfterContinuation.clear();
    if (m_Socket == nullptr) return;
    m_Socket->Close();
    m_Socket->SetLocalPort(0);
}

void CIMAPCheck::ResetReading() {
    m_Received.clear();
    m_Current = Response{};
    m_LiteralLeft = 0;
    m_CurrentBytes = 0;
    m_AfterLiteral = 0;
    m_Skipping = false;
}

void CIMAPCheck::Socket_DataArrival(std::int32_t /*bytesTotal*/) {
    if (m_Socket == nullptr) return;
    const std::string text = m_Socket->GetData();
    // Before the greeting is awaited, after the end, and while a STARTTLS
    // handshake runs, nothing the server sends counts.
    if (m_Phase == Phase::Idle || m_Phase == Phase::Done || m_Phase == Phase::Securing) return;
    m_Received += CodePage::ToAnsi(text);
    ReadResponses();
}

void CIMAPCheck::ReadResponses() {
    // Responses may come split at any byte or several in one piece. Each
    // complete one is handled in order; handling may end the check (success,
    // error, cancel) or start TLS, and then the rest of the piece is dropped:
    // bytes that came in the clear must not pass for encrypted ones.
    std::size_t at = 0;
    const auto running = [this] {
        return !m_Canceled && m_Phase != Phase::Done && m_Phase != Phase::Securing &&
               m_Phase != Phase::Idle;
    };
    while (at < m_Received.size() && running()) {
        if (m_LiteralLeft > 0) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(m_LiteralLeft, m_Received.size() - at));
            if (!m_Skipping) {
                m_Current.literals.back().append(m_Received, at, n);
                m_CurrentBytes += n;
            }
            m_LiteralLeft -= n;
            at += n;
            continue;
        }
        const std::size_t lf = m_Received.find('\n', at);
        const std::size_t end = lf == std::string::npos ? m_Received.size() : lf;
        m_Current.text.append(m_Received, at, end - at);
        m_CurrentBytes += end - at;
        at = lf == std::string::npos ? end : lf + 1;
        if (m_Skipping) {
            KeepTail();
        } else if (m_CurrentBytes > MaxResponseBytes && !TooLong()) {
            return;
        }
        if (lf == std::string::npos) break;

        if (!m_Current.text.empty() && m_Current.text.back() == '\r') m_Current.text.pop_back();
        // Only what came after the last literal can announce another: a line
        // that ends with a literal goes on after its bytes, and when it ends
        // right there the "{n}" before them is not a second one.
        if (const auto literal =
                LiteralAtEnd(std::string_view(m_Current.text).substr(m_AfterLiteral))) {
            m_LiteralLeft = *literal;
            if (!m_Skipping) {
                m_Current.literals.emplace_back();
                if (*literal > MaxResponseBytes - std::min(m_CurrentBytes, MaxResponseBytes) &&
                    !TooLong())
                    return;
            }
            m_AfterLiteral = m_Current.text.size();
            continue;
        }
        const Response response = std::move(m_Current);
        const bool skipped = m_Skipping;
        m_Current = Response{};
        m_CurrentBytes = 0;
        m_AfterLiteral = 0;
        m_Skipping = false;
        if (!skipped) HandleResponse(response);
    }
    if (!running()) {
        ResetReading();
        return;
    }
    m_Received.clear();
}

bool CIMAPCheck::TooLong() {
    const bool untagged = m_Current.text.rfind("* ", 0) == 0;
    if (untagged && m_Phase != Phase::Greeting) {
        m_Skipping = true;
        m_Current.literals.clear();
        KeepTail();
        return true;
    }
    Fail(ErrorBadReply, "The server sent a reply longer than " +
                            std::to_string(MaxResponseBytes / 1024) + " KB; the check was stopped");
    return false;
}

void CIMAPCheck::KeepTail() {
    if (m_Current.text.size() <= SkippedTailBytes) return;
    const std::size_t dropped = m_Current.text.size() - SkippedTailBytes;
    m_Current.text.erase(0, dropped);
    m_AfterLiteral = m_AfterLiteral > dropped ? m_AfterLiteral - dropped : 0;
}

void CIMAPCheck::HandleResponse(const Response& response) {
    const std::string& text = response.text;
    if (m_Phase == Phase::Greeting) return HandleGreeting(response);
    if (text.rfind("+", 0) == 0) return HandleContinuation();
    if (text.rfind("* ", 0) == 0) return HandleUntagged(response);
    std::size_t at = 0;
    const std::string tag = WordAt(text, at);
    const std::string word = AsciiUpper(WordAt(text, at));
    HandleTagged(tag, word, text.substr(at));
}

void CIMAPCheck::HandleGreeting(const Response& response) {
    const std::string& text = response.text;
    std::size_t at = 2;
    const std::string word =
        text.rfind("* ", 0) == 0 ? AsciiUpper(WordAt(text, at)) : std::string();
    const std::string rest = text.substr(std::min(at, text.size()));
    if (word == "BYE") return Fail(ErrorUnknown, ServerText(rest));
    if (word != "OK" && word != "PREAUTH") {
        return Fail(ErrorBadReply, "The server did not greet as an IMAP server: \"" +
                                       ServerText(Cut(text)) + "\"");
    }
    if (rest.rfind("[CAPABILITY ", 0) == 0 || rest.rfind("[capability ", 0) == 0)
        TakeCapabilities(rest.substr(
            12, rest.find(']') == std::string::npos ? std::string::npos : rest.find(']') - 12));
    const bool preauth = word == "PREAUTH";
    if (m_Security == SecurityMode::StartTls) {
        // Already logged in (PREAUTH) leaves no moment for STARTTLS.
        if (preauth) return Fail(ErrorNoSecureConnection, NoStartTls);
        RaiseStatus(StatusSecuring, std::string());
        if (m_Canceled) return;
        m_Phase = Phase::StartTls;
        m_StartTlsTag = NextTag();
        return SendCommand(m_StartTlsTag + " STARTTLS\r\n");
    }
    if (preauth) return AskStatus();
    if (m_CapabilitiesKnown) return LogIn();
    AskCapabilities();
}

void CIMAPCheck::HandleUntagged(const Response& response) {
    if (PushPhase()) return HandlePushUntagged(response);
    const std::string& text = response.text;
    std::size_t at = 2;
    const std::string word = AsciiUpper(WordAt(text, at));
    const std::string rest = text.substr(std::min(at, text.size()));
    if (word == "CAPABILITY") {
        TakeCapabilities(rest);
    } else if (word == "OK" && AsciiUpper(rest.substr(0, 12)) == "[CAPABILITY ") {
        TakeCapabilities(rest.substr(
            12, rest.find(']') == std::string::npos ? std::string::npos : rest.find(']') - 12));
    } else if (word == "STATUS" && m_StatusSent) {
        // Before our STATUS went out, a STATUS reply answers nobody.
        ReadUnseen(response);
    } else if (word == "BYE") {
        // The server is closing the connection before we have the count.
        Fail(ErrorUnknown, ServerText(rest));
    }
    // Everything else (EXISTS, FLAGS, OK [ALERT], ...) means nothing to a count.
}

void CIMAPCheck::HandleTagged(const std::string& tag, const std::string& word,
                              const std::string& text) {
    const bool ok = word == "OK";
    if (tag.empty()) return;
    if (m_Phase == Phase::Capability && tag == m_CapabilityTag) {
        if (!ok) return Fail(ErrorUnknown, ServerText(text));
        m_CapabilitiesKnown = true;
        if (!m_LoginAhead) return LogIn();
        m_Phase = Phase::Login;  // the login is on its way already
        return;
    }
    if (m_Phase == Phase::StartTls && tag == m_StartTlsTag) {
        if (!ok) return Fail(ErrorNoSecureConnection, NoStartTls);
        // Nothing heard in the clear counts once encrypted: what came after
        // the OK is dropped (ReadResponses stops here), what came before it
        // is forgotten, and the capabilities are asked again.
        m_Phase = Phase::Securing;
        ForgetDialogue();
        m_Socket->StartTls();
        return;
    }
    if (m_Phase == Phase::Login && tag == m_LoginTag && Authentication() == SignInMethod::OAuth2) {
        if (!ok) {
            // A token the server refuses may have been revoked or expired
            // early: one fresh one is tried on the same connection.
            if (m_Token.MayRenew()) return RequestToken(true);
            return Fail(ErrorTokenRefused, ServerText(text));
        }
        return AskStatus();
    }
    if (m_Phase == Phase::Login && tag == m_LoginTag) {
        if (!ok && m_LoginAhead && Has("LOGINDISABLED") && Has("AUTH=PLAIN")) {
            // The login sent ahead met a server without LOGIN: the same
            // encrypted connection logs in the other way. The STATUS sent
            // with it is refused under its old tag, which is not read.
            m_LoginAhead = false;
            m_StatusSent = false;
            return LogIn();
        }
        if (!ok) return Fail(ErrorUnknown, ServerText(text));
        m_Phase = Phase::Status;
        if (!m_StatusSent) return AskStatus();
        RaiseStatus(StatusRetrievingCount, std::string());
        return;
    }
    if (m_Phase == Phase::Status && tag == m_StatusTag) {
        if (!ok) return Fail(ErrorUnknown, ServerTextNamingTheFolder(text));
        return FinishStatus();
    }
    if (PushPhase() && HandlePushTagged(tag, ok, text)) return;
    // A reply to a command of ours that needs no action (LOGOUT), or to none.
}

std::string CIMAPCheck::ServerTextNamingTheFolder(const std::string& bytes) const {
    // The server names the folder as it was sent: show it as the user wrote it.
    std::string shown = ServerText(bytes);
    const std::string plain = m_Folder.empty() ? "INBOX" : m_Folder;
    if (m_MailboxName != plain) {
        for (std::size_t p = shown.find(m_MailboxName); p != std::string::npos;
             p = shown.find(m_MailboxName, p + plain.size()))
            shown.replace(p, m_MailboxName.size(), plain);
    }
    return shown;
}

void CIMAPCheck::ForgetDialogue() {
    m_Capabilities.clear();
    m_CapabilitiesKnown = false;
    m_CapabilityTag.clear();
    m_LoginTag.clear();
    m_StatusTag.clear();
    m_StatusSent = false;
    m_LoginAhead = false;
    m_AfterContinuation.clear();
    m_UnseenField.reset();
    m_StatusAnswered = false;
    ResetReading();
}

void CIMAPCheck::HandleContinuation() {
    if (m_Phase == Phase::IdleStart) return HandleIdleContinuation();
    if (m_AfterContinuation.empty()) {
        // A "+" after the token went out is the server's failure challenge:
        // answered as the mechanism asks, then the server's NO follows.
        if (m_Phase == Phase::Login && m_Token.Sent() && !m_Token.Challenged()) {
            m_Token.SetChallenged();
            m_Socket->SendData(MSasl::FailureAnswer(m_Token.Chosen()) + "\r\n");
        }
        return;
    }
    const std::string next = std::move(m_AfterContinuation.front());
    m_AfterContinuation.erase(m_AfterContinuation.begin());
    m_Socket->SendData(CodePage::FromAnsi(next));
}

void CIMAPCheck::TakeCapabilities(const std::string& list) {
    m_Capabilities.clear();
    std::size_t at = 0;
    while (at < list.size()) {
        const std::string word = WordAt(list, at);
        if (!word.empty()) m_Capabilities.insert(AsciiUpper(word));
    }
    m_CapabilitiesKnown = true;
}

std::string CIMAPCheck::NextTag() {
    // Appended piece by piece: GCC 12 warns (-Wrestrict, its bug 105329) on
    // a literal + std::string temporary in optimised builds.
    std::string tag = "a";
    tag += std::to_string(++m_NextTag);
    return tag;
}

void CIMAPCheck::SendCommand(const std::string& wireBytes) { SendParts({wireBytes}); }

void CIMAPCheck::SendParts(std::vector<std::string> parts) {
    // The bytes are handed over as Windows-1252 text, which the socket turns
    // back into the very same bytes.
    m_Socket->SendData(CodePage::FromAnsi(parts.front()));
    m_AfterContinuation.assign(std::make_move_iterator(parts.begin() + 1),
                               std::make_move_iterator(parts.end()));
}

void CIMAPCheck::AskCapabilities() {
    m_Phase = Phase::Capability;
    m_CapabilityTag = NextTag();
    // On an encrypted connection the login goes with the question, saving a
    // round trip: a server that then turns out to disable LOGIN refuses it
    // and is asked by AUTHENTICATE PLAIN instead. Never in the clear, where
    // LOGINDISABLED keeps the password off the wire; never with literals,
    // whose form depends on the answer.
    const bool together = Authentication() == SignInMethod::Password && !m_Push &&
                          m_Security != SecurityMode::None && m_Socket->IsEncrypted() &&
                          MIMAPText::FitsQuoted(m_Username) && MIMAPText::FitsQuoted(m_Password);
    if (!together) return SendCommand(m_CapabilityTag + " CAPABILITY\r\n");
    RaiseStatus(StatusLoggingIn, std::string());
    if (m_Canceled) return;
    m_LoginAhead = true;
    m_LoginTag = NextTag();
    m_StatusTag = NextTag();
    m_StatusSent = true;
    SendCommand(m_CapabilityTag + " CAPABILITY\r\n" + m_LoginTag + " LOGIN " +
                MIMAPText::Quote(m_Username) + " " + MIMAPText::Quote(m_Password) + "\r\n" +
                m_StatusTag + " STATUS " + MIMAPText::Quote(m_MailboxName) + " (UNSEEN)\r\n");
}

bool CIMAPCheck::SecureEnough() {
    if (m_Security == SecurityMode::None || m_Socket->IsEncrypted()) return true;
    Fail(ErrorNotSecure,
         "The connection to the server is not encrypted, so the user name and password were not "
         "sent");
    return false;
}

void CIMAPCheck::AppendAString(std::vector<std::string>& parts,
                               const std::string& wireBytes) const {
    if (MIMAPText::FitsQuoted(wireBytes)) {
        parts.back() += MIMAPText::Quote(wireBytes);
        return;
    }
    const bool noWait =
        Has("LITERAL+") || (Has("LITERAL-") && wireBytes.size() <= LiteralMinusLimit);
    std::string& line = parts.back();
    line += '{';
    line += std::to_string(wireBytes.size());
    if (noWait) line += '+';
    line += "}\r\n";
    // A synchronizing literal's bytes wait for the server's "+".
    if (noWait) {
        parts.back() += wireBytes;
    } else {
        parts.push_back(wireBytes);
    }
}

void CIMAPCheck::LogIn() {
    if (!SecureEnough()) return;
    if (Authentication() == SignInMethod::OAuth2) return SignIn();
    // User name and password go out as UTF-8, as servers store them.
    const std::string& user = m_Username;
    const std::string& pass = m_Password;
    if (Has("LOGINDISABLED")) {
        if (!Has("AUTH=PLAIN")) {
            return Fail(ErrorNoLoginMethod,
                        m_Socket->IsEncrypted()
                            ? "The server offers no way to log in that this program speaks (LOGIN "
                              "is disabled and AUTHENTICATE PLAIN is not offered)"
                            : "The server does not accept a login over an unencrypted connection "
                              "(LOGINDISABLED); choose TLS or STARTTLS for the account");
        }
        if (m_State != StatusLoggingIn) RaiseStatus(StatusLoggingIn, std::string());
        if (m_Canceled) return;
        m_Phase = Phase::Login;
        m_LoginTag = NextTag();
        const std::string plain = std::string(1, '\0') + user + std::string(1, '\0') + pass;
        // Without SASL-IR the credentials follow the server's "+".
        if (Has("SASL-IR"))
            return SendCommand(m_LoginTag + " AUTHENTICATE PLAIN " + MIMAPText::Base64(plain) +
                               "\r\n");
        return SendParts(
            {m_LoginTag + " AUTHENTICATE PLAIN\r\n", MIMAPText::Base64(plain) + "\r\n"});
    }
    RaiseStatus(StatusLoggingIn, std::string());
    if (m_Canceled) return;
    m_Phase = Phase::Login;
    m_LoginTag = NextTag();
    // STATUS and LOGOUT go with the login: one round trip for all three. A
    // refused login answers them with BAD, which is never read.
    std::vector<std::string> parts{m_LoginTag + " LOGIN "};
    AppendAString(parts, user);
    parts.back() += " ";
    AppendAString(parts, pass);
    // A push connection opens the folder once logged in instead.
    parts.back() += "\r\n" + (m_Push ? std::string() : StatusCommands());
    m_StatusSent = !m_Push;
    SendParts(std::move(parts));
}

void CIMAPCheck::SignIn() {
    if (!m_Token.Choose(Has("AUTH=OAUTHBEARER"), Has("AUTH=XOAUTH2"))) {
        return Fail(ErrorNoLoginMethod,
                    "The server offers no sign-in with a token from the provider (AUTHENTICATE "
                    "OAUTHBEARER or XOAUTH2)");
    }
    RequestToken(false);
}

void CIMAPCheck::RequestToken(bool renew) {
    if (m_State != StatusLoggingIn) RaiseStatus(StatusLoggingIn, std::string());
    if (m_Canceled) return;
    m_Phase = Phase::Token;
    m_Token.Request(TokenProvider(), renew,
                    [this](const std::string& token, std::int32_t code, const std::string& error) {
                        if (m_Phase != Phase::Token || m_Canceled) return;
                        if (token.empty()) return Fail(code, error);
                        SendToken(token);
                    });
}

void CIMAPCheck::SendToken(const std::string& token) {
    if (HoldsUnsafeCharacter(token))
        return Fail(ErrorSignInRefused, "The provider gave a token that cannot be sent");
    m_Phase = Phase::Login;
    m_LoginTag = NextTag();
    m_Token.SetSent();
    const std::string mechanism = MSasl::MechanismName(m_Token.Chosen());
    const std::string response =
        MSasl::InitialResponse(m_Token.Chosen(), m_Username, m_ServerHost, m_ServerPort, token);
    // Nothing goes behind AUTHENTICATE before its answer: a failure challenge
    // would take the next line for the client's answer to it.
    if (Has("SASL-IR"))
        return SendCommand(m_LoginTag + " AUTHENTICATE " + mechanism + " " + response + "\r\n");
    SendParts({m_LoginTag + " AUTHENTICATE " + mechanism + "\r\n", response + "\r\n"});
}

void CIMAPCheck::AskStatus() {
    if (!SecureEnough()) return;
    if (m_Push) return Examine();
    m_Phase = Phase::Status;
    RaiseStatus(StatusRetrievingCount, std::string());
    if (m_Canceled) return;
    m_StatusSent = true;
    SendCommand(StatusCommands());
}

std::string CIMAPCheck::StatusCommands() {
    m_StatusTag = NextTag();
    const std::string logoutTag = NextTag();
    return m_StatusTag + " STATUS " + MIMAPText::Quote(m_MailboxName) + " (UNSEEN)\r\n" +
           logoutTag + " LOGOUT\r\n";
}

void CIMAPCheck::ReadUnseen(const Response& response) {
    std::size_t at = 2;
    WordAt(response.text, at);  // "STATUS"
    ResponseCursor cursor(response.text, response.literals, at);
    const auto name = cursor.AString();
    // Only the folder we asked about counts (a server may report others).
    if (!name || !SameMailbox(*name, m_MailboxName)) return;
    m_StatusAnswered = true;
    if (!cursor.Take('(')) return;
    for (;;) {
        const auto attribute = cursor.Token();
        if (!attribute) break;
        const auto value = cursor.Token();
        if (!value) break;
        if (AsciiUpper(*attribute) == "UNSEEN") m_UnseenField = *value;
    }
}

void CIMAPCheck::FinishStatus() {
    if (!m_UnseenField) {
        return Fail(ErrorBadReply, m_StatusAnswered
                                       ? "The server's reply to STATUS holds no UNSEEN count"
                                       : "The server answered STATUS without the folder's counts");
    }
    if (!TakeCount(*m_UnseenField, "STATUS")) return;
    m_Phase = Phase::Done;
    RaiseStatus(StatusSuccess, std::string());
    if (m_Canceled) return;
    // LOGOUT went out with STATUS, or goes now; its answer is not waited for.
    if (m_LoginAhead) m_Socket->SendData(NextTag() + " LOGOUT\r\n");
    ResetSocket();
}

bool CIMAPCheck::TakeCount(const std::string& field, const char* command) {
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) {
        Fail(ErrorBadReply, std::string("The server's reply to ") + command +
                                " holds no UNSEEN count: \"" + ServerText(Cut(field)) + "\"");
        return false;
    }
    const std::size_t first = std::min(field.find_first_not_of('0'), field.size() - 1);
    const std::string digits = field.substr(first);
    std::uint32_t count = MaxCount + 1;
    if (digits.size() <= 5) count = static_cast<std::uint32_t>(std::stoul(digits));
    if (count > MaxCount) {
        Fail(ErrorBadReply, "The server reports " + Cut(digits) +
                                " unread messages, more than the 32767 that can be counted");
        return false;
    }
    m_NewMessages = static_cast<std::int16_t>(count);
    return true;
}

std::string CIMAPCheck::ServerText(const std::string& bytes) const {
    return MIMAPText::IsUtf8(bytes) ? bytes : CodePage::FromAnsi(bytes);
}

void CIMAPCheck::Socket_Error(std::int16_t number, const std::string& description) {
    m_Phase = Phase::Done;
    m_Token.Cancel();
    ResetReading();
    m_AfterContinuation.clear();
    RaiseError(static_cast<std::int32_t>(number), description);
}

void CIMAPCheck::Socket_Securing() {
    // The handshake has begun: after the TCP connection (TLS), or after the
    // server's OK to STARTTLS, when "securing" is already shown.
    if (m_State == StatusConnecting) RaiseStatus(StatusSecuring, std::string());
}

void CIMAPCheck::Socket_Secure() {
    // The upgrade is done: capabilities learnt in the clear do not count.
    if (m_Phase != Phase::Securing) return;
    AskCapabilities();
}

// --- push ---------------------------------------------------------------------

void CIMAPCheck::Examine() {
    m_Phase = Phase::Examine;
    RaiseStatus(StatusRetrievingCount, std::string());
    if (m_Canceled) return;
    // Read-only: waiting on the folder never changes a flag (\Recent included).
    m_ExamineTag = NextTag();
    SendCommand(m_ExamineTag + " EXAMINE " + MIMAPText::Quote(m_MailboxName) + "\r\n");
}

void CIMAPCheck::Search() {
    m_Phase = Phase::Search;
    m_SearchHits.reset();
    m_ChangeSeen = false;
    m_RefreshAsked = false;
    m_SearchTag = NextTag();
    // The count alone where the server can give it (RFC 4731): the same
    // number, without a line that grows with every unread message.
    SendCommand(m_SearchTag +
                (Has("ESEARCH") ? " SEARCH RETURN (COUNT) UNSEEN\r\n" : " SEARCH UNSEEN\r\n"));
}

void CIMAPCheck::StartIdle() {
    m_Phase = Phase::IdleStart;
    m_IdleTag = NextTag();
    SendCommand(m_IdleTag + " IDLE\r\n");
}

void CIMAPCheck::SendDone() {
    m_Phase = Phase::IdleDone;
    SendCommand("DONE\r\n");
}

void CIMAPCheck::HandlePushUntagged(const Response& response) {
    const std::string& text = response.text;
    std::size_t at = 2;
    std::string word = AsciiUpper(WordAt(text, at));
    const bool numbered =
        !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
    if (numbered) word = AsciiUpper(WordAt(text, at));
    if (word == "BYE") {
        const std::string rest = text.substr(std::min(at, text.size()));
        return Fail(ErrorUnknown, ServerText(rest));
    }
    if (word == "CAPABILITY") return TakeCapabilities(text.substr(std::min(at, text.size())));
    if (numbered &&
        (word == "EXISTS" || word == "EXPUNGE" || word == "FETCH" || word == "RECENT")) {
        // A delivery, a message read, flagged or deleted elsewhere.
        m_ChangeSeen = true;
        if (m_Phase == Phase::Idling) SendDone();
        return;
    }
    if (m_Phase != Phase::Search) return;
    if (word == "SEARCH") {
        std::uint64_t hits = 0;
        while (at < text.size()) {
            const std::string number = WordAt(text, at);
            if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
                ++hits;
        }
        m_SearchHits = hits;
    } else if (word == "ESEARCH") {
        // "(TAG "a5") COUNT n": only the answer to our own SEARCH counts.
        const std::string rest = text.substr(std::min(at, text.size()));
        if (rest.rfind("(", 0) == 0 && rest.find("\"" + m_SearchTag + "\"") == std::string::npos)
            return;
        const std::string upper = AsciiUpper(rest);
        std::size_t p = upper.find("COUNT ");
        if (p == std::string::npos) {
            m_SearchHits = 0;  // no match leaves the count out
            return;
        }
        p += 6;
        const std::string number = WordAt(rest, p);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
            number.size() > 12)
            return;
        m_SearchHits = std::stoull(number);
    }
}

bool CIMAPCheck::HandlePushTagged(const std::string& tag, bool ok, const std::string& text) {
    if (m_Phase == Phase::Examine && tag == m_ExamineTag) {
        if (!ok) {
            Fail(ErrorUnknown, ServerTextNamingTheFolder(text));
            return true;
        }
        Search();
        return true;
    }
    if (m_Phase == Phase::Search && tag == m_SearchTag) {
        if (!ok) {
            Fail(ErrorUnknown, ServerText(text));
            return true;
        }
        FinishSearch();
        return true;
    }
    if ((m_Phase == Phase::IdleDone || m_Phase == Phase::IdleStart) && tag == m_IdleTag) {
        if (!ok) {
            Fail(ErrorUnknown, ServerText(text));
            return true;
        }
        // IDLE has ended: count when something changed or a count was asked
        // for, else (a renewal) wait again.
        if (m_ChangeSeen || m_RefreshAsked) {
            Search();
        } else {
            StartIdle();
        }
        return true;
    }
    return false;
}

void CIMAPCheck::FinishSearch() {
    if (!m_SearchHits) {
        return Fail(ErrorBadReply, "The server answered SEARCH without the unread messages");
    }
    if (!TakeCount(std::to_string(*m_SearchHits), "SEARCH")) return;
    const bool first = !m_Pushing;
    if (first) {
        if (!Has("IDLE")) {
            // Nothing to wait on: the count is a check's, and the connection ends.
            m_Phase = Phase::Done;
            RaiseStatus(StatusSuccess, std::string());
            if (m_Canceled) return;
            m_Socket->SendData(NextTag() + " LOGOUT\r\n");
            ResetSocket();
            return;
        }
        m_Pushing = true;
    }
    // A change reported while the count was asked for may be missing from it.
    const bool again = m_ChangeSeen || m_RefreshAsked;
    if (again) {
        Search();
    } else {
        StartIdle();
    }
    if (first) {
        RaiseStatus(StatusSuccess, std::string());
    } else {
        PushCountEvent.Raise(m_NewMessages);
    }
}

void CIMAPCheck::HandleIdleContinuation() {
    m_Phase = Phase::Idling;
    // A change or a count asked for before the server was ready.
    if (m_ChangeSeen || m_RefreshAsked) return SendDone();
    PushWaitingEvent.Raise();
}

void CIMAPCheck::RefreshPush() {
    if (!m_Pushing || m_Canceled) return;
    m_RefreshAsked = true;
    if (m_Phase == Phase::Idling) SendDone();
    // IdleStart: on the server's "+"; IdleDone, Search: the count comes anyway.
}

void CIMAPCheck::RenewPush() {
    if (!m_Pushing || m_Canceled) return;
    if (m_Phase == Phase::Idling) SendDone();
}

void CIMAPCheck::LogOut() {
    if (m_Socket != nullptr && !m_Canceled && m_Phase != Phase::Idle && m_Phase != Phase::Done &&
        m_Socket->State() == SocketConnected) {
        // The answer is not waited for; the socket's owner closes it, once
        // the bytes had their moment to leave.
        std::string bytes = m_Phase == Phase::Idling ? "DONE\r\n" : std::string();
        m_Socket->SendData(bytes + NextTag() + " LOGOUT\r\n");
    }
    m_Canceled = true;
    m_Phase = Phase::Done;
    ResetReading();
    m_AfterContinuation.clear();
}

#include "mailcheck/CPOP3Check.h"

#include <charconv>
#include <utility>

#include "core/AccountSecurity.h"
#include "core/AsciiCase.h"
#include "core/Platform.h"
#include "mailcheck/MMailCheck.h"
#include "mailcheck/MSasl.h"

using namespace MMailCheck;

namespace {

// A reply that has stopped growing for this long is taken whole even without
// its CR LF (some servers end replies without one). Well past any
// retransmission on a poor link: a reply cut by a pause ("+OK 1", pause,
// "2 999") must not be read as a count of 1. Well below the 60 s without news
// that end a check.
constexpr int QuietPeriodMs = 10000;
// A line longer than this is taken as it stands: a POP3 reply line is at most
// 512 bytes, and a server that never ends its line must not fill the memory.
constexpr std::size_t MaxReplyBytes = 64 * 1024;

}  // namespace

CPOP3Check::CPOP3Check() = default;
CPOP3Check::~CPOP3Check() = default;

void CPOP3Check::SetUsername(const std::string& value) { m_Username = TrimSpaces(value); }
void CPOP3Check::SetPassword(const std::string& value) { m_Password = TrimSpaces(value); }

void CPOP3Check::SetSocket(SocketControl* socket) {
    m_DataArrivalSub.Reset();
    m_ErrorSub.Reset();
    m_SecuringSub.Reset();
    m_SecureSub.Reset();
    m_CloseSub.Reset();
    m_Socket = socket;
    if (socket == nullptr) return;
    m_CloseSub = socket->CloseEvent.Subscribe([this] { Socket_Close(); });
    m_SecuringSub = socket->SecuringEvent.Subscribe([this] { Socket_Securing(); });
    m_SecureSub = socket->SecureEvent.Subscribe([this] { Socket_Secure(); });
    m_DataArrivalSub = socket->DataArrival.Subscribe(
        [this](std::int32_t bytesTotal) { Socket_DataArrival(bytesTotal); });
    m_ErrorSub = socket->ErrorEvent.Subscribe(
        [this](std::int16_t number, const std::string& text) { Socket_Error(number, text); });
}

void CPOP3Check::SetLogin(const std::string& username, const std::string& password) {
    m_Username = username;
    m_Password = password;
}

void CPOP3Check::SetServer(const std::string& host, std::int32_t port) {
    m_ServerHost = host;
    m_ServerPort = port;
}

void CPOP3Check::SetSecurity(SecurityMode mode, const std::string& certificateSha256) {
    m_Security = mode;
    m_Certificate = certificateSha256;
}

void CPOP3Check::Execute() {
    const bool signIn = Authentication() == SignInMethod::OAuth2;
    if (m_Socket == nullptr) return RaiseError(ErrorNoSocket, std::string());
    if (m_Username.empty()) return RaiseError(ErrorNoUsername, std::string());
    if (!signIn && m_Password.empty()) return RaiseError(ErrorNoPassword, std::string());
    if (m_ServerHost.empty()) return RaiseError(ErrorNoServerHost, std::string());
    // A line break inside the login would end the command early and let the
    // rest run as further commands (DELE, ...), a NUL would cut it, and a NUL
    // in the host name would connect to the part before it: refuse before
    // anything is sent.
    if (std::string unsafe =
            UnsafeLoginText(m_Username, signIn ? std::string() : m_Password, &m_ServerHost);
        !unsafe.empty())
        return RaiseError(ErrorUnsafeLogin, unsafe);
    if (signIn && m_Security == SecurityMode::None)
        return RaiseError(ErrorSignInNeedsTls, std::string());

    std::string pin;
    if (std::string problem;
        const std::int32_t refused = ReadSecurity(m_Security, m_Certificate, pin, problem))
        return RaiseError(refused, problem);

    m_Canceled = false;
    m_Finished = false;
    m_StlsSent = false;
    m_TlsStarted = false;
    m_Sasl = SaslStep::None;
    m_Token.Reset();
    ResetSocket();
    // Set on every check: the socket is shared with other accounts' checks.
    m_Socket->SetTlsOnConnect(m_Security == SecurityMode::Tls);
    m_Socket->SetPinnedCertificate(m_Security == SecurityMode::None ? std::string() : pin);
    RaiseStatus(StatusConnecting, std::string());
    if (m_Canceled) return;
    m_Socket->SetRemoteHost(m_ServerHost);
    m_Socket->SetRemotePort(m_ServerPort);
    m_Socket->Connect();
}

void CPOP3Check::Cancel() {
    m_Canceled = true;
    m_Token.Cancel();
    StopGathering();
    if (m_Socket != nullptr) m_Socket->Close();
}

void CPOP3Check::RaiseStatus(std::int32_t code, const std::string& description) {
    m_State = code;
    StatusEvent.Raise(code, description.empty() ? GetStatusDescription(code) : description);
}

void CPOP3Check::RaiseError(std::int32_t code, const std::string& description) {
    // The check has its answer: nothing the server sends later is read.
    m_Finished = true;
    m_Token.Cancel();
    StopGathering();
    ErrorEvent.Raise(code, description);
}

void CPOP3Check::Send(const std::string& command) {
    ++m_Sent;
    m_Socket->SendData(command);
}

void CPOP3Check::ResetSocket() {
    StopGathering();
    if (m_Socket == nullptr) return;
    m_Socket->Close();
    m_Socket->SetLocalPort(0);
}

void CPOP3Check::StopGathering() {
    m_Pending.clear();
    m_PendingBeforeCommand = false;
    if (m_QuietTimer) m_QuietTimer->Stop();
}

void CPOP3Check::Socket_DataArrival(std::int32_t /*bytesTotal*/) {
    if (m_Socket == nullptr) return;
    const std::string data = m_Socket->GetData();
    if (m_Finished) return;
    m_Pending += data;
    if (m_QuietTimer) m_QuietTimer->Stop();
    if (!HandleCompleteLines()) return;
    if (m_Pending.empty()) return;
    if (m_Pending.size() > MaxReplyBytes) {
        HandlePendingWhole(true);
        return;
    }
    if (!m_QuietTimer) m_QuietTimer = GetPlatform().CreateTimer();
    m_QuietTimer->Start(QuietPeriodMs, false, [this] { HandlePendingWhole(false); });
}

bool CPOP3Check::HandleCompleteLines() {
    // Each complete line is one reply, handled in order. Handling may end the
    // check (success, error, cancel), which clears what is pending: what came
    // after an error in the same piece cannot turn it into a status (or a
    // count). False when the check ended.
    //
    // A command's reply can only come after the command went out: the lines
    // that were already here when one was sent (a greeting of two lines, say)
    // are not its reply and are passed over, and so are blank lines. Either
    // would otherwise shift every later reply by one.
    const std::uint64_t sentBefore = m_Sent;
    for (;;) {
        const auto end = m_Pending.find("\r\n");
        if (end == std::string::npos) break;
        std::string reply = m_Pending.substr(0, end);
        m_Pending.erase(0, end + 2);
        const bool beforeCommand = m_Sent != sentBefore || m_PendingBeforeCommand;
        m_PendingBeforeCommand = false;
        if (beforeCommand || reply.empty()) continue;
        const bool goOn = HandleReply(std::move(reply));
        if (m_Canceled || m_Finished) return false;
        if (!goOn) {
            StopGathering();
            return false;
        }
    }
    // The start of a line that was here before a command went out is no reply
    // to it either, however it ends.
    if (m_Sent != sentBefore && !m_Pending.empty()) m_PendingBeforeCommand = true;
    return true;
}

void CPOP3Check::HandlePendingWhole(bool lineGoesOn) {
    if (m_QuietTimer) m_QuietTimer->Stop();
    if (m_Pending.empty() || m_Finished) return;
    std::string reply = std::move(m_Pending);
    const bool beforeCommand = m_PendingBeforeCommand;
    StopGathering();
    if (!beforeCommand) HandleReply(std::move(reply));
    // The rest of an overlong line is still to come: it is no reply of its own.
    if (lineGoesOn && !m_Finished && !m_Canceled) m_PendingBeforeCommand = true;
}

void CPOP3Check::Socket_Close() {
    if (m_Socket == nullptr || m_Finished || m_Canceled || m_State == 0 || m_State == StatusSuccess)
        return;
    // Nothing more will come: a reply the server ended without CR LF is whole.
    m_Pending += m_Socket->GetData();
    if (!HandleCompleteLines()) return;
    HandlePendingWhole(false);
    if (m_Finished || m_Canceled || m_State == StatusSuccess) return;
    // Waiting on would only end in the time-out a minute later.
    RaiseError(ErrorServerClosed, ServerClosedText);
    ResetSocket();
}

void CPOP3Check::Socket_Error(std::int16_t number, const std::string& description) {
    StopGathering();
    RaiseError(static_cast<std::int32_t>(number), description);
}

void CPOP3Check::Socket_Securing() {
    // The handshake has begun: after the TCP connection (TLS), or after the
    // server's +OK to STLS, when "securing" is already shown.
    if (m_State == StatusConnecting) RaiseStatus(StatusSecuring, std::string());
}

void CPOP3Check::Socket_Secure() {
    // The upgrade is done; the dialogue goes on without a new greeting.
    if (!m_TlsStarted || m_State != StatusSecuring) return;
    m_TlsStarted = false;
    m_StlsSent = false;
    SendUsername();
}

bool CPOP3Check::SendUsername() {
    if (m_Security != SecurityMode::None && !m_Socket->IsEncrypted()) {
        RaiseError(ErrorNotSecure,
                   "The connection to the server is not encrypted, so the user name and "
                   "password were not sent");
        ResetSocket();
        return false;
    }
    if (Authentication() == SignInMethod::OAuth2) {
        // The mechanisms the server offers are in its capabilities (RFC 2449).
        RaiseStatus(StatusLoggingIn, std::string());
        if (m_Canceled) return true;
        m_Sasl = SaslStep::Capabilities;
        m_OffersOAuthBearer = false;
        m_OffersXOAuth2 = false;
        Send("CAPA\r\n");
        return true;
    }
    RaiseStatus(StatusSendingUsername, std::string());
    if (m_Canceled) return true;
    Send("USER " + m_Username + "\r\n");
    return true;
}

namespace {

// RFC 5034: a command line is at most 255 octets; a longer initial response
// waits for the server's "+ ".
constexpr std::size_t MaxAuthLineOctets = 255;

}  // namespace

bool CPOP3Check::HandleSignIn(const std::string& line) {
    const bool positive = line.rfind("+OK", 0) == 0;
    const bool challenge = line == "+" || line.rfind("+ ", 0) == 0;
    switch (m_Sasl) {
        case SaslStep::Capabilities:
            if (!positive) {
                RaiseError(ErrorNoLoginMethod,
                           "The server does not tell its capabilities (CAPA), so it offers no "
                           "known sign-in with a token from the provider");
                ResetSocket();
                return false;
            }
            m_Sasl = SaslStep::CapabilityLines;
            return true;
        case SaslStep::CapabilityLines: {
            if (line != ".") {
                const std::string upper = AsciiUpper(line);
                if (upper.rfind("SASL ", 0) == 0) {
                    // Appended piece by piece: GCC 12 warns (-Wrestrict, its bug
                    // 105329) on a literal joined with a temporary string.
                    std::string list(1, ' ');
                    list.append(upper, 5);
                    list += ' ';
                    m_OffersOAuthBearer = list.find(" OAUTHBEARER ") != std::string::npos;
                    m_OffersXOAuth2 = list.find(" XOAUTH2 ") != std::string::npos;
                }
                return true;
            }
            if (!m_Token.Choose(m_OffersOAuthBearer, m_OffersXOAuth2)) {
                RaiseError(ErrorNoLoginMethod,
                           "The server offers no sign-in with a token from the provider (AUTH "
                           "OAUTHBEARER or XOAUTH2)");
                ResetSocket();
                return false;
            }
            RequestToken(false);
            return !m_Finished;
        }
        case SaslStep::Token:
            return true;  // nothing is due from the server meanwhile
        case SaslStep::AwaitPlus:
            if (challenge) {
                m_Sasl = SaslStep::Sent;
                m_Token.SetSent();
                Send(m_Response + "\r\n");
                m_Response.clear();
                return true;
            }
            break;
        case SaslStep::Sent:
            if (challenge && !m_Token.Challenged()) {
                // The server's failure challenge; its -ERR follows the answer.
                m_Token.SetChallenged();
                Send(MSasl::FailureAnswer(m_Token.Chosen()) + "\r\n");
                return true;
            }
            if (positive) {
                m_Sasl = SaslStep::None;
                RaiseStatus(StatusRetrievingCount, std::string());
                if (m_Canceled) return true;
                Send("STAT\r\n");
                return true;
            }
            break;
        case SaslStep::None:
            return true;
    }
    // Refused. A token the server refuses may have been revoked or expired
    // early: one fresh one is tried on the same connection.
    const auto space = line.find(' ');
    const std::string text = space == std::string::npos ? line : line.substr(space + 1);
    if (m_Token.MayRenew()) {
        RequestToken(true);
        return !m_Finished;
    }
    RaiseError(ErrorTokenRefused, text);
    return false;
}

void CPOP3Check::RequestToken(bool renew) {
    m_Sasl = SaslStep::Token;
    m_Token.Request(TokenProvider(), renew,
                    [this](const std::string& token, std::int32_t code, const std::string& error) {
                        if (m_Finished || m_Canceled || m_Sasl != SaslStep::Token) return;
                        if (token.empty()) {
                            RaiseError(code, error);
                            ResetSocket();
                            return;
                        }
                        SendToken(token);
                    });
}

void CPOP3Check::SendToken(const std::string& token) {
    if (HoldsUnsafeCharacter(token)) {
        RaiseError(ErrorSignInRefused, "The provider gave a token that cannot be sent");
        ResetSocket();
        return;
    }
    const std::string mechanism = MSasl::MechanismName(m_Token.Chosen());
    std::string response =
        MSasl::InitialResponse(m_Token.Chosen(), m_Username, m_ServerHost, m_ServerPort, token);
    const std::string line = "AUTH " + mechanism + " " + response + "\r\n";
    // Nothing goes behind AUTH before its answer: a failure challenge would
    // take the next line for the client's answer to it.
    if (line.size() <= MaxAuthLineOctets) {
        m_Sasl = SaslStep::Sent;
        m_Token.SetSent();
        Send(line);
        return;
    }
    m_Sasl = SaslStep::AwaitPlus;
    m_Response = std::move(response);
    Send("AUTH " + mechanism + "\r\n");
}

bool CPOP3Check::HandleReply(std::string text) {
    // `text` is one reply without its CR LF. False when it was reported as an error.
    if (m_State == StatusLoggingIn) return HandleSignIn(text);
    const bool positive = !text.empty() && text.front() == '+';
    const auto space = text.find(' ');
    if (space != std::string::npos) text.erase(0, space + 1);

    switch (m_State) {
        case StatusConnecting:
            if (!positive) return RaiseNegative(text);
            if (m_Security == SecurityMode::StartTls) {
                RaiseStatus(StatusSecuring, std::string());
                if (m_Canceled) return true;
                m_StlsSent = true;
                Send("STLS\r\n");
                break;
            }
            return SendUsername();
        case StatusSecuring:
            if (m_TlsStarted) break;  // nothing counts until the handshake is done
            if (m_StlsSent) {
                if (!positive) {
                    RaiseError(ErrorNoSecureConnection,
                               "The server does not offer a secure connection (STLS)");
                    ResetSocket();
                    return false;
                }
                // Whatever came after the +OK in the clear is dropped with the
                // pending text: only what arrives encrypted counts.
                m_TlsStarted = true;
                StopGathering();
                m_Socket->StartTls();
                break;
            }
            // TLS from the first byte: this is the greeting, now encrypted.
            if (!positive) return RaiseNegative(text);
            return SendUsername();
        case StatusSendingUsername:
            if (!positive) return RaiseNegative(text);
            RaiseStatus(StatusSendingPassword, std::string());
            if (m_Canceled) return true;
            Send("PASS " + m_Password + "\r\n");
            break;
        case StatusSendingPassword:
            if (!positive) return RaiseNegative(text);
            RaiseStatus(StatusRetrievingCount, std::string());
            if (m_Canceled) return true;
            Send("STAT\r\n");
            break;
        case StatusRetrievingCount:
            if (!positive) return RaiseNegative(text);
            return ReadMessageCount(text);
        default:
            break;  // after success (or before Execute) replies mean nothing to us
    }
    return true;
}

bool CPOP3Check::RaiseNegative(const std::string& replyText) {
    RaiseError(ErrorUnknown, replyText);
    return false;
}

bool CPOP3Check::ReadMessageCount(const std::string& replyText) {
    // "+OK <count> <size>". A reply without the size still names the count and
    // is taken; anything that is not a count up to 32767 (the width of the
    // count) is reported rather than shown as a wrong number.
    const std::string field = replyText.substr(0, replyText.find(' '));
    int count = -1;
    const char* first = field.data();
    const char* last = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(first, last, count);
    const bool allDigits =
        !field.empty() && field.find_first_not_of("0123456789") == std::string::npos;
    if (!allDigits || ptr != last) {
        RaiseError(ErrorBadReply,
                   "The server's reply to STAT holds no message count: \"" + replyText + "\"");
        return false;
    }
    if (ec == std::errc::result_out_of_range || count > 32767) {
        RaiseError(ErrorBadReply, "The server reports " + field +
                                      " messages, more than the 32767 that can be counted");
        return false;
    }
    m_NewMessages = static_cast<std::int16_t>(count);
    m_Finished = true;
    RaiseStatus(StatusSuccess, std::string());
    if (m_Canceled) return true;
    ResetSocket();
    return true;
}

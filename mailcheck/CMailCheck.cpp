#include "mailcheck/CMailCheck.h"

#include <utility>

#include "core/AccountSecurity.h"
#include "core/MOAuth.h"

using namespace MMailCheck;

// Hands the checker the token its front asked for before connecting; a
// renewal (the server refused that token) goes to the provider.
class TokenAtHand final : public AccessTokenProvider {
public:
    TokenAtHand(std::shared_ptr<AccessTokenProvider> provider, std::string token)
        : m_provider(std::move(provider)), m_token(std::move(token)) {}

    void RequestAccessToken(bool renew, Answer answer) override {
        if (!renew && !m_token.empty()) return answer(m_token, 0, std::string());
        m_token.clear();
        m_provider->RequestAccessToken(renew, std::move(answer));
    }
    void CancelRequest() override { m_provider->CancelRequest(); }

private:
    std::shared_ptr<AccessTokenProvider> m_provider;
    std::string m_token;
};

CMailCheck::~CMailCheck() {
    if (m_AskingToken && m_TokenProvider) m_TokenProvider->CancelRequest();
}

void CMailCheck::SetUsername(const std::string& value) { m_Username = TrimSpaces(value); }
void CMailCheck::SetPassword(const std::string& value) { m_Password = TrimSpaces(value); }

void CMailCheck::SetLogin(const std::string& username, const std::string& password) {
    m_Username = username;
    m_Password = password;
}

void CMailCheck::SetServer(ServerKind serverType, const std::string& host, std::int32_t port) {
    m_ServerType = serverType;
    m_ServerHost = host;
    m_ServerPort = port;
}

void CMailCheck::SetSecurity(SecurityMode mode, const std::string& certificateSha256) {
    m_Security = mode;
    m_CertificateSHA256 = certificateSha256;
}

void CMailCheck::Execute() {
    DisposeRetired();
    if (m_Socket == nullptr) return RaiseError(ErrorNoSocket, std::string());
    if (m_Username.empty()) return RaiseError(ErrorNoUsername, std::string());
    if (m_Authentication != SignInMethod::Password && m_Authentication != SignInMethod::OAuth2)
        return RaiseError(ErrorUnknownSignInMethod,
                          MOAuth::UnknownMethodText(StoredNumber(m_Authentication)));
    const bool signIn = m_Authentication == SignInMethod::OAuth2;
    if (!signIn && m_Password.empty()) return RaiseError(ErrorNoPassword, std::string());
    if (m_ServerType == ServerKind::None) return RaiseError(ErrorNoServerType, std::string());
    // NUL, CR or LF would cut a value short or end a command line early (the
    // rest running as commands of its own): refused before anything is sent.
    // The web checker's host is fixed, so only the others' host is looked at.
    const bool usesHost = m_ServerType != ServerKind::Hotmail;
    if (std::string unsafe = UnsafeLoginText(m_Username, signIn ? std::string() : m_Password,
                                             usesHost ? &m_ServerHost : nullptr);
        !unsafe.empty())
        return RaiseError(ErrorUnsafeLogin, unsafe);
    if (signIn) {
        if (m_ServerType == ServerKind::Hotmail) {
            return RaiseError(ErrorUnknownSignInMethod,
                              "Sign-in with a provider is for POP3 and IMAP accounts");
        }
        // A token in the clear is as good as a password in the clear, and
        // lasts until it expires whatever the user does.
        if (m_Security == SecurityMode::None) return RaiseError(ErrorSignInNeedsTls, std::string());
        if (!m_TokenProvider) return RaiseError(ErrorNotSignedIn, std::string());
        // The token first: without one (never signed in, the sign-in revoked,
        // the provider out of reach) there is nothing to connect for.
        ReleaseChecker();
        if (m_AskingToken) m_TokenProvider->CancelRequest();
        m_AskingToken = true;
        m_TokenAtHand.reset();
        ++m_ReportDepth;
        m_TokenProvider->RequestAccessToken(
            false, [this](const std::string& token, std::int32_t code, const std::string& error) {
                if (!m_AskingToken) return;
                m_AskingToken = false;
                if (token.empty()) return RaiseError(code != 0 ? code : ErrorNotSignedIn, error);
                m_TokenAtHand = std::make_shared<TokenAtHand>(m_TokenProvider, token);
                StartChecker();
            });
        --m_ReportDepth;
        DisposeRetired();
        return;
    }
    StartChecker();
}

void CMailCheck::StartChecker() {
    ReleaseChecker();
    m_Checker = CreateMailChecker(m_ServerType);
    if (!m_Checker) {
        // Saying nothing would leave the row waiting for the time-out.
        return RaiseError(ErrorUnknownServerType,
                          "Unknown server type " + std::to_string(StoredNumber(m_ServerType)));
    }
    m_StatusSub = m_Checker->StatusEvent.Subscribe(
        [this](std::int32_t code, const std::string& text) { Checker_Status(code, text); });
    m_ErrorSub = m_Checker->ErrorEvent.Subscribe(
        [this](std::int32_t code, const std::string& text) { Checker_Error(code, text); });
    // Hold the checker: a report may cancel (and so release) it before Execute returns.
    MailChecker& check = *m_Checker;
    ++m_ReportDepth;
    check.AttachSocket(*m_Socket);
    check.SetLogin(m_Username, m_Password);
    // The web checker's endpoints are fixed: it ignores the server, the
    // security and the folder.
    check.SetServer(m_ServerHost, m_ServerPort);
    check.SetSecurity(m_Security, m_CertificateSHA256);
    check.SetFolder(m_Folder);
    check.SetAuthentication(m_Authentication, m_TokenAtHand);
    check.SetPush(m_Push);
    check.Execute();
    --m_ReportDepth;
    DisposeRetired();
}

void CMailCheck::Cancel() {
    DisposeRetired();
    if (m_AskingToken) {
        m_AskingToken = false;
        m_TokenProvider->CancelRequest();
    }
    if (!m_Checker) return;
    m_Checker->Cancel();
    ReleaseChecker();
}

void CMailCheck::ReleaseChecker() {
    // Ending the subscriptions first: a released checker reports nothing more.
    m_StatusSub.Reset();
    m_ErrorSub.Reset();
    if (!m_Checker) return;
    if (m_ReportDepth > 0) {
        // Detached from the socket now, destroyed once its handler has returned.
        m_Checker->Cancel();
        m_Checker->SetSocket(nullptr);
        m_Retired.push_back(std::move(m_Checker));
    } else {
        m_Checker.reset();
    }
}

// Only from Execute and Cancel called from outside a report: the retired
// checker's own handler may still be on the stack while any report runs.
void CMailCheck::DisposeRetired() {
    if (m_ReportDepth > 0) return;
    m_Retired.clear();
}

void CMailCheck::RaiseError(std::int32_t code, const std::string& description) {
    // Whatever a server said reaches the rows, the notification and the
    // terminal only cut short and without control characters.
    // A text of control characters alone is as good as none.
    std::string text = ReportText(description);
    if (text.empty()) text = GetErrorDescription(code);
    ErrorEvent.Raise(code, text);
    m_LastEvent = LastEventError;
    m_Error = code;
    m_ErrorDescription = text;
    m_Complete = true;
}

void CMailCheck::RaiseStatus(std::int32_t code, const std::string& rawDescription) {
    const std::string description = ReportText(rawDescription);
    StatusEvent.Raise(code, description.empty() ? GetStatusDescription(code) : description);
    m_LastEvent = LastEventStatus;
    m_Status = code;
    m_StatusDescription = description;
}

void CMailCheck::RaiseSuccess(std::int16_t count) { SuccessEvent.Raise(count); }

void CMailCheck::Checker_Status(std::int32_t code, const std::string& description) {
    ++m_ReportDepth;
    RaiseStatus(code, description);
    if (code == StatusSuccess) {
        // The checker may have been released by a handler of the status report.
        const MailChecker* check =
            m_Checker ? m_Checker.get() : (m_Retired.empty() ? nullptr : m_Retired.back().get());
        m_NewMessages = check != nullptr ? check->NewMessages() : m_NewMessages;
        RaiseSuccess(m_NewMessages);
        m_Complete = true;
    }
    --m_ReportDepth;
}

void CMailCheck::Checker_Error(std::int32_t code, const std::string& description) {
    ++m_ReportDepth;
    RaiseError(code, description);
    --m_ReportDepth;
}

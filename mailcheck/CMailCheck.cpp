#include "mailcheck/CMailCheck.h"

#include <utility>

#include "core/AccountSecurity.h"
#include "core/MOAuth.h"

using namespace MMailCheck;

void CMailCheck::SetUsername(const std::string& value) { m_Username = TrimSpaces(value); }
void CMailCheck::SetPassword(const std::string& value) { m_Password = TrimSpaces(value); }

void CMailCheck::SetLogin(const std::string& username, const std::string& password) {
    m_Username = username;
    m_Password = password;
}

void CMailCheck::SetServer(std::int32_t serverType, const std::string& host, std::int32_t port) {
    m_ServerType = serverType;
    m_ServerHost = host;
    m_ServerPort = port;
}

void CMailCheck::SetSecurity(std::int32_t mode, const std::string& certificateSha256) {
    m_Security = mode;
    m_CertificateSHA256 = certificateSha256;
}

void CMailCheck::SetBearerToken(const std::string& token, const std::string& accountName) {
    m_BearerToken = token;
    m_AccountName = accountName;
}

void CMailCheck::Execute() {
    DisposeRetired();
    if (m_Socket == nullptr) return RaiseError(ErrorNoSocket, std::string());
    if (m_Username.empty()) return RaiseError(ErrorNoUsername, std::string());
    if (m_Authentication != MOAuth::AuthenticationPassword &&
        m_Authentication != MOAuth::AuthenticationOAuth2)
        return RaiseError(ErrorUnknownSignInMethod, MOAuth::UnknownMethodText(m_Authentication));
    const bool signIn = m_Authentication == MOAuth::AuthenticationOAuth2;
    if (!signIn && m_Password.empty()) return RaiseError(ErrorNoPassword, std::string());
    if (m_ServerType == ServerTypeNone) return RaiseError(ErrorNoServerType, std::string());
    // NUL, CR or LF would cut a value short or end a command line early (the
    // rest running as commands of its own): refused before anything is sent.
    // The web checker's host is fixed, so only the others' host is looked at.
    const bool usesHost = m_ServerType != ServerTypeHotmail;
    if (std::string unsafe = UnsafeLoginText(m_Username, signIn ? std::string() : m_Password,
                                             usesHost ? &m_ServerHost : nullptr);
        !unsafe.empty())
        return RaiseError(ErrorUnsafeLogin, unsafe);
    if (signIn) {
        if (m_ServerType == ServerTypeHotmail) {
            return RaiseError(ErrorUnknownSignInMethod,
                              "Sign-in with a provider is for POP3 and IMAP accounts");
        }
        // A token in the clear is as good as a password in the clear, and
        // lasts until it expires whatever the user does.
        if (m_Security == AccountSecurity::SecurityNone)
            return RaiseError(ErrorSignInNeedsTls, std::string());
        if (m_BearerToken.empty())
            return RaiseError(ErrorNotSignedIn, MOAuth::NotSignedInText(m_AccountName));
        if (HoldsUnsafeCharacter(m_BearerToken))
            return RaiseError(ErrorSignInRefused, "The provider gave a token that cannot be sent");
        // The checkers present tokens once they speak the sign-in mechanisms;
        // until then no check of such an account is started.
        return RaiseError(ErrorSignInRefused,
                          "This version cannot present a sign-in token to the mail server yet");
    }

    if (m_ServerType == ServerTypeHotmail) {
        ReleaseCheckers();
        hmCheck = std::make_unique<CHotmailCheck>();
        m_StatusSub = hmCheck->StatusEvent.Subscribe(
            [this](std::int32_t code, const std::string& text) { hmCheck_Status(code, text); });
        m_ErrorSub = hmCheck->ErrorEvent.Subscribe(
            [this](std::int32_t code, const std::string& text) { hmCheck_Error(code, text); });
        // Hold the checker: a report may cancel (and so release) it before Execute returns.
        CHotmailCheck& check = *hmCheck;
        ++m_ReportDepth;
        check.AttachSocket(*m_Socket);
        check.SetLogin(m_Username, m_Password);
        check.Execute();
        --m_ReportDepth;
        DisposeRetired();
    } else if (m_ServerType == ServerTypePOP3) {
        ReleaseCheckers();
        popCheck = std::make_unique<CPOP3Check>();
        m_StatusSub = popCheck->StatusEvent.Subscribe(
            [this](std::int32_t code, const std::string& text) { popCheck_Status(code, text); });
        m_ErrorSub = popCheck->ErrorEvent.Subscribe(
            [this](std::int32_t code, const std::string& text) { popCheck_Error(code, text); });
        CPOP3Check& check = *popCheck;
        ++m_ReportDepth;
        check.AttachSocket(*m_Socket);
        check.SetLogin(m_Username, m_Password);
        check.SetServer(m_ServerHost, m_ServerPort);
        check.SetSecurity(m_Security, m_CertificateSHA256);
        check.Execute();
        --m_ReportDepth;
        DisposeRetired();
    } else if (m_ServerType == ServerTypeIMAP) {
        ReleaseCheckers();
        imapCheck = std::make_unique<CIMAPCheck>();
        m_StatusSub = imapCheck->StatusEvent.Subscribe(
            [this](std::int32_t code, const std::string& text) { imapCheck_Status(code, text); });
        m_ErrorSub = imapCheck->ErrorEvent.Subscribe(
            [this](std::int32_t code, const std::string& text) { imapCheck_Error(code, text); });
        CIMAPCheck& check = *imapCheck;
        ++m_ReportDepth;
        check.AttachSocket(*m_Socket);
        check.SetLogin(m_Username, m_Password);
        check.SetServer(m_ServerHost, m_ServerPort);
        check.SetSecurity(m_Security, m_CertificateSHA256);
        check.SetFolder(m_Folder);
        check.Execute();
        --m_ReportDepth;
        DisposeRetired();
    } else {
        // Saying nothing would leave the row waiting for the time-out.
        RaiseError(ErrorUnknownServerType, "Unknown server type " + std::to_string(m_ServerType));
    }
}

void CMailCheck::Cancel() {
    DisposeRetired();
    if (m_ServerType == ServerTypeHotmail && hmCheck) {
        hmCheck->Cancel();
        ReleaseCheckers();
    } else if (m_ServerType == ServerTypePOP3 && popCheck) {
        popCheck->Cancel();
        ReleaseCheckers();
    } else if (m_ServerType == ServerTypeIMAP && imapCheck) {
        imapCheck->Cancel();
        ReleaseCheckers();
    }
}

void CMailCheck::ReleaseCheckers() {
    // Ending the subscriptions first: a released checker reports nothing more.
    m_StatusSub.Reset();
    m_ErrorSub.Reset();
    if (m_ReportDepth > 0) {
        // Detached from the socket now, destroyed once its handler has returned.
        if (popCheck) {
            popCheck->Cancel();
            popCheck->SetSocket(nullptr);
            m_RetiredPop.push_back(std::move(popCheck));
        }
        if (hmCheck) {
            hmCheck->Cancel();
            hmCheck->SetSocket(nullptr);
            m_RetiredHm.push_back(std::move(hmCheck));
        }
        if (imapCheck) {
            imapCheck->Cancel();
            imapCheck->SetSocket(nullptr);
            m_RetiredImap.push_back(std::move(imapCheck));
        }
    } else {
        popCheck.reset();
        hmCheck.reset();
        imapCheck.reset();
    }
}

// Only from Execute and Cancel called from outside a report: the retired
// checker's own handler may still be on the stack while any report runs.
void CMailCheck::DisposeRetired() {
    if (m_ReportDepth > 0) return;
    m_RetiredPop.clear();
    m_RetiredHm.clear();
    m_RetiredImap.clear();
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

void CMailCheck::popCheck_Status(std::int32_t code, const std::string& description) {
    ++m_ReportDepth;
    RaiseStatus(code, description);
    if (code == StatusSuccess) {
        // The checker may have been released by a handler of the status report.
        const CPOP3Check* check =
            popCheck ? popCheck.get()
                     : (m_RetiredPop.empty() ? nullptr : m_RetiredPop.back().get());
        m_NewMessages = check != nullptr ? check->NewMessages() : m_NewMessages;
        RaiseSuccess(m_NewMessages);
        m_Complete = true;
    }
    --m_ReportDepth;
}

void CMailCheck::popCheck_Error(std::int32_t code, const std::string& description) {
    ++m_ReportDepth;
    RaiseError(code, description);
    --m_ReportDepth;
}

void CMailCheck::hmCheck_Status(std::int32_t code, const std::string& description) {
    ++m_ReportDepth;
    RaiseStatus(code, description);
    if (code == StatusSuccess) {
        const CHotmailCheck* check =
            hmCheck ? hmCheck.get() : (m_RetiredHm.empty() ? nullptr : m_RetiredHm.back().get());
        m_NewMessages = check != nullptr ? check->NewMessages() : m_NewMessages;
        RaiseSuccess(m_NewMessages);
        m_Complete = true;
    }
    --m_ReportDepth;
}

void CMailCheck::hmCheck_Error(std::int32_t code, const std::string& description) {
    ++m_ReportDepth;
    RaiseError(code, description);
    --m_ReportDepth;
}

void CMailCheck::imapCheck_Status(std::int32_t code, const std::string& description) {
    ++m_ReportDepth;
    RaiseStatus(code, description);
    if (code == StatusSuccess) {
        const CIMAPCheck* check = imapCheck ? imapCheck.get()
                                            : (m_RetiredImap.empty() ? nullptr
                                                                     : m_RetiredImap.back().get());
        m_NewMessages = check != nullptr ? check->NewMessages() : m_NewMessages;
        RaiseSuccess(m_NewMessages);
        m_Complete = true;
    }
    --m_ReportDepth;
}

void CMailCheck::imapCheck_Error(std::int32_t code, const std::string& description) {
    ++m_ReportDepth;
    RaiseError(code, description);
    --m_ReportDepth;
}

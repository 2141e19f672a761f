#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Event.h"
#include "mailcheck/MMailCheck.h"
#include "mailcheck/MailChecker.h"
#include "mailcheck/SocketControl.h"

// One check of one mail account: validates the account data, runs the
// checker of its server type (CreateMailChecker) on the lent socket and
// records what it reports.
// Execute returns at once; the check advances as socket events are processed.
// A front serves one check: make a new one for each.
//
// Every report raises its event first and changes the properties after, so a
// handler still sees the previous values. Do not destroy the front from
// inside one of its own event handlers; Cancel there is safe.
class CMailCheck final {
public:
    CMailCheck() = default;
    CMailCheck(const CMailCheck&) = delete;
    CMailCheck& operator=(const CMailCheck&) = delete;
    // Drops a token request still outstanding.
    ~CMailCheck();

    // Assigning trims leading and trailing spaces (SetLogin does not).
    const std::string& Username() const { return m_Username; }
    void SetUsername(const std::string& value);
    const std::string& Password() const { return m_Password; }
    void SetPassword(const std::string& value);
    // Stored unchanged.
    ServerKind ServerType() const { return m_ServerType; }
    void SetServerType(ServerKind value) { m_ServerType = value; }
    const std::string& ServerHost() const { return m_ServerHost; }
    void SetServerHost(const std::string& value) { m_ServerHost = value; }
    std::int32_t ServerPort() const { return m_ServerPort; }
    void SetServerPort(std::int32_t value) { m_ServerPort = value; }
    SocketControl* Socket() const { return m_Socket; }
    // Same as AttachSocket; null detaches.
    void SetSocket(SocketControl* socket) { m_Socket = socket; }

    // Code and text of the last status report.
    std::int32_t Status() const { return m_Status; }
    const std::string& StatusDescription() const { return m_StatusDescription; }
    // Code and text of the last error report.
    std::int32_t Error() const { return m_Error; }
    const std::string& ErrorDescription() const { return m_ErrorDescription; }
    // MMailCheck::LastEvent*: 0 nothing yet, 1 error, 2 status.
    std::int32_t LastEvent() const { return m_LastEvent; }
    // The check has ended, with a count (Status 99) or with an error.
    bool Complete() const { return m_Complete; }
    std::int16_t NewMessages() const { return m_NewMessages; }

    // Keeps a reference to the caller's socket; the caller keeps owning it.
    void AttachSocket(SocketControl& socket) { m_Socket = &socket; }
    // Stores both unchanged.
    void SetLogin(const std::string& username, const std::string& password);
    // Stores the three unchanged.
    void SetServer(ServerKind serverType, const std::string& host, std::int32_t port);
    // The security mode and the trusted certificate's fingerprint
    // (empty: the trust store decides), for the servers the account names;
    // the Hotmail checker's fixed endpoints do not use them.
    void SetSecurity(SecurityMode mode, const std::string& certificateSha256);
    SecurityMode Security() const { return m_Security; }
    const std::string& CertificateSHA256() const { return m_CertificateSHA256; }
    // The IMAP folder whose unread messages are counted; empty means INBOX.
    const std::string& Folder() const { return m_Folder; }
    void SetFolder(const std::string& value) { m_Folder = value; }
    // How the account signs in and where a sign-in's token comes from; passed
    // to the checker unchanged.
    void SetAuthentication(SignInMethod method, std::shared_ptr<AccessTokenProvider> provider) {
        m_Authentication = method;
        m_TokenProvider = std::move(provider);
    }
    SignInMethod Authentication() const { return m_Authentication; }
    // Asks the checker to keep the connection open for push (MailChecker::SetPush).
    void SetPush(bool on) { m_Push = on; }
    // The checker of the running check (null before Execute and after Cancel);
    // for push, whose later reports come from it directly.
    MailChecker* Checker() const { return m_Checker.get(); }
    // Starts the check. Missing data is reported before it returns, and so is
    // the checker's first report. A sign-in first asks its provider for the
    // token, before any connection: an account without a sign-in, or whose
    // sign-in the provider refuses, ends here without a byte to the server.
    // The checker then starts once the token is at hand (before Execute
    // returns when the provider answers at once).
    void Execute();
    // Aborts the running check and releases its checker; reports nothing and
    // leaves Complete and the codes as they are.
    void Cancel();

    // Code, then description (never empty when the code has a table text).
    Event<std::int32_t, const std::string&> ErrorEvent;
    // Code, then description.
    Event<std::int32_t, const std::string&> StatusEvent;
    // The message count of a successful check, after StatusEvent for 99.
    Event<std::int16_t> SuccessEvent;

private:
    void RaiseError(std::int32_t code, const std::string& description);
    void RaiseStatus(std::int32_t code, const std::string& description);
    void RaiseSuccess(std::int16_t count);
    void Checker_Status(std::int32_t code, const std::string& description);
    void Checker_Error(std::int32_t code, const std::string& description);
    void StartChecker();
    void ReleaseChecker();
    void DisposeRetired();

    ServerKind m_ServerType = ServerKind::None;
    std::string m_ServerHost;
    std::int32_t m_ServerPort = 110;
    SecurityMode m_Security = SecurityMode::None;
    std::string m_CertificateSHA256;
    std::string m_Folder;
    SignInMethod m_Authentication = SignInMethod::Password;
    std::shared_ptr<AccessTokenProvider> m_TokenProvider;
    // What the checker asks: the token asked for before connecting, then the
    // provider for a renewal.
    std::shared_ptr<class TokenAtHand> m_TokenAtHand;
    bool m_AskingToken = false;
    bool m_Push = false;
    std::string m_Username;
    std::string m_Password;
    std::int16_t m_NewMessages = 0;
    std::int32_t m_LastEvent = MMailCheck::LastEventNone;
    std::int32_t m_Error = 0;
    std::int32_t m_Status = 0;
    std::string m_ErrorDescription;
    std::string m_StatusDescription;
    bool m_Complete = false;
    SocketControl* m_Socket = nullptr;

    // The checker of the running check, made for the server type.
    std::unique_ptr<MailChecker> m_Checker;
    Event<std::int32_t, const std::string&>::Subscription m_StatusSub;
    Event<std::int32_t, const std::string&>::Subscription m_ErrorSub;
    // A checker released from inside one of its own reports lives on until
    // that report has returned.
    int m_ReportDepth = 0;
    std::vector<std::unique_ptr<MailChecker>> m_Retired;
};

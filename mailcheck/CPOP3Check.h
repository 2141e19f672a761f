#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Event.h"
#include "mailcheck/MSasl.h"
#include "mailcheck/MailChecker.h"
#include "mailcheck/SocketControl.h"

class PlatformTimer;

// Reads the message count of one POP3 mailbox: USER, PASS, STAT, then the
// connection is closed (no QUIT, nothing downloaded or deleted). Serves one
// check; reports through StatusEvent and ErrorEvent.
//
// Secured accounts: with TLS the connection is encrypted from the first byte;
// with STLS the checker sends STLS right after the greeting and upgrades the
// connection on +OK. Either way USER and PASS go out only once the socket
// reports the connection encrypted, and nothing ever falls back to the clear.
class CPOP3Check final : public MailChecker {
public:
    CPOP3Check();
    CPOP3Check(const CPOP3Check&) = delete;
    CPOP3Check& operator=(const CPOP3Check&) = delete;
    ~CPOP3Check() override;

    // Assigning trims leading and trailing spaces.
    const std::string& Username() const { return m_Username; }
    void SetUsername(const std::string& value);
    const std::string& Password() const { return m_Password; }
    void SetPassword(const std::string& value);
    const std::string& ServerHost() const { return m_ServerHost; }
    void SetServerHost(const std::string& value) { m_ServerHost = value; }
    std::int32_t ServerPort() const { return m_ServerPort; }
    void SetServerPort(std::int32_t value) { m_ServerPort = value; }
    SocketControl* Socket() const override { return m_Socket; }
    // Same as AttachSocket; null detaches.
    void SetSocket(SocketControl* socket) override;
    std::int16_t NewMessages() const override { return m_NewMessages; }

    // Stores both unchanged (no trimming).
    void SetLogin(const std::string& username, const std::string& password) override;
    void SetServer(const std::string& host, std::int32_t port) override;
    // The security mode and the trusted certificate's SHA-256
    // fingerprint (empty: the trust store decides). Checked by Execute.
    void SetSecurity(SecurityMode mode, const std::string& certificateSha256) override;
    SecurityMode Security() const { return m_Security; }
    // Validates and opens the connection; returns at once.
    void Execute() override;
    // Closes the socket; reports nothing.
    void Cancel() override;

private:
    void RaiseStatus(std::int32_t code, const std::string& description);
    void RaiseError(std::int32_t code, const std::string& description);
    void ResetSocket();
    void StopGathering();

    void Socket_DataArrival(std::int32_t bytesTotal);
    void Socket_Close();
    // Handles the complete lines received; false when the check ended.
    bool HandleCompleteLines();
    // Takes what is pending as one reply (no CR LF came: quiet, closed, or
    // too long; then `lineGoesOn`, and the line's rest is passed over).
    void HandlePendingWhole(bool lineGoesOn);
    void Send(const std::string& command);
    void Socket_Error(std::int16_t number, const std::string& description);
    void Socket_Securing();
    void Socket_Secure();
    // USER goes out only over a connection as secure as the account asks;
    // false when that was reported as an error.
    bool SendUsername();
    // False when the reply was reported as an error.
    bool HandleReply(std::string text);
    bool RaiseNegative(const std::string& replyText);
    // A sign-in with the provider: CAPA, the token, AUTH. False when the
    // check ended.
    bool HandleSignIn(const std::string& line);
    void RequestToken(bool renew);
    void SendToken(const std::string& token);
    bool ReadMessageCount(const std::string& replyText);

    std::string m_Username;
    std::string m_Password;
    std::string m_ServerHost;
    std::int32_t m_ServerPort = 110;
    std::int16_t m_NewMessages = 0;
    std::int32_t m_State = 0;
    SocketControl* m_Socket = nullptr;
    Event<std::int32_t>::Subscription m_DataArrivalSub;
    Event<std::int16_t, const std::string&>::Subscription m_ErrorSub;
    Event<>::Subscription m_SecuringSub;
    Event<>::Subscription m_SecureSub;
    Event<>::Subscription m_CloseSub;

    SecurityMode m_Security = SecurityMode::None;
    std::string m_Certificate;
    bool m_StlsSent = false;    // STLS is out; its reply is awaited
    bool m_TlsStarted = false;  // the server said +OK to STLS; the handshake runs

    // A reply can reach us in pieces: the text received since the last
    // complete line, and the timer that takes it whole once the server has
    // been quiet for a while (for servers that end a reply without CR LF).
    std::string m_Pending;
    std::unique_ptr<PlatformTimer> m_QuietTimer;
    // The pending text began before the latest command went out.
    bool m_PendingBeforeCommand = false;
    std::uint64_t m_Sent = 0;  // commands sent on this check
    bool m_Canceled = false;
    // An error was reported or the count read: the server is not listened to.
    bool m_Finished = false;

    // Where a sign-in with the provider stands.
    enum class SaslStep { None, Capabilities, CapabilityLines, Token, AwaitPlus, Sent };
    SaslStep m_Sasl = SaslStep::None;
    bool m_OffersOAuthBearer = false;
    bool m_OffersXOAuth2 = false;
    std::string m_Response;  // the initial response, while AUTH waits for "+ "
    MSasl::TokenLogin m_Token;
};

#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Event.h"
#include "mailcheck/MSasl.h"
#include "mailcheck/MailChecker.h"
#include "mailcheck/SocketControl.h"

// Reads the number of unread messages in one IMAP folder (RFC 3501, RFC
// 9051): greeting, capabilities (from the greeting, else asked once),
// STARTTLS when the account asks for it, LOGIN (or AUTHENTICATE PLAIN where
// the server disables LOGIN), STATUS <folder> (UNSEEN), LOGOUT. Commands that
// need no answer in between go out together. Nothing is read, flagged or
// changed in the mailbox. Serves one check; reports through StatusEvent and
// ErrorEvent like the POP3 checker.
//
// Secured accounts: with TLS the connection is encrypted from the first
// byte; with STARTTLS the checker asks for the upgrade before anything else.
// The login goes out only once the socket reports the connection encrypted,
// and nothing ever falls back to the clear.
class CIMAPCheck final : public MailChecker {
public:
    CIMAPCheck();
    CIMAPCheck(const CIMAPCheck&) = delete;
    CIMAPCheck& operator=(const CIMAPCheck&) = delete;
    ~CIMAPCheck() override;

    // Assigning trims leading and trailing spaces.
    const std::string& Username() const { return m_Username; }
    void SetUsername(const std::string& value);
    const std::string& Password() const { return m_Password; }
    void SetPassword(const std::string& value);
    const std::string& ServerHost() const { return m_ServerHost; }
    void SetServerHost(const std::string& value) { m_ServerHost = value; }
    std::int32_t ServerPort() const { return m_ServerPort; }
    void SetServerPort(std::int32_t value) { m_ServerPort = value; }
    // The folder whose unread messages are counted, as the user wrote it
    // (UTF-8); empty means INBOX.
    const std::string& Folder() const { return m_Folder; }
    void SetFolder(const std::string& value) override { m_Folder = value; }
    SocketControl* Socket() const override { return m_Socket; }
    // Same as AttachSocket; null detaches.
    void SetSocket(SocketControl* socket) override;
    std::int16_t NewMessages() const override { return m_NewMessages; }

    // Stores both unchanged (no trimming).
    void SetLogin(const std::string& username, const std::string& password) override;
    void SetServer(const std::string& host, std::int32_t port) override;
    // The security mode (0 none, 1 TLS, 2 STARTTLS) and the trusted
    // certificate's SHA-256 fingerprint (empty: the trust store decides).
    // Checked by Execute.
    void SetSecurity(SecurityMode mode, const std::string& certificateSha256) override;
    SecurityMode Security() const { return m_Security; }
    // Validates and opens the connection; returns at once.
    void Execute() override;
    // Closes the socket; reports nothing.
    void Cancel() override;

    // Push (IDLE, RFC 2177): the folder is opened read-only (EXAMINE) and
    // counted by SEARCH UNSEEN instead of STATUS; where the server offers
    // IDLE the connection then waits in IDLE. A change the server reports
    // (EXISTS, EXPUNGE, FETCH, RECENT) is answered by DONE, SEARCH UNSEEN and
    // IDLE again. Without IDLE the check ends after its count, as usual.
    void SetPush(bool on) override { m_Push = on; }
    bool Pushing() const override { return m_Pushing; }
    void RefreshPush() override;
    void RenewPush() override;
    // DONE where IDLE runs, then LOGOUT; nothing is reported or read after.
    void LogOut() override;

private:
    // One server response: its text with every literal's "{n}" left in place
    // and the literals' bytes beside it, in order. Bytes as on the wire.
    struct Response {
        std::string text;
        std::vector<std::string> literals;
    };
    enum class Phase {
        Idle,
        Greeting,
        Capability,
        StartTls,
        Securing,
        Token,  // a sign-in: the token is asked of the provider
        Login,
        Status,
        Done,
        // Push only: EXAMINE, SEARCH, IDLE sent, IDLE running, DONE sent.
        Examine,
        Search,
        IdleStart,
        Idling,
        IdleDone,
    };

    void RaiseStatus(std::int32_t code, const std::string& description);
    void RaiseError(std::int32_t code, const std::string& description);
    // Ends the check: the connection is closed, then the error reported.
    void Fail(std::int32_t code, const std::string& description);
    void ResetSocket();

    void Socket_DataArrival(std::int32_t bytesTotal);
    void Socket_Close();
    void Socket_Error(std::int16_t number, const std::string& description);
    void Socket_Securing();
    void Socket_Secure();

    // Takes complete responses off the received bytes and handles them.
    void ReadResponses();
    void HandleResponse(const Response& response);
    void HandleGreeting(const Response& response);
    void HandleUntagged(const Response& response);
    void HandleTagged(const std::string& tag, const std::string& word, const std::string& text);
    void HandleContinuation();
    void TakeCapabilities(const std::string& list);
    // Forgets the dialogue so far (every member under "The dialogue so far"
    // but the tag counter) and the bytes being read: after STARTTLS only
    // what comes encrypted counts.
    void ForgetDialogue();

    std::string NextTag();
    void SendCommand(const std::string& wireBytes);
    // Sends the first part now and each further one after a "+" continuation.
    void SendParts(std::vector<std::string> parts);
    void AskCapabilities();
    void LogIn();
    // A sign-in with the provider: the mechanism, the token, AUTHENTICATE.
    void SignIn();
    void RequestToken(bool renew);
    void SendToken(const std::string& token);
    void AskStatus();
    // The STATUS and LOGOUT commands, with their tags taken.
    std::string StatusCommands();
    // A user name or password as an IMAP string: quoted, or a literal (whose
    // bytes start a new part when the server must say "+" first).
    void AppendAString(std::vector<std::string>& parts, const std::string& wireBytes) const;
    bool Has(const std::string& capability) const { return m_Capabilities.count(capability) > 0; }
    void ReadUnseen(const Response& response);
    // False when the connection should be encrypted and is not (reported).
    bool SecureEnough();
    // An over-long response: skipped when it is untagged noise, else the end
    // of the check (false).
    bool TooLong();
    void ResetReading();
    // Of a response being skipped, keeps only the end of its text (enough to
    // see a literal's "{n}").
    void KeepTail();
    void FinishStatus();
    // The server's text for a row: UTF-8 when it is, else Windows-1252.
    std::string ServerText(const std::string& bytes) const;
    // The same, with the folder named as the user wrote it (not as it was sent).
    std::string ServerTextNamingTheFolder(const std::string& bytes) const;
    // A count the row can show, or false once reported as an error.
    bool TakeCount(const std::string& digits, const char* command);

    // Push (CIMAPPush.cpp).
    bool PushPhase() const { return m_Phase >= Phase::Examine; }
    void Examine();
    void Search();
    void StartIdle();
    void SendDone();
    void HandlePushUntagged(const Response& response);
    // True when the tagged reply belonged to the push dialogue.
    bool HandlePushTagged(const std::string& tag, bool ok, const std::string& text);
    void HandleIdleContinuation();
    void FinishSearch();

    std::string m_Username;
    std::string m_Password;
    std::string m_ServerHost;
    std::int32_t m_ServerPort = 143;
    std::string m_Folder;
    SecurityMode m_Security = SecurityMode::None;
    std::string m_Certificate;
    std::int16_t m_NewMessages = 0;
    std::int32_t m_State = 0;
    Phase m_Phase = Phase::Idle;
    SocketControl* m_Socket = nullptr;
    Event<std::int32_t>::Subscription m_DataArrivalSub;
    Event<std::int16_t, const std::string&>::Subscription m_ErrorSub;
    Event<>::Subscription m_SecuringSub;
    Event<>::Subscription m_SecureSub;
    Event<>::Subscription m_CloseSub;
    bool m_Canceled = false;

    // The dialogue so far.
    std::set<std::string> m_Capabilities;  // upper case
    bool m_CapabilitiesKnown = false;
    int m_NextTag = 0;
    std::string m_CapabilityTag;
    std::string m_StartTlsTag;
    std::string m_LoginTag;
    std::string m_StatusTag;
    bool m_StatusSent = false;
    bool m_LoginAhead = false;  // LOGIN and STATUS went with CAPABILITY (encrypted only)
    // Parts of a command still to send, each after one "+" continuation.
    std::vector<std::string> m_AfterContinuation;
    std::string m_MailboxName;                 // the folder as sent (modified UTF-7)
    std::optional<std::string> m_UnseenField;  // UNSEEN of our folder's STATUS reply
    bool m_StatusAnswered = false;             // a STATUS reply for our folder came
    MSasl::TokenLogin m_Token;

    // Push: asked for, running (the first count was read and IDLE offered).
    bool m_Push = false;
    bool m_Pushing = false;
    std::string m_ExamineTag;
    std::string m_SearchTag;
    std::string m_IdleTag;
    std::optional<std::uint64_t> m_SearchHits;  // of the SEARCH being answered
    bool m_ChangeSeen = false;    // the server reported a change since the last SEARCH went out
    bool m_RefreshAsked = false;  // a count was asked for while IDLE ran

    // Reading responses: the received bytes not yet taken into a response,
    // the response being gathered and where its reading stands.
    std::string m_Received;
    Response m_Current;
    std::uint64_t m_LiteralLeft = 0;  // bytes of the current literal still to come
    std::size_t m_CurrentBytes = 0;   // bytes of the current response so far
    std::size_t m_AfterLiteral = 0;   // where the text after its last literal begins
    bool m_Skipping = false;          // an untagged response too long to keep
};

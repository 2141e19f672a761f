#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/AccountKinds.h"
#include "core/Event.h"
#include "mailcheck/SocketControl.h"

// Gives the access token of an account that signs in with a provider
// (OAuth 2.0) instead of a password. The checker asks for it when it is about
// to authenticate; getting one may take a web request, so the answer comes
// later, on the user-interface thread while events are processed (or at once).
//
// Contract of every implementation:
// - RequestAccessToken answers exactly once: a token, error code 0 and an
//   empty text; or an empty token, an error code (MMailCheck::Error*: not
//   signed in, sign-in revoked, refused by the provider) and the text of what
//   went wrong (shown in the row).
// - `renew`: the server refused the token given last; the answer is a new
//   one from the provider (a refresh), never the refused one again.
// - After CancelRequest no answer of an earlier request is given any more.
// - The token is a secret: nobody logs, shows or stores it in the clear.
class AccessTokenProvider {
public:
    using Answer = std::function<void(const std::string& token, std::int32_t errorCode,
                                      const std::string& error)>;

    AccessTokenProvider() = default;
    AccessTokenProvider(const AccessTokenProvider&) = delete;
    AccessTokenProvider& operator=(const AccessTokenProvider&) = delete;
    virtual ~AccessTokenProvider() = default;

    virtual void RequestAccessToken(bool renew, Answer answer) = 0;
    virtual void CancelRequest() = 0;
};

// One check of one mailbox on a lent socket: the POP3, IMAP and Hotmail
// checkers, made by CreateMailChecker for a server type.
//
// Contract of every implementation:
// - The setters only store; Execute validates what it needs and opens the
//   connection, and returns at once. Before it returns it has reported either
//   an error or its first status (StatusConnecting).
// - Reports come as StatusEvent and ErrorEvent, raised synchronously on the
//   user-interface thread from the socket's events, in the order of the
//   dialogue. A check ends with exactly one of: StatusEvent StatusSuccess
//   (NewMessages then holds the count), or one ErrorEvent. Nothing is
//   reported after that, nor after Cancel.
// - A status report's description is never empty for the codes the checkers
//   use; an error report's may be (the front fills in the table text).
// - Cancel closes the socket and reports nothing; it is safe from inside a
//   report. SetSocket(nullptr) ends every subscription to the socket.
// - Settings a checker has no use for (a folder for POP3, a server for the
//   Hotmail web login with its fixed endpoints) are ignored.
// - Authentication: SignInMethod::Password signs in with the login's
//   password; another method takes its secret from the provider given with
//   it, asked only once the connection is as secure as the account wants.
// - Push: a checker asked to push (SetPush) whose server can tell it about
//   changes keeps the connection open after its StatusSuccess, Pushing() is
//   then true, and every later count comes as PushCountEvent. A connection
//   lost after that is one ErrorEvent, and then nothing more. A checker that
//   cannot push ends as a check does (Pushing() stays false).
class MailChecker {
public:
    MailChecker() = default;
    MailChecker(const MailChecker&) = delete;
    MailChecker& operator=(const MailChecker&) = delete;
    virtual ~MailChecker() = default;

    // The lent socket; the caller keeps owning it. Null detaches.
    virtual SocketControl* Socket() const = 0;
    virtual void SetSocket(SocketControl* socket) = 0;
    void AttachSocket(SocketControl& socket) { SetSocket(&socket); }

    // Stores both unchanged (no trimming).
    virtual void SetLogin(const std::string& username, const std::string& password) = 0;
    virtual void SetServer(const std::string& /*host*/, std::int32_t /*port*/) {}
    // The security mode and the trusted certificate's SHA-256 fingerprint
    // (empty: the trust store decides).
    virtual void SetSecurity(SecurityMode /*mode*/, const std::string& /*certificateSha256*/) {}
    // The folder whose unread messages are counted; empty means INBOX.
    virtual void SetFolder(const std::string& /*folder*/) {}
    // How the account signs in and, for a
    // method other than the password, where its token comes from.
    void SetAuthentication(SignInMethod method, std::shared_ptr<AccessTokenProvider> provider) {
        m_Authentication = method;
        m_TokenProvider = std::move(provider);
    }
    SignInMethod Authentication() const { return m_Authentication; }

    virtual void Execute() = 0;
    virtual void Cancel() = 0;
    // The count of the last successful check.
    virtual std::int16_t NewMessages() const = 0;

    // Asks to keep the connection open for push; before Execute.
    virtual void SetPush(bool /*on*/) {}
    // The connection stays open and the server reports changes.
    virtual bool Pushing() const { return false; }
    // While pushing: counts again now (PushCountEvent follows).
    virtual void RefreshPush() {}
    // While pushing: renews the server's wait (IDLE lasts at most 29 minutes);
    // PushWaitingEvent follows once the server waits again.
    virtual void RenewPush() {}
    // Ends a push connection politely (LOGOUT, its answer not awaited) and
    // reports nothing more; the socket's owner closes the connection.
    virtual void LogOut() { Cancel(); }

    // Code and description.
    Event<std::int32_t, const std::string&> StatusEvent;
    // Code and description (may be empty; the front fills in the table text).
    Event<std::int32_t, const std::string&> ErrorEvent;
    // A count read while pushing, after the first.
    Event<std::int16_t> PushCountEvent;
    // The server is waiting to report changes (after the first count and
    // after each renewal or count).
    Event<> PushWaitingEvent;

protected:
    AccessTokenProvider* TokenProvider() const { return m_TokenProvider.get(); }

private:
    SignInMethod m_Authentication = SignInMethod::Password;
    std::shared_ptr<AccessTokenProvider> m_TokenProvider;
};

// A new checker for the server type; null for a type this program has no
// checker for (a number read from a file that names no kind).
std::unique_ptr<MailChecker> CreateMailChecker(ServerKind serverType);

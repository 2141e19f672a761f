#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/CAccount.h"
#include "core/MOAuth.h"
#include "core/MOAuthTokens.h"
#include "mailcheck/MailChecker.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;

// Sign-in with the mail provider (OAuth 2.0) for both programs, on Qt Core
// and Network only: the authorization-code grant with PKCE (RFC 7636, S256)
// through the system browser and a loopback redirect (RFC 8252), the token
// requests, and the access tokens the checkers ask for. Everything answers on
// the user-interface thread while events are processed; nothing blocks.
// Tokens are secrets: none is ever logged, shown or put in an error text.
namespace OAuthClient {

// How a sign-in or a token request ended.
struct Result {
    std::int32_t code = 0;  // 0, or MMailCheck::Error* (NotSignedIn, SignInRevoked, SignInRefused)
    std::string error;      // what went wrong, for a row or the terminal
};

// One sign-in of one account: listens on 127.0.0.1 (a port the system
// chooses), opens the provider's page in the browser, waits at most
// `waitMs` for the redirect, trades the code for tokens and stores them in
// the token store of `folder` (under its lock). A wrong state, an error from
// the provider, a time-out or a failed token request store nothing.
class SignIn final : public QObject {
public:
    using Done = std::function<void(const Result&)>;
    // The address the browser was sent to (for copying); called once, before
    // the wait.
    using Address = std::function<void(const std::string&)>;

    static constexpr int DefaultWaitMs = 5 * 60 * 1000;

    SignIn(const CAccount& account, std::string folder, QObject* parent = nullptr);
    ~SignIn() override;

    // Starts; `done` is called exactly once (never from inside Start), unless
    // the object is destroyed first.
    void Start(Address address, Done done, int waitMs = DefaultWaitMs);

    // The redirect address the provider is asked to send the browser to.
    const std::string& RedirectUri() const { return m_redirect; }

private:
    void Finish(const Result& result);
    void OnConnection(QTcpSocket* socket);
    void OnRequest(QTcpSocket* socket, const QByteArray& target);
    void RequestTokens(const std::string& code);
    void StoreWhenLocked(const MOAuthTokens::Tokens& tokens);

    std::string m_accountName;
    std::string m_username;
    KeyringAttributes m_item;  // the account's keyring attributes, for its token items
    MOAuth::Endpoints m_endpoints;
    std::string m_folder;
    std::string m_redirect;
    std::string m_verifier;
    std::string m_state;
    Done m_done;
    bool m_finished = false;
    QTcpServer* m_server = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QTimer m_timeout;
    // Held from the store's start to its answer (which may come after this goes).
    std::shared_ptr<MOAuthTokens::TokenLock> m_lock;
    std::int64_t m_lockWaitStart = 0;
};

// The tokens of one account for its checks: a cached access token that does
// not expire within 60 s, else a refresh (one HTTPS request, at most 10 s);
// the store (the file or the keyring) is re-read and written under its lock,
// so a token the other program has just rotated is used, not lost. A rotated
// refresh token the store would not take is kept in this process and written
// at the account's next request (the check that brought it reports the
// failure).
class TokenSource final : public QObject, public AccessTokenProvider {
public:
    TokenSource(const CAccount& account, std::string folder);
    ~TokenSource() override;

    void RequestAccessToken(bool renew, Answer answer) override;
    void CancelRequest() override;

    // The number of token requests sent to the provider (for benchmarks).
    int Refreshes() const { return m_refreshes; }

private:
    void TryLock();
    void WithLock();
    void Fetched(const MOAuthTokens::Fetched& found);
    void Refresh(const MOAuthTokens::Tokens& stored);
    // Writes the tokens back where they were read, then answers with the access token.
    void Keep(const MOAuthTokens::Tokens& tokens);
    void Answer_(const std::string& token, std::int32_t code, const std::string& error);

    std::string m_accountName;
    MOAuth::Endpoints m_endpoints;
    std::string m_endpointsProblem;
    std::string m_folder;
    // Shared with a write under way, which keeps it until the store answers.
    std::shared_ptr<MOAuthTokens::TokenLock> m_lock;
    MOAuthTokens::Place m_place;  // where the tokens were read
    std::string m_storedRefresh;  // the refresh token the store held there
    int m_request = 0;  // answers to an earlier request are dropped
    bool m_writing = false;
    Answer m_answer;
    bool m_renew = false;
    std::string m_lastGiven;  // the access token handed out last
    std::int64_t m_lockWaitStart = 0;
    QTimer m_lockPoll;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    int m_refreshes = 0;
};

// The token request's form for a refresh; for tests of the token endpoint.
std::string RefreshForm(const MOAuth::Endpoints& endpoints, const std::string& refreshToken);

// Reads a token endpoint's answer. Ok: the tokens (a refresh token absent from
// the answer keeps `previousRefresh`); else the code and text of the refusal.
Result ReadTokenAnswer(int httpStatus, const QByteArray& body, std::int64_t now,
                       const std::string& previousRefresh, MOAuthTokens::Tokens& tokens);

}  // namespace OAuthClient

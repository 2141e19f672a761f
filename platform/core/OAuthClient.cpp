/*
 * Gets and renews OAuth tokens in two flows. SignIn sends the browser to the provider, catches the
 * redirect on a loopback server, trades the code for tokens and stores them. TokenSource reads the
 * stored tokens, hands out the access token while it is fresh and refreshes it otherwise. Both use
 * the same helpers to post forms and read answers, and both write the store only while they hold
 * the folder's TokenLock. The steps follow one another through callbacks on the event loop, and
 * each flow moves its callback out before calling it, so one request is answered at most once.
 */
#include "platform/core/OAuthClient.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <cstdlib>
#include <map>

#include "core/MPasswords.h"
#include "core/MSettings.h"
#include "core/Platform.h"
#include "mailcheck/MMailCheck.h"
#include "platform/core/TlsVerification.h"

namespace OAuthClient {

namespace {

using MMailCheck::ErrorNotSignedIn;
using MMailCheck::ErrorSignInRefused;
using MMailCheck::ErrorSignInRevoked;

// A browser's request line and headers; anything longer is no redirect of ours.
constexpr int MaxRequestBytes = 16 * 1024;
// How long the lock is waited for: its holder keeps it at most for one
// refresh request.
constexpr int LockWaitMs = MOAuthTokens::RefreshTimeoutMs + 2000;
constexpr int LockPollMs = 50;

std::int64_t NowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// The URL alphabet without padding is the form RFC 7636 sets for the code challenge.
std::string Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// The count must be a multiple of 4, since whole 32-bit words are filled and a remainder would
// stay uninitialized. Base64 makes 4 characters of 3 bytes, so 24 bytes give 32 characters.
std::string RandomText(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    // The system's cryptographic source: a guessable verifier or state
    // would let another program on the machine take the sign-in.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return Base64Url(raw);
}

// Fields with an empty value are left out altogether, so an account without a scope or client
// secret sends no bare name. The separator depends on what is already written, not on the
// position: a=x, an empty b and c=y give "a=x&c=y". Names are written as they are; only values are
// encoded.
std::string Form(std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (value.empty()) continue;
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += MOAuth::FormEncode(value);
    }
    return out;
}

// A POST of a form to a token endpoint, verified by the one TLS judge and
// ended after the refresh time-out.
QNetworkReply* PostForm(QNetworkAccessManager& network, const std::string& url,
                        const std::string& form) {
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(MOAuthTokens::RefreshTimeoutMs);
    // The request is prepared before post, which takes its own copy, and the reply is guarded
    // before control goes back to the event loop. The reply belongs to the caller, which deletes
    // it when it has finished.
    TlsVerification::PrepareRequest(request);
    QNetworkReply* reply = network.post(request, QByteArray::fromStdString(form));
    TlsVerification::GuardReply(reply);
    return reply;
}

// What a finished token request says: the tokens, or why there are none.
Result ReadReply(QNetworkReply* reply, const std::string& previousRefresh,
                 MOAuthTokens::Tokens& tokens) {
    // Asked first, because a connection refused during the handshake has no HTTP status either and
    // would be reported below as a provider out of reach.
    if (const std::string refused = TlsVerification::RefusalOf(reply); !refused.empty())
        return {ErrorSignInRefused, refused};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A missing attribute converts to 0, so this means that no HTTP answer came. The reply's own
    // error is not tested for the rest: Qt also sets it for a status such as 400, whose body still
    // says why the provider refused. An elapsed transfer time-out aborts the reply and shows up as
    // a cancelled operation.
    if (status == 0) {
        const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                              reply->error() == QNetworkReply::TimeoutError;
        return {ErrorSignInRefused, timedOut ? "The provider did not answer within 10 seconds"
                                             : "The provider could not be reached: " +
                                                   reply->errorString().toStdString()};
    }
    return ReadTokenAnswer(status, reply->readAll(), NowSeconds(), previousRefresh, tokens);
}

const char* const PageStyle =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Ombrel</title></head>"
    "<body style=\"font-family:sans-serif;background:#000;color:#0ff;padding:2em\">";

// The text goes into the page as it stands, without escaping, so callers pass fixed sentences and
// nothing taken from the request. Closing with disconnectFromHost lets the bytes already written
// go out first.
void Answer(QTcpSocket* socket, const char* status, const std::string& text) {
    const std::string body = std::string(PageStyle) + "<p>" + text + "</p></body></html>";
    const std::string head = std::string("HTTP/1.1 ") + status +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) +
                             "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(QByteArray::fromStdString(head + body));
    socket->disconnectFromHost();
}

}  // namespace

// Form drops an empty client secret, so clients with and without one share this form.
std::string RefreshForm(const MOAuth::Endpoints& endpoints, const std::string& refreshToken) {
    return Form({{"grant_type", "refresh_token"},
                 {"refresh_token", refreshToken},
                 {"client_id", endpoints.clientId},
                 {"client_secret", endpoints.clientSecret}});
}

// Success needs all three: status 200, no error field and an access token. A body that is not JSON
// reads as an empty object, so its fields are empty and it ends in the last return. The tokens are
// written on success only; after a failure the caller's object is as it was.
Result ReadTokenAnswer(int httpStatus, const QByteArray& body, std::int64_t now,
                       const std::string& previousRefresh, MOAuthTokens::Tokens& tokens) {
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    const std::string error = answer.value(QStringLiteral("error")).toString().toStdString();
    const std::string access =
        answer.value(QStringLiteral("access_token")).toString().toStdString();
    if (httpStatus == 200 && error.empty() && !access.empty()) {
        tokens.accessToken = access;
        const std::string refresh =
            answer.value(QStringLiteral("refresh_token")).toString().toStdString();
        // A provider that rotates refresh tokens sends a new one; the others keep the old.
        tokens.refreshToken = refresh.empty() ? previousRefresh : refresh;
        // A lifetime that is missing or no number counts as 3600 seconds, and one of zero or less
        // makes the token expire at once. With now at 1000 and a lifetime of 3599, the expiry is
        // 4599.
        const double lifetime = answer.value(QStringLiteral("expires_in")).toDouble(3600);
        tokens.accessTokenExpiry = now + static_cast<std::int64_t>(lifetime > 0 ? lifetime : 0);
        return {};
    }
    // Tested before the general case because it has a code of its own: only a new sign-in helps
    // here, not another try.
    if (error == "invalid_grant") return {ErrorSignInRevoked, MOAuth::RevokedText};
    if (!error.empty()) {
        const std::string description =
            answer.value(QStringLiteral("error_description")).toString().toStdString();
        return {ErrorSignInRefused,
                "The provider refused: " + (description.empty() ? error : description)};
    }
    return {ErrorSignInRefused,
            "The provider's answer could not be read (HTTP " + std::to_string(httpStatus) + ")"};
}

// --- SignIn ---------------------------------------------------------------------

SignIn::SignIn(const CAccount& account, std::string folder, QObject* parent)
    : QObject(parent),
      m_accountName(account.Name),
      m_username(account.Username),
      m_item(MPasswords::ItemOf(account)),
      m_endpoints(MOAuth::EndpointsOf(account)),
      m_folder(std::move(folder)) {
    m_timeout.setSingleShot(true);
}

SignIn::~SignIn() = default;

void SignIn::Start(Address address, Done done, int waitMs) {
    m_done = std::move(done);
    // Failures found inside Start are reported from the event loop, so the caller never gets its
    // callback before Start has returned. This object is the timer's context: deleting it drops
    // the call.
    const auto failLater = [this](Result result) {
        QTimer::singleShot(0, this, [this, result] { Finish(result); });
    };
    // The check takes an account, so one is filled with just the two addresses and the client id.
    CAccount probe;
    probe.OAuthAuthorizationUrl = m_endpoints.authorizationUrl;
    probe.OAuthTokenUrl = m_endpoints.tokenUrl;
    probe.OAuthClientId = m_endpoints.clientId;
    if (const std::string problem = MOAuth::EndpointsProblem(probe, m_endpoints); !problem.empty())
        return failLater({ErrorSignInRefused, problem});

    m_server = new QTcpServer(this);
    // Port 0 lets the system choose a free one, so the redirect address can be built only after
    // listening. The same text is sent again with the code, since the provider compares the two.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        return failLater({ErrorSignInRefused,
                          "No port on 127.0.0.1 could be opened for the "
                          "provider's answer: " +
                              m_server->errorString().toStdString()});
    }
    m_redirect = "http://127.0.0.1:" + std::to_string(m_server->serverPort()) + "/";
    m_verifier = RandomText(48);  // 64 characters (RFC 7636: 43 to 128)
    m_state = RandomText(24);
    // Only the hash of the verifier passes through the browser. The verifier itself follows in
    // RequestTokens, so whoever catches the code alone cannot trade it for tokens.
    const std::string challenge = Base64Url(QCryptographicHash::hash(
        QByteArray::fromStdString(m_verifier), QCryptographicHash::Sha256));
    std::string url = m_endpoints.authorizationUrl;
    // The configured address may already have a query, which is then continued with "&" instead of
    // begun with "?".
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += Form({{"response_type", "code"},
                 {"client_id", m_endpoints.clientId},
                 {"redirect_uri", m_redirect},
                 {"scope", m_endpoints.scope},
                 {"state", m_state},
                 {"code_challenge", challenge},
                 {"code_challenge_method", "S256"},
                 {"login_hint", m_username}});
    if (!m_endpoints.extraParameters.empty()) url += "&" + m_endpoints.extraParameters;

    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket =
                   m_server != nullptr ? m_server->nextPendingConnection() : nullptr)
            OnConnection(socket);
    });
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        Finish({ErrorSignInRefused,
                "The sign-in was not finished in the browser within 5 minutes; nothing was "
                "stored"});
    });
    m_timeout.start(waitMs);
    // By now the server listens, its handler is connected and the time limit runs, so even an
    // immediate answer from the browser is not lost.
    if (address) address(url);
    // A browser that does not start leaves the address shown for copying:
    // the wait goes on either way.
    GetPlatform().OpenAddress(url);
}

void SignIn::OnConnection(QTcpSocket* socket) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Each connection has its own buffer, kept alive by the handler that captures it, so requests
    // that a browser sends side by side do not mix.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // A request can arrive in pieces, so nothing is read from it before the blank line that
        // ends the headers.
        const int end = buffer->indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer->size() > MaxRequestBytes) socket->abort();
            return;
        }
        const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
        const QList<QByteArray> parts = line.split(' ');
        // A request line has a method, a target and a version: "GET /?code=c&state=s HTTP/1.1"
        // splits into three, and the middle part goes on to OnRequest.
        if (parts.size() != 3 || parts[0] != "GET") {
            Answer(socket, "400 Bad Request", "This is no request Ombrel waits for.");
            return;
        }
        OnRequest(socket, parts[1]);
    });
}

void SignIn::OnRequest(QTcpSocket* socket, const QByteArray& target) {
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(target));
    const QUrlQuery query(url);
    // Browsers also ask for other things, such as a page icon. Those get a 404 and leave the
    // server open, so the wait for the real redirect goes on.
    const bool ours =
        url.path() == QLatin1String("/") &&
        (query.hasQueryItem(QStringLiteral("code")) || query.hasQueryItem(QStringLiteral("error")));
    if (!ours || m_finished || m_server == nullptr) {
        Answer(socket, "404 Not Found", "Not found.");
        return;
    }
    // The first answer ends the wait: nobody else gets a second try.
    m_server->close();
    m_timeout.stop();
    const auto item = [&query](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
    };
    // Compared before the code or the error text is used, so an answer that belongs to another
    // sign-in does not reach the token request.
    if (item("state") != m_state) {
        Answer(socket, "400 Bad Request",
               "The answer does not belong to this sign-in. You can close this page.");
        return Finish({ErrorSignInRefused,
                       "The provider's answer does not belong to this sign-in (its state differs); "
                       "nothing was stored"});
    }
    if (query.hasQueryItem(QStringLiteral("error"))) {
        const std::string description = item("error_description");
        Answer(socket, "200 OK", "The sign-in was not completed. You can close this page.");
        return Finish(
            {ErrorSignInRefused, "The provider refused the sign-in: " +
                                     (description.empty() ? item("error") : description)});
    }
    Answer(socket, "200 OK", "Signed in to Ombrel. You can close this page.");
    RequestTokens(item("code"));
}

void SignIn::RequestTokens(const std::string& code) {
    if (m_network == nullptr) m_network = new QNetworkAccessManager(this);
    QNetworkReply* reply = PostForm(*m_network, m_endpoints.tokenUrl,
                                    Form({{"grant_type", "authorization_code"},
                                          {"code", code},
                                          {"redirect_uri", m_redirect},
                                          {"client_id", m_endpoints.clientId},
                                          {"client_secret", m_endpoints.clientSecret},
                                          {"code_verifier", m_verifier}}));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        MOAuthTokens::Tokens tokens;
        Result result = ReadReply(reply, std::string(), tokens);
        // ReadReply was given no previous token, so an empty one here means that the provider sent
        // none. The access token alone would run out with no way to renew it.
        if (result.code == 0 && tokens.refreshToken.empty()) {
            result = {ErrorSignInRefused,
                      "The provider gave no refresh token, so the sign-in would not last; nothing "
                      "was stored"};
        }
        if (result.code != 0) return Finish(result);
        // The lock is made only now, so that it is not held while the user is busy in the browser
        // or the provider is still answering.
        m_lock = std::make_shared<MOAuthTokens::TokenLock>(m_folder);
        m_lockWaitStart = GetPlatform().TickCount();
        StoreWhenLocked(tokens);
    });
}

// Waits for the token lock without holding up the window: a check of this
// program may hold it, and lets go only from an answer this thread processes.
void SignIn::StoreWhenLocked(const MOAuthTokens::Tokens& tokens) {
    if (m_finished) return;
    if (!m_lock->TryLock()) {
        if (GetPlatform().TickCount() - m_lockWaitStart >= LockWaitMs) {
            return Finish({ErrorSignInRefused, "The sign-in tokens stay locked by another program (" +
                                                   MOAuthTokens::LockPath(m_folder) +
                                                   "); nothing was stored"});
        }
        QTimer::singleShot(LockPollMs, this, [this, tokens] { StoreWhenLocked(tokens); });
        return;
    }
    // Where the passwords go: the keyring with PasswordStorage 1.
    const MOAuthTokens::Place place = MSettings::GetOption(OptionId::PasswordStorage) == 1
                                          ? MOAuthTokens::KeyringPlace(m_item)
                                          : MOAuthTokens::Place{MOAuthTokens::Place::File, {}};
    // The store may answer after this object has gone: the pointer then reads null, while the
    // callback's own share of the lock keeps it alive for unlocking. The lock is released before
    // Finish, because the caller's callback may go straight on to something that needs it.
    QPointer<SignIn> self(this);
    const std::shared_ptr<MOAuthTokens::TokenLock> lock = m_lock;
    MOAuthTokens::Put(m_folder, m_accountName, place, tokens,
                      [self, lock](const std::string& error) {
                          lock->Unlock();
                          if (!self) return;
                          if (error.empty()) return self->Finish({});
                          self->Finish({ErrorSignInRefused, error + "; nothing was stored"});
                      });
}

// Time-out, redirect and store can each end the sign-in; m_finished lets only the first through.
// The callback is moved to a local and called last, so it may delete this object.
void SignIn::Finish(const Result& result) {
    if (m_finished) return;
    m_finished = true;
    m_timeout.stop();
    if (m_server != nullptr) m_server->close();
    if (m_done) {
        Done done = std::move(m_done);
        done(result);
    }
}

// --- TokenSource ----------------------------------------------------------------

namespace {

// Rotated tokens the store did not take, by folder and account, with the
// refresh token they replace: used (and written) while the store still holds
// that one.
struct Unsaved {
    // Tells whether the kept tokens still apply: once the store holds another refresh token,
    // someone has signed in or refreshed since.
    std::string previousRefresh;
    MOAuthTokens::Tokens tokens;
};
// Static, so that a rotated token outlives the TokenSource that received it and the account's next
// one finds it.
std::map<std::pair<std::string, std::string>, Unsaved>& UnsavedTokens() {
    static std::map<std::pair<std::string, std::string>, Unsaved> unsaved;
    return unsaved;
}

}  // namespace

TokenSource::TokenSource(const CAccount& account, std::string folder)
    : m_accountName(account.Name),
      m_endpoints(MOAuth::EndpointsOf(account)),
      m_folder(std::move(folder)),
      m_lock(std::make_shared<MOAuthTokens::TokenLock>(m_folder)) {
    // A refresh talks to the token address only; it must be usable.
    CAccount probe;
    // A refresh does not use the authorization address, so the token address stands in for a
    // missing one to keep the check from failing over it.
    probe.OAuthAuthorizationUrl =
        m_endpoints.authorizationUrl.empty() ? m_endpoints.tokenUrl : m_endpoints.authorizationUrl;
    probe.OAuthTokenUrl = m_endpoints.tokenUrl;
    probe.OAuthClientId = m_endpoints.clientId;
    m_endpointsProblem = MOAuth::EndpointsProblem(probe, m_endpoints);
    m_lockPoll.setInterval(LockPollMs);
    QObject::connect(&m_lockPoll, &QTimer::timeout, this, [this] { TryLock(); });
}

TokenSource::~TokenSource() { CancelRequest(); }

// A new request replaces the running one, whose callback is dropped without being called. With
// renew set, the token given last is not handed out again even if its expiry still lies ahead.
void TokenSource::RequestAccessToken(bool renew, Answer answer) {
    CancelRequest();
    m_answer = std::move(answer);
    m_renew = renew;
    m_lockWaitStart = GetPlatform().TickCount();
    TryLock();
}

// Runs once for the request itself and then at each tick of the poll timer, until the lock is
// taken, the wait is over or the request is cancelled.
void TokenSource::TryLock() {
    if (!m_answer) return;
    // A write of an earlier request still holds the lock: its tokens come first.
    if (!m_writing && m_lock->TryLock()) {
        m_lockPoll.stop();
        return WithLock();
    }
    if (GetPlatform().TickCount() - m_lockWaitStart >= LockWaitMs) {
        m_lockPoll.stop();
        return Answer_(std::string(), ErrorSignInRefused,
                       "The sign-in tokens stay locked by another program (" +
                           MOAuthTokens::LockPath(m_folder) + ")");
    }
    if (!m_lockPoll.isActive()) m_lockPoll.start();
}

void TokenSource::WithLock() {
    // Read under the lock: the other program may have refreshed meanwhile.
    const int request = m_request;
    // CancelRequest raises m_request, so a fetch begun for request 3 that answers during request 4
    // is ignored. Its lock needs no release here, since cancelling has already given it back.
    QPointer<TokenSource> self(this);
    MOAuthTokens::Fetch(m_folder, m_accountName,
                        [self, request](const MOAuthTokens::Fetched& found) {
                            if (self && self->m_request == request && self->m_answer)
                                self->Fetched(found);
                        });
}

void TokenSource::Fetched(const MOAuthTokens::Fetched& found) {
    if (!found.error.empty()) return Answer_(std::string(), ErrorSignInRefused, found.error);
    if (!found.tokens || found.tokens->refreshToken.empty()) {
        return Answer_(std::string(), ErrorNotSignedIn, MOAuth::NotSignedInText(m_accountName));
    }
    // Remembered so that Keep writes the tokens back to where they were found.
    m_place = found.place;
    m_storedRefresh = found.tokens->refreshToken;
    MOAuthTokens::Tokens stored = *found.tokens;
    auto& unsaved = UnsavedTokens();
    const auto kept = unsaved.find({m_folder, m_accountName});
    bool write = false;
    // Say the store held R1, the provider rotated to R2 and the write failed. While the store
    // still holds R1, R2 is used and written again; if it now holds R3, R2 is outdated and
    // dropped.
    if (kept != unsaved.end()) {
        // Still the token this process rotated away from: the newer ones are ours.
        write = kept->second.previousRefresh == stored.refreshToken;
        if (write) stored = kept->second.tokens;
        if (!write) unsaved.erase(kept);
    }
    const bool fresh = MOAuthTokens::AccessTokenFresh(stored, NowSeconds());
    // A renewal takes a token other than the refused one: a newer one that
    // the other program stored, or a refresh.
    if (fresh && (!m_renew || stored.accessToken != m_lastGiven)) {
        // A fresh token that the store still lacks goes through Keep first, which tries the write
        // again before answering.
        if (write) return Keep(stored);
        return Answer_(stored.accessToken, 0, std::string());
    }
    // Reported only here, so a stored token that is still fresh works even with unusable
    // addresses.
    if (!m_endpointsProblem.empty())
        return Answer_(std::string(), ErrorSignInRefused, m_endpointsProblem);
    Refresh(stored);
}

void TokenSource::Refresh(const MOAuthTokens::Tokens& stored) {
    if (m_network == nullptr) m_network = new QNetworkAccessManager(this);
    ++m_refreshes;
    QNetworkReply* reply =
        PostForm(*m_network, m_endpoints.tokenUrl, RefreshForm(m_endpoints, stored.refreshToken));
    m_reply = reply;
    const std::string previous = stored.refreshToken;
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, previous] {
        reply->deleteLater();
        // CancelRequest clears m_reply before it aborts, and aborting emits finished at once, so
        // this test keeps a cancelled reply from answering. Its deletion is already arranged by
        // then.
        if (m_reply != reply) return;
        m_reply = nullptr;
        MOAuthTokens::Tokens tokens;
        // With the previous token passed in, a provider that sends no new one leaves it unchanged,
        // and Keep then sees no rotation.
        const Result result = ReadReply(reply, previous, tokens);
        if (result.code != 0) {
            // A revoked sign-in keeps its tokens: the row says to sign in
            // again, which replaces them.
            return Answer_(std::string(), result.code, result.error);
        }
        Keep(tokens);
    });
}

// While m_writing is set, Answer_ and CancelRequest leave the lock alone and its release is up to
// the callback below. That callback holds copies of what it needs, since this object may be gone
// when the store answers.
void TokenSource::Keep(const MOAuthTokens::Tokens& tokens) {
    m_writing = true;
    const std::string previousRefresh = m_storedRefresh;
    const std::shared_ptr<MOAuthTokens::TokenLock> lock = m_lock;
    const std::pair<std::string, std::string> key{m_folder, m_accountName};
    const int request = m_request;
    QPointer<TokenSource> self(this);
    MOAuthTokens::Put(
        m_folder, m_accountName, m_place, tokens,
        [self, lock, key, request, tokens, previousRefresh](const std::string& error) {
            // This comes before the test of self, so a rotated token is kept even when its
            // TokenSource has gone or the request was cancelled.
            auto& unsaved = UnsavedTokens();
            const bool rotated = tokens.refreshToken != previousRefresh;
            if (error.empty() || !rotated) {
                unsaved.erase(key);
            } else {
                // The provider may no longer take the old refresh token: the
                // new one stays at hand for the account's next request.
                unsaved[key] = {previousRefresh, tokens};
            }
            if (!self) return lock->Unlock();
            // Cleared before Answer_, which would otherwise leave the lock held. If the request
            // was replaced meanwhile, the lock is just released, and the newer request takes it at
            // its next poll.
            self->m_writing = false;
            if (self->m_request != request || !self->m_answer) return lock->Unlock();
            // A store that did not take an access token alone loses nothing:
            // the next check refreshes again.
            if (!error.empty() && rotated)
                return self->Answer_(std::string(), ErrorSignInRefused, error);
            self->Answer_(tokens.accessToken, 0, std::string());
        });
}

// The lock is released and the callback moved out and cleared before the call, so the callback may
// start the next request or delete this object. A failure passes an empty token and leaves
// m_lastGiven as it was, so a later renewal still knows which token was refused.
void TokenSource::Answer_(const std::string& token, std::int32_t code, const std::string& error) {
    if (!m_writing) m_lock->Unlock();
    if (!token.empty()) m_lastGiven = token;
    if (!m_answer) return;
    Answer answer = std::move(m_answer);
    m_answer = nullptr;
    answer(token, code, error);
}

void TokenSource::CancelRequest() {
    // Raising the number first makes the callbacks of a fetch or a write still under way recognize
    // that their request is over.
    ++m_request;
    m_answer = nullptr;
    m_lockPoll.stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->abort();
    }
    // A write under way keeps the lock until the store has answered.
    if (!m_writing) m_lock->Unlock();
}

}  // namespace OAuthClient

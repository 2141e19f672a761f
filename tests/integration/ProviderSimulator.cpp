/*
 * Runs a small HTTP server, and with a certificate also an HTTPS one, that answers authorization,
 * token and introspection requests the way an OAuth provider does. Sockets live in a thread of
 * their own: each request is gathered until complete, turned into one reply string by Handle, and
 * the connection is then closed. The calling thread changes the behaviour and reads the counters
 * through the public methods, so both threads share one State and take its mutex for each access.
 * A code comes from an authorization, is traded once for tokens, and those tokens stay valid until
 * a call revokes, expires or rotates them.
 */
#include "ProviderSimulator.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <condition_variable>

namespace TestSupport {

// Shared by the server thread and the calling thread; the mutex guards every field after it.
struct ProviderSimulator::State {
    std::mutex mutex;
    std::string clientId;
    std::string user;
    int accessLifetime = 3600;
    bool rotate = false;
    std::size_t accessLength = 0;
    bool denyNext = false;
    int serial = 0;
    struct Code {
        std::string challenge, redirect;
    };
    // Codes not yet redeemed, each bound to the challenge and redirect address it was requested
    // with.
    std::map<std::string, Code> codes;
    std::set<std::string> refresh;  // valid refresh tokens
    std::set<std::string> access;   // valid access tokens
    // Only grows: revoked, expired and rotated tokens stay here, while the two sets above hold
    // just what is still accepted.
    std::set<std::string> issued;
    int authorizations = 0, exchanges = 0, refreshes = 0, introspections = 0, tokenRequests = 0;
    std::string problems;

    // Does not lock, since its caller already holds the mutex, which is not recursive. One serial
    // runs through all kinds, so a first sign-in gives code-1-secret, refresh-2-secret and
    // access-3-secret.
    std::string Next(const char* kind) {
        return std::string(kind) + "-" + std::to_string(++serial) + "-secret";
    }
};

namespace {

using State = ProviderSimulator::State;

// Statuses other than 200, 302 and 400 get the reason "Not Found". Each header line in extra must
// bring its own CRLF, because the Connection header follows it directly.
std::string Reply(int status, const std::string& type, const std::string& body,
                  const std::string& extra = {}) {
    const char* reason = status == 200   ? "OK"
                         : status == 302 ? "Found"
                         : status == 400 ? "Bad Request"
                                         : "Not Found";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "Connection: close\r\n\r\n" + body;
}

std::string Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string TokenError(const char* error) {
    return Reply(400, "application/json", Json({{"error", error}}));
}

// Holds the lock for the whole request, so counters and token sets change together as seen by the
// calling thread.
std::string Handle(State& s, const std::string& method, const std::string& target,
                   const std::string& body) {
    std::lock_guard lock(s.mutex);
    // The request target is only a path with a query; the fixed host in front makes it a full URL
    // that QUrl can take apart.
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromStdString(target));
    const std::string path = url.path().toStdString();
    // Parameters come from the query of a GET, but from the form-encoded body of any other method.
    const QUrlQuery query(method == "GET" ? url.query() : QString::fromStdString(body));
    const auto item = [&query](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
    };
    if (method == "GET" && path == "/authorize") {
        ++s.authorizations;
        const std::string redirect = item("redirect_uri");
        // A SHA-256 digest has 32 bytes, which is 43 base64 characters without padding. The prefix
        // test on the redirect comes before back(), so back() never sees an empty string.
        if (item("client_id") != s.clientId || item("response_type") != "code" ||
            item("code_challenge_method") != "S256" || item("code_challenge").size() != 43 ||
            redirect.rfind("http://127.0.0.1:", 0) != 0 || redirect.back() != '/' ||
            item("state").empty()) {
            s.problems += "bad authorization request " + target + "\n";
            return Reply(400, "text/plain", "bad request");
        }
        // The state was decoded when read, so it is encoded again; otherwise an & inside it would
        // split the redirect's query.
        std::string location =
            redirect + "?state=" +
            QUrl::toPercentEncoding(QString::fromStdString(item("state"))).toStdString();
        // The refusal is used up by one well-formed request; a malformed one has returned above
        // and leaves it pending.
        if (s.denyNext) {
            s.denyNext = false;
            location += "&error=access_denied";
        } else {
            const std::string code = s.Next("code");
            s.codes[code] = {item("code_challenge"), redirect};
            location += "&code=" + code;
        }
        return Reply(302, "text/plain", "", "Location: " + location + "\r\n");
    }
    if (method == "POST" && path == "/token") {
        // Counted before any check, so refused requests count too. The exchange and refresh
        // counters likewise include attempts that end in invalid_grant.
        ++s.tokenRequests;
        QJsonObject answer;
        if (item("client_id") != s.clientId) return TokenError("invalid_client");
        if (item("grant_type") == "authorization_code") {
            ++s.exchanges;
            const auto it = s.codes.find(item("code"));
            if (it == s.codes.end()) return TokenError("invalid_grant");
            const std::string verifier = item("code_verifier");
            // PKCE's S256 method: hashing the verifier must reproduce the challenge that came with
            // the authorization.
            const std::string challenge =
                QCryptographicHash::hash(QByteArray::fromStdString(verifier),
                                         QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                    .toStdString();
            if (challenge != it->second.challenge || item("redirect_uri") != it->second.redirect) {
                s.problems += "code exchange with a wrong verifier or redirect\n";
                // A failed attempt also uses up the code, so a second try with the right verifier
                // gets invalid_grant. It is erased only after the comparison, which reads through
                // the iterator.
                s.codes.erase(it);
                return TokenError("invalid_grant");
            }
            s.codes.erase(it);
            const std::string refresh = s.Next("refresh");
            s.refresh.insert(refresh);
            s.issued.insert(refresh);
            answer["refresh_token"] = QString::fromStdString(refresh);
        } else if (item("grant_type") == "refresh_token") {
            ++s.refreshes;
            const std::string refresh = item("refresh_token");
            if (s.refresh.count(refresh) == 0) return TokenError("invalid_grant");
            // With rotation the presented token stops working at once and the answer carries its
            // successor. Without it the answer has no refresh_token, and the old one stays valid.
            if (s.rotate) {
                s.refresh.erase(refresh);
                const std::string next = s.Next("refresh");
                s.refresh.insert(next);
                s.issued.insert(next);
                answer["refresh_token"] = QString::fromStdString(next);
            }
        } else {
            return TokenError("unsupported_grant_type");
        }
        std::string access = s.Next("access");
        // Pads short tokens and never cuts long ones: access-3-secret has 15 characters, so a
        // wanted length of 20 adds five x.
        if (access.size() < s.accessLength) access += std::string(s.accessLength - access.size(), 'x');
        s.access.insert(access);
        s.issued.insert(access);
        answer["access_token"] = QString::fromStdString(access);
        answer["token_type"] = "Bearer";
        // Only reported to the client: no clock runs here, and the token is accepted until it is
        // removed from the set.
        answer["expires_in"] = s.accessLifetime;
        return Reply(200, "application/json", Json(answer));
    }
    if (method == "POST" && path == "/introspect") {
        ++s.introspections;
        const bool active = s.access.count(item("token")) != 0;
        QJsonObject answer{{"active", active ? "true" : "false"}};
        if (active) answer["username"] = QString::fromStdString(s.user);
        return Reply(200, "application/json", Json(answer));
    }
    return Reply(404, "text/plain", "not found");
}

// Answers each request on a connection of `server` (one request each).
void Serve(QTcpServer* server, const std::shared_ptr<State>& state) {
    // With the server as context object, the handler runs in the thread the server was moved to.
    QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [server, state] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // One buffer per connection, kept alive by the lambda, because a request may arrive in
            // several pieces.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, state] {
                buffer->append(socket->readAll());
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                const QByteArray head = buffer->left(end);
                int length = 0;
                for (const QByteArray& line : head.split('\n')) {
                    // Splitting at the line feed leaves a carriage return on each line, which
                    // trimmed() drops; 15 is the length of "content-length:".
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toInt();
                }
                // The body starts 4 bytes after the head's end. With a head of 100 bytes and a
                // length of 20, nothing is answered before 124 bytes are there.
                if (buffer->size() < end + 4 + length) return;
                const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
                if (first.size() < 2) return socket->abort();
                const std::string reply =
                    Handle(*state, first[0].toStdString(), first[1].toStdString(),
                           buffer->mid(end + 4, length).toStdString());
                buffer->clear();
                socket->write(QByteArray::fromStdString(reply));
                // Closes only after the pending reply bytes are written; the disconnected signal
                // then deletes the socket.
                socket->disconnectFromHost();
            });
        }
    });
}

// A file that cannot be opened gives an empty array.
QByteArray ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Returns only after the server thread has tried to listen, so the ports are settled when the
// caller asks for a URL. An empty certFile means no HTTPS server.
ProviderSimulator::ProviderSimulator(std::string clientId, std::string user,
                                     const std::string& certFile, const std::string& keyFile)
    : m_state(std::make_shared<State>()) {
    m_state->clientId = std::move(clientId);
    m_state->user = std::move(user);
    std::mutex started;
    std::condition_variable ready;
    // -1 means not tried yet, 0 that listening failed or there is no such server, and a positive
    // value is the port the system picked.
    int port = -1, httpsPort = -1;
    auto* server = new QTcpServer;
    server->moveToThread(&m_thread);
    QSslServer* secure = nullptr;
    if (!certFile.empty()) {
        secure = new QSslServer;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(ReadAll(certFile), QSsl::Pem));
        tls.setPrivateKey(QSslKey(ReadAll(keyFile), QSsl::Ec, QSsl::Pem));  // the test CA's keys are EC
        // Clients are not asked for a certificate of their own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        secure->setSslConfiguration(tls);
        secure->moveToThread(&m_thread);
    }
    // Listening has to happen in the thread that owns the servers, hence on its started signal.
    // The captured references are locals of the constructor, which waits below until this has run.
    QObject::connect(&m_thread, &QThread::started, server,
                     [server, secure, &started, &ready, &port, &httpsPort] {
                         const bool ok = server->listen(QHostAddress::LocalHost, 0);
                         const bool secureOk =
                             secure != nullptr && secure->listen(QHostAddress::LocalHost, 0);
                         std::lock_guard lock(started);
                         port = ok ? server->serverPort() : 0;
                         httpsPort = secureOk ? secure->serverPort() : 0;
                         // Notified with the lock still held, so the constructor cannot return and
                         // destroy the condition variable during the call.
                         ready.notify_all();
                     });
    QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
    Serve(server, m_state);
    if (secure != nullptr) {
        QObject::connect(&m_thread, &QThread::finished, secure, &QObject::deleteLater);
        Serve(secure, m_state);
    }
    m_thread.start();
    std::unique_lock lock(started);
    // Waiting for the first port covers both, as they are set under the same lock.
    ready.wait(lock, [&port] { return port >= 0; });
    m_port = port;
    m_httpsPort = httpsPort;
}

std::string ProviderSimulator::HttpsUrl(const std::string& path) const {
    // Empty when no certificate was given or the HTTPS server could not listen.
    if (m_httpsPort <= 0) return std::string();
    return "https://127.0.0.1:" + std::to_string(m_httpsPort) + path;
}

int ProviderSimulator::TokenRequests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->tokenRequests;
}

// Ends the event loop and waits, so that the servers are deleted and no handler runs once the
// members go away.
ProviderSimulator::~ProviderSimulator() {
    m_thread.quit();
    m_thread.wait();
}

std::string ProviderSimulator::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Applies to answers given from now on; tokens already handed out are not touched.
void ProviderSimulator::SetAccessLifetime(int seconds) {
    std::lock_guard lock(m_state->mutex);
    m_state->accessLifetime = seconds;
}
void ProviderSimulator::SetRotate(bool rotate) {
    std::lock_guard lock(m_state->mutex);
    m_state->rotate = rotate;
}
void ProviderSimulator::SetAccessTokenLength(std::size_t length) {
    std::lock_guard lock(m_state->mutex);
    m_state->accessLength = length;
}
void ProviderSimulator::DenyNextAuthorization() {
    std::lock_guard lock(m_state->mutex);
    m_state->denyNext = true;
}
// Codes not yet redeemed survive this and can still be exchanged for new tokens.
void ProviderSimulator::RevokeAll() {
    std::lock_guard lock(m_state->mutex);
    m_state->refresh.clear();
    m_state->access.clear();
}
// Refresh tokens stay valid, so a client can get a new access token without another authorization.
void ProviderSimulator::ExpireAccessTokens() {
    std::lock_guard lock(m_state->mutex);
    m_state->access.clear();
}
int ProviderSimulator::Authorizations() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->authorizations;
}
int ProviderSimulator::CodeExchanges() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->exchanges;
}
int ProviderSimulator::Refreshes() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->refreshes;
}
int ProviderSimulator::Introspections() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->introspections;
}
std::set<std::string> ProviderSimulator::IssuedTokens() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->issued;
}
// One line per malformed authorization or mismatched exchange; empty if there were none. An
// unknown code or token is refused without an entry.
std::string ProviderSimulator::Problems() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->problems;
}

}  // namespace TestSupport

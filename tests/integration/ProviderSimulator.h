#pragma once

#include <QThread>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class QTcpServer;

namespace TestSupport {

// An OAuth 2.0 provider of the tests' own on 127.0.0.1, in a thread of its
// own (so that it answers while the test waits for a child process): the
// authorization endpoint (checks the client, the loopback redirect and the
// PKCE challenge, then sends the browser back with a code and the state),
// the token endpoint (codes against their verifier, refresh tokens, optional
// rotation, revocation) and the introspection endpoint Dovecot asks.
class ProviderSimulator final {
public:
    // With a certificate and key (PEM files), the same endpoints are also
    // served over TLS, on a port of their own (HttpsUrl).
    explicit ProviderSimulator(std::string clientId, std::string user,
                               const std::string& certFile = {}, const std::string& keyFile = {});
    ProviderSimulator(const ProviderSimulator&) = delete;
    ProviderSimulator& operator=(const ProviderSimulator&) = delete;
    ~ProviderSimulator();

    std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"
    // "https://127.0.0.1:<port><path>"; empty without a certificate, or when
    // the TLS listener could not be made.
    std::string HttpsUrl(const std::string& path) const;

    // Settings, safe to change between requests.
    void SetAccessLifetime(int seconds);
    void SetRotate(bool rotate);
    // Access tokens of at least this many characters (0: short ones), as
    // some providers issue.
    void SetAccessTokenLength(std::size_t length);
    // Refuses the next authorization with error=access_denied.
    void DenyNextAuthorization();
    // Every token issued so far stops working (a revoked sign-in).
    void RevokeAll();
    // Access tokens issued so far stop working (the refresh tokens still do).
    void ExpireAccessTokens();

    // What happened.
    int Authorizations() const;
    int CodeExchanges() const;
    int Refreshes() const;
    int Introspections() const;
    // Every request the token endpoint answered (codes and refreshes).
    int TokenRequests() const;
    // Every token issued so far, for looking for them where they must not be.
    std::set<std::string> IssuedTokens() const;
    // The failures the provider saw in requests (wrong verifier, ...).
    std::string Problems() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    QThread m_thread;
    int m_port = 0;
    int m_httpsPort = 0;
};

}  // namespace TestSupport

#pragma once

#include <QList>
#include <QSslCertificate>
#include <string>

class QNetworkReply;
class QNetworkRequest;
class QSslConfiguration;

// The one place where a TLS peer is judged, for every secured connection of
// both programs: the mail sockets, the certificate probe and HTTPS requests.
//
// Qt's own verification is switched off (it would read and parse the whole
// system store, and every file SSL_CERT_FILE and SSL_CERT_DIR name, on the
// first connection). Instead the chain the peer presented is verified with
// OpenSSL against one store per process, from OpenSSL's default paths: the
// folders (SSL_CERT_DIR, colon-separated, else the system's) looked up by
// hash, one root at a time, when a chain needs it; the file SSL_CERT_FILE
// names read once. Without that variable the system's bundle, which holds
// what the system's folder holds, is read (once) only when a chain finds no
// root in the folders.
//
// Names follow RFC 6125: the DNS names of the subject alternative names; the
// common name only when there is none; a wildcard only as the whole leftmost
// label ("*.example.com", never "m*.example.com" or "*.com"); a host written
// as an IP address only against an IP address entry. A pinned fingerprint
// decides alone: the certificate is accepted whatever its issuer, names and
// dates, when (and only when) its SHA-256 fingerprint is the pinned one.
//
// A socket of our own (QSslSocket):
//   QSslConfiguration tls = socket.sslConfiguration();
//   TlsVerification::ApplyTlsRules(tls);
//   socket.setSslConfiguration(tls);
//   ... on QSslSocket::encrypted, before writing anything:
//   const auto verdict = TlsVerification::Verify(socket.peerCertificateChain(), host, pin);
//   if (!verdict.accepted) { socket.abort(); report verdict.reasons; }
//
// An HTTPS request (QNetworkAccessManager):
//   QNetworkRequest request(url);
//   TlsVerification::PrepareRequest(request);          // before get/post
//   QNetworkReply* reply = manager.post(request, body);
//   TlsVerification::GuardReply(reply);                // at once, before the event loop runs
//   ... on QNetworkReply::finished:
//   if (const std::string refused = TlsVerification::RefusalOf(reply); !refused.empty())
//       report refused;  // the reply was aborted before any byte of the request left
//   else if (reply->error() != QNetworkReply::NoError) ...
// GuardReply verifies the chain against the URL's host when the reply emits
// `encrypted` (after the handshake, before the request is written) and aborts
// the reply when it is refused: it then ends with OperationCanceledError and
// RefusalOf gives the reason in words. A plain http:// URL is not touched
// (only loopback addresses should be used that way).
namespace TlsVerification {

struct Verdict {
    bool accepted = false;
    // Accepted because the certificate is the pinned one.
    bool pinned = false;
    // The fingerprint of the peer's own certificate: 64 upper-case hex
    // digits; empty when it presented none.
    std::string sha256;
    // Why the trust store, the names or the dates refuse it, as
    // "it is self-signed and not trusted; it expired on 2020-02-01"; empty
    // when they accept it (also filled for a certificate that is not the
    // pinned one, so the user learns what else is wrong with it).
    std::string reasons;
};

// TLS 1.2 at least, Qt's own peer verification off and no certificates of its
// own to verify against, so that Qt never reads the system store: Verify
// decides, once the handshake is done and before a byte is sent.
void ApplyTlsRules(QSslConfiguration& tls);

// The chain the peer presented (its own certificate first) for `host` as the
// account writes it (a name or an IP address). `pin`: empty, or the 64 hex
// digits of the one certificate trusted for the account.
Verdict Verify(const QList<QSslCertificate>& chain, const std::string& host,
               const std::string& pin = std::string());

// 64 upper-case hex digits; empty for a null certificate.
std::string Sha256Of(const QSslCertificate& certificate);

// HTTPS through QNetworkAccessManager, see above. PrepareRequest applies the
// TLS rules to the request, asks for HTTP/1.1 (the handshake then comes
// before any request byte on every connection) and a connection of its own
// (a connection kept from another request would not be verified again).
void PrepareRequest(QNetworkRequest& request);
// `pin` as for Verify (usually empty).
void GuardReply(QNetworkReply* reply, const std::string& pin = std::string());
// Why the reply was aborted by GuardReply ("The certificate of
// auth.example.com was refused: ..."); empty when it was not.
std::string RefusalOf(const QNetworkReply* reply);

}  // namespace TlsVerification

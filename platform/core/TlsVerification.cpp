#include "platform/core/TlsVerification.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "core/AccountSecurity.h"

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The process's trust store, made on the first verification that needs it,
// as OpenSSL's default paths make it, in the cheapest order: the folders
// (SSL_CERT_DIR, else the system's) looked up by hash, one root when a chain
// asks for it; the file SSL_CERT_FILE names read now, once. Without that
// variable the system's file (the whole bundle, some 30 ms to parse) holds
// what the system's folder holds, so it is read only when a chain finds no
// root in the folders (a system that keeps no hashed folder).
class TrustStore {
public:
    static TrustStore& Get() {
        static TrustStore store;
        return store;
    }
    X509_STORE* Store() const { return m_store; }
    // Adds the system's file once; false when there is nothing more to add.
    bool AddSystemFile() {
        if (m_fileAdded || m_store == nullptr) return false;
        m_fileAdded = true;
        X509_LOOKUP* file = X509_STORE_add_lookup(m_store, X509_LOOKUP_file());
        const bool loaded =
            file != nullptr &&
            X509_LOOKUP_load_file(file, X509_get_default_cert_file(), X509_FILETYPE_PEM) == 1;
        ERR_clear_error();
        return loaded;
    }
    std::mutex& Lock() { return m_lock; }

private:
    TrustStore() : m_store(X509_STORE_new()) {
        if (m_store == nullptr) return;
        X509_LOOKUP* folders = X509_STORE_add_lookup(m_store, X509_LOOKUP_hash_dir());
        if (folders != nullptr) X509_LOOKUP_add_dir(folders, nullptr, X509_FILETYPE_DEFAULT);
        const char* named = std::getenv(X509_get_default_cert_file_env());
        if (named != nullptr && *named != '\0') {
            m_fileAdded = true;
            X509_LOOKUP* file = X509_STORE_add_lookup(m_store, X509_LOOKUP_file());
            if (file != nullptr) X509_LOOKUP_load_file(file, named, X509_FILETYPE_PEM);
        }
        // A missing file or folder is no error: the store is then smaller
        // (a pinned certificate still works).
        ERR_clear_error();
    }

    X509_STORE* m_store;
    bool m_fileAdded = false;
    std::mutex m_lock;
};

// OpenSSL's own certificate behind Qt's, with a reference of ours; parsed
// again from DER under another TLS backend.
X509Ptr OpenSslCopy(const QSslCertificate& certificate) {
    static const bool openssl = QSslSocket::activeBackend() == QLatin1String("openssl");
    if (openssl) {
        if (auto* x = static_cast<X509*>(certificate.handle())) {
            X509_up_ref(x);
            return X509Ptr(x);
        }
    }
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &bytes, der.size()));
}

std::string Date(const ASN1_TIME* when) {
    std::tm tm{};
    if (when == nullptr || ASN1_TIME_to_tm(when, &tm) != 1) return "an unknown date";
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

std::string IssuerName(X509* certificate) {
    X509_NAME* issuer = X509_get_issuer_name(certificate);
    const int at = issuer ? X509_NAME_get_index_by_NID(issuer, NID_commonName, -1) : -1;
    if (at < 0) return "without a name";
    unsigned char* utf8 = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(issuer, at)));
    if (length < 0) return "without a name";
    std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return name;
}

class Reasons {
public:
    void Add(std::string reason) {
        if (std::find(m_list.begin(), m_list.end(), reason) == m_list.end())
            m_list.push_back(std::move(reason));
    }
    std::string Text() const {
        std::string text;
        for (const std::string& reason : m_list) text += (text.empty() ? "" : "; ") + reason;
        return text;
    }
    bool Empty() const { return m_list.empty(); }
    // No root of the chain was found in the store.
    bool rootMissing = false;

private:
    std::vector<std::string> m_list;
};

bool MeansRootMissing(int error) {
    return error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
           error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
           error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
           error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
           error == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
}

void AddChainReason(Reasons& reasons, int error, X509* certificate) {
    switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return reasons.Add("it expired on " + Date(X509_get0_notAfter(certificate)));
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return reasons.Add("it is valid only from " + Date(X509_get0_notBefore(certificate)));
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return reasons.Add("it is self-signed and not trusted");
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return reasons.Add("it is not trusted (its issuer \"" + IssuerName(certificate) +
                               "\" is not in the trust store)");
        default:
            return reasons.Add(X509_verify_cert_error_string(error));
    }
}

// Every failure of the chain is noted and verification goes on, so that the
// user learns all that is wrong at once (untrusted and expired).
int NoteAndGoOn(int ok, X509_STORE_CTX* context) {
    if (ok == 0) {
        auto* reasons = static_cast<Reasons*>(X509_STORE_CTX_get_app_data(context));
        const int error = X509_STORE_CTX_get_error(context);
        reasons->rootMissing = reasons->rootMissing || MeansRootMissing(error);
        AddChainReason(*reasons, error, X509_STORE_CTX_get_current_cert(context));
    }
    return 1;
}

void VerifyAgainst(X509_STORE* store, X509* leaf, STACK_OF(X509) * untrusted, Reasons& reasons) {
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (store == nullptr || context == nullptr ||
        X509_STORE_CTX_init(context, store, leaf, untrusted) != 1) {
        reasons.Add("it could not be verified");
    } else {
        // What a TLS client checks of a server: its purpose among them.
        X509_STORE_CTX_set_default(context, "ssl_server");
        X509_STORE_CTX_set_app_data(context, &reasons);
        X509_STORE_CTX_set_verify_cb(context, NoteAndGoOn);
        if (X509_verify_cert(context) != 1 && reasons.Empty())
            AddChainReason(reasons, X509_STORE_CTX_get_error(context), leaf);
    }
    X509_STORE_CTX_free(context);
    ERR_clear_error();
}

void VerifyChain(X509* leaf, const QList<QSslCertificate>& chain, Reasons& reasons) {
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    std::vector<X509Ptr> held;
    for (qsizetype i = 1; untrusted != nullptr && i < chain.size(); ++i) {
        if (X509Ptr x = OpenSslCopy(chain[i])) {
            sk_X509_push(untrusted, x.get());
            held.push_back(std::move(x));
        }
    }
    TrustStore& trust = TrustStore::Get();
    const std::lock_guard<std::mutex> hold(trust.Lock());
    VerifyAgainst(trust.Store(), leaf, untrusted, reasons);
    if (reasons.rootMissing && trust.AddSystemFile()) {
        reasons = Reasons();
        VerifyAgainst(trust.Store(), leaf, untrusted, reasons);
    }
    sk_X509_free(untrusted);
}

bool IsIpAddress(const std::string& host) {
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
    if (address == nullptr) {
        ERR_clear_error();
        return false;
    }
    ASN1_OCTET_STRING_free(address);
    return true;
}

std::string Joined(const QStringList& names) { return Utf8(names.join(QStringLiteral(", "))); }

// What the certificate is issued for, in the terms that count for the host.
std::string NameReason(const QSslCertificate& certificate, const std::string& host, bool ip) {
    QStringList dns;
    QStringList addresses;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.begin(); it != alternatives.end(); ++it) {
        if (it.key() == QSsl::DnsEntry) dns << it.value();
        if (it.key() == QSsl::IpAddressEntry) addresses << it.value();
    }
    if (ip) {
        if (!addresses.isEmpty())
            return "it is issued for " + Joined(addresses) + ", not for " + host;
        if (dns.isEmpty()) dns = certificate.subjectInfo(QSslCertificate::CommonName);
        if (dns.contains(QString::fromStdString(host)))
            return "it names " + host + " only as a name, not as an IP address";
        if (dns.isEmpty()) return "it is issued for no name, not for " + host;
        return "it is issued for " + Joined(dns) + ", not for " + host;
    }
    if (dns.isEmpty()) dns = certificate.subjectInfo(QSslCertificate::CommonName);
    if (dns.isEmpty()) return "it is issued for no name, not for " + host;
    return "it is issued for " + Joined(dns) + ", not for " + host;
}

constexpr const char* kRefusalProperty = "ombrelTlsRefusal";
constexpr const char* kVerifiedProperty = "ombrelTlsVerified";

}  // namespace

namespace TlsVerification {

void ApplyTlsRules(QSslConfiguration& tls) {
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Verify judges the peer; an empty list also stops Qt from handing the
    // system's folders to OpenSSL for its own look-ups.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setCaCertificates({});
}

std::string Sha256Of(const QSslCertificate& certificate) {
    if (certificate.isNull()) return {};
    return certificate.digest(QCryptographicHash::Sha256).toHex().toUpper().toStdString();
}

Verdict Verify(const QList<QSslCertificate>& chain, const std::string& host,
               const std::string& pin) {
    Verdict verdict;
    if (chain.isEmpty() || chain.first().isNull()) {
        verdict.reasons = "the server presented no certificate";
        return verdict;
    }
    verdict.sha256 = Sha256Of(chain.first());
    const std::string wanted = AccountSecurity::NormalizeFingerprint(pin).value_or(pin);
    if (!wanted.empty() && verdict.sha256 == wanted) {
        // The user trusts exactly this certificate, whatever else is said of it.
        verdict.accepted = true;
        verdict.pinned = true;
        return verdict;
    }
    X509Ptr leaf = OpenSslCopy(chain.first());
    if (!leaf) {
        verdict.reasons = "its certificate could not be read";
        return verdict;
    }
    Reasons reasons;
    VerifyChain(leaf.get(), chain, reasons);
    const bool ip = IsIpAddress(host);
    const int named = ip ? X509_check_ip_asc(leaf.get(), host.c_str(), 0)
                         : X509_check_host(leaf.get(), host.data(), host.size(),
                                           X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
    ERR_clear_error();
    if (named != 1) reasons.Add(NameReason(chain.first(), host, ip));
    verdict.reasons = reasons.Text();
    verdict.accepted = wanted.empty() && verdict.reasons.empty();
    return verdict;
}

void PrepareRequest(QNetworkRequest& request) {
    QSslConfiguration tls = request.sslConfiguration();
    ApplyTlsRules(tls);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect would send the request on to a host nobody chose.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Connection", "close");
}

void GuardReply(QNetworkReply* reply, const std::string& pin) {
    if (reply == nullptr || reply->url().scheme() != QLatin1String("https")) return;
    const auto refuse = [reply](const std::string& why) {
        reply->setProperty(kRefusalProperty, QString::fromStdString(why));
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply, pin, refuse] {
        const std::string host = Utf8(reply->url().host(QUrl::FullyEncoded));
        const Verdict verdict = Verify(reply->sslConfiguration().peerCertificateChain(), host, pin);
        if (verdict.accepted) {
            reply->setProperty(kVerifiedProperty, true);
            return;
        }
        std::string why = "The certificate of " + host + " was refused: ";
        if (!pin.empty()) {
            why += "it is not the one trusted";
            if (!verdict.reasons.empty()) why += " (" + verdict.reasons + ")";
        } else {
            why += verdict.reasons;
        }
        if (!verdict.sha256.empty())
            why +=
                ". Its SHA-256 fingerprint is " + AccountSecurity::ColonFingerprint(verdict.sha256);
        refuse(why);
    });
    // An answer over a connection that was never verified (one Qt kept from
    // another request) is not read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        if (reply->property(kVerifiedProperty).toBool() || !RefusalOf(reply).empty()) return;
        refuse("The connection to " + Utf8(reply->url().host()) +
               " was not verified; its answer was not read");
    });
}

std::string RefusalOf(const QNetworkReply* reply) {
    if (reply == nullptr) return {};
    return Utf8(reply->property(kRefusalProperty).toString());
}

}  // namespace TlsVerification

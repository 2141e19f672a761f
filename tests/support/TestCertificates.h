#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

// A test certificate authority and server certificates, made with the openssl
// command when a test starts (nothing that expires is kept in the sources).
// Every server certificate shares one EC key, ServerKey().
//
//   TestCertificates certs(dir.Path());
//   ASSERT_TRUE(certs.Create(&why)) << why;
//   EnvGuard trust("SSL_CERT_FILE", certs.CaFile());  // before the first secured connection
class TestCertificates final {
public:
    // Path of the openssl command; empty when it is not installed.
    static std::string Binary();

    // `caName`: the common name of the CA (CAs of different names can be
    // trusted side by side).
    explicit TestCertificates(std::filesystem::path folder,
                              std::string caName = "Ombrel Test CA");

    // Makes them all; false (with the reason) on failure.
    bool Create(std::string* why);

    std::string CaFile() const;  // the test CA's certificate (PEM)
    std::string ServerKey() const;
    // Signed by the test CA for "localhost" and 127.0.0.1, valid now.
    std::string ServerCert() const;
    // Signed by the test CA, valid now, for "mail.other.example" only.
    std::string WrongNameCert() const;
    // Signed by the test CA for "localhost" and 127.0.0.1, expired in 2020.
    std::string ExpiredCert() const;
    // Self-signed for "localhost" and 127.0.0.1, valid now.
    std::string SelfSignedCert() const;
    // Signed by the test CA, valid now, with names that only some rules accept:
    // common name "localhost" and no alternative name;
    std::string CommonNameOnlyCert() const;
    // common name "localhost" beside the DNS name "mail.other.example";
    std::string CommonNameBesideOtherNameCert() const;
    // 127.0.0.1 as common name and DNS name, but not as an IP address entry.
    std::string AddressAsNameCert() const;

    // After Create: one more server certificate signed by the test CA, valid
    // now, with that common name and subjectAltName ("DNS:a,IP:127.0.0.1";
    // empty: none). Its file, or empty on failure (with the reason).
    std::string Issue(const std::string& name, const std::string& commonName,
                      const std::string& altNames, std::string* why);

    // SHA-256 fingerprint of a certificate file: 64 upper-case hex digits.
    static std::string Sha256(const std::string& certFile);

private:
    bool Sign(const std::string& name, const std::string& commonName, const std::string& altNames,
              const std::string& start, const std::string& end, std::string* why);

    std::filesystem::path m_folder;
    std::string m_caName;
};

}  // namespace TestSupport

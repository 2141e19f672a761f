#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DovecotServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace TestSupport {

// A test CA, trusted through SSL_CERT_FILE, and a Dovecot serving its
// certificate, shared by every test of one program: the trust store is read
// once per process, so a CA made for a later suite would never be trusted.
struct TlsPeers {
    TempDir certDir;
    TempDir dovecotDir;
    TestCertificates certs{certDir.Path()};
    std::unique_ptr<EnvGuard> trust;
    DovecotServer dovecot{dovecotDir.Path()};
    std::string why;  // what went wrong when `started` is false
    bool started = false;
};

// Made on the first call, before any secured connection: the CA, the trust,
// then `addUsers` fills the Dovecot, which starts with TLS on. Null when
// Dovecot or openssl is not installed. Lives until the program ends.
TlsPeers* SharedTlsPeers(const std::function<void(DovecotServer&)>& addUsers);

}  // namespace TestSupport

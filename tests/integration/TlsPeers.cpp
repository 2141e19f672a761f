/*
 * Builds one set of TLS peers per process and hands it to later callers, whose `addUsers` is then
 * ignored; a failed setup is kept too, with `started` false, and not tried again.
 */
#include "TlsPeers.h"

namespace TestSupport {

TlsPeers* SharedTlsPeers(const std::function<void(DovecotServer&)>& addUsers) {
    static std::unique_ptr<TlsPeers> peers;
    if (peers != nullptr) return peers.get();
    if (DovecotServer::Binary().empty() || TestCertificates::Binary().empty()) return nullptr;
    peers = std::make_unique<TlsPeers>();
    if (!peers->certs.Create(&peers->why)) return peers.get();
    peers->trust = std::make_unique<EnvGuard>("SSL_CERT_FILE", peers->certs.CaFile());
    addUsers(peers->dovecot);
    peers->dovecot.EnableTls(peers->certs.ServerCert(), peers->certs.ServerKey());
    peers->started = peers->dovecot.Start(&peers->why);
    return peers.get();
}

}  // namespace TestSupport

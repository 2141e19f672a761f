#pragma once

#include <memory>
#include <string>

#include "core/Keyring.h"

class QTimer;
typedef struct _GCancellable GCancellable;

// The desktop keyring through the Secret Service (GNOME Keyring, KWallet,
// KeePassXC), with libsecret's asynchronous calls: their answers come through
// GLib's main context, which Qt's event loop runs on Linux; where Qt runs an
// event loop of its own, a short timer turns GLib's context while requests are
// outstanding. Items use the program's own schema (attributes "account",
// "user", "server", "kind") and are found by exactly their attributes; new
// items go to the default collection (the login keyring).
class SecretKeyring final : public Keyring {
public:
    SecretKeyring();
    ~SecretKeyring() override;

    void Store(const KeyringAttributes& item, const std::string& label,
               const std::string& secret, Done done) override;
    void Read(const KeyringAttributes& item, ReadDone done) override;
    void Remove(const KeyringAttributes& item, Done done) override;

    struct Request;

private:
    void Begin(std::unique_ptr<Request> request);
    void Ended();

    GCancellable* m_cancel;
    std::shared_ptr<SecretKeyring*> m_self;  // nulled when this keyring goes
    int m_outstanding = 0;
    QTimer* m_pump = nullptr;  // only without GLib's event loop
};

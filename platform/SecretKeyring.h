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
// outstanding. Items use the program's own schema, are found by the account's
// name and are labelled "Ombrel: <account>"; new items go to the default
// collection (the login keyring).
class SecretKeyring final : public Keyring {
public:
    SecretKeyring();
    ~SecretKeyring() override;

    void Store(const std::string& account, const std::string& password, Done done) override;
    void Read(const std::string& account, ReadDone done) override;
    void Remove(const std::string& account, Done done) override;

    struct Request;

private:
    void Begin(std::unique_ptr<Request> request);
    void Ended();

    GCancellable* m_cancel;
    std::shared_ptr<SecretKeyring*> m_self;  // nulled when this keyring goes
    int m_outstanding = 0;
    QTimer* m_pump = nullptr;  // only without GLib's event loop
};

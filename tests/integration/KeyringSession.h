#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <map>
#include <memory>
#include <string>

#include "core/Keyring.h"
#include "support/TempDir.h"

namespace TestSupport {

// A private desktop session for keyring tests: a D-Bus session bus of its own
// (no activatable services, so nothing starts behind the test's back), a
// temporary HOME, and on request GNOME Keyring's Secret Service with an
// unlocked login keyring. Children started with Environment() see only this
// session. Everything it started is stopped by process id when it goes.
class KeyringSession final {
public:
    // Empty when dbus-daemon, gnome-keyring-daemon, secret-tool or gdbus is missing.
    static std::string MissingTools();

    KeyringSession();
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // Starts the bus; with `keyring`, the Secret Service too. False (with the reason) on failure.
    bool Start(bool keyring, std::string* why);

    QProcessEnvironment Environment() const;

    struct Item {
        KeyringAttributes attributes;  // without the schema's own
        std::string label;
        std::string secret;  // empty while locked
    };
    // The program's items by ItemName (support/FakeKeyring.h), as the Secret
    // Service lists them; each secret as secret-tool looks it up by the item's
    // attributes (so not told apart from an item that carries the same and more).
    std::map<std::string, Item> Items() const;
    // Puts an item named by the account alone, as items were stored before
    // they carried the login and host.
    bool StoreItem(const std::string& account, const std::string& password) const;
    // Locks every collection (as the screen locker or a time-out would).
    bool Lock() const;
    // Waits (at most `ms`) until a program owns `name` on the session bus.
    // What the bus last said goes to `said` when given.
    bool WaitForName(const std::string& name, int ms, std::string* said = nullptr) const;

    // Runs a program in the session (with the extra NAME=VALUE variables); its
    // exit code (-1 when it did not end in 120 s).
    int Run(const QString& program, const QStringList& arguments, std::string* out = nullptr,
            std::string* err = nullptr, const QByteArray& input = {},
            const QStringList& environment = {}) const;

private:
    TempDir m_dir;
    std::string m_address;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
};

}  // namespace TestSupport

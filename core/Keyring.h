#pragma once

#include <functional>
#include <map>
#include <string>

// How a keyring request ended.
enum class KeyringStatus {
    Ok,
    NotFound,   // a read or removal found no item with those attributes
    NoService,  // no keyring service runs (or there is no session bus)
    Locked,     // the keyring is locked and was not unlocked (the prompt was dismissed)
    Refused,    // the service answered with an error of its own
};

// The attributes that name one keyring item, such as {"account", "Work"},
// {"user", "me"}, {"server", "imap.example.org"}. The keyring knows the
// attribute names "account", "user", "server" and "kind".
using KeyringAttributes = std::map<std::string, std::string>;

// The item of an account's password: its name, login and host as written.
KeyringAttributes PasswordItem(const std::string& account, const std::string& user,
                               const std::string& server);
// The item an account's password was kept under before items carried the login
// and host: the account's name alone.
KeyringAttributes NameOnlyItem(const std::string& account);

// The desktop keyring. An item is found by exactly its attributes: an item that
// carries one more (another kind of secret of the same account) or one fewer is
// another item, never read, replaced or removed in its place.
// Every request answers exactly once through its callback, on the user-interface
// thread and never from inside the request call itself. A request may wait for
// the user (an unlock prompt) for as long as the user takes; nothing blocks
// meanwhile. Destroying the keyring drops the answers still outstanding.
// Secrets are UTF-8 text and may hold any byte, NUL included.
class Keyring {
public:
    using Done = std::function<void(KeyringStatus)>;
    using ReadDone = std::function<void(KeyringStatus, const std::string& secret)>;

    Keyring() = default;
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;
    virtual ~Keyring() = default;

    // Creates the item, or replaces the secret and label of the one there.
    virtual void Store(const KeyringAttributes& item, const std::string& label,
                       const std::string& secret, Done done) = 0;
    // The item's secret; with any status but Ok the text is empty.
    virtual void Read(const KeyringAttributes& item, ReadDone done) = 0;
    // Removes the item; NotFound when there was none.
    virtual void Remove(const KeyringAttributes& item, Done done) = 0;
};

// "no keyring service is running", "it stayed locked", ... for messages.
std::string KeyringStatusText(KeyringStatus status);

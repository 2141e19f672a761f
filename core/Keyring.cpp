/*
 * Words keyring statuses for messages and builds the attribute maps that identify password items.
 * The two maps for one account differ, and since items match by exactly their attributes, a
 * request with one never reaches the other's item.
 */
#include "core/Keyring.h"

std::string KeyringStatusText(KeyringStatus status) {
    switch (status) {
        case KeyringStatus::Ok:
            return "no error";
        case KeyringStatus::NotFound:
            return "the keyring holds no such password";
        case KeyringStatus::NoService:
            return "no keyring service is running";
        case KeyringStatus::Locked:
            return "the keyring stayed locked";
        case KeyringStatus::Refused:
            return "the keyring refused the request";
    }
    // Reached only by a value outside the enumerators listed above.
    return "unknown keyring error";
}

KeyringAttributes PasswordItem(const std::string& account, const std::string& user,
                               const std::string& server) {
    return {{"account", account}, {"user", user}, {"server", server}};
}

KeyringAttributes NameOnlyItem(const std::string& account) { return {{"account", account}}; }

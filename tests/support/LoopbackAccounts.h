#pragma once

#include <string>
#include <vector>

#include "core/CAccount.h"

namespace TestSupport {

// An account on a server of the tests' own, on 127.0.0.1.
struct LoopbackAccount {
    std::string name;
    std::string user;
    std::string password;
    int port = 0;
    ServerKind type = ServerKind::POP3;
    std::string folder = std::string();  // IMAP: empty for the inbox
};

// Writes accounts.ini into the folder as the tray program saves it, for the
// terminal checker (or the tray program) to read there; false when it could
// not be saved.
bool WriteLoopbackAccounts(const std::string& folder, const std::vector<LoopbackAccount>& accounts);

}  // namespace TestSupport

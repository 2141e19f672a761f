#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/AccountKinds.h"
#include "mailcheck/SocketControl.h"

namespace TestSupport {

// One account check through the mail check front.
struct EngineCheck {
    ServerKind serverType = ServerKind::None;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string user;
    std::string password;
    std::string folder;
    SecurityMode security = SecurityMode::None;
    std::string pin;
};

// An IMAP account on 127.0.0.1.
EngineCheck ImapCheck(int port, const std::string& user, const std::string& password,
                      const std::string& folder = std::string(),
                      SecurityMode security = SecurityMode::None,
                      const std::string& pin = std::string());

// Runs the check to its end on the socket, processing events of the installed
// platform (at most 20 s, far below the check loop's 60 s: every check here
// must end by itself). Every report as "S<code> <text>" or "E<code> <text>",
// in order; the count goes to `count` when given.
std::vector<std::string> RunCheck(SocketControl& socket, const EngineCheck& check,
                                  std::int16_t* count = nullptr);

}  // namespace TestSupport

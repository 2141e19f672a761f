#pragma once

#include <string>

// The three requests of the Hotmail dialogue, byte for byte as a server must
// receive them, for the checker's unit tests and the loopback server's tests.
namespace TestSupport::HotmailRequests {

// The login POST; user name and password already form-encoded.
std::string Login(const std::string& encodedUser, const std::string& encodedPassword);
// The GET of the redirect page: `path` without its leading "/".
std::string Redirect(const std::string& path, const std::string& host);
// The GET of the mailbox page with the cookies the redirect page set (by index 4, 1, 2).
std::string Mailbox(const std::string& path, const std::string& host, const std::string& c4,
                    const std::string& c1, const std::string& c2);

}  // namespace TestSupport::HotmailRequests

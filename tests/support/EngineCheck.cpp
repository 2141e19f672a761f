/*
 * Runs one account check through CMailCheck and turns its status and error events into a single
 * list of strings, so a test can compare both kinds in the order they came. The caller supplies
 * the socket and must have a platform installed, since the wait runs on that platform's clock and
 * events.
 */
#include "EngineCheck.h"

#include <gtest/gtest.h>

#include "core/Platform.h"
#include "mailcheck/CMailCheck.h"

namespace TestSupport {

EngineCheck ImapCheck(int port, const std::string& user, const std::string& password,
                      const std::string& folder, SecurityMode security, const std::string& pin) {
    EngineCheck check;
    check.serverType = ServerKind::IMAP;
    check.port = port;
    check.user = user;
    check.password = password;
    check.folder = folder;
    check.security = security;
    check.pin = pin;
    return check;
}

std::vector<std::string> RunCheck(SocketControl& socket, const EngineCheck& check,
                                  std::int16_t* count) {
    CMailCheck front;
    std::vector<std::string> reports;
    // Both handlers write to `reports` by reference; s and e are declared after it and so are
    // destroyed first.
    auto s = front.StatusEvent.Subscribe([&](std::int32_t code, const std::string& text) {
        reports.push_back("S" + std::to_string(code) + " " + text);
    });
    auto e = front.ErrorEvent.Subscribe([&](std::int32_t code, const std::string& text) {
        reports.push_back("E" + std::to_string(code) + " " + text);
    });
    front.AttachSocket(socket);
    front.SetLogin(check.user, check.password);
    front.SetServer(check.serverType, check.host, check.port);
    front.SetSecurity(check.security, check.pin);
    front.SetFolder(check.folder);
    front.Execute();
    Platform& platform = GetPlatform();
    // Measured on the platform's own clock, so with a fake platform the 20 s are simulated time.
    const std::int64_t start = platform.TickCount();
    while (!front.Complete() && platform.TickCount() - start < 20000) platform.ProcessEvents(100);
    EXPECT_TRUE(front.Complete()) << "the check did not end by itself";
    if (count != nullptr) *count = front.NewMessages();
    return reports;
}

}  // namespace TestSupport

#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ReportLog.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"

// A checker (CPOP3Check, CIMAPCheck) on the scripted socket and the fake
// platform, with its login and server, its reports recorded.
template <typename Checker>
class ScriptedCheck : public ::testing::Test {
protected:
    ScriptedCheck(const std::string& user, const std::string& password, const std::string& host, int port) {
        check.AttachSocket(socket);
        check.SetLogin(user, password);
        check.SetServer(host, port);
        log.Watch(check);
    }
    // Runs the check through the socket's script.
    void Run() {
        check.Execute();
        socket.Run();
    }

    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    TestSupport::FakeSocket socket;
    Checker check;
    ReportLog log;
};

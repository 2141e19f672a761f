// The POP3 checker on the real socket against a server of the tests' own, for
// what Dovecot never does: a pause inside a reply line, a close or a reset in
// the middle of the dialogue, a reply of 200,000 characters, a greeting of
// two lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EngineCheck.h"
#include "ScriptedImapServer.h"
#include "app/check/CheckPlatform.h"
#include "mailcheck/MMailCheck.h"
#include "platform/core/QtSocketControl.h"

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using TestSupport::ScriptedImapServer;

namespace {

const std::vector<std::string> SuccessReports = {"S1 Connecting", "S101 Sending Username",
                                                 "S102 Sending Password",
                                                 "S103 Retrieving Message Count", "S99 Success"};

class Pop3Script : public ::testing::Test {
protected:
    std::vector<std::string> Check() {
        EXPECT_TRUE(server.Start());
        TestSupport::EngineCheck check;
        check.serverType = ServerKind::POP3;
        check.port = server.Port();
        check.user = "sam";
        check.password = "pw";
        return TestSupport::RunCheck(socket, check, &count);
    }
    // Greeting, USER and PASS accepted; STAT is out.
    ScriptedImapServer& UpToStat() {
        return server.Send("+OK ready\r\n")
            .AwaitLines(1)
            .Send("+OK\r\n")
            .AwaitLines(1)
            .Send("+OK in\r\n")
            .AwaitLines(1);
    }

    CheckPlatform platform;
    PlatformGuard guard{platform};
    QtSocketControl socket;
    ScriptedImapServer server;
    std::int16_t count = -1;
};

TEST_F(Pop3Script, APauseInsideTheStatReplyIsNoEndOfIt) {
    UpToStat().Send("+OK 1").Pause(2000).Send("2 999\r\n");
    EXPECT_EQ(Check(), SuccessReports);
    EXPECT_EQ(count, 12) << "not the 1 that came before the pause";
}

TEST_F(Pop3Script, AReplyWithoutCrLfIsReadWhenTheServerCloses) {
    UpToStat().Send("+OK 7 700").Hangup();
    EXPECT_EQ(Check(), SuccessReports);
    EXPECT_EQ(count, 7);
}

// Both end the check at once (within RunCheck's limit, far below the minute
// a check waits for news), with an error that says so.
TEST_F(Pop3Script, ACloseAfterUserEndsTheCheckAtOnce) {
    server.Send("+OK ready\r\n").AwaitLines(1).Hangup();
    EXPECT_THAT(Check(), ElementsAre("S1 Connecting", "S101 Sending Username",
                                     "E27 The server closed the connection"));
}

TEST_F(Pop3Script, AResetAfterPassEndsTheCheckAtOnce) {
    server.Send("+OK ready\r\n").AwaitLines(1).Send("+OK\r\n").AwaitLines(1).Reset();
    const std::vector<std::string> reports = Check();
    ASSERT_EQ(reports.size(), 4u);
    // The system reports a reset as a close, or with its own text.
    EXPECT_THAT(reports.back(), AnyOf("E27 The server closed the connection",
                                      StartsWith("E10054 "), StartsWith("E10053 ")));
}

TEST_F(Pop3Script, AHugeServerTextIsCutAndCleanedInTheReport) {
    server.Send("+OK ready\r\n")
        .AwaitLines(1)
        .Send("+OK\r\n")
        .AwaitLines(1)
        .Send("-ERR \x1b[2J\x1b]0;title\x07" + std::string(200000, 'w') + "\r\n");
    const std::vector<std::string> reports = Check();
    ASSERT_FALSE(reports.empty());
    const std::string& last = reports.back();
    EXPECT_THAT(last, StartsWith("E-1 [2J ]0;title www"));
    EXPECT_EQ(last.find('\x1b'), std::string::npos);
    EXPECT_EQ(last.find('\x07'), std::string::npos);
    EXPECT_EQ(last.size(), 4u + 299u + 3u) << "299 characters and the ellipsis";
}

TEST_F(Pop3Script, ASecondGreetingLineAndBlankLinesShiftNoReply) {
    server.Send("+OK ready\r\n+OK and a second greeting line\r\n\r\n")
        .AwaitLines(1)
        .Send("\r\n+OK\r\n")
        .AwaitLines(1)
        .Send("+OK in\r\n")
        .AwaitLines(1)
        .Send("+OK 5 500\r\n");
    EXPECT_EQ(Check(), SuccessReports);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(server.Received(), "USER sam\r\nPASS pw\r\nSTAT\r\n");
}

}  // namespace

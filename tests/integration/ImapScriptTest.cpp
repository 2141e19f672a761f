// The IMAP checker on the real socket against a server of the tests' own, for
// what Dovecot never does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EngineCheck.h"
#include "ScriptedImapServer.h"
#include "app/check/CheckPlatform.h"
#include "mailcheck/MMailCheck.h"
#include "platform/core/QtSocketControl.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using TestSupport::ScriptedImapServer;

namespace {

const std::vector<std::string> SuccessReports = {"S1 Connecting", "S105 Logging in",
                                                 "S103 Retrieving Message Count", "S99 Success"};
// Offers neither LOGINDISABLED nor non-synchronizing literals, so the client logs in with LOGIN
// and must wait for a "+" before it sends a literal.
const char* const Greeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] scripted server\r\n";
// The login, STATUS and LOGOUT come as one batch of three lines.
const int BatchLines = 3;

class ImapScript : public ::testing::Test {
protected:
    // Starts the server itself, so a case has to queue its whole script before calling this. The
    // count goes into the member, to be compared afterwards. EXPECT is used because gtest's ASSERT
    // macros cannot stand in a function that returns a value.
    std::vector<std::string> Check(const std::string& user = "sam",
                                   const std::string& password = "pw") {
        EXPECT_TRUE(server.Start());
        return TestSupport::RunCheck(socket, TestSupport::ImapCheck(server.Port(), user, password),
                                     &count);
    }

    CheckPlatform platform;
    PlatformGuard guard{platform};
    QtSocketControl socket;
    ScriptedImapServer server;
    std::int16_t count = -1;
};

TEST_F(ImapScript, ByeGreetingBecomesTheRowAndNothingIsSent) {
    server.Send("* BYE [UNAVAILABLE] Down for maintenance until 06:00\r\n");
    EXPECT_THAT(Check(),
                ElementsAre("S1 Connecting", "E-1 [UNAVAILABLE] Down for maintenance until 06:00"));
    // The client had a complete greeting and still sent no login and no LOGOUT.
    EXPECT_THAT(server.Received(), IsEmpty());
}

TEST_F(ImapScript, LiteralMailboxNameInStatusIsRead) {
    // {5} announces the five bytes of INBOX, which come after the line break, so the reply goes on
    // over what looks like the end of its line. The 20 beside the 9 catches a reader that takes
    // the first number.
    server.Send(Greeting)
        .AwaitLines(BatchLines)
        .Send("a1 OK Logged in\r\n* STATUS {5}\r\nINBOX (MESSAGES 20 UNSEEN 9)\r\na2 OK done\r\n");
    EXPECT_EQ(Check(), SuccessReports);
    EXPECT_EQ(count, 9);
    // The exact bytes fix the tags, the order of the commands and the quoting, and show that an
    // account without a folder asks for INBOX.
    EXPECT_EQ(server.Received(),
              "a1 LOGIN \"sam\" \"pw\"\r\na2 STATUS \"INBOX\" (UNSEEN)\r\na3 LOGOUT\r\n");
}

TEST_F(ImapScript, StatusWithoutUnseenIsAnErrorNotACountOfZero) {
    server.Send(Greeting)
        .AwaitLines(BatchLines)
        .Send("a1 OK in\r\n* STATUS INBOX (MESSAGES 20)\r\na2 OK done\r\n");
    // The last report is the outcome of a check; those before it are progress.
    EXPECT_EQ(Check().back(), "E21 The server's reply to STATUS holds no UNSEEN count");
}

TEST_F(ImapScript, HugeCountIsReportedLikeThePop3Checkers) {
    // Cut down to 16 bits, 4000000000 would become 10240, a believable count, so the range has to
    // be tested before the number is narrowed.
    server.Send(Greeting)
        .AwaitLines(BatchLines)
        .Send("a1 OK in\r\n* STATUS INBOX (UNSEEN 4000000000)\r\na2 OK done\r\n");
    EXPECT_EQ(Check().back(),
              "E21 The server reports 4000000000 unread messages, more than the 32767 that can "
              "be counted");
}

TEST_F(ImapScript, RepliesOneByteAtATimeAreReadWhole) {
    // Line ends, the {5} and the number 12 are split between reads as well, so nothing may be
    // parsed before it is complete.
    server.Send(Greeting, 1)
        .AwaitLines(BatchLines)
        .Send("a1 OK in\r\n* STATUS {5}\r\nINBOX (UNSEEN 12)\r\na2 OK done\r\n", 1);
    EXPECT_EQ(Check(), SuccessReports);
    EXPECT_EQ(count, 12);
}

TEST_F(ImapScript, MuchUntaggedNoiseIsSkipped) {
    std::string noise;
    // Each block of noise comes to about 1.9 MB, far more than the 64 KB allowed for one reply, so
    // that limit must not be applied to the sum of the replies. The block after STATUS checks that
    // the count found is kept until a2 OK.
    for (int i = 0; i < 20000; ++i) {
        noise += "* " + std::to_string(i) +
                 " EXISTS\r\n* OK [ALERT] Quota at 99%\r\n"
                 "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n";
    }
    server.Send(Greeting)
        .AwaitLines(BatchLines)
        .Send("a1 OK in\r\n" + noise + "* STATUS INBOX (UNSEEN 5)\r\n" + noise + "a2 OK done\r\n");
    EXPECT_EQ(Check(), SuccessReports);
    EXPECT_EQ(count, 5);
}

TEST_F(ImapScript, AGreetingThatNeverEndsEndsTheCheckAtOnce) {
    // No line end follows, so the greeting cannot be completed. The check has to give up at its
    // limit instead of reading all 64 MB.
    server.Send("* OK ").Flood(64 * 1024 * 1024);
    const auto reports = Check();
    EXPECT_THAT(reports, ElementsAre("S1 Connecting",
                                     "E21 The server sent a reply longer than 64 KB; the check "
                                     "was stopped"));
    EXPECT_THAT(server.Received(), IsEmpty());
}

TEST_F(ImapScript, AnUntaggedLineThatRunsOnForMegabytesIsSkipped) {
    // Unlike an endless greeting, an overlong untagged line is not needed for the answer: it is
    // dropped up to its line end, and the STATUS after it still counts.
    server.Send(Greeting)
        .AwaitLines(BatchLines)
        .Send("a1 OK in\r\n* OK [ALERT] ")
        .Flood(16 * 1024 * 1024)
        .Send("\r\n* STATUS INBOX (UNSEEN 3)\r\na2 OK done\r\n");
    EXPECT_EQ(Check(), SuccessReports);
    EXPECT_EQ(count, 3);
}

// A literal too long to keep that ends its line is skipped once, not waited
// for a second time until the minute without news runs out.
TEST_F(ImapScript, ALongLiteralEndingItsLineIsSkippedOnce) {
    // 70000 bytes are more than the 64 KB (65536) kept for a reply. Flood delivers exactly the
    // announced number, and the line break after it ends the LIST line.
    server.Send(Greeting)
        .AwaitLines(BatchLines)
        .Send("a1 OK in\r\n* LIST () \"/\" {70000}\r\n")
        .Flood(70000)
        .Send("\r\n* STATUS INBOX (UNSEEN 6)\r\na2 OK done\r\n");
    EXPECT_EQ(Check(), SuccessReports);
    EXPECT_EQ(count, 6);
}

TEST_F(ImapScript, LoginDisabledGoesThroughAuthenticatePlainAfterTheContinuation) {
    // LOGINDISABLED rules out LOGIN, so the exchange goes in steps: the AUTHENTICATE line, the
    // server's "+", the base64 line, the server's OK, and then STATUS and LOGOUT together as two
    // lines.
    server.Send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] hi\r\n")
        .AwaitLines(1)
        .Send("+ \r\n")
        .AwaitLines(1)
        .Send("a1 OK [CAPABILITY IMAP4rev1] Logged in\r\n")
        .AwaitLines(2)
        .Send("* STATUS INBOX (UNSEEN 2)\r\na2 OK done\r\n");
    // The quotes in the password go into the base64 as they are, without the backslashes a quoted
    // string would need.
    EXPECT_EQ(Check("sam", "a \"b\""), SuccessReports);
    EXPECT_EQ(count, 2);
    // base64 of "\0sam\0a \"b\""
    EXPECT_EQ(server.Received(),
              "a1 AUTHENTICATE PLAIN\r\nAHNhbQBhICJiIg==\r\na2 STATUS \"INBOX\" (UNSEEN)\r\n"
              "a3 LOGOUT\r\n");
}

TEST_F(ImapScript, ASynchronizingLiteralWaitsForTheServersGoAhead) {
    // The first wait ends at the line with {7}; the server's "+" then releases the password,
    // STATUS and LOGOUT, three lines in all. A client that did not wait would send the password
    // too early.
    server.Send(Greeting)
        .AwaitLines(1)
        .Send("+ Ready for literal data\r\n")
        .AwaitLines(BatchLines)
        .Send("a1 OK in\r\n* STATUS INBOX (UNSEEN 1)\r\na2 OK done\r\n");
    EXPECT_EQ(Check("sam",
                    "gr\xC3\xBC\xC3\x9F"
                    "e"),
              SuccessReports);  // "grüße"
    // The 7 counts bytes, not letters: g, r and e take one each, ü and ß two each. The literal is
    // split before the last e because "\x9Fe" would be read as one longer hex escape.
    EXPECT_EQ(server.Received(),
              "a1 LOGIN \"sam\" {7}\r\ngr\xC3\xBC\xC3\x9F"
              "e\r\n"
              "a2 STATUS \"INBOX\" (UNSEEN)\r\na3 LOGOUT\r\n");
}

}  // namespace

namespace {

// A server that closes, or resets, while the answer is awaited ends the
// check at once, not after the minute without news.
TEST(ImapScriptClose, ACloseOrResetBeforeTheAnswerEndsTheCheckAtOnce) {
    for (const bool reset : {false, true}) {
        // Everything is built anew in each round, so nothing of the closed connection reaches the
        // round with the reset.
        CheckPlatform platform;
        PlatformGuard guard{platform};
        QtSocketControl socket;
        ScriptedImapServer server;
        server.Send(Greeting).AwaitLines(BatchLines);
        if (reset) {
            server.Reset();
        } else {
            server.Hangup();
        }
        ASSERT_TRUE(server.Start());
        const auto reports =
            TestSupport::RunCheck(socket, TestSupport::ImapCheck(server.Port(), "sam", "pw"));
        // back() on an empty list would be undefined, so an empty one stops the test here.
        ASSERT_FALSE(reports.empty());
        // Either text is accepted in both rounds, since what matters is that the check ends with a
        // connection error.
        EXPECT_THAT(reports.back(), ::testing::AnyOf("E27 The server closed the connection",
                                                     ::testing::StartsWith("E10054 ")))
            << (reset ? "reset" : "close");
    }
}

}  // namespace

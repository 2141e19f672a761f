/*
 * Logs in to real Dovecot servers over loopback and compares the reports of a check, and the
 * message count it returns, with what the mailbox was given. The suite setup adds the users before
 * it starts the servers, SetUp decides whether a test can run, and Check drives one login through
 * the fixture's own socket. Servers and mailboxes are shared by the tests of a suite, so a test
 * that changed a mailbox would be felt by the tests after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "LoopbackProxy.h"
#include "app/check/CheckPlatform.h"
#include "mailcheck/CMailCheck.h"
#include "platform/core/QtSocketControl.h"
#include "support/EngineCheck.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using ::testing::ElementsAre;
using TestSupport::DovecotServer;

namespace {

// Two servers: the wrong-password cases run on their own, since Dovecot slows
// every later login from the same address after a failed one.
struct Servers {
    // Declaration order matters: the servers below take these paths in their initialisers, and
    // destruction in reverse order removes a server before the directory it was given.
    TestSupport::TempDir dirMain;
    TestSupport::TempDir dirFailures;
    DovecotServer main{dirMain.Path()};
    DovecotServer failures{dirFailures.Path()};
    std::string why;
    bool started = false;
};

Servers* g_servers = nullptr;

class Pop3Integration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves g_servers null, which SetUp relies on testing for by the same condition before it
        // reads the pointer.
        if (DovecotServer::Binary().empty()) return;
        // Pop3Mailbox is a suite of its own that inherits this function, so the servers are built
        // and torn down once for it and once for Pop3Integration.
        g_servers = new Servers;
        g_servers->main.AddUser("empty", "pw-empty", 0);
        g_servers->main.AddUser("one", "pw-one", 1);
        g_servers->main.AddUser("five", "pw-five", 5);
        g_servers->main.AddUser("big", "pw-big", 1000);
        g_servers->main.AddUser("victim", "pw-victim", 5);
        g_servers->failures.AddUser("alice", "right", 2);
        // The second Start is skipped when the first one fails, so the text in why is not
        // overwritten by the other server.
        g_servers->started =
            g_servers->main.Start(&g_servers->why) && g_servers->failures.Start(&g_servers->why);
    }
    static void TearDownTestSuite() {
        delete g_servers;
        g_servers = nullptr;
    }

    void SetUp() override {
        if (DovecotServer::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed (dovecot-pop3d)";
        ASSERT_TRUE(g_servers->started) << g_servers->why;
    }

    // Runs one check to its end on the real socket, recording every report.
    std::vector<std::string> Check(const std::string& user, const std::string& password, int port,
                                   std::int16_t* count = nullptr) {
        // A new description for each call keeps one login's values out of the next; the socket, by
        // contrast, is the fixture's and carries over between calls in one test.
        TestSupport::EngineCheck check;
        check.serverType = ServerKind::POP3;
        check.port = port;
        check.user = user;
        check.password = password;
        return TestSupport::RunCheck(socket, check, count);
    }

    CheckPlatform platform;
    // Declared between platform and socket, so the guard is in place before the socket is built
    // and goes after the socket is destroyed.
    PlatformGuard guard{platform};
    QtSocketControl socket;
};

const std::vector<std::string> SuccessReports = {"S1 Connecting", "S101 Sending Username",
                                                 "S102 Sending Password",
                                                 "S103 Retrieving Message Count", "S99 Success"};

struct MailboxCase {
    const char* user;
    const char* password;
    int count;
};

class Pop3Mailbox : public Pop3Integration, public ::testing::WithParamInterface<MailboxCase> {};

TEST_P(Pop3Mailbox, CountsTheMessages) {
    const MailboxCase& c = GetParam();
    // Starting at -1 keeps the "empty" case honest: its expected 0 cannot come from a count that
    // the check left untouched.
    std::int16_t count = -1;
    EXPECT_EQ(Check(c.user, c.password, g_servers->main.Port(), &count), SuccessReports);
    EXPECT_EQ(count, c.count);
}

// The last argument names each case by its user, as in
// Dovecot/Pop3Mailbox.CountsTheMessages/empty, so users must be unique and made of characters a
// test name allows.
INSTANTIATE_TEST_SUITE_P(Dovecot, Pop3Mailbox,
                         ::testing::Values(MailboxCase{"empty", "pw-empty", 0},
                                           MailboxCase{"one", "pw-one", 1},
                                           MailboxCase{"five", "pw-five", 5},
                                           MailboxCase{"big", "pw-big", 1000}),
                         [](const auto& info) { return std::string(info.param.user); });

TEST_F(Pop3Integration, WrongPasswordGivesDovecotsOwnText) {
    const auto reports = Check("alice", "wrong", g_servers->failures.Port());
    EXPECT_THAT(reports, ElementsAre("S1 Connecting", "S101 Sending Username",
                                     "S102 Sending Password", "E-1 [AUTH] Authentication failed."));
}

TEST_F(Pop3Integration, ClosedPortIsConnectionRefused) {
    const int port = TestSupport::FreeLoopbackPort();
    EXPECT_THAT(Check("one", "pw-one", port),
                ElementsAre("S1 Connecting", "E10061 Connection is forcefully rejected"));
}

TEST_F(Pop3Integration, InjectedCommandNeverReachesTheServer) {
    // Sent as it stands, the line break would end the USER line and make "DELE 1" a command of its
    // own. The single E20 report, with no "S1 Connecting" before it, shows the check stops before
    // it connects.
    const auto reports = Check("victim\r\nDELE 1", "pw-victim", g_servers->main.Port());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ::testing::StartsWith("E20 "));
    // Also through the password, which a crafted file could carry just as well.
    EXPECT_THAT(Check("victim", "pw-victim\r\nDELE 2", g_servers->main.Port()).at(0),
                ::testing::StartsWith("E20 "));
    // Counted twice, by a proper login and by the server's own mailbox, since a deletion would
    // leave 4.
    std::int16_t count = -1;
    EXPECT_EQ(Check("victim", "pw-victim", g_servers->main.Port(), &count), SuccessReports);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(g_servers->main.MessageCount("victim"), 5);
}

TEST_F(Pop3Integration, RepliesCutIntoTinyPiecesByTheLinkAreReadWhole) {
    // Every reply of the server reaches us in pieces of three bytes, each its
    // own arrival: "+OK", " Do", "vec", ...
    TestSupport::LoopbackProxy proxy(g_servers->main.Port(), 0, 3);
    std::int16_t count = -1;
    EXPECT_EQ(Check("five", "pw-five", proxy.Port(), &count), SuccessReports);
    EXPECT_EQ(count, 5);
    // Shows that the proxy really cut the replies; without it the test could pass on replies that
    // arrived whole.
    EXPECT_GT(proxy.ServerPieces(), 10);
}

TEST_F(Pop3Integration, OneSocketServesChecksInTurn) {
    // Not reset between rounds, so a check that failed to store its result would show the previous
    // one: 5 instead of 0 in the last round.
    std::int16_t count = -1;
    for (const auto& [user, password, expected] :
         std::vector<std::tuple<std::string, std::string, int>>{
             {"one", "pw-one", 1}, {"five", "pw-five", 5}, {"empty", "pw-empty", 0}}) {
        EXPECT_EQ(Check(user, password, g_servers->main.Port(), &count), SuccessReports) << user;
        EXPECT_EQ(count, expected) << user;
    }
}

}  // namespace

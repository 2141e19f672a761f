/*
 * Runs the IMAP checker over a real socket against Dovecot processes and compares its ordered
 * status reports and the unread count it gives back. The suite setup fills the mailboxes and
 * starts two servers once; each case then builds its own platform, guard and socket and goes
 * through the fixture's Check. The mailboxes are shared, so a case that changed one would upset
 * the counts expected by the others. Where Dovecot is not installed the cases are skipped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DovecotServer.h"
#include "support/EngineCheck.h"
#include "LoopbackProxy.h"
#include "app/check/CheckPlatform.h"
#include "mailcheck/CMailCheck.h"
#include "platform/core/QtSocketControl.h"
#include "support/Peers.h"
#include "support/TempDir.h"

using ::testing::ElementsAre;
using TestSupport::DovecotServer;

namespace {

// A password that needs escaping in a quoted string: a quote, a backslash and a space.
const std::string AnnPassword = "p\"w\\ rd";
// One that a quoted string cannot carry at all: a literal (UTF-8 "pässwörd").
const std::string BenPassword = "p\xC3\xA4ssw\xC3\xB6rd";

// Two servers: the refused login runs on its own, since Dovecot slows every
// later login from the same address after a failed one.
struct Servers {
    // The folders stand before the servers because members are built in this order and destroyed
    // in reverse: a server gets the path of an existing folder and is gone before that folder is.
    TestSupport::TempDir dirMain;
    TestSupport::TempDir dirFailures;
    DovecotServer main{dirMain.Path()};
    DovecotServer failures{dirFailures.Path()};
    std::string why;
    // True once both servers are up; otherwise `why` holds the reason that SetUp prints.
    bool started = false;
};

// Stays null when Dovecot is missing, so nothing may use it before the check in SetUp.
Servers* g_servers = nullptr;

class ImapIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (DovecotServer::Binary().empty()) return;
        g_servers = new Servers;
        DovecotServer& main = g_servers->main;
        // No messages here: the inbox gets its contents from AddFolder below, 2 read and 3 unread,
        // so a right count is 3 and a count of everything would be 5.
        main.AddUser("ann", AnnPassword, 0);
        main.AddFolder("ann", "INBOX", 2, 3);
        main.AddFolder("ann", "Work", 1, 4);
        main.AddFolder("ann", "Entw&APw-rfe", 3, 2);  // "Entwürfe", as Dovecot stores it
        main.AddFolder("ann", "Archive", 6, 0);
        main.AddUser("ben", BenPassword, 0);
        main.AddFolder("ben", "INBOX", 0, 1);
        g_servers->failures.AddUser("alice", "right", 0);
        g_servers->failures.AddFolder("alice", "INBOX", 1, 1);
        // The && leaves the second server unstarted when the first one fails, so `why` keeps the
        // first reason.
        g_servers->started =
            main.Start(&g_servers->why) && g_servers->failures.Start(&g_servers->why);
    }
    static void TearDownTestSuite() {
        // Also runs after a skipped suite, where deleting the null pointer does nothing.
        delete g_servers;
        g_servers = nullptr;
    }

    void SetUp() override {
        // Has to come before the test of `started`, which would go through a null pointer without
        // Dovecot.
        if (DovecotServer::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed (dovecot-imapd)";
        ASSERT_TRUE(g_servers->started) << g_servers->why;
    }

    std::vector<std::string> Check(const std::string& user, const std::string& password,
                                   const std::string& folder, int port,
                                   std::int16_t* count = nullptr) {
        return TestSupport::RunCheck(socket, TestSupport::ImapCheck(port, user, password, folder),
                                     count);
    }

    CheckPlatform platform;
    // Built from `platform`, so it has to be declared after it.
    PlatformGuard guard{platform};
    QtSocketControl socket;
};

// Compared as a whole list, so a missing, extra or misplaced report fails a case as much as a
// wrong one.
const std::vector<std::string> SuccessReports = {"S1 Connecting", "S105 Logging in",
                                                 "S103 Retrieving Message Count", "S99 Success"};

struct FolderCase {
    const char* name;
    const char* folder;  // as the user typed it
    int unread;
};

class ImapFolder : public ImapIntegration, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ImapFolder, CountsTheUnreadMessagesOnly) {
    // Starts at a value that no mailbox has, so the 0 expected for Archive must have been written
    // by the check.
    std::int16_t count = -1;
    EXPECT_EQ(Check("ann", AnnPassword, GetParam().folder, g_servers->main.ImapPort(), &count),
              SuccessReports);
    EXPECT_EQ(count, GetParam().unread);
}

// The folders with unread mail hold read messages as well, so a total would not pass for the
// unread count. NonAscii gives the name in UTF-8 (C3 BC for the ü) and gets its 2 only if it is
// turned into the "Entw&APw-rfe" under which the folder was made.
INSTANTIATE_TEST_SUITE_P(Dovecot, ImapFolder,
                         ::testing::Values(FolderCase{"InboxByDefault", "", 3},
                                           FolderCase{"InboxNamed", "INBOX", 3},
                                           FolderCase{"InboxInLowerCase", "inbox", 3},
                                           FolderCase{"Work", "Work", 4},
                                           FolderCase{"NonAscii", "Entw\xC3\xBCrfe", 2},
                                           FolderCase{"AllRead", "Archive", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImapIntegration, PasswordOutsideAsciiTravelsAsALiteral) {
    std::int16_t count = -1;
    EXPECT_EQ(Check("ben", BenPassword, "", g_servers->main.ImapPort(), &count), SuccessReports);
    EXPECT_EQ(count, 1);
}

TEST_F(ImapIntegration, MissingFolderGivesDovecotsOwnText) {
    // Dovecot names the folder as it was sent; the row shows it as the user wrote it.
    const auto reports = Check("ann", AnnPassword, "Nirgendw\xC3\xB6", g_servers->main.ImapPort());
    // Stops here if the list has another length, since the lines below index into it.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(reports.begin(), reports.begin() + 3),
                ElementsAre("S1 Connecting", "S105 Logging in", "S103 Retrieving Message Count"));
    EXPECT_THAT(reports[3], ::testing::StartsWith("E-1 Mailbox doesn't exist: Nirgendw\xC3\xB6"));
}

TEST_F(ImapIntegration, RefusedLoginGivesDovecotsOwnText) {
    const auto reports = Check("alice", "wrong", "", g_servers->failures.ImapPort());
    EXPECT_THAT(reports, ElementsAre("S1 Connecting", "S105 Logging in",
                                     "E-1 [AUTHENTICATIONFAILED] Authentication failed."));
}

// Sent as it stands, the user name would end the login line and begin a second command that
// deletes Work. The single report, without "S1 Connecting", shows the check refused before it
// connects; the second check finds Work with its 4 unread messages.
TEST_F(ImapIntegration, InjectedCommandNeverReachesTheServer) {
    const auto reports =
        Check("ann\r\na9 DELETE Work", AnnPassword, "Work", g_servers->main.ImapPort());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ::testing::StartsWith("E20 "));
    std::int16_t count = -1;
    EXPECT_EQ(Check("ann", AnnPassword, "Work", g_servers->main.ImapPort(), &count),
              SuccessReports);
    EXPECT_EQ(count, 4);
}

TEST_F(ImapIntegration, RepliesCutIntoTinyPiecesByTheLinkAreReadWhole) {
    TestSupport::LoopbackProxy proxy(g_servers->main.ImapPort(), 0, 3);
    std::int16_t count = -1;
    EXPECT_EQ(Check("ann", AnnPassword, "Work", proxy.Port(), &count), SuccessReports);
    EXPECT_EQ(count, 4);
    // Proves that the replies really were cut up; otherwise the case could pass without testing
    // anything.
    EXPECT_GT(proxy.ServerPieces(), 10);
    // Greeting, then login, STATUS and LOGOUT together: two pieces from the client.
    EXPECT_EQ(proxy.ClientPieces(), 1);
}

TEST_F(ImapIntegration, CountingChangesNothingInTheMailbox) {
    std::int16_t count = -1;
    // If the first check marked messages as read, the second would count fewer than 3.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Check("ann", AnnPassword, "", g_servers->main.ImapPort(), &count),
                  SuccessReports);
        EXPECT_EQ(count, 3) << "check " << i;
    }
}

}  // namespace

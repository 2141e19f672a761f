// ombrel-check --watch against a Dovecot of our own (IDLE) and the tests'
// scripted IMAP server (a server without IDLE): what it prints and when it
// prints nothing, a kicked session and a restarted server, POP3 by the clock,
// and the end by a signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "ScriptedImapServer.h"
#include "app/check/CheckWatch.h"
#include "core/CAccount.h"
#include "core/MAccounts.h"
#include "support/Peers.h"
#include "support/LoopbackAccounts.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::Not;
using TestSupport::DovecotServer;

namespace {

// A failed ASSERT leaves only this helper, which must return void for it; the calling test goes on
// with the failure recorded.
void WriteAccounts(const std::string& folder, const std::vector<TestSupport::LoopbackAccount>& entries) {
    ASSERT_TRUE(TestSupport::WriteLoopbackAccounts(folder, entries));
}

// A running watch and what it printed, print by print (an empty line ends
// one; with --json and --waybar each line is one).
class Watcher final {
public:
    // A text print can span several lines, one per account, so only an empty line can end it; the
    // other two formats end at the first newline.
    explicit Watcher(const QStringList& arguments)
        : m_end(arguments.contains("--json") || arguments.contains("--waybar") ? "\n" : "\n\n") {
        // Seconds of 100 ms between checks: the back-off after a lost
        // connection (5, 10, 20... seconds) and --interval.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("OMBREL_TEST_SECOND_MS", "100");
        m_process.setProcessEnvironment(environment);
        m_process.start(QString::fromUtf8(OMBREL_CHECK_PATH), arguments);
        m_process.waitForStarted(10000);
    }
    ~Watcher() {
        // Reached with the process still running when a test stops early, before Signal; without
        // the kill the watch would outlive its test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits (at most `ms`) for the next print; empty when none came.
    std::string NextPrint(int ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // The buffer is searched before the clock and the process state, so a print that is
            // already complete is returned even with no time left.
            const std::size_t end = m_buffer.find(m_end);
            if (end != std::string::npos) {
                // Keeps the print's own newline and drops the rest of the end mark: for "inbox: 1
                // message\n\n" the mark is at 16, 17 characters are returned and 18 erased.
                std::string print = m_buffer.substr(0, end + 1);
                m_buffer.erase(0, end + m_end.size());
                return print;
            }
            const qint64 left = ms - clock.elapsed();
            if (left <= 0 || m_process.state() == QProcess::NotRunning) return std::string();
            // Waits in slices of at most 200 ms, so the end of the process or of the time is
            // noticed soon.
            m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 200)));
            m_buffer += m_process.readAllStandardOutput().toStdString();
        }
    }
    // Waits for a print that holds `text`, passing over others; empty when none came.
    std::string PrintWith(const std::string& text, int ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            // Each call gets only the time that remains, so prints passed over do not stretch the
            // total beyond `ms`.
            std::string print = NextPrint(static_cast<int>(ms - clock.elapsed()));
            if (print.find(text) != std::string::npos) return print;
            // An empty print means that the time ran out or the process ended, so more waiting
            // would bring nothing.
            if (print.empty()) break;
        }
        return std::string();
    }
    // Ends it by the signal; its exit status, -1 when it did not end.
    int Signal(int number) {
        ::kill(static_cast<pid_t>(m_process.processId()), number);
        if (!m_process.waitForFinished(10000)) return -1;
        // An end by the raw signal is a crash exit to QProcess and gives -1, so a 0 proves that
        // the program handled the signal and left by itself.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    std::string Errors() { return m_process.readAllStandardError().toStdString(); }

private:
    std::string m_end;
    QProcess m_process;
    // Output read but not yet returned: it may hold several prints, or the beginning of one.
    std::string m_buffer;
};

// Gives each test a fresh Dovecot and a separate folder for the accounts file, so messages
// delivered in one test do not show in the counts of another.
class Watch : public ::testing::Test {
protected:
    void SetUp() override {
        if (DovecotServer::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed (dovecot-imapd)";
        // The first prints rest on these numbers: ann has an empty INBOX and one message in Lists,
        // bob has one message.
        server.AddUser("ann", "Secret-Ann-1", 0);
        server.AddFolder("ann", "Lists", 0, 1);
        server.AddUser("bob", "Secret-Bob-2", 1);
        ASSERT_TRUE(server.Start(&why)) << why;
    }
    QStringList Arguments(const QStringList& more = {}) {
        return QStringList{"--watch", "--dir", QString::fromStdString(data.Path().string())} + more;
    }

    // Declared before the server, which is built from its path and is destroyed before the folder
    // goes.
    TestSupport::TempDir dir;
    DovecotServer server{dir.Path()};
    TestSupport::TempDir data;
    std::string why;
};

// Both entries log in as ann and differ only in the folder. Each print repeats both lines, also
// the unchanged one, and NextPrint passes over nothing, so a surplus print would fail the next
// comparison.
TEST_F(Watch, PushedChangesInTheInboxAndAnotherFolderArePrintedAndNothingWhileQuiet) {
    WriteAccounts(data.Path().string(),
                  {{"inbox", "ann", "Secret-Ann-1", server.ImapPort(), ServerKind::IMAP, ""},
                   {"lists", "ann", "Secret-Ann-1", server.ImapPort(), ServerKind::IMAP, "Lists"}});
    Watcher watch(Arguments());
    EXPECT_EQ(watch.NextPrint(), "inbox: No messages\nlists: 1 message\n") << watch.Errors();

    server.Deliver("ann", "INBOX");
    EXPECT_EQ(watch.NextPrint(), "inbox: 1 message\nlists: 1 message\n");
    server.Deliver("ann", "Lists");
    EXPECT_EQ(watch.NextPrint(), "inbox: 1 message\nlists: 2 messages\n");
    // Read in another program.
    server.MarkAllRead("ann", "INBOX");
    EXPECT_EQ(watch.NextPrint(), "inbox: No messages\nlists: 2 messages\n");

    // Nothing changes: nothing is printed.
    EXPECT_EQ(watch.NextPrint(3000), "");
    EXPECT_EQ(watch.Signal(SIGTERM), 0);
    EXPECT_THAT(server.Log(), HasSubstr("Logged out")) << "LOGOUT was sent";
}

TEST_F(Watch, AKickedSessionAndARestartedServerArePushingAgain) {
    WriteAccounts(data.Path().string(),
                  {{"inbox", "ann", "Secret-Ann-1", server.ImapPort(), ServerKind::IMAP, ""}});
    Watcher watch(Arguments());
    EXPECT_EQ(watch.NextPrint(), "inbox: No messages\n") << watch.Errors();

    ASSERT_TRUE(server.Kick("ann"));
    // Only the start of the error is compared, as its wording depends on how the connection was
    // lost.
    EXPECT_THAT(watch.PrintWith("ERR: "), HasSubstr("inbox: ERR: "));
    // The count is the same as before the kick, yet it is printed again because the error came in
    // between.
    EXPECT_EQ(watch.NextPrint(), "inbox: No messages\n") << "logged in again after the back-off";
    server.Deliver("ann", "INBOX");
    EXPECT_EQ(watch.NextPrint(), "inbox: 1 message\n");

    ASSERT_TRUE(server.Restart(&why)) << why;
    EXPECT_THAT(watch.PrintWith("ERR: "), HasSubstr("inbox: ERR: "));
    // Passes over further errors while the server is away, and allows 60 seconds since the
    // back-off grows with each failed try. The message delivered before the restart must still be
    // counted.
    EXPECT_EQ(watch.PrintWith("inbox: 1 message", 60000), "inbox: 1 message\n");
    server.Deliver("ann", "INBOX");
    EXPECT_EQ(watch.NextPrint(), "inbox: 2 messages\n");
    EXPECT_EQ(watch.Signal(SIGINT), 0);
}

TEST_F(Watch, Pop3IsCheckedAtTheIntervalBesideAPushedAccount) {
    WriteAccounts(data.Path().string(),
                  {{"mail", "bob", "Secret-Bob-2", server.Port(), ServerKind::POP3, ""},
                   {"inbox", "ann", "Secret-Ann-1", server.ImapPort(), ServerKind::IMAP, ""}});
    // 10 is the smallest interval accepted; with a second cut to 100 ms, the POP3 account is
    // checked about once a second.
    Watcher watch(Arguments({"--interval", "10", "--json"}));
    const std::string first = watch.NextPrint();
    EXPECT_THAT(first, HasSubstr("\"name\": \"mail\", \"count\": 1,")) << watch.Errors();
    EXPECT_THAT(first, HasSubstr("\"name\": \"inbox\", \"count\": 0,"));
    // The first newline is also the last character, so the whole print is a single line.
    EXPECT_EQ(first.find('\n'), first.size() - 1) << "one line";
    server.Deliver("bob", "INBOX");
    // No push tells of bob's new message, so prints that still hold the old count may be passed
    // over until a timed check finds it.
    EXPECT_THAT(watch.PrintWith("\"count\": 2"), HasSubstr("\"name\": \"mail\", \"count\": 2,"));
    EXPECT_EQ(watch.Signal(SIGTERM), 0);
}

// A server without IDLE: the first count is a check's, the connection is
// logged out, and IDLE is never asked for.
TEST(WatchWithoutIdle, TheCountIsTakenAndTheConnectionEnds) {
    TestSupport::ScriptedImapServer imap;
    // The script answers by position, with the tags a1 to a3 fixed in the replies, so the client
    // must send login, EXAMINE and SEARCH in this order. `UNSEEN 2` is the number of the first
    // unseen message, not a count; `SEARCH 2 3` lists two messages, which gives the "2" expected
    // below.
    imap.Send("* OK [CAPABILITY IMAP4rev1] ready\r\n")
        .AwaitLines(1)
        .Send("a1 OK logged in\r\n")
        .AwaitLines(1)
        .Send("* 3 EXISTS\r\n* OK [UNSEEN 2] first unseen\r\na2 OK [READ-ONLY] done\r\n")
        .AwaitLines(1)
        .Send("* SEARCH 2 3\r\na3 OK done\r\n")
        .AwaitLines(1);
    ASSERT_TRUE(imap.Start());
    TestSupport::TempDir data;
    WriteAccounts(data.Path().string(), {{"old", "u", "p", imap.Port(), ServerKind::IMAP, ""}});
    Watcher watch({"--watch", "--waybar", "--dir", QString::fromStdString(data.Path().string())});
    // `rfind` at position 0 tests how the print starts; an empty print gives npos and fails here.
    EXPECT_EQ(watch.PrintWith("\"text\": \"2\"").rfind("{\"text\": \"2\"", 0), 0u)
        << watch.Errors();
    // The LOGOUT leaves with the count: a moment for it to arrive.
    QElapsedTimer clock;
    clock.start();
    while (imap.Received().find("LOGOUT") == std::string::npos && clock.elapsed() < 10000)
        QThread::msleep(20);
    // One copy taken after the wait, so all four checks below look at the same conversation.
    const std::string received = imap.Received();
    EXPECT_THAT(received, HasSubstr("a2 EXAMINE \"INBOX\"\r\n"));
    EXPECT_THAT(received, HasSubstr("a3 SEARCH UNSEEN\r\n"));
    EXPECT_THAT(received, HasSubstr("a4 LOGOUT\r\n"));
    EXPECT_THAT(received, Not(HasSubstr("IDLE")));
    EXPECT_EQ(watch.Signal(SIGTERM), 0);
}

TEST(WatchArguments, AnIntervalOutsideTheRangeOrWithoutWatchIsRefused) {
    // 60 is within the range but lacks --watch; 9 and 86401 lie just outside the limits 10 and
    // 86400; the last two have no number or no value at all.
    const std::vector<QStringList> refused = {{"--interval", "60"},
                                              {"--watch", "--interval", "9"},
                                              {"--watch", "--interval", "86401"},
                                              {"--watch", "--interval=abc"},
                                              {"--watch", "--interval"}};
    for (const QStringList& arguments : refused) {
        QProcess process;
        process.start(QString::fromUtf8(OMBREL_CHECK_PATH), arguments);
        // A refused command ends by itself; if one were accepted, the watch would keep running and
        // this wait would fail.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.readAllStandardError().toStdString(),
                  "ombrel-check: --interval needs --watch and a value from 10 to 86400\n")
            << arguments.join(' ').toStdString();
    }
}

TEST(WatchPrints, TextEndsInAnEmptyLineJsonAndWaybarAreOneLine) {
    CheckRunner::Outcome ok;
    ok.name = "a";
    ok.kind = CheckRunner::Outcome::Success;
    ok.count = 2;
    CheckRunner::Outcome bad;
    bad.name = "b";
    bad.kind = CheckRunner::Outcome::Error;
    // The newline in the error tests each format: text shows it as "?", so the error cannot break
    // the one line per account, and JSON escapes it.
    bad.error = "no\nway";
    using CheckWatch::Format;
    EXPECT_EQ(CheckWatch::FormatPrint(Format::Text, {ok, bad}),
              "a: 2 messages\nb: ERR: no?way\n\n");
    EXPECT_EQ(CheckWatch::FormatPrint(Format::Json, {ok, bad}),
              "[{\"name\": \"a\", \"count\": 2, \"error\": null, \"status\": \"success\", "
              "\"security\": \"none\", \"authentication\": \"password\"},{\"name\": \"b\", "
              "\"count\": null, \"error\": \"no\\nway\", \"status\": \"error\", \"security\": "
              "\"none\", \"authentication\": \"password\"}]\n");
    // With no accounts there is still a complete print, an empty array with its newline, so a
    // reader waiting for a line gets one.
    EXPECT_EQ(CheckWatch::FormatPrint(Format::Json, {}), "[]\n");
    const std::string bar = CheckWatch::FormatPrint(Format::Waybar, {ok, bad});
    // Even with two accounts and a newline in an error, the only newline is the one at the end.
    EXPECT_EQ(bar.find('\n'), bar.size() - 1);
}

}  // namespace

/*
 * Runs the ombrel-check program as a child process against POP3 servers on the loopback interface
 * and compares its exit code, standard output and standard error with what each case expects. A
 * typical test writes an accounts file into its own temporary folder, names that folder with --dir
 * and lets RunCheck start the program and collect its output. The CheckCommand tests share Dovecot
 * servers that are started once for the suite, so they depend on Dovecot being installed. The
 * CheckCommandJobs tests talk to CountingPop3Server instead, whose counters show how many
 * connections were accepted and how many were open at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "CountingPop3Server.h"
#include "DovecotServer.h"
#include "core/CAccount.h"
#include "core/MAccounts.h"
#include "support/Peers.h"
#include "support/LoopbackAccounts.h"
#include "support/TempDir.h"

using TestSupport::DovecotServer;

namespace {

// The exit code stays at -1 when the program could not start, ran out of time or crashed. A normal
// exit on a POSIX system gives 0 to 255, so -1 cannot be mistaken for one of the expected codes 0,
// 1 and 2.
struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs ombrel-check, with the extra NAME=VALUE variables in its environment.
CommandRun RunCheck(const QStringList& arguments, const QStringList& environment = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the first equals sign splits a pair, so the value may hold more of them: "A=b=c" sets A
    // to "b=c". A variable that was inherited under the same name is replaced.
    for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(QString::fromUtf8(OMBREL_CHECK_PATH), arguments);
    CommandRun run;
    // False is returned both after two minutes and when the program could not be started. The
    // second wait reaps the killed child before the QProcess object goes away, and the caller gets
    // -1 with empty texts.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash QProcess has no meaningful exit code, so the exit status decides first.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

using AccountEntry = TestSupport::LoopbackAccount;

// Writes accounts.ini into the folder the way the tray program saves it.
void WriteAccounts(const std::string& folder, const std::vector<AccountEntry>& entries) {
    // A failed ASSERT leaves only this helper, which has to return void for it. The calling test
    // goes on, with the failure already recorded.
    ASSERT_TRUE(TestSupport::WriteLoopbackAccounts(folder, entries));
}

// Collects the bare names of the entries directly in the folder. The set makes two listings
// comparable, because a directory iterator promises no order.
std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

// The servers are static and shared by the whole suite, so a test must leave the mailboxes as it
// found them: another test may count the same messages. Only the data folder belongs to a single
// test, since GoogleTest builds a new fixture object for each one.
class CheckCommand : public ::testing::Test {
protected:
    // Without Dovecot the server pointers stay null and s_started stays false; SetUp then stops
    // each test before it reaches them.
    static void SetUpTestSuite() {
        if (DovecotServer::Binary().empty()) return;
        s_main = std::make_unique<Server>();
        // The last argument is the number of messages the tests later expect back. The counts 0, 1
        // and 1000 bring out the wordings "No messages", "1 message" and "1000 messages"; the 3
        // messages of "victim" are there to show that none was deleted.
        s_main->server.AddUser("empty", "Secret-Empty-1", 0);
        s_main->server.AddUser("one", "Secret-One-2", 1);
        s_main->server.AddUser("big", "Secret-Big-3", 1000);
        s_main->server.AddUser("victim", "Secret-Victim-4", 3);
        // One server per failed login: Dovecot slows the logins after one.
        for (auto* failing : {&s_failText, &s_failJson, &s_failWaybar}) {
            *failing = std::make_unique<Server>();
            (*failing)->server.AddUser("alice", "Secret-Alice-5", 2);
        }
        // The chain stops at the first server that does not start, so s_why keeps the reason of
        // that one and SetUp can print it.
        s_started = s_main->server.Start(&s_why) && s_failText->server.Start(&s_why) &&
                    s_failJson->server.Start(&s_why) && s_failWaybar->server.Start(&s_why);
    }
    static void TearDownTestSuite() {
        s_main.reset();
        s_failText.reset();
        s_failJson.reset();
        s_failWaybar.reset();
    }

    void SetUp() override {
        // This check has to come before the one on s_started, which is false as well when Dovecot
        // is missing. The other way round, a missing program would be reported as a server that
        // failed to start.
        if (DovecotServer::Binary().empty())
            OMBREL_SKIP_MISSING_PEER() << "Dovecot is not installed (dovecot-pop3d)";
        ASSERT_TRUE(s_started) << s_why;
    }

    // The order of the two members matters: the folder is built first because the server's
    // initializer asks for its path, and it is destroyed last, after the server that was given it.
    struct Server {
        TestSupport::TempDir dir;
        DovecotServer server{dir.Path()};
    };
    static inline std::unique_ptr<Server> s_main, s_failText, s_failJson, s_failWaybar;
    static inline bool s_started = false;
    static inline std::string s_why;

    TestSupport::TempDir data;
};

TEST_F(CheckCommand, AllAccountsCheckedPrintsOneLineEachAndExitsZero) {
    const int port = s_main->server.Port();
    WriteAccounts(data.Path().string(), {{"Empty box", "empty", "Secret-Empty-1", port},
                                         {"One", "one", "Secret-One-2", port},
                                         {"Big", "big", "Secret-Big-3", port}});
    const CommandRun run = RunCheck({"--dir", QString::fromStdString(data.Path().string())});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The lines follow the order of the accounts file, and 1 is the one count here that takes the
    // singular.
    EXPECT_EQ(run.out, "Empty box: No messages\nOne: 1 message\nBig: 1000 messages\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(CheckCommand, FailuresPrintTheErrorExitOneAndNothingIsWritten) {
    const int port = s_main->server.Port();
    // Nothing is expected to listen on this port, so the "Down" account gets a refused connection
    // rather than a POP3 error.
    const int refused = TestSupport::FreeLoopbackPort();
    // The user name of the last account holds a line feed followed by a DELE command. Sent as it
    // stands, it could reach the server as a command of its own, so the program is expected to
    // refuse the name with an error.
    const std::vector<AccountEntry> accounts = {
        {"One", "one", "Secret-One-2", port},
        {"Wrong", "alice", "Not-Alices-6", s_failText->server.Port()},
        {"Down", "one", "Secret-One-2", refused},
        {"Crafted", "victim\nDELE 1", "Secret-Victim-4", port}};
    WriteAccounts(data.Path().string(), accounts);
    const std::string file = data.File("accounts.ini");
    // Content, folder listing and write time are all taken before the run and compared after it.
    // Each catches something the others miss, such as an extra file left beside an unchanged
    // accounts.ini.
    const std::string before = TestSupport::ReadFileBytes(file);
    const auto listingBefore = Listing(data.Path());
    const auto timeBefore = std::filesystem::last_write_time(file);

    const CommandRun run = RunCheck({"--dir", QString::fromStdString(data.Path().string())});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Only the beginning is compared, so the last message may go on after "line break".
    EXPECT_THAT(run.out, ::testing::StartsWith("One: 1 message\n"
                                               "Wrong: ERR: [AUTH] Authentication failed.\n"
                                               "Down: ERR: Connection is forcefully rejected\n"
                                               "Crafted: ERR: The user name holds a line break"));
    // A crafted file cannot make the check delete mail.
    EXPECT_EQ(s_main->server.MessageCount("victim"), 3);

    // No password may show up in either stream, neither one that worked nor the one the server
    // turned down.
    for (const char* secret : {"Secret-One-2", "Not-Alices-6", "Secret-Victim-4"}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(TestSupport::ReadFileBytes(file), before);
    // Rewriting the file with the same bytes would pass the content check above but change this
    // time.
    EXPECT_EQ(std::filesystem::last_write_time(file), timeBefore);
    EXPECT_EQ(Listing(data.Path()), listingBefore);
}

TEST_F(CheckCommand, JsonOutput) {
    WriteAccounts(data.Path().string(),
                  {{"One \"quoted\"", "one", "Secret-One-2", s_main->server.Port()},
                   {"Wrong", "alice", "Not-Alices-6", s_failJson->server.Port()}});
    const CommandRun run =
        RunCheck({"--json", "--dir", QString::fromStdString(data.Path().string())});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // A successful check has a count and a null error, a failed one the reverse. The error text
    // comes without the "ERR: " that the text form puts before it. The quotes in the first name
    // arrive with one backslash each; the C++ literal needs the additional ones.
    EXPECT_EQ(
        run.out,
        "[\n"
        "  {\"name\": \"One \\\"quoted\\\"\", \"count\": 1, \"error\": null, \"status\": "
        "\"success\", \"security\": \"none\", \"authentication\": \"password\"},\n"
        "  {\"name\": \"Wrong\", \"count\": null, \"error\": \"[AUTH] Authentication failed.\", "
        "\"status\": \"error\", \"security\": \"none\", \"authentication\": \"password\"}\n"
        "]\n");
}

// A status bar keeps a module whose command succeeds: failures are a class.
TEST_F(CheckCommand, WaybarPrintsOneObjectAndExitsZeroAlsoWhenACheckFailed) {
    WriteAccounts(data.Path().string(),
                  {{"One", "one", "Secret-One-2", s_main->server.Port()},
                   {"Big", "big", "Secret-Big-3", s_main->server.Port()},
                   {"Wrong", "alice", "Not-Alices-6", s_failWaybar->server.Port()}});
    const QString folder = QString::fromStdString(data.Path().string());
    const CommandRun run = RunCheck({"--waybar", "--dir", folder});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The text is the sum over the accounts that could be checked, 1 + 1000 = 1001. The failed
    // account adds nothing to it but turns the class to "error". The line breaks in the tooltip
    // are JSON escapes, so the object stays on one line.
    EXPECT_EQ(run.out,
              "{\"text\": \"1001\", \"tooltip\": \"One: 1 message\\nBig: 1000 messages\\nWrong: ERR: "
              "[AUTH] Authentication failed.\", \"class\": \"error\", \"alt\": \"error\"}\n");

    // With the failing account gone and one message left, the same command reports the class
    // "mail".
    WriteAccounts(data.Path().string(), {{"One", "one", "Secret-One-2", s_main->server.Port()}});
    EXPECT_EQ(RunCheck({"--waybar", "--dir", folder}).out,
              "{\"text\": \"1\", \"tooltip\": \"One: 1 message\", \"class\": \"mail\", \"alt\": "
              "\"mail\"}\n");
    // A folder that is not there is an error the bar shows, not a missing module.
    const CommandRun missing = RunCheck({"--waybar", "--dir", QString::fromStdString(data.File("gone"))});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_THAT(missing.out, ::testing::HasSubstr("\"class\": \"error\""));
    EXPECT_THAT(missing.out, ::testing::HasSubstr("is not a folder"));
    // Two output forms at once is bad usage.
    const CommandRun both = RunCheck({"--waybar", "--json", "--dir", folder});
    // Exit code 2 applies here although --waybar is given: the missing folder above is reported
    // inside the object with exit code 0, but a wrong command line is not.
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.out, "");
}

// No account at all: said in every form, and no failure.
TEST_F(CheckCommand, WithoutAccountsEachFormSaysSoAndExitsZero) {
    WriteAccounts(data.Path().string(), {});
    const QString folder = QString::fromStdString(data.Path().string());
    // A null form stands for the plain text output, which needs no option. An empty JSON array has
    // no place for words, so in that form the notice goes to standard error; the other two carry
    // it in their normal output.
    struct Case {
        const char* form;
        std::string out;
        std::string err;
    } const cases[] = {
        {nullptr, "No accounts\n", ""},
        {"--json", "[]\n", "No accounts\n"},
        {"--waybar", "{\"text\": \"0\", \"tooltip\": \"No accounts\", \"class\": \"none\", \"alt\": \"none\"}\n", ""},
    };
    for (const Case& c : cases) {
        // The trace names the form in a failure message, with a word in place of the null pointer.
        SCOPED_TRACE(c.form ? c.form : "text");
        QStringList arguments{"--dir", folder};
        if (c.form) arguments.prepend(QString::fromLatin1(c.form));
        const CommandRun run = RunCheck(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// --dir names the folder to read: the rule that keeps an installed copy from
// taking another user's folder as its data folder does not apply.
TEST_F(CheckCommand, AFolderNamedOnTheCommandLineIsReadWhoeverOwnsIt) {
    // Changing the owner to another user takes root, so other users skip this test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    WriteAccounts(data.Path().string(), {{"One", "one", "Secret-One-2", s_main->server.Port()}});
    // Only the folder changes hands; accounts.ini inside it still belongs to root.
    ASSERT_EQ(::chown(data.Path().c_str(), 65534, 65534), 0);
    const CommandRun run = RunCheck({"--dir", QString::fromStdString(data.Path().string())});
    ASSERT_EQ(::chown(data.Path().c_str(), 0, 0), 0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "One: 1 message\n");
}

// The data folder is used only when it is the user's own and no one else can
// write to it; --dir is read whoever's it is.
TEST_F(CheckCommand, ADataFolderOthersCouldChangeExitsTwo) {
    // Without --dir the program looks for its data in "ombrel" below XDG_CONFIG_HOME, so the test
    // builds that layout in its own folder and points the variable there.
    const std::filesystem::path folder = data.Path() / "config" / "ombrel";
    std::filesystem::create_directories(folder);
    WriteAccounts(folder.string(), {{"One", "one", "Secret-One-2", s_main->server.Port()}});
    // This replaces the mode instead of adding to it: 0700 for the owner and 0007 for others make
    // 0707, which lets every other user outside the group write to the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::others_all);
    const QStringList env{"XDG_CONFIG_HOME=" + QString::fromStdString((data.Path() / "config").string())};
    const CommandRun run = RunCheck({}, env);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ombrel-check: The folder " + folder.string() +
                           " can be changed by other users. Ombrel does not read or write your "
                           "accounts and settings there. Make it yours alone (chmod 700 " +
                           folder.string() + ") and start Ombrel again.\n");
    // The same folder with the same mode is read once it is named by --dir, so the refusal above
    // concerns only the default data folder.
    EXPECT_EQ(RunCheck({"--dir", QString::fromStdString(folder.string())}, env).out,
              "One: 1 message\n");
    // Back at 0700, the call that was refused succeeds, which shows that the mode alone was the
    // cause.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_EQ(RunCheck({}, env).out, "One: 1 message\n");
}

TEST_F(CheckCommand, BadUsageAndMissingFolderExitTwo) {
    EXPECT_EQ(RunCheck({"--frobnicate"}).exitCode, 2);
    // Here --dir is the last argument and has no value. Standard output stays empty even with
    // --json, so a reader does not get an empty array that looks like a finished check.
    const CommandRun noFolder = RunCheck({"--json", "--dir"});
    EXPECT_EQ(noFolder.exitCode, 2);
    EXPECT_THAT(noFolder.err, ::testing::StartsWith("ombrel-check: --dir needs a folder\n"));
    EXPECT_EQ(noFolder.out, "");
    EXPECT_EQ(RunCheck({"--dir", QString::fromStdString(data.File("missing"))}).exitCode, 2);
    // A path that exists but is a plain file ends like a missing one, with exit code 2.
    TestSupport::WriteFileBytes(data.File("plain-file"), "x");
    EXPECT_EQ(RunCheck({"--dir", QString::fromStdString(data.File("plain-file"))}).exitCode, 2);
}

TEST_F(CheckCommand, AnUnreadableFolderOrFileExitsTwo) {
    // Root passes the permission bits, so the modes set below would stop nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    WriteAccounts(data.Path().string(), {{"One", "one", "Secret-One-2", s_main->server.Port()}});
    // First the file alone is closed while its folder can still be read, then the folder too, so
    // both ways of failing are covered.
    std::filesystem::permissions(data.File("accounts.ini"), std::filesystem::perms::none);
    EXPECT_EQ(RunCheck({"--dir", QString::fromStdString(data.Path().string())}).exitCode, 2);
    std::filesystem::permissions(data.Path(), std::filesystem::perms::none);
    EXPECT_EQ(RunCheck({"--dir", QString::fromStdString(data.Path().string())}).exitCode, 2);
    // The folder has to be opened again first: without search permission on it, the mode of the
    // file inside cannot be changed. The temporary folder also needs its permissions back to be
    // emptied.
    std::filesystem::permissions(data.Path(), std::filesystem::perms::owner_all);
    std::filesystem::permissions(data.File("accounts.ini"), std::filesystem::perms::owner_all);
}

// An accounts file written by hand with LF line ends is checked whole; one
// beyond 16 MiB is not read at all.
TEST_F(CheckCommand, LfFilesAreCheckedAndTooLargeFilesExitTwo) {
    const int port = s_main->server.Port();
    WriteAccounts(data.Path().string(),
                  {{"One", "one", "Secret-One-2", port}, {"Big", "big", "Secret-Big-3", port}});
    const std::string crlf = TestSupport::ReadFileBytes(data.File("accounts.ini"));
    std::string lf;
    // Turns each CRLF into LF. For "a\r\nb\r\n" the first pass finds the line end at 1, appends
    // "a\n" and moves to 3; the second finds it at 4, appends "b\n" and moves to 6, the size,
    // which ends the loop. A file without a final CRLF fails the first assertion.
    for (std::size_t pos = 0; pos < crlf.size();) {
        const std::size_t end = crlf.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = crlf.substr(pos, end - pos);
        // A lone CR or LF inside a line would read as a line end after the conversion, and the
        // file would no longer say the same.
        ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a password holds a line end";
        lf += line + "\n";
        pos = end + 2;
    }
    TestSupport::WriteFileBytes(data.File("accounts.ini"), lf);
    const CommandRun run = RunCheck({"--dir", QString::fromStdString(data.Path().string())});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "One: 1 message\nBig: 1000 messages\n");
    // The program must not save the file back in its own CRLF form after reading it.
    EXPECT_EQ(TestSupport::ReadFileBytes(data.File("accounts.ini")), lf);
    EXPECT_EQ(Listing(data.Path()), std::set<std::string>{"accounts.ini"});

    // Growing the file fills it with zero bytes up to 16 * 1024 * 1024 + 1 = 16777217, one byte
    // past the limit.
    std::filesystem::resize_file(data.File("accounts.ini"), std::uintmax_t{16} * 1024 * 1024 + 1);
    const CommandRun large = RunCheck({"--dir", QString::fromStdString(data.Path().string())});
    EXPECT_EQ(large.exitCode, 2);
    EXPECT_EQ(large.out, "");
    EXPECT_EQ(large.err, "ombrel-check: " + data.File("accounts.ini") +
                             " is larger than 16 MB and was not read\n");
}

TEST_F(CheckCommand, AFolderWithoutAccountsChecksNothing) {
    // Here accounts.ini does not exist at all, unlike the test that saves an empty list. The
    // result is the same empty array and exit code 0.
    const CommandRun run =
        RunCheck({"--json", "--dir", QString::fromStdString(data.Path().string())});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "[]\n");
    EXPECT_TRUE(Listing(data.Path()).empty()) << "nothing may be created";
}

// --jobs: checks at once, never more than two on one server, the output in
// list order whatever order the checks end in.
TEST(CheckCommandJobs, AtMostTwoConnectionsToOneServerAndTheOutputInListOrder) {
    TestSupport::CountingPop3Server slow(150);  // each check lasts 150 ms or more
    TestSupport::CountingPop3Server other(0);
    std::vector<AccountEntry> accounts;
    std::string expected;
    // The server reports the digits after "u" as the message count, so each account has a number
    // of its own: "u3" gives 3 messages, and the quick accounts "u11" to "u16" give 11 to 16. A
    // result printed under the wrong name would show.
    for (int i = 1; i <= 6; ++i) {
        accounts.push_back(
            {"Slow " + std::to_string(i), "u" + std::to_string(i), "pw", slow.Port()});
        expected += "Slow " + std::to_string(i) + ": " + std::to_string(i) +
                    (i == 1 ? " message\n" : " messages\n");
        // Those on the quick server end long before the slow ones listed above them.
        accounts.push_back(
            {"Quick " + std::to_string(i), "u" + std::to_string(10 + i), "pw", other.Port()});
        expected += "Quick " + std::to_string(i) + ": " + std::to_string(10 + i) + " messages\n";
    }
    TestSupport::TempDir data;
    WriteAccounts(data.Path().string(), accounts);
    const CommandRun run = RunCheck({"--dir", QString::fromStdString(data.Path().string())});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    // Six accounts make six connections, so no check was repeated.
    EXPECT_EQ(slow.Accepted(), 6);
    // Equality also demands that two checks did overlap without --jobs being given. The quick
    // server gets only an upper limit, because one of its sessions may be over before the next
    // begins.
    EXPECT_EQ(slow.PeakOpen(), 2) << "two at once on the slow server, never more";
    EXPECT_LE(other.PeakOpen(), 2);
}

TEST(CheckCommandJobs, OneJobChecksOneAtATimeAndFailuresStillExitOne) {
    TestSupport::CountingPop3Server server(50);
    const int refused = TestSupport::FreeLoopbackPort();
    TestSupport::TempDir data;
    WriteAccounts(data.Path().string(), {{"A", "u1", "pw", server.Port()},
                                         {"Down", "u2", "pw", refused},
                                         {"B", "u2", "pw", server.Port()},
                                         {"C", "u3", "pw", server.Port()}});
    // The option is tried as "--jobs=1" and as two arguments; the insert puts the number right
    // behind "--jobs". In both forms the refused account in second place must not keep the later
    // ones from being checked.
    for (const QString& jobs : {QStringLiteral("--jobs=1"), QStringLiteral("--jobs")}) {
        QStringList arguments{jobs, "--dir", QString::fromStdString(data.Path().string())};
        if (jobs == QStringLiteral("--jobs")) arguments.insert(1, QStringLiteral("1"));
        const CommandRun run = RunCheck(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out,
                  "A: 1 message\nDown: ERR: Connection is forcefully rejected\nB: 2 messages\n"
                  "C: 3 messages\n");
    }
    // The peak covers both runs, as they share the server.
    EXPECT_EQ(server.PeakOpen(), 1);
}

// A server that locks each mailbox for its session: accounts of one login
// are checked one after another (none is turned away), and a mailbox held by
// someone else is tried once more two seconds later.
TEST(CheckCommandJobs, OneLoginIsCheckedOnceAtATimeAndAMailboxInUseIsTriedAgain) {
    TestSupport::CountingPop3Server server(100, true);
    // The number is how many logins get refused. "u7" is turned away once and succeeds on the
    // second try; "u8" is turned away on both and ends as an error.
    server.HoldMailbox("u7", 1);  // let go before the second try
    server.HoldMailbox("u8", 2);
    TestSupport::TempDir data;
    WriteAccounts(data.Path().string(), {{"Work", "u3", "pw", server.Port()},
                                         {"Work again", "u3", "pw", server.Port()},
                                         {"Held a moment", "u7", "pw", server.Port()},
                                         {"Work once more", "u3", "pw", server.Port()},
                                         {"Held", "u8", "pw", server.Port()}});
    // The second try comes two seconds of 100 ms later.
    const CommandRun run = RunCheck({"--dir", QString::fromStdString(data.Path().string())},
                                    {"OMBREL_TEST_SECOND_MS=100"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out,
              "Work: 3 messages\nWork again: 3 messages\nHeld a moment: 7 messages\n"
              "Work once more: 3 messages\nHeld: ERR: [IN-USE] Mailbox in use\n");
    // Once each for the held mailboxes, never for the accounts of one login.
    EXPECT_EQ(server.InUseRefusals(), 3);
    // Five accounts connect once and the two held ones connect again: 5 + 2 = 7.
    EXPECT_EQ(server.Accepted(), 7);
}

TEST(CheckCommandJobs, ABadJobCountIsBadUsage) {
    TestSupport::TempDir data;
    // The values 0 and 65 lie just outside the range, "4x" and " 3" show that the whole argument
    // must be a number, and the last one does not fit in 32 bits. An empty argument counts as a
    // bad number, not as a missing one.
    for (const char* bad : {"0", "65", "-1", "x", "4x", "", " 3", "99999999999"}) {
        const CommandRun run =
            RunCheck({"--jobs", bad, "--dir", QString::fromStdString(data.Path().string())});
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
        EXPECT_THAT(run.err, ::testing::HasSubstr("--jobs takes a number from 1 to 64")) << bad;
    }
    const CommandRun missing = RunCheck({"--jobs"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_THAT(missing.err, ::testing::StartsWith("ombrel-check: --jobs needs a number\n"));
    // The upper limit itself is accepted; the folder is empty, so the run has nothing to check and
    // exits with 0.
    const CommandRun fine =
        RunCheck({"--jobs=64", "--dir", QString::fromStdString(data.Path().string())});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

}  // namespace

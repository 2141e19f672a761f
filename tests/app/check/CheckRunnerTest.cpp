/*
 * Drives account checks from connection to printed result without a network or real waiting: a
 * fake platform supplies the clock and fake sockets supply the servers. Each time the code under
 * test processes events, the platform's hook plays the servers' next step and, where time matters,
 * moves the clock forward. Tests of a single check script one socket by hand, while tests of many
 * accounts use a set of played servers that hands out sockets and records how many are open, and
 * when logins come. The remaining tests pass hand-made outcomes to the text, JSON and Waybar
 * formatters and compare the exact bytes. A hook holds references to the sockets it serves, so
 * those must be alive whenever events are processed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/check/CheckRunner.h"
#include "core/CRC4.h"
#include "core/CodePage.h"
#include "core/MAccounts.h"
#include "mailcheck/MMailCheck.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"
#include "support/TempDir.h"

using CheckRunner::Outcome;

namespace {

// A complete account, so that a check gets past its test for missing data and reaches the socket.
// The tests that need another server, user or security mode change the returned copy.
CAccount Pop3Account() {
    CAccount account;
    account.Name = "Work";
    account.ServerType = ServerKind::POP3;
    account.ServerHost = "pop.example.org";
    account.ServerPort = 110;
    account.Username = "bob";
    account.Password = "pw";
    return account;
}

TEST(CheckRunner, ASilentServerEndsAsTimeoutAfterSixtySecondsWithoutNews) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    socket.Accept();
    std::int64_t endedAt = 0;
    // Each round moves the fake clock by exactly the wait the check asked for, so a minute of
    // silence passes at once. The time is noted after the step, which makes the last value the
    // moment the check gave up.
    platform.onProcessEvents = [&](int wait) {
        socket.Run();
        platform.AdvanceMs(wait);
        endedAt = platform.tick;
    };
    const std::int64_t start = platform.tick;
    const Outcome outcome = CheckRunner::CheckAccount(Pop3Account(), socket);
    EXPECT_EQ(outcome.kind, Outcome::Timeout);
    EXPECT_EQ(outcome.error, "Timeout");
    EXPECT_GE(endedAt - start, 60'000);
    // The upper bound leaves one second for the size of the waiting steps; a check that gave up
    // much later would fail here.
    EXPECT_LT(endedAt - start, 61'000);
    EXPECT_EQ(socket.log.back(), "Close") << "the stalled connection is closed";
}

TEST(CheckRunner, TheLimitCountsFromTheLastNewText) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    socket.Accept();
    const std::int64_t start = platform.tick;
    int calls = 0;
    // The 500th round is the 50 s mark because each wait is 100 ms: 500 x 100 = 50,000. A limit
    // counted from the start would end the check at 60,000, which the bound of 110,000 below rules
    // out.
    platform.onProcessEvents = [&](int wait) {
        socket.Run();
        platform.AdvanceMs(wait);
        // The greeting comes after 50 s, then nothing: 50 + 60 s in all.
        if (++calls == 500) socket.Arrive("+OK\r\n");
    };
    const Outcome outcome = CheckRunner::CheckAccount(Pop3Account(), socket);
    EXPECT_EQ(outcome.kind, Outcome::Timeout);
    EXPECT_GE(platform.tick - start, 110'000);
    // The user name went out, so the late greeting was really read; the silence that ends the
    // check is the one after it.
    EXPECT_THAT(socket.sent, ::testing::ElementsAre("USER bob\r\n"));
}

TEST(CheckRunner, SuccessAndErrorOutcomes) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    // The clock stands still here, so the time limit cannot decide either result.
    platform.onProcessEvents = [&](int) { socket.Run(); };
    // The replies answer the greeting, USER, PASS and STAT in turn. Each AwaitSend holds the next
    // reply back until the client has sent its command. Of "+OK 12 345" the first number is the
    // count of messages, 12; the second is the size and is not reported.
    socket.Accept()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK 12 345\r\n");
    Outcome outcome = CheckRunner::CheckAccount(Pop3Account(), socket);
    EXPECT_EQ(outcome.kind, Outcome::Success);
    EXPECT_EQ(outcome.count, 12);

    // The same socket serves a second check, so the first one must have left it fit to connect
    // again. The "-ERR " in front is taken off the server's words.
    socket.Accept().Deliver("-ERR go away\r\n");
    outcome = CheckRunner::CheckAccount(Pop3Account(), socket);
    EXPECT_EQ(outcome.kind, Outcome::Error);
    EXPECT_EQ(outcome.error, "go away");
}

// A server type or a security mode the file holds a number for that no kind
// or mode has: read as it stands, refused by the check with that number
// before anything is sent, and written back unchanged.
TEST(CheckRunner, ANumberOfNoKindOrModeFromTheFileIsRefusedByNumberAndKept) {
    TestSupport::TempDir dir;
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    CRC4 rc4;
    // The password in its stored form: encrypted with the build's key and turned into ANSI bytes,
    // so that it can stand in the file text as it is.
    const std::string pw = CodePage::ToAnsi(rc4.EncryptString("pw", BuildConfig::PasswordKey));
    // The order of these lines matters: the saved file is compared byte for byte at the end, so
    // they have to stand as the store writes them. The extra lines come last, where the security
    // line belongs.
    const auto account = [&](const std::string& name, const std::string& type,
                             const std::string& more) {
        return name + "->Username=u\r\n" + name + "->Password=" + pw + "\r\n" + name +
               "->ServerType=" + type + "\r\n" + name + "->ServerHost=h\r\n" + name +
               "->ServerPort=110\r\n" + name + "->MailClient=\r\n" + name + "->MailClientEXE=\r\n" +
               more;
    };
    // Only "Mode" has a Security line. The comparison after saving therefore also shows that none
    // is added to the accounts that came without one.
    const std::string file = "Accounts=3\r\nAccount1=Kind\r\n" + account("Kind", "7", "") +
                             "Account2=Mode\r\n" + account("Mode", "1", "Mode->Security=9\r\n") +
                             "Account3=Below\r\n" + account("Below", "-2", "");
    TestSupport::WriteFileBytes(dir.File("accounts.ini"), file);
    MAccounts::AccountStore store;
    store.LoadAccounts(dir.Path().string());
    const auto& accounts = store.Accounts();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(StoredNumber(accounts[0]->ServerType), 7);
    EXPECT_EQ(StoredNumber(accounts[1]->Security), 9);
    EXPECT_EQ(StoredNumber(accounts[2]->ServerType), -2);

    const std::string texts[] = {
        "Unknown server type 7",
        "The account's security setting (9) is not one of None, TLS or STARTTLS; nothing was "
        "sent",
        "Unknown server type -2"};
    for (std::size_t i = 0; i < 3; ++i) {
        TestSupport::FakeSocket socket;
        // The hook is set anew in each round because it refers to that round's socket.
        platform.onProcessEvents = [&](int) { socket.Run(); };
        const Outcome outcome = CheckRunner::CheckAccount(*accounts[i], socket);
        EXPECT_EQ(outcome.kind, Outcome::Error) << i;
        EXPECT_EQ(outcome.error, texts[i]);
        // Not even a connection is opened: the refusal comes from the account's data alone.
        EXPECT_EQ(socket.connectCalls, 0) << i;
    }
    // An unknown mode gives an empty name, which the JSON output turns into null.
    EXPECT_EQ(CheckRunner::SecurityName(*accounts[1]), "") << "no name for a mode of none";

    ASSERT_TRUE(store.SaveAccounts());
    EXPECT_EQ(TestSupport::ReadFileBytes(dir.File("accounts.ini")), file);
}

// A refused certificate of many names: in the terminal and the JSON the
// names are cut, the fingerprint and the way out stand whole.
TEST(CheckRunner, ARefusalKeepsItsWayOutWholeInTheTerminalAndTheJson) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    platform.onProcessEvents = [&](int) { socket.Run(); };
    std::string names;
    // Forty names make 990 characters (10 of 24 and 30 of 25), long enough that the message has to
    // be cut.
    for (int i = 0; i < 40; ++i) names += "mail" + std::to_string(i) + ".provider.example, ";
    const std::string way =
        ". Its SHA-256 fingerprint is AB:CD. To trust this certificate, open the account in the "
        "account editor and use \"cert\" beside Security";
    socket.peerCertificate = std::string(64, 'A');
    // The server's part and the program's own closing words are passed separately, and the cut is
    // expected in the first part only.
    socket.Refuse(SocketTlsCertificateRefused,
                  MMailCheck::WithOwnWords(
                      "The server's certificate was refused: it is issued for " + names, way));
    CAccount account = Pop3Account();
    account.ServerPort = 995;
    account.Security = SecurityMode::Tls;
    Outcome outcome = CheckRunner::CheckAccount(account, socket);
    outcome.name = account.Name;
    ASSERT_EQ(outcome.kind, Outcome::Error);
    const std::string text = CheckRunner::FormatText({outcome});
    // The 16 characters are "Work: " (6), "ERR: " (5) and the first 5 of the message, so the
    // beginning survives the cut.
    EXPECT_EQ(text.substr(0, 16), "Work: ERR: The s");
    // The 4 bytes beyond the closing words are the ellipsis, three bytes in UTF-8, and the final
    // newline. The ellipsis must stand directly before the closing words.
    EXPECT_EQ(text.substr(text.size() - way.size() - 4), "\xE2\x80\xA6" + way + "\n");
    EXPECT_THAT(
        CheckRunner::FormatJson({outcome}),
        ::testing::HasSubstr("\xE2\x80\xA6. Its SHA-256 fingerprint is AB:CD. To trust "
                             "this certificate, open the account in the account editor "
                             "and use \\\"cert\\\" beside Security\", \"status\": \"error\""));
}

// POP3 servers played over scripted sockets, one reply per socket each time
// events are processed, so that the checks on different sockets interleave.
// The user "u<n>" has n messages, "refused" is turned away at PASS, and the
// host "silent.example" accepts the connection and never says a word. Records
// the most connections open at once, in all and per server.
class PlayedServers {
public:
    // Open connections are counted before any peer is answered, since an answer may finish a check
    // and close its socket. The clock moves 10 ms a round whatever wait was asked for, so a minute
    // of silence takes 6,000 rounds. The hook keeps references to this object and the platform, so
    // both must outlive the checks.
    explicit PlayedServers(TestSupport::FakePlatform& platform) {
        platform.onProcessEvents = [this, &platform](int) {
            Count();
            tick = platform.tick;
            for (auto& peer : m_peers) Answer(peer);
            platform.AdvanceMs(10);
        };
    }

    // The caller owns the socket; the peer list keeps a plain pointer to it and is never
    // shortened. Each socket handed out must therefore stay alive as long as events are processed.
    CheckRunner::SocketFactory Factory() {
        return [this] {
            auto socket = std::make_unique<TestSupport::FakeSocket>();
            Peer peer;
            peer.socket = socket.get();
            m_peers.push_back(peer);
            return socket;
        };
    }

    // Counts the sockets ever handed out, not those open now, which is how the tests see whether a
    // socket was used again.
    int sockets() const { return static_cast<int>(m_peers.size()); }
    int peakOpen = 0;
    std::map<std::string, int> passesOf;                      // PASS commands per user
    std::map<std::string, std::vector<std::int64_t>> passAt;  // when, by the fake clock
    std::int64_t tick = 0;
    std::map<std::string, int> peakPerServer;

private:
    // The two counters mark how far this socket's connects and sent commands have been answered.
    // They let one socket serve several accounts in a row, as the socket's own records keep
    // growing.
    struct Peer {
        TestSupport::FakeSocket* socket = nullptr;
        int connectsAnswered = 0;
        std::size_t sendsAnswered = 0;
        std::string user;
    };

    // A socket counts as open from the moment it starts connecting, so a server that never answers
    // takes up a place too.
    void Count() {
        int open = 0;
        std::map<std::string, int> perServer;
        for (const auto& peer : m_peers) {
            if (peer.socket->State() == SocketClosed) continue;
            ++open;
            // The host is put in lower case so that two spellings of one server add up under one
            // key, such as "pop.one.example:110".
            std::string host = peer.socket->RemoteHost();
            std::transform(host.begin(), host.end(), host.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            ++perServer[host + ":" + std::to_string(peer.socket->RemotePort())];
        }
        peakOpen = std::max(peakOpen, open);
        for (const auto& [server, n] : perServer)
            peakPerServer[server] = std::max(peakPerServer[server], n);
    }

    // Gives at most one reply per call. A check therefore needs several rounds, during which
    // checks on other sockets move on as well.
    void Answer(Peer& peer) {
        TestSupport::FakeSocket& s = *peer.socket;
        if (s.connectCalls > peer.connectsAnswered && s.State() == SocketConnecting) {
            peer.connectsAnswered = s.connectCalls;
            // Whatever the socket sent for an earlier account is skipped, so only commands of the
            // new connection are answered.
            peer.sendsAnswered = s.sent.size();
            // Leaving before RaiseConnect keeps the socket in its connecting state. The connect is
            // already marked as answered, so later rounds fall through to the next test and do
            // nothing.
            if (s.RemoteHost() == "silent.example") return;
            s.RaiseConnect();
            s.Arrive("+OK ready\r\n");
            return;
        }
        if (s.State() != SocketConnected || peer.sendsAnswered >= s.sent.size()) return;
        // The command is used up even if no branch below knows it; such a command simply gets no
        // reply.
        const std::string command = s.sent[peer.sendsAnswered++];
        if (command.rfind("USER ", 0) == 0) {
            // Takes off "USER " in front (5) and the line end (2): "USER u4\r\n" has 9 characters,
            // which leaves 2, "u4".
            peer.user = command.substr(5, command.size() - 7);
            s.Arrive("+OK\r\n");
        } else if (command.rfind("PASS ", 0) == 0) {
            // "b<n>": the mailbox is in use at the first login; "x<n>": always.
            const int passes = ++passesOf[peer.user];
            if (peer.user == "refused") {
                s.Arrive("-ERR [AUTH] Authentication failed.\r\n");
            } else if (peer.user[0] == 'x' || (peer.user[0] == 'b' && passes == 1)) {
                s.Arrive("-ERR [IN-USE] Mailbox in use\r\n");
            } else {
                s.Arrive("+OK\r\n");
            }
            // Refused logins are noted as well, so the time between a first try and its repetition
            // can be measured.
            passAt[peer.user].push_back(tick);
        } else if (command == "STAT\r\n") {
            // The number after the user's first letter is the message count: "u4" is answered with
            // "+OK 4 100". A count in a result thus tells which user's mailbox it came from.
            s.Arrive("+OK " + peer.user.substr(1) + " 100\r\n");
        }
    }

    std::vector<Peer> m_peers;
};

// Builds on the plain POP3 account, so the password and server type are already valid. The message
// count to expect is chosen through the user name.
std::shared_ptr<CAccount> AccountOn(const std::string& name, const std::string& host, int port,
                                    const std::string& user) {
    auto account = std::make_shared<CAccount>(Pop3Account());
    account->Name = name;
    account->ServerHost = host;
    account->ServerPort = port;
    account->Username = user;
    return account;
}

// Puts the name and the result of an outcome in one line, so a single comparison checks both the
// order of the results and that each belongs to its account.
std::vector<std::string> Lines(const std::vector<Outcome>& outcomes) {
    std::vector<std::string> lines;
    for (const Outcome& o : outcomes) {
        lines.push_back(
            o.name + ": " +
            (o.kind == Outcome::Success ? CheckRunner::CountText(o.count) : "ERR: " + o.error));
    }
    return lines;
}

// The order of the members matters: the guard and the played servers both take the platform on
// construction, so it has to come first and be destroyed last.
class CheckRunnerAccounts : public ::testing::Test {
protected:
    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    PlayedServers servers{platform};
};

TEST_F(CheckRunnerAccounts, ChecksRunTogetherWithinTheLimitsAndReportInListOrder) {
    // Five accounts on one server (the host without case, one port), one on the
    // same host's other port, three on others.
    const std::vector<std::shared_ptr<CAccount>> accounts = {
        AccountOn("A1", "pop.one.example", 110, "u1"),
        AccountOn("A2", "POP.ONE.example", 110, "u2"),
        AccountOn("A3", "pop.one.example", 110, "u3"),
        AccountOn("B", "pop.two.example", 110, "u4"),
        AccountOn("A4", "pop.one.example", 110, "refused"),
        AccountOn("C", "pop.three.example", 110, "u6"),
        AccountOn("A5", "pop.one.example", 110, "u7"),
        AccountOn("D", "pop.four.example", 110, "u8"),
        AccountOn("A-other-port", "pop.one.example", 995, "u9")};
    // Only the number of jobs is changed; the limit per server stays at its default, which the
    // peak of two below relies on.
    CheckRunner::Limits limits;
    limits.jobs = 4;
    const std::vector<Outcome> outcomes =
        CheckRunner::CheckAccounts(accounts, servers.Factory(), limits);

    EXPECT_THAT(
        Lines(outcomes),
        ::testing::ElementsAre("A1: 1 message", "A2: 2 messages", "A3: 3 messages", "B: 4 messages",
                               "A4: ERR: [AUTH] Authentication failed.", "C: 6 messages",
                               "A5: 7 messages", "D: 8 messages", "A-other-port: 9 messages"));
    // At most two of the five accounts on "pop.one.example:110" may run together, so four open
    // connections mean that at least two checks on other servers run beside them.
    EXPECT_EQ(servers.peakOpen, 4) << "as many at once as --jobs allows, no more";
    // Nine accounts are checked, so at least one socket has to serve more than one of them.
    EXPECT_LE(servers.sockets(), 4) << "a slot's socket serves its next account";
    // "POP.ONE.example" is the same server: never more than two at once.
    EXPECT_EQ(servers.peakPerServer["pop.one.example:110"], 2);
    // The same host on another port counts as a server of its own and does not use up the places
    // of port 110.
    EXPECT_EQ(servers.peakPerServer["pop.one.example:995"], 1);
}

// A POP3 mailbox in use is tried once more two seconds later; an answer
// that stays "in use" is reported after the second try. The others go on.
TEST_F(CheckRunnerAccounts, AMailboxInUseIsTriedOnceMoreAfterTwoSeconds) {
    const std::vector<std::shared_ptr<CAccount>> accounts = {
        AccountOn("Busy a moment", "pop.one.example", 110, "b4"),
        AccountOn("Busy", "pop.one.example", 110, "x5"),
        AccountOn("Free", "pop.two.example", 110, "u6")};
    // "b4" is refused at its first PASS and let in at the second, giving 4 messages. "x5" is
    // refused both times, and its second answer is the one reported.
    EXPECT_THAT(Lines(CheckRunner::CheckAccounts(accounts, servers.Factory())),
                ::testing::ElementsAre("Busy a moment: 4 messages",
                                       "Busy: ERR: [IN-USE] Mailbox in use", "Free: 6 messages"));
    for (const char* user : {"b4", "x5"}) {
        // Exactly two logins: one repetition, and no third try for the mailbox that stays in use.
        ASSERT_EQ(servers.passAt[user].size(), 2u) << user;
        // The logins are noted in milliseconds of the fake clock, so the seconds are multiplied by
        // 1000.
        EXPECT_GE(servers.passAt[user][1] - servers.passAt[user][0], CheckRunner::InUseRetrySeconds * 1000)
            << user;
    }
    // The free mailbox is logged in to once; a retry belongs only to the account that was refused.
    EXPECT_EQ(servers.passesOf["u6"], 1);
}

// Two accounts of one POP3 mailbox (the host in another case, another port)
// never run at once; IMAP and other users of the same host do.
TEST_F(CheckRunnerAccounts, OnePop3MailboxIsCheckedOnceAtATime) {
    auto imap = AccountOn("Imap", "pop.one.example", 143, "u3");
    imap->ServerType = ServerKind::IMAP;
    const std::vector<std::shared_ptr<CAccount>> accounts = {
        AccountOn("Tls", "pop.one.example", 995, "u1"),
        AccountOn("Clear", "POP.ONE.EXAMPLE", 110, "u1"),
        AccountOn("Other user", "pop.one.example", 110, "U1"), imap};
    const auto keys = [&](std::size_t i) { return CheckRunner::SchedulerAccount(*accounts[i]); };
    // The login key ignores the case of the host and leaves out the port, since both ports lead to
    // the same mailbox.
    EXPECT_EQ(keys(0).login, keys(1).login);
    // The user name keeps its case, so "U1" and "u1" count as two mailboxes.
    EXPECT_NE(keys(0).login, keys(2).login);
    EXPECT_EQ(keys(3).login, "") << "IMAP checks are not held back by their login";
    const std::vector<Outcome> outcomes = CheckRunner::CheckAccounts(accounts, servers.Factory());
    // Only the number of outcomes is checked, because the played servers speak POP3 and have no
    // answers for the IMAP account.
    ASSERT_EQ(outcomes.size(), 4u);
    // The clear check's PASS comes only after the TLS one has ended.
    EXPECT_EQ(servers.passesOf["u1"], 2);
    EXPECT_EQ(servers.peakOpen, 3) << "Clear waits; the other user and IMAP start with Tls";
}

// The three accounts are on different servers and belong to different users, so nothing but the
// number of jobs can hold them back.
TEST_F(CheckRunnerAccounts, OneJobChecksOneAfterAnother) {
    const std::vector<std::shared_ptr<CAccount>> accounts = {
        AccountOn("X", "a.example", 110, "u1"), AccountOn("Y", "b.example", 110, "u2"),
        AccountOn("Z", "c.example", 110, "u3")};
    CheckRunner::Limits limits;
    limits.jobs = 1;
    EXPECT_THAT(Lines(CheckRunner::CheckAccounts(accounts, servers.Factory(), limits)),
                ::testing::ElementsAre("X: 1 message", "Y: 2 messages", "Z: 3 messages"));
    EXPECT_EQ(servers.peakOpen, 1);
    // The single slot uses one socket for all three accounts.
    EXPECT_EQ(servers.sockets(), 1);
}

// A stalled server holds only its own slot: the others go on, and the stall
// still ends after the minute without news, its connection closed.
TEST_F(CheckRunnerAccounts, AStalledServerEndsAsTimeoutWhileTheOthersFinish) {
    const std::vector<std::shared_ptr<CAccount>> accounts = {
        AccountOn("Silent", "silent.example", 110, "u1"), AccountOn("Fine", "a.example", 110, "u2"),
        AccountOn("Incomplete", "", 110, "u3")};
    // With 10 ms a round the silent server's minute is played through quickly, and the other two
    // accounts have their results long before it ends.
    const std::int64_t start = platform.tick;
    const std::vector<Outcome> outcomes = CheckRunner::CheckAccounts(accounts, servers.Factory());
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].kind, Outcome::Timeout);
    EXPECT_EQ(outcomes[0].error, "Timeout");
    EXPECT_GE(platform.tick - start, 60'000);
    EXPECT_EQ(outcomes[1].kind, Outcome::Success);
    EXPECT_EQ(outcomes[1].count, 2);
    EXPECT_EQ(outcomes[2].kind, Outcome::Error) << "missing data is reported at once";
    // The account without a host opens no connection, so only "Silent" and "Fine" are ever open
    // together.
    EXPECT_EQ(servers.peakOpen, 2);
}

// An empty list has to return before events are processed even once; a pass through the event loop
// would show in the last count.
TEST_F(CheckRunnerAccounts, NoAccountsNoSockets) {
    EXPECT_TRUE(CheckRunner::CheckAccounts({}, servers.Factory()).empty());
    EXPECT_EQ(servers.sockets(), 0);
    EXPECT_EQ(platform.processEventsCalls, 0);
}

TEST(CheckRunnerServerKey, TheServerKeyIsTheHostWithoutCaseAndThePort) {
    EXPECT_EQ(CheckRunner::ServerKey(*AccountOn("a", "Pop.Example.ORG", 110, "u")),
              "pop.example.org:110");
    EXPECT_NE(CheckRunner::ServerKey(*AccountOn("a", "pop.example.org", 995, "u")),
              CheckRunner::ServerKey(*AccountOn("a", "pop.example.org", 110, "u")));
    // For this server type neither the host nor the port enters the key: 1234 and 80 on different
    // hosts give the same one. The limit per server therefore holds for these accounts together.
    auto web = AccountOn("w", "anything.example", 1234, "u");
    web->ServerType = ServerKind::Hotmail;
    auto web2 = AccountOn("w2", "other.example", 80, "u");
    web2->ServerType = ServerKind::Hotmail;
    EXPECT_EQ(CheckRunner::ServerKey(*web), CheckRunner::ServerKey(*web2))
        << "every web account logs in at the one login server";
}

// Zero has words of its own, one is singular, and large counts are written without a separator for
// thousands.
TEST(CheckRunner, CountTexts) {
    EXPECT_EQ(CheckRunner::CountText(0), "No messages");
    EXPECT_EQ(CheckRunner::CountText(1), "1 message");
    EXPECT_EQ(CheckRunner::CountText(2), "2 messages");
    EXPECT_EQ(CheckRunner::CountText(32767), "32767 messages");
}

// Each control character becomes one "?". The newline in the name matters as much as the escape
// sequences, since it could pass off the rest of the name as another account's line.
TEST(CheckRunner, TextOutputKeepsServerTextFromSteeringTheTerminal) {
    Outcome bad;
    bad.name = "Evil\nName";
    bad.kind = Outcome::Error;
    // The literal is split after \x9B because a hex escape takes in all hex digits that follow,
    // and "31" would become part of it. The bytes C2 9B are one character in UTF-8 and give a
    // single "?", while the two bytes of é stay.
    bad.error =
        "-ERR \x1B]0;owned\x07 \xC2\x9B"
        "31m caf\xC3\xA9";  // OSC, BEL, C1 CSI, then é
    Outcome good;
    good.name = "Fine";
    good.kind = Outcome::Success;
    good.count = 3;
    EXPECT_EQ(CheckRunner::FormatText({bad, good}),
              "Evil?Name: ERR: -ERR ?]0;owned? ?31m caf\xC3\xA9\nFine: 3 messages\n");
}

TEST(CheckRunner, JsonEscapesEverythingThatNeedsIt) {
    Outcome o;
    o.name = "a\"b\\c\td\x01";
    o.kind = Outcome::Timeout;
    o.error = "Timeout";
    EXPECT_EQ(
        CheckRunner::FormatJson({o}),
        "[\n  {\"name\": \"a\\\"b\\\\c\\td\\u0001\", \"count\": null, \"error\": \"Timeout\", "
        "\"status\": \"timeout\", \"security\": \"none\", \"authentication\": \"password\"}\n]\n");
    // No outcomes still give a valid array, on one line and with its newline.
    EXPECT_EQ(CheckRunner::FormatJson({}), "[]\n");
    // A refused certificate is named; an unknown mode is no mode at all.
    o.kind = Outcome::Error;
    o.name = "S";
    o.error = "refused";
    o.security = "tls";
    // The fingerprint's field appears only in an entry that has one; the second outcome leaves it
    // empty and its entry ends after "authentication".
    o.certificateSha256 = std::string(64, 'A');
    Outcome unknown;
    unknown.name = "U";
    unknown.kind = Outcome::Error;
    unknown.error = "bad";
    // An empty security name becomes null and not an empty string, so a reader can tell an unknown
    // mode from "none".
    unknown.security = "";
    EXPECT_EQ(CheckRunner::FormatJson({o, unknown}),
              "[\n  {\"name\": \"S\", \"count\": null, \"error\": \"refused\", \"status\": "
              "\"error\", \"security\": \"tls\", \"authentication\": \"password\", \"certificate_sha256\": \"" +
                  std::string(64, 'A') +
                  "\"},\n  {\"name\": \"U\", \"count\": null, \"error\": \"bad\", "
                  "\"status\": \"error\", \"security\": null, \"authentication\": \"password\"}\n]\n");
}

TEST(CheckRunner, WaybarObjectTotalsTheCountsAndItsClassSaysWhatHappened) {
    Outcome work;
    work.name = "Work";
    work.kind = Outcome::Success;
    work.count = 3;
    Outcome home = work;
    home.name = "Home & <garden>";
    home.count = 0;
    Outcome old;
    old.name = "Old";
    old.kind = Outcome::Error;
    // Holds both kinds of special characters: the angle brackets are escaped for the tooltip's
    // markup, as &lt;b&gt;, and the quotes for JSON, as \". The markup step leaves the quotes
    // alone.
    old.error = "-ERR <b>locked</b> \"now\"";
    Outcome stalled = old;
    stalled.kind = Outcome::Timeout;
    stalled.error = "Timeout";
    struct Case {
        std::vector<Outcome> outcomes;
        std::string line;
    };
    // The text is the sum of the successful counts, so 3 and 0 give "3", and a failed account adds
    // nothing. The class is "error" if an account failed, otherwise "mail" if the sum is above
    // zero, otherwise "none". Line breaks between accounts are written as \n inside the JSON
    // string, which keeps the object on one line.
    const Case cases[] = {
        {{work, home},
         "{\"text\": \"3\", \"tooltip\": \"Work: 3 messages\\nHome &amp; &lt;garden&gt;: No "
         "messages\", \"class\": \"mail\", \"alt\": \"mail\"}\n"},
        {{home},
         "{\"text\": \"0\", \"tooltip\": \"Home &amp; &lt;garden&gt;: No messages\", \"class\": "
         "\"none\", \"alt\": \"none\"}\n"},
        // a failure wins over waiting mail; the counts that came still add up
        {{work, old},
         "{\"text\": \"3\", \"tooltip\": \"Work: 3 messages\\nOld: ERR: -ERR &lt;b&gt;locked&lt;/b&gt; "
         "\\\"now\\\"\", \"class\": \"error\", \"alt\": \"error\"}\n"},
        {{stalled},
         "{\"text\": \"0\", \"tooltip\": \"Old: ERR: Timeout\", \"class\": \"error\", \"alt\": "
         "\"error\"}\n"},
        {{}, "{\"text\": \"0\", \"tooltip\": \"No accounts\", \"class\": \"none\", \"alt\": \"none\"}\n"},
    };
    for (const Case& c : cases) {
        const std::string line = CheckRunner::FormatWaybar(c.outcomes);
        EXPECT_EQ(line, c.line);
        // One line: the bar reads one object per line.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
}

}  // namespace

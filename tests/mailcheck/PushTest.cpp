// Push: the IMAP checker's IDLE dialogue on the scripted socket (exact bytes),
// and the push connection's renewal, back-off and stall rule on the fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedCheck.h"
#include "ReportLog.h"
#include "mailcheck/MMailCheck.h"
#include "mailcheck/MSasl.h"
#include "mailcheck/CIMAPCheck.h"
#include "mailcheck/PushConnection.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"
#include "support/ScriptedTokens.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TestSupport::FakeSocket;

namespace {

// The capabilities come with the greeting, and the first command expected in reply is already the
// login, tagged a1.
const char* const IdleGreeting = "* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] ready\r\n";
// SASL-IR lets the client put the initial response on the AUTHENTICATE line itself, which is the
// form the sign-in tests expect.
const char* const SignInGreeting =
    "* OK [CAPABILITY IMAP4rev1 IDLE SASL-IR AUTH=OAUTHBEARER] ready\r\n";
// The login, then EXAMINE: its [UNSEEN n] names a message, never the count.
const char* const Examined =
    "a1 OK Logged in\r\n* FLAGS (\\Seen)\r\n* 7 EXISTS\r\n* OK [UNSEEN 4] First unseen.\r\n"
    "a2 OK [READ-ONLY] Examine completed\r\n";

// The checker of the folder Lists, asked to push.
class PushDialogue : public ScriptedCheck<CIMAPCheck> {
protected:
    PushDialogue() : ScriptedCheck("bob", "secret", "imap.example.org", 143) {
        check.SetFolder("Lists");
        check.SetPush(true);
        counts = check.PushCountEvent.Subscribe([this](std::int16_t n) { pushed.push_back(n); });
        waits = check.PushWaitingEvent.Subscribe([this] { ++waiting; });
    }

    std::vector<std::int16_t> pushed;
    int waiting = 0;
    // Declared after pushed and waiting, which their handlers write to, so the subscriptions are
    // destroyed first.
    Event<std::int16_t>::Subscription counts;
    Event<>::Subscription waits;
};

// One connection goes through three counts. Any change reported during IDLE makes the checker send
// DONE, wait for the tagged OK, search again and go back to IDLE. DONE carries no tag: the OK that
// follows it bears the tag of the IDLE it ends, and the next SEARCH takes the next number, as in
// a4 IDLE, DONE, a5 SEARCH.
TEST_F(PushDialogue, ExamineSearchIdleThenEachChangeIsCountedAndWaitedForAgain) {
    socket.Accept()
        .Deliver(IdleGreeting)
        .AwaitSend()  // LOGIN
        .Deliver("a1 OK Logged in\r\n")
        .AwaitSend()  // EXAMINE
        .Deliver(
            "* FLAGS (\\Seen)\r\n* 7 EXISTS\r\n* OK [UNSEEN 4] First unseen.\r\n"
            "a2 OK [READ-ONLY] Examine completed\r\n")
        .AwaitSend()  // SEARCH
        .Deliver("* SEARCH 4 6\r\na3 OK Search completed\r\n")
        .AwaitSend()  // IDLE
        .Deliver("+ idling\r\n* OK Still here\r\n* 8 EXISTS\r\n")
        .AwaitSend()  // DONE
        .Deliver("a4 OK Idle completed\r\n")
        .AwaitSend()  // SEARCH
        .Deliver("* SEARCH 4 6 8\r\na5 OK Search completed\r\n")
        .AwaitSend()  // IDLE
        .Deliver("+ idling\r\n* 4 FETCH (FLAGS (\\Seen))\r\n")
        .AwaitSend()  // DONE
        .Deliver("a6 OK Idle completed\r\n")
        .AwaitSend()  // SEARCH
        .Deliver("* SEARCH 6 8\r\na7 OK Search completed\r\n")
        .AwaitSend()  // IDLE
        .Deliver("+ idling\r\n");
    Run();

    EXPECT_TRUE(socket.ScriptDone());
    EXPECT_THAT(
        socket.sent,
        ElementsAre("a1 LOGIN \"bob\" \"secret\"\r\n", "a2 EXAMINE \"Lists\"\r\n",
                    "a3 SEARCH UNSEEN\r\n", "a4 IDLE\r\n", "DONE\r\n", "a5 SEARCH UNSEEN\r\n",
                    "a6 IDLE\r\n", "DONE\r\n", "a7 SEARCH UNSEEN\r\n", "a8 IDLE\r\n"));
    // Three searches, yet a single Success: counts found while pushing add no further status
    // entries.
    EXPECT_EQ(log.entries,
              (std::vector<std::string>{"S1 Connecting", "S105 Logging in",
                                        "S103 Retrieving Message Count", "S99 Success"}));
    EXPECT_EQ(check.NewMessages(), 2) << "SEARCH's hits, not EXAMINE's [UNSEEN 4]";
    // The searches found 2, 3 and 2 messages, but the first count belongs to the completed check
    // and is not pushed. Only the two later ones arrive through the event.
    EXPECT_THAT(pushed, ElementsAre(3, 2));
    // One for each "+ idling" from the server, including the first.
    EXPECT_EQ(waiting, 3);
    EXPECT_TRUE(check.Pushing());
}

TEST_F(PushDialogue, ESearchGivesTheCountAloneAndARenewalWaitsAgainWithoutCounting) {
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 IDLE ESEARCH] ready\r\n")
        .AwaitSend()
        .Deliver(Examined)
        .AwaitSend()
        .Deliver("* ESEARCH (TAG \"a3\") COUNT 12\r\na3 OK done\r\n")
        .AwaitSend()
        .Deliver("+ idling\r\n");
    Run();
    ASSERT_EQ(check.NewMessages(), 12);
    // Index 2 follows LOGIN and EXAMINE. The server announced ESEARCH, so the checker asks for the
    // number alone instead of a list of hits to count.
    EXPECT_EQ(socket.sent[2], "a3 SEARCH RETURN (COUNT) UNSEEN\r\n");

    // A renewal only ends the running IDLE and starts another: tag a5 goes straight to IDLE, with
    // no SEARCH between, so no count is pushed while the waiting event fires a second time.
    check.RenewPush();
    socket.Deliver("a4 OK Idle completed\r\n").AwaitSend().Deliver("+ idling\r\n");
    socket.Run();
    EXPECT_THAT(std::vector<std::string>(socket.sent.end() - 2, socket.sent.end()),
                ElementsAre("DONE\r\n", "a5 IDLE\r\n"));
    EXPECT_TRUE(pushed.empty());
    EXPECT_EQ(waiting, 2);

    // A count asked for (a cycle's check) over the open connection.
    check.RefreshPush();
    socket.Deliver("a5 OK Idle completed\r\n")
        .AwaitSend()
        .Deliver("* ESEARCH (TAG \"a6\") COUNT 13\r\na6 OK done\r\n");
    socket.Run();
    // Unlike the renewal, the refresh puts a SEARCH (a6) between DONE and the next IDLE (a7), and
    // its result is pushed.
    EXPECT_THAT(pushed, ElementsAre(13));
    EXPECT_EQ(socket.sent.back(), "a7 IDLE\r\n");
}

// The greeting lacks IDLE, so a checker asked to push does the one count and then leaves with
// LOGOUT where IDLE would have come. The bare "* SEARCH" line has no hits and must give zero, not
// an error.
TEST_F(PushDialogue, AServerWithoutIdleEndsAsACheckWithLogout) {
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1] ready\r\n")
        .AwaitSend()
        .Deliver(Examined)
        .AwaitSend()
        .Deliver("* SEARCH\r\na3 OK done\r\n");
    Run();
    EXPECT_EQ(check.NewMessages(), 0);
    EXPECT_EQ(log.entries.back(), "S99 Success");
    EXPECT_FALSE(check.Pushing());
    EXPECT_EQ(socket.sent.back(), "a4 LOGOUT\r\n");
    EXPECT_EQ(socket.log.back(), "LocalPort=0") << "closed after LOGOUT";
}

TEST_F(PushDialogue, AByeOrACloseWhileWaitingIsOneErrorAndLogOutEndsWithDone) {
    // Brings the checker from a new connection to its first IDLE. It is used three times on the
    // same checker and socket, so tags have to start at a1 again with each Run for the scripted
    // answers to match.
    const auto waitingConnection = [this] {
        socket.Accept()
            .Deliver(IdleGreeting)
            .AwaitSend()
            .Deliver(Examined)
            .AwaitSend()
            .Deliver("* SEARCH 1\r\na3 OK done\r\n")
            .AwaitSend()
            .Deliver("+ idling\r\n");
        Run();
    };
    waitingConnection();
    socket.Deliver("* BYE Server shutting down.\r\n");
    socket.Run();
    EXPECT_EQ(log.entries.back(), "E-1 Server shutting down.");
    // The login leaves four entries (Connecting, Logging in, Retrieving Message Count, Success),
    // and the BYE adds the fifth. A sixth would mean that the loss was reported twice.
    EXPECT_FALSE(log.entries.size() > 5) << "one error, nothing after";

    // Emptied so that the checks below see this connection's entries and commands, not those of
    // the one before.
    log.entries.clear();
    socket.sent.clear();
    waitingConnection();
    socket.CloseByPeer();
    socket.Run();
    EXPECT_EQ(log.entries.back(), "E27 The server closed the connection");

    log.entries.clear();
    socket.sent.clear();
    waitingConnection();
    check.LogOut();
    // DONE and LOGOUT leave in a single send, without waiting for the server to confirm the end of
    // IDLE.
    EXPECT_EQ(socket.sent.back(), "DONE\r\na5 LOGOUT\r\n");
    // During IDLE such a line would start a new count; after LogOut it must have no effect.
    socket.Deliver("* 2 EXISTS\r\n");
    socket.Run();
    EXPECT_EQ(log.entries.back(), "S99 Success") << "nothing reported after LogOut";
}

// The connection's own clock: every socket it asks for is the one fake
// socket, whose script the test plays between waits.
class PushClock : public ::testing::Test {
protected:
    PushClock() {
        account.Name = "lists";
        account.ServerType = ServerKind::IMAP;
        account.ServerHost = "imap.example.org";
        account.ServerPort = 143;
        account.Username = "bob";
        account.Password = "secret";
        Make(nullptr);
    }
    // Called once the account's fields are set. The connection owns the socket it gets from the
    // factory, while the fixture keeps a plain pointer to script it. The token source stays null
    // for an account with a password.
    void Make(std::shared_ptr<AccessTokenProvider> tokens) {
        connection = std::make_unique<PushConnection>(
            account,
            [this] {
                auto owned = std::make_unique<FakeSocket>();
                socket = owned.get();
                return owned;
            },
            std::move(tokens));
        // Counts and errors go into one list, so a test also checks their order relative to each
        // other.
        countSub = connection->CountEvent.Subscribe(
            [this](std::int16_t n) { reports.push_back("count " + std::to_string(n)); });
        errorSub = connection->ErrorEvent.Subscribe(
            [this](const std::string& text) { reports.push_back("error " + text); });
    }
    // Answers a connection already under way, from the greeting to the first IDLE. The hits are
    // built as sequence numbers: unseen = 3 gives "* SEARCH 1 2 3", and 0 gives the bare "*
    // SEARCH". The fixed tags a1 to a3 fit only a connection that has sent nothing yet.
    void PlayWaiting(int unseen, const char* greeting = IdleGreeting) {
        std::string hits;
        for (int i = 1; i <= unseen; ++i) hits += " " + std::to_string(i);
        socket->Accept()
            .Deliver(greeting)
            .AwaitSend()
            .Deliver(Examined)
            .AwaitSend()
            .Deliver("* SEARCH" + hits + "\r\na3 OK done\r\n")
            .AwaitSend()
            .Deliver("+ idling\r\n");
        socket->Run();
    }
    // Zero as well while no socket has been asked for. The number grows over reconnects, so tests
    // compare it with a value taken earlier.
    int Connects() const { return socket == nullptr ? 0 : socket->connectCalls; }

    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    CAccount account;
    // Not owned: it is valid only as long as the connection keeps the socket.
    FakeSocket* socket = nullptr;
    std::unique_ptr<PushConnection> connection;
    std::vector<std::string> reports;
    Event<std::int16_t>::Subscription countSub;
    Event<const std::string&>::Subscription errorSub;
};

// Both deadlines are tested from each side, one millisecond before and exactly on time: the
// renewal after 25 minutes (1,500,000 ms) and the replacement 30 s after an unanswered DONE.
TEST_F(PushClock, RenewsEveryTwentyFiveMinutesAndReplacesAnUnansweredRenewal) {
    connection->Start();
    PlayWaiting(2);
    ASSERT_EQ(connection->CurrentState(), PushConnection::State::Waiting);
    EXPECT_THAT(reports, ElementsAre("count 2"));
    const std::size_t sent = socket->sent.size();

    platform.AdvanceMs(25 * 60 * 1000 - 1);
    EXPECT_EQ(socket->sent.size(), sent) << "nothing before the renewal is due";
    platform.AdvanceMs(1);
    EXPECT_EQ(socket->sent.back(), "DONE\r\n");
    // The clock stands still while the server answers, so this renewal stays well inside its 30 s
    // and the connection is kept.
    socket->Deliver("a4 OK done\r\n").AwaitSend().Deliver("+ idling\r\n");
    socket->Run();
    EXPECT_EQ(socket->sent.back(), "a5 IDLE\r\n");

    // The next renewal gets no answer: after 30 s a new connection logs in.
    platform.AdvanceMs(25 * 60 * 1000);
    EXPECT_EQ(socket->sent.back(), "DONE\r\n");
    const int connects = Connects();
    platform.AdvanceMs(30 * 1000 - 1);
    EXPECT_EQ(Connects(), connects);
    platform.AdvanceMs(1);
    EXPECT_EQ(Connects(), connects + 1);
    // The new connection has been opened but its script is not played, so it stays at the login.
    EXPECT_EQ(connection->CurrentState(), PushConnection::State::LoggingIn);
}

TEST_F(PushClock, LossesBackOffDoublingToFiveMinutesAndACountResetsIt) {
    connection->Start();
    PlayWaiting(1);
    socket->CloseByPeer();
    socket->Run();
    ASSERT_EQ(connection->CurrentState(), PushConnection::State::Retrying);
    EXPECT_EQ(reports.back(), "error The server closed the connection");

    // Each attempt is refused: one login attempt per step, 5 s doubling up to 300 s.
    std::vector<int> gaps;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The refusal is queued before the clock moves, so it is ready for the connection attempt
        // that the back-off will make.
        socket->Refuse();
        const int connects = Connects();
        int waited = 0;
        // Counts the seconds until the next attempt. The bound of 400 lies above the longest
        // expected gap of 300, so a connection that never retries fails the test instead of
        // hanging it.
        while (Connects() == connects && waited < 400) {
            platform.AdvanceMs(1000);
            ++waited;
        }
        // Lets the refusal reach the connection, which starts the next and longer wait.
        socket->Run();
        gaps.push_back(waited);
    }
    // 5 doubles five times to 160; the next step would be 320 and is cut to 300, where it stays.
    EXPECT_THAT(gaps, ElementsAre(5, 10, 20, 40, 80, 160, 300, 300));

    // A success resets it: the next loss waits 5 s again.
    platform.AdvanceMs(300 * 1000);
    // The eighth refusal left another wait of 300 s, which has just run out, so there is a new
    // connection to answer here.
    PlayWaiting(3);
    EXPECT_EQ(reports.back(), "count 3");
    socket->CloseByPeer();
    socket->Run();
    const int connects = Connects();
    platform.AdvanceMs(5000);
    EXPECT_EQ(Connects(), connects + 1);
}

// The server accepts but never greets. After 60 s the attempt is given up with one error. The
// clock stops there, before the retry is due, so the state is still Retrying.
TEST_F(PushClock, ALoginThatStallsEndsAsTimeoutAndIsTriedAgain) {
    connection->Start();
    socket->Accept();
    socket->Run();
    platform.AdvanceMs(60 * 1000);
    EXPECT_THAT(reports, ElementsAre("error Timeout"));
    EXPECT_EQ(connection->CurrentState(), PushConnection::State::Retrying);
}

// The clock is not moved at all: Reconnect skips the back-off. The final list holds nothing but
// the two counts, so dropping the old connection on purpose is not reported as an error.
TEST_F(PushClock, ReconnectAfterAResumeLogsInAgainAtOnce) {
    connection->Start();
    PlayWaiting(1);
    const int connects = Connects();
    connection->Reconnect();
    EXPECT_EQ(Connects(), connects + 1);
    EXPECT_EQ(connection->CurrentState(), PushConnection::State::LoggingIn);
    PlayWaiting(4);
    EXPECT_THAT(reports, ElementsAre("count 1", "count 4"));
}

// An account that signs in with its provider: the token comes from its one
// token source before each connection; a sign-in the server keeps refusing
// stops the connection instead of trying again.
class PushSignIn : public PushClock {
protected:
    // The base constructor has already made a connection for the password account. The account is
    // changed first and the connection then made anew, this time with a token source.
    PushSignIn() {
        account.Password.clear();
        account.Authentication = SignInMethod::OAuth2;
        account.ServerPort = 993;
        account.Security = SecurityMode::Tls;
        tokens = std::make_shared<TestSupport::ScriptedTokens>();
        Make(tokens);
    }
    // The user, host and port repeat the account's values, since the mechanism writes them into
    // the response next to the token; a change to the fixture's account has to be made here too.
    static std::string Authenticate(const std::string& tag, const std::string& token) {
        return tag + " AUTHENTICATE OAUTHBEARER " +
               MSasl::InitialResponse(MSasl::Mechanism::OAuthBearer, "bob", "imap.example.org",
                                      993, token) +
               "\r\n";
    }
    std::shared_ptr<TestSupport::ScriptedTokens> tokens;
};

TEST_F(PushSignIn, EachConnectionTakesItsTokenFromTheSourceFirst) {
    // One entry for each request to the source, in this order.
    tokens->tokens = {"tok-1", "tok-2"};
    connection->Start();
    // The token is asked for within Start, before the server's script has played a single step.
    EXPECT_THAT(tokens->requests, ElementsAre("get"));
    PlayWaiting(1, SignInGreeting);
    ASSERT_EQ(connection->CurrentState(), PushConnection::State::Waiting);
    EXPECT_EQ(socket->sent.at(0), Authenticate("a1", "tok-1"));

    // Lost: the next connection asks the source again, before connecting.
    socket->CloseByPeer();
    socket->Run();
    const int connects = Connects();
    platform.AdvanceMs(5000);
    EXPECT_THAT(tokens->requests, ElementsAre("get", "get"));
    EXPECT_EQ(Connects(), connects + 1);
    // The socket collects the commands of all its connections, so the size before the script runs
    // is the index of the second connection's first command. Its tag is a1 again.
    const std::size_t before = socket->sent.size();
    socket->Accept().Deliver(SignInGreeting).AwaitSend();
    socket->Run();
    ASSERT_GT(socket->sent.size(), before);
    EXPECT_EQ(socket->sent[before], Authenticate("a1", "tok-2"));
    EXPECT_THAT(reports, ElementsAre("count 1", "error The server closed the connection"));
}

// The first refusal is not reported: the checker has the token renewed and tries once more as a2
// on the same connection. The second refusal ends it, with one error and one renewal in total.
TEST_F(PushSignIn, ATokenRefusedAfterItsRenewalStopsTheConnection) {
    tokens->tokens = {"old", "new"};
    connection->Start();
    socket->Accept()
        .Deliver(SignInGreeting)
        .AwaitSend()
        .Deliver("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")
        .AwaitSend()
        .Deliver("a2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    socket->Run();
    EXPECT_THAT(tokens->requests, ElementsAre("get", "renew"));
    EXPECT_EQ(connection->CurrentState(), PushConnection::State::SignInFailed);
    EXPECT_THAT(reports, ElementsAre("error [AUTHENTICATIONFAILED] Authentication failed."));
    // No back-off, no further login: only a new sign-in mends it.
    const int connects = Connects();
    // One hour is twelve times the longest back-off of 300 s, so a retry still pending would have
    // shown itself.
    platform.AdvanceMs(60 * 60 * 1000);
    EXPECT_EQ(Connects(), connects);
    EXPECT_EQ(tokens->requests.size(), 2u);

    // Signed in again: started anew, it pushes.
    tokens->tokens = {"fresh"};
    // Start works again from the failed state and asks the source for a token, so the same
    // connection object serves on after the user has signed in.
    connection->Start();
    PlayWaiting(3, SignInGreeting);
    EXPECT_EQ(connection->CurrentState(), PushConnection::State::Waiting);
    EXPECT_EQ(reports.back(), "count 3");
}

// One way for the token source to fail, with the state the connection must be in afterwards.
struct SourceRefusal {
    // Used as the suffix of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there.
    const char* name;
    std::int32_t code;
    const char* text;
    PushConnection::State state;
};

class PushSourceRefusal : public PushSignIn,
                          public ::testing::WithParamInterface<SourceRefusal> {};

// What the source says without a token: a missing or revoked sign-in stops
// the connection; a provider out of reach is tried again like a server.
// The server hears of neither.
TEST_P(PushSourceRefusal, NeverConnects) {
    const SourceRefusal& c = GetParam();
    // Set before Start, which asks the source at once.
    tokens->errorCode = c.code;
    tokens->errorText = c.text;
    connection->Start();
    EXPECT_EQ(Connects(), 0);
    EXPECT_EQ(connection->CurrentState(), c.state);
    // The source's own words reach the user unchanged, and only once.
    EXPECT_THAT(reports, ElementsAre(std::string("error ") + c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PushSourceRefusal,
    ::testing::Values(
        SourceRefusal{"NotSignedIn", MMailCheck::ErrorNotSignedIn,
                      "Not signed in: use \"sign in\" in the account editor or ombrel-check "
                      "--sign-in lists",
                      PushConnection::State::SignInFailed},
        SourceRefusal{"Revoked", MMailCheck::ErrorSignInRevoked,
                      "The provider no longer accepts this sign-in: sign in again",
                      PushConnection::State::SignInFailed},
        SourceRefusal{"ProviderOutOfReach", MMailCheck::ErrorSignInRefused,
                      "The provider could not be reached: Connection refused",
                      PushConnection::State::Retrying}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

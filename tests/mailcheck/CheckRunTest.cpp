/*
 * Plays mail checks to their end against a scripted socket and a fake clock, so that completion,
 * stall and cancel can be told apart without real waiting. The code under test calls the
 * platform's event handler for each wait, and that handler advances both the server's script and
 * the time. Tests with a checker start it with Execute, wrap it in a CheckRun and then let
 * RunToEnd loop. A second group replaces the checker with a plain predicate, and a separate test
 * covers the choice of checker by server type.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mailcheck/CHotmailCheck.h"
#include "mailcheck/CIMAPCheck.h"
#include "mailcheck/CMailCheck.h"
#include "mailcheck/CPOP3Check.h"
#include "mailcheck/CheckRun.h"
#include "mailcheck/MMailCheck.h"
#include "mailcheck/MailChecker.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"

using ::testing::ElementsAre;
using namespace MMailCheck;

namespace {

TEST(MailCheckerFactory, MakesTheCheckerOfEachServerTypeAndNoneForOthers) {
    EXPECT_NE(dynamic_cast<CPOP3Check*>(CreateMailChecker(ServerKind::POP3).get()), nullptr);
    EXPECT_NE(dynamic_cast<CHotmailCheck*>(CreateMailChecker(ServerKind::Hotmail).get()), nullptr);
    EXPECT_NE(dynamic_cast<CIMAPCheck*>(CreateMailChecker(ServerKind::IMAP).get()), nullptr);
    // The list holds the stored number of None and two values outside the known kinds, one above
    // and one below, so a bad setting gives a null checker instead of a wrong one.
    for (const std::int32_t stored : {StoredNumber(ServerKind::None), 4, -1})
        EXPECT_EQ(CreateMailChecker(StoredServerKind(stored)), nullptr) << stored;
}

// The rule against a POP3 check on the scripted socket; every wait for events
// performs one step of the script and moves the clock by the wait.
class RunToItsEnd : public ::testing::Test {
protected:
    RunToItsEnd() {
        check.AttachSocket(socket);
        check.SetLogin("bob", "pw");
        check.SetServer(ServerKind::POP3, "pop.example.org", 110);
        platform.onProcessEvents = [this](int wait) {
            socket.Step();
            platform.AdvanceMs(wait);
        };
    }
    // Progress is hooked up before the loop starts, so the first text is caught too. The prefix "E
    // " or "S " keeps the error flag visible in the list of texts.
    CheckRun::State Run(CheckRun& run, const std::function<bool()>& cancel = {}) {
        run.onProgress = [this](bool error, const std::string& text) {
            texts.push_back((error ? "E " : "S ") + text);
        };
        return run.RunToEnd(100, cancel);
    }

    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    TestSupport::FakeSocket socket;
    CMailCheck check;
    std::vector<std::string> texts;
};

TEST_F(RunToItsEnd, EveryNewTextIsReportedOnceUntilTheCheckCompletes) {
    socket.PlayPop3(4);
    check.Execute();
    CheckRun run(check);
    EXPECT_EQ(Run(run), CheckRun::State::Complete);
    EXPECT_THAT(texts, ElementsAre("S Connecting", "S Sending Username", "S Sending Password",
                                   "S Retrieving Message Count"));
    EXPECT_EQ(check.NewMessages(), 4);
}

// A refused login still counts as Complete, not as a state of its own. The error text is read from
// ErrorDescription and must not show up among the progress texts.
TEST_F(RunToItsEnd, AnErrorEndsTheCheckBeforeItsTextIsTakenForProgress) {
    socket.PlayPop3Refusal("-ERR no such user\r\n");
    check.Execute();
    CheckRun run(check);
    EXPECT_EQ(Run(run), CheckRun::State::Complete);
    EXPECT_THAT(texts, ElementsAre("S Connecting", "S Sending Username", "S Sending Password"));
    EXPECT_EQ(check.ErrorDescription(), "no such user");
}

TEST_F(RunToItsEnd, AQuietServerStallsAtTheLimitFromTheLastNewTextAndStaysConnected) {
    int calls = 0;
    socket.Accept();
    // Replaces the fixture's handler. Each wait is 100 ms, so the 150th call brings the greeting
    // at 15 s.
    platform.onProcessEvents = [&](int wait) {
        socket.Run();
        platform.AdvanceMs(wait);
        // The greeting after 15 s, then nothing: 15 + 20 s in all.
        if (++calls == 150) socket.Arrive("+OK ready\r\n");
    };
    check.Execute();
    const std::int64_t start = platform.tick;
    CheckRun run(check, 20);
    EXPECT_EQ(Run(run), CheckRun::State::Stalled);
    // The limit of 20 s restarts with the text that follows the greeting: 15,000 + 20,000 = 35,000
    // ms. A limit counted from the start would already stall at 20,000. The upper bound leaves one
    // second for the granularity of the waits.
    EXPECT_GE(platform.tick - start, 35'000);
    EXPECT_LT(platform.tick - start, 36'000);
    EXPECT_THAT(texts, ElementsAre("S Connecting", "S Sending Username"));
    EXPECT_EQ(socket.log.back(), "Send USER bob\r\n") << "the owner decides about the connection";
    EXPECT_FALSE(check.Complete());
}

TEST_F(RunToItsEnd, ACancelClosesTheConnectionAndEndsTheRunAfterTheTextsSoFar) {
    socket.Accept().Deliver("+OK ready\r\n").AwaitSend();
    check.Execute();
    CheckRun run(check);
    int looks = 0;
    // The predicate turns true on its fifth call only, late enough for the greeting to have led to
    // the user name being sent.
    EXPECT_EQ(Run(run, [&] { return ++looks == 5; }), CheckRun::State::Canceled);
    EXPECT_THAT(texts, ElementsAre("S Connecting", "S Sending Username"));
    EXPECT_EQ(socket.log.back(), "Close");
    EXPECT_FALSE(check.Complete());
}

// A count asked over a connection that stays open: the same rule, watched
// through what the owner can see.
TEST(RunToItsEndWatched, AnAnswerEndsTheRunSilenceStallsItAndACancelLeavesTheConnection) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    bool answered = false;
    int waits = 0;
    platform.onProcessEvents = [&](int wait) {
        platform.AdvanceMs(wait);
        if (++waits == 30) answered = true;
    };
    // Only the predicate is given; the other two callables stay empty, so the run has to work
    // without them.
    CheckRun answering(CheckRun::Watched{[&] { return answered; }, {}, {}}, 20);
    EXPECT_EQ(answering.RunToEnd(100, {}), CheckRun::State::Complete);
    // The answer comes during the 30th wait, at 3 s of the allowed 20, and no further wait may
    // follow it.
    EXPECT_EQ(waits, 30);

    answered = false;
    // Counting from here, 30 is reached only after 1,000,030 waits, while the stall is due after
    // about 200 waits of 100 ms.
    waits = -1'000'000;  // no answer this time
    const std::int64_t start = platform.tick;
    CheckRun silent(CheckRun::Watched{[&] { return answered; }, {}, {}}, 20);
    EXPECT_EQ(silent.RunToEnd(100, {}), CheckRun::State::Stalled);
    EXPECT_GE(platform.tick - start, 20'000);
    EXPECT_LT(platform.tick - start, 20'200);

    int looks = 0;
    CheckRun canceled(CheckRun::Watched{[&] { return answered; }, {}, {}}, 20);
    EXPECT_EQ(canceled.RunToEnd(100, [&] { return ++looks == 3; }), CheckRun::State::Canceled);
    // Three looks exactly: once canceled, the run does not ask again.
    EXPECT_EQ(looks, 3);
}

}  // namespace

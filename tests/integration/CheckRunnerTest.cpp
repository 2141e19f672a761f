/*
 * Tests CheckRunner inside the test process, with a scripted socket and a clock that moves only
 * when a test moves it, so a timeout of a minute takes no real minute. CheckAccount waits through
 * the platform's onProcessEvents hook, and each test uses that hook to run the socket script and,
 * where time matters, to advance the clock by the requested wait. The formatting tests need
 * neither: they fill in Outcome values by hand and compare the finished text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/check/CheckRunner.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"

using CheckRunner::Outcome;

namespace {

CAccount Pop3Account() {
    CAccount account;
    account.Name = "Work";
    account.ServerType = 1;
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
    // Each wait first lets the socket act and then moves the clock, so endedAt holds the time
    // after the last wait before the check gave up.
    platform.onProcessEvents = [&](int wait) {
        socket.Run();
        platform.AdvanceMs(wait);
        endedAt = platform.tick;
    };
    const std::int64_t start = platform.tick;
    const Outcome outcome = CheckRunner::CheckAccount(Pop3Account(), socket);
    EXPECT_EQ(outcome.kind, Outcome::Timeout);
    EXPECT_EQ(outcome.error, "Timeout");
    // The check may not give up before the full 60 seconds, and may overrun them by less than one.
    EXPECT_GE(endedAt - start, 60'000);
    EXPECT_LT(endedAt - start, 61'000);
    EXPECT_EQ(socket.log.back(), "Close") << "the stalled connection is closed";
}

TEST(CheckRunner, TheLimitCountsFromTheLastNewText) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    socket.Accept();
    const std::int64_t start = platform.tick;
    // The greeting arrives in the 500th wait; at 100 ms a wait that is 500 * 100 = 50,000 ms after
    // the start.
    int calls = 0;
    platform.onProcessEvents = [&](int wait) {
        socket.Run();
        platform.AdvanceMs(wait);
        // The greeting comes after 50 s, then nothing: 50 + 60 s in all.
        if (++calls == 500) socket.Arrive("+OK\r\n");
    };
    const Outcome outcome = CheckRunner::CheckAccount(Pop3Account(), socket);
    EXPECT_EQ(outcome.kind, Outcome::Timeout);
    // A limit counted from the start of the check would end it at 60,000 already. That only USER
    // was sent shows the greeting was taken in and nothing came after it.
    EXPECT_GE(platform.tick - start, 110'000);
    EXPECT_THAT(socket.sent, ::testing::ElementsAre("USER bob\r\n"));
}

TEST(CheckRunner, SuccessAndErrorOutcomes) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    TestSupport::FakeSocket socket;
    platform.onProcessEvents = [&](int) { socket.Run(); };
    // The four replies answer the connection, USER, PASS and STAT in turn. AwaitSend holds the
    // next reply back until the client has sent its command. In "12 345" the first number is the
    // message count and the second the size in bytes.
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

    // The same socket is scripted again for a second check; the error keeps the server's words
    // without "-ERR ".
    socket.Accept().Deliver("-ERR go away\r\n");
    outcome = CheckRunner::CheckAccount(Pop3Account(), socket);
    EXPECT_EQ(outcome.kind, Outcome::Error);
    EXPECT_EQ(outcome.error, "go away");
}

TEST(CheckRunner, CountTexts) {
    EXPECT_EQ(CheckRunner::CountText(0), "No messages");
    EXPECT_EQ(CheckRunner::CountText(1), "1 message");
    EXPECT_EQ(CheckRunner::CountText(2), "2 messages");
    EXPECT_EQ(CheckRunner::CountText(32767), "32767 messages");
}

TEST(CheckRunner, TextOutputKeepsServerTextFromSteeringTheTerminal) {
    Outcome bad;
    bad.name = "Evil\nName";
    bad.kind = Outcome::Error;
    // The literal is split after \x9B because a hex escape takes in every hex digit that follows,
    // and "31" would become part of it.
    bad.error =
        "-ERR \x1B]0;owned\x07 \xC2\x9B"
        "31m caf\xC3\xA9";  // OSC, BEL, C1 CSI, then é
    Outcome good;
    good.name = "Fine";
    good.kind = Outcome::Success;
    good.count = 3;
    // The line feed in the name, ESC, BEL and the two-byte C2 9B each become a single question
    // mark, while the two bytes of é pass unchanged.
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
        "\"status\": \"timeout\", \"security\": \"none\"}\n]\n");
    EXPECT_EQ(CheckRunner::FormatJson({}), "[]\n");
    // A refused certificate is named; an unknown mode is no mode at all.
    o.kind = Outcome::Error;
    o.name = "S";
    o.error = "refused";
    o.security = "tls";
    o.certificateSha256 = std::string(64, 'A');
    Outcome unknown;
    unknown.name = "U";
    unknown.kind = Outcome::Error;
    unknown.error = "bad";
    unknown.security = "";
    // The fingerprint key appears only for the outcome that has one, and an empty security text
    // becomes null instead of an empty string.
    EXPECT_EQ(CheckRunner::FormatJson({o, unknown}),
              "[\n  {\"name\": \"S\", \"count\": null, \"error\": \"refused\", \"status\": "
              "\"error\", \"security\": \"tls\", \"certificate_sha256\": \"" +
                  std::string(64, 'A') +
                  "\"},\n  {\"name\": \"U\", \"count\": null, \"error\": \"bad\", "
                  "\"status\": \"error\", \"security\": null}\n]\n");
}

}  // namespace

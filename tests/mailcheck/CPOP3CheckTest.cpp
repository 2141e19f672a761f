/*
 * Plays scripted POP3 server dialogues against CPOP3Check through a fake socket and compares three
 * results: the commands sent, the reports raised and the message count. A typical test writes the
 * server's script first, then calls Execute, which starts the check, then Run, which plays the
 * script. Time moves only when a test advances the fake platform's clock, so the wait for an
 * unfinished reply can be checked to the millisecond. Tables of cases cover refusals, cut or
 * merged arrivals, STAT parsing, input validation and TLS settings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReportLog.h"
#include "ScriptedCheck.h"
#include <algorithm>

#include "core/AccountSecurity.h"
#include "mailcheck/CPOP3Check.h"
#include "mailcheck/MMailCheck.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using TestSupport::FakeSocket;

namespace {

// Entries read as a letter, a number and the text: S for a status, E for an error. The order
// counts, because tests compare the whole list, so one extra, missing or repeated report fails
// them.
const std::vector<std::string> SuccessReports = {"S1 Connecting", "S101 Sending Username",
                                                 "S102 Sending Password",
                                                 "S103 Retrieving Message Count", "S99 Success"};

// Base of most suites here. The inherited socket, check, log and platform belong together: the
// script goes on the socket, the check talks to it, and the log collects what the check reports.
class POP3Check : public ScriptedCheck<CPOP3Check> {
protected:
    // These values come back literally in the expectations, as "USER bob", "PASS secret" and
    // "Connect pop.example.org:110", so a change here has to be made there too.
    POP3Check() : ScriptedCheck("bob", "secret", "pop.example.org", 110) {}

    // A whole successful dialogue; each reply given as it crosses the wire.
    void ScriptDialogue(const std::string& greeting, const std::string& user,
                        const std::string& pass, const std::string& stat) {
        // AwaitSend holds a reply back until the check has sent its next command. Without it the
        // reply could already be there when the command goes out, and the check would pass it over
        // as no answer to that command. The greeting needs no such wait, since a POP3 server
        // speaks first.
        socket.Accept()
            .Deliver(greeting)
            .AwaitSend()
            .Deliver(user)
            .AwaitSend()
            .Deliver(pass)
            .AwaitSend()
            .Deliver(stat);
    }
};

TEST_F(POP3Check, SuccessSendsUserPassStatAndReadsTheCount) {
    ScriptDialogue("+OK POP3 ready\r\n", "+OK\r\n", "+OK logged in\r\n", "+OK 5 12345\r\n");
    check.Execute();
    socket.Run();

    // ScriptDone shows that the whole script was used up; a check that stopped early would leave
    // steps behind.
    EXPECT_TRUE(socket.ScriptDone());
    EXPECT_THAT(socket.sent, ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT\r\n"));
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 5);
    // Reset before connecting, no TLS asked, host and port set, connect; reset
    // after success; no QUIT.
    EXPECT_THAT(std::vector<std::string>(socket.log.begin(), socket.log.begin() + 7),
                ElementsAre("Close", "LocalPort=0", "TlsOnConnect=0", "Pin=",
                            "RemoteHost=pop.example.org", "RemotePort=110",
                            "Connect pop.example.org:110"));
    // The same two calls that open the log also end it, so a finished check leaves the socket
    // closed and its local port back at 0.
    EXPECT_THAT(std::vector<std::string>(socket.log.end() - 2, socket.log.end()),
                ElementsAre("Close", "LocalPort=0"));
}

// Notes how many commands were out at the moment of each report. The expected 0, 0, 1, 2, 3 belong
// to Connecting, Username, Password, Message Count and Success: "Sending Password" comes while
// only USER has been sent, and Success once all three are out.
TEST_F(POP3Check, StatusIsReportedBeforeEachCommandIsSent) {
    std::vector<std::size_t> sentAtReport;
    auto sub = check.StatusEvent.Subscribe(
        [&](std::int32_t, const std::string&) { sentAtReport.push_back(socket.sent.size()); });
    ScriptDialogue("+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n");
    check.Execute();
    socket.Run();
    EXPECT_THAT(sentAtReport, ElementsAre(0u, 0u, 1u, 2u, 3u));
}

// The count alone can't tell an empty mailbox from a failed check, as both leave 0; the final
// report does.
TEST_F(POP3Check, ZeroMessagesIsStillASuccess) {
    ScriptDialogue("+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n");
    check.Execute();
    socket.Run();
    EXPECT_EQ(log.entries.back(), "S99 Success");
    EXPECT_EQ(check.NewMessages(), 0);
}

// The script accepts the connection and then stays silent, so the check has to remain at its first
// status instead of sending USER on connect.
TEST_F(POP3Check, SendsNothingBeforeTheGreetingEvenWhenConnected) {
    socket.Accept();
    check.Execute();
    socket.Run();
    EXPECT_THAT(socket.sent, IsEmpty());
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting"));
}

// One refusal and the place in the dialogue where it comes. With repliesBefore at 2, the greeting
// and the reply to USER are positive and the refusal answers PASS, so two commands have gone out
// by then.
struct NegativeCase {
    const char* name;
    int repliesBefore;  // positive replies before the negative one
    const char* reply;
    const char* description;
    std::size_t commandsSent;
};

class POP3Negative : public POP3Check, public ::testing::WithParamInterface<NegativeCase> {};

TEST_P(POP3Negative, ReportsMinusOneWithTheServersTextAndSendsNoMore) {
    const NegativeCase& c = GetParam();
    socket.Accept();
    for (int i = 0; i < c.repliesBefore; ++i) {
        // The first reply is the greeting and follows no command; each later one answers a command
        // and has to wait for it.
        if (i > 0) socket.AwaitSend();
        socket.Deliver("+OK\r\n");
    }
    // The refusal also answers a command, unless it stands in for the greeting itself.
    if (c.repliesBefore > 0) socket.AwaitSend();
    socket.Deliver(c.reply);
    check.Execute();
    socket.Run();

    ASSERT_FALSE(log.entries.empty());
    // A refusal is reported under number -1 with the text behind "-ERR ". If no space follows the
    // word, the whole reply serves as the text, so "-ERR" alone gives "E-1 -ERR".
    EXPECT_EQ(log.entries.back(), std::string("E-1 ") + c.description);
    EXPECT_EQ(socket.sent.size(), c.commandsSent);
    // The connection stays open: the next check's reset closes it.
    EXPECT_EQ(socket.closeCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, POP3Negative,
    ::testing::Values(NegativeCase{"Greeting", 0, "-ERR go away\r\n", "go away", 0},
                      NegativeCase{"User", 1, "-ERR no such user\r\n", "no such user", 1},
                      NegativeCase{"Pass", 2, "-ERR [AUTH] Authentication failed.\r\n",
                                   "[AUTH] Authentication failed.", 2},
                      NegativeCase{"Stat", 3, "-ERR mailbox locked\r\n", "mailbox locked", 3},
                      NegativeCase{"NoSpaceKeepsWholeReply", 0, "-ERR\r\n", "-ERR", 0},
                      // A blank line is passed over; the reply after it counts.
                      NegativeCase{"BlankLineBeforeTheReply", 1, "\r\n\r\n-ERR no\r\n", "no", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The pieces must add up to a greeting and three positive replies, the last one with a count of
// 42, because the test expects the same outcome for every row.
struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;  // the whole dialogue's server side, as it arrives
};

class POP3Split : public POP3Check, public ::testing::WithParamInterface<SplitCase> {};

// A reply cut by the network is handled once, whole; a piece holding several
// replies has them handled in order.
TEST_P(POP3Split, RepliesAreHandledWholeWhateverThePieces) {
    const SplitCase& c = GetParam();
    socket.Accept();
    // Each piece is delivered once the program has sent as many commands as
    // complete replies came before it.
    std::string sofar;
    // Counts the AwaitSend steps already in the script, so that a command is waited for once even
    // when its reply arrives in several pieces.
    std::size_t awaited = 0;
    for (const std::string& piece : c.pieces) {
        // Counted afresh over all the text so far, not per piece, because a CR LF may itself be
        // cut. For "+OK ready\r" and "\n" the count is still 0 before the second piece and 1
        // before the third, which is where the wait for USER belongs.
        std::size_t repliesSoFar = 0;
        for (std::size_t at = sofar.find("\r\n"); at != std::string::npos;
             at = sofar.find("\r\n", at + 2)) {
            ++repliesSoFar;
        }
        // Three is the number of commands in the dialogue. A wait for a fourth could never be met,
        // as nothing is sent after STAT.
        while (awaited < repliesSoFar && awaited < 3) {
            socket.AwaitSend();
            ++awaited;
        }
        socket.Deliver(piece);
        sofar += piece;
    }
    check.Execute();
    socket.Run();

    EXPECT_TRUE(socket.ScriptDone());
    EXPECT_THAT(socket.sent, ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT\r\n"));
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 42);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, POP3Split,
    ::testing::Values(
        SplitCase{"GreetingCutInTheWord",
                  {"+OK Dov", "ecot ready.\r\n", "+OK\r\n", "+OK\r\n", "+OK 42 9\r\n"}},
        SplitCase{"CutBetweenCrAndLf",
                  {"+OK ready\r", "\n", "+OK\r", "\n", "+OK\r\n", "+OK 42 9\r", "\n"}},
        SplitCase{"StatCountCut", {"+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 4", "2 9\r\n"}},
        SplitCase{
            "ByteByByteGreeting",
            {"+", "O", "K", " ", "h", "i", "\r", "\n", "+OK\r\n", "+OK\r\n", "+OK 42 1\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply can only come after its command: lines that were already here when
// a command went out (a greeting of two lines), and blank lines, are passed
// over instead of shifting every later reply by one.
TEST_F(POP3Check, LinesBeforeTheCommandAndBlankLinesAreNoReplies) {
    // Row one has both greeting lines there before USER goes out, so the second is no reply to it.
    // In row two that second line starts before USER and ends after it; its tail "eting line" is
    // dropped and the +OK behind it counts. Row three puts blank lines around the replies.
    const std::vector<std::vector<std::string>> servers = {
        {"+OK ready\r\n+OK second greeting line\r\n", "+OK\r\n", "+OK\r\n", "+OK 42 7\r\n"},
        {"+OK ready\r\n+OK second gre", "eting line\r\n+OK\r\n", "+OK\r\n", "+OK 42 7\r\n"},
        {"\r\n+OK ready\r\n\r\n", "\r\n+OK\r\n", "+OK\r\n\r\n", "\r\n\r\n+OK 42 7\r\n"},
    };
    for (const auto& pieces : servers) {
        // A fresh set for each row, so no text or script step carries over. The socket is declared
        // before the check and so is destroyed after it.
        FakeSocket s;
        CPOP3Check c;
        ReportLog reports;
        reports.Watch(c);
        c.AttachSocket(s);
        c.SetLogin("bob", "secret");
        c.SetServer("pop.example.org", 110);
        s.Accept().Deliver(pieces[0]).AwaitSend();
        // The piece that ends the second greeting line also holds USER's reply.
        s.Deliver(pieces[1]).AwaitSend().Deliver(pieces[2]).AwaitSend().Deliver(pieces[3]);
        c.Execute();
        s.Run();
        EXPECT_THAT(s.sent, ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT\r\n"))
            << pieces[0];
        EXPECT_EQ(reports.entries, SuccessReports) << pieces[0];
        EXPECT_EQ(c.NewMessages(), 42);
    }
}

// Without a CR LF the check can't know whether a reply is complete, so it waits until nothing has
// arrived for 10000 ms. This wait applies to each of the four replies in turn.
TEST_F(POP3Check, AReplyWithoutCrLfIsTakenOnceTheServerIsQuiet) {
    socket.Accept()
        .Deliver("+OK ready")
        .AwaitSend()
        .Deliver("+OK")
        .AwaitSend()
        .Deliver("+OK")
        .AwaitSend()
        .Deliver("+OK 3 300");
    check.Execute();
    socket.Run();
    EXPECT_THAT(socket.sent, IsEmpty()) << "nothing is sent while the reply may still grow";
    // Round i expects i commands after 9999 ms of silence; one millisecond more completes the wait
    // and lets the held reply count. The Run after it delivers the next reply, which starts a new
    // wait. The fourth round ends the check with the count from "+OK 3 300".
    for (int i = 0; i < 4; ++i) {
        // Ten seconds: well past a retransmission on a poor link.
        platform.AdvanceMs(9999);
        socket.Run();
        EXPECT_EQ(socket.sent.size(), static_cast<std::size_t>(i)) << "quiet period not over yet";
        platform.AdvanceMs(1);
        socket.Run();
    }
    EXPECT_THAT(socket.sent, ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT\r\n"));
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 3);
}

// A STAT reply cut by a pause of a few seconds is read whole, not as the
// count before the pause.
TEST_F(POP3Check, APauseInsideAReplyLineDoesNotCutIt) {
    // Five seconds is half the quiet period, so "+OK 1" is still held when "2 999" arrives, and
    // the two join to "+OK 12 999". Taken too early, the count would have been 1.
    ScriptDialogue("+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 1");
    check.Execute();
    socket.Run();
    platform.AdvanceMs(5000);
    socket.Arrive("2 999\r\n");
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 12);
}

// Once the server has closed, nothing more can come: a reply without its
// CR LF is whole then, at once.
TEST_F(POP3Check, AReplyWithoutCrLfIsTakenWhenTheServerCloses) {
    ScriptDialogue("+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 7 700");
    socket.CloseByPeer();
    check.Execute();
    socket.Run();
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 7);
}

// An endless greeting is taken at its first 64 KiB; the rest of that line,
// whenever its CR LF comes, is not taken for the reply to USER.
TEST_F(POP3Check, TheRestOfAnOverlongLineIsNoReply) {
    // The greeting is 70004 characters with no line end, so the check takes it at the limit and
    // sends USER. The next 70000 characters exceed the limit again but still belong to that same
    // line, as does "gg". Only the "+OK" after the CR LF answers USER.
    socket.Accept()
        .Deliver("+OK " + std::string(70000, 'g'))
        .AwaitSend()
        .Deliver(std::string(70000, 'g'))
        .Deliver("gg\r\n+OK\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK 3 30\r\n");
    check.Execute();
    socket.Run();
    EXPECT_THAT(socket.sent, ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT\r\n"));
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 3);
}

// At the second check 16 seconds have passed since "+OK rea" but only 8 since "dy", so nothing may
// be sent yet. Two seconds more make 10 since the last piece, and USER goes out.
TEST_F(POP3Check, EachPieceRestartsTheQuietPeriod) {
    socket.Accept().Deliver("+OK rea");
    check.Execute();
    socket.Run();
    platform.AdvanceMs(8000);
    socket.Arrive("dy");
    platform.AdvanceMs(8000);
    EXPECT_THAT(socket.sent, IsEmpty());
    platform.AdvanceMs(2000);
    EXPECT_THAT(socket.sent, ElementsAre("USER bob\r\n"));
}

// A piece waiting for its quiet period is dropped when the check ends in
// between: it must not be taken as a reply afterwards.
TEST_F(POP3Check, APendingPieceDiesWithCancelOrASocketError) {
    // Runs the same situation with both endings: the greeting has come without its CR LF, so it is
    // still held back when the check is cancelled or the socket fails.
    for (const bool cancel : {true, false}) {
        FakeSocket s;
        CPOP3Check c;
        ReportLog reports;
        reports.Watch(c);
        c.AttachSocket(s);
        c.SetLogin("bob", "secret");
        c.SetServer("pop.example.org", 110);
        s.Accept().Deliver("+OK ready");
        c.Execute();
        s.Run();
        if (cancel) {
            c.Cancel();
        } else {
            s.RaiseError(10053, "Connection is aborted due to timeout or other failure");
        }
        platform.AdvanceMs(5000);
        EXPECT_THAT(s.sent, IsEmpty()) << cancel;
        // Cancel is silent, so the connecting status stays the last entry; a socket error is
        // passed on with its number and text.
        EXPECT_EQ(reports.entries.back(),
                  cancel ? "S1 Connecting"
                         : "E10053 Connection is aborted due to timeout or other failure");
    }
}

// Each late line would show if it were handled: "-ERR late" as a new error entry, "+OK 9 9" as a
// changed count.
TEST_F(POP3Check, DataAfterSuccessIsIgnored) {
    ScriptDialogue("+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 2\r\n");
    check.Execute();
    socket.Run();
    // Raised by hand: a scripted delivery would be dropped by the closed socket.
    socket.Arrive("-ERR late\r\n");
    socket.Arrive("+OK late\r\n");
    socket.Arrive("+OK 9 9");
    platform.AdvanceMs(5000);
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(check.NewMessages(), 2);
}

// The piece holds the failing reply with more text merged behind it. commandsSent equals
// repliesBefore in each row, because the error has to end the dialogue where it stands.
struct ErrorThenMoreCase {
    const char* name;
    int repliesBefore;  // positive replies (one arrival each) before the merged piece
    const char* piece;
    const char* lastReport;
    std::size_t commandsSent;
};

class POP3ErrorEndsArrival : public POP3Check,
                             public ::testing::WithParamInterface<ErrorThenMoreCase> {};

// An error is the last report of its arrival: lines merged behind it must not
// carry the dialogue on, or the caller would read the failure as a success.
TEST_P(POP3ErrorEndsArrival, LinesAfterAnErrorInTheSamePieceAreDropped) {
    const ErrorThenMoreCase& c = GetParam();
    socket.Accept();
    for (int i = 0; i < c.repliesBefore; ++i) {
        if (i > 0) socket.AwaitSend();
        socket.Deliver("+OK\r\n");
    }
    if (c.repliesBefore > 0) socket.AwaitSend();
    socket.Deliver(c.piece);
    check.Execute();
    socket.Run();
    platform.AdvanceMs(5000);  // nothing left over for the quiet period either

    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back(), c.lastReport);
    EXPECT_EQ(socket.sent.size(), c.commandsSent);
    // A count from a line behind the error must not slip in: the 5 in "+OK many 1\r\n+OK 5 1\r\n"
    // has to be ignored, although it would be a good reply by itself.
    EXPECT_EQ(check.NewMessages(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, POP3ErrorEndsArrival,
    ::testing::Values(
        ErrorThenMoreCase{"NegativeGreeting", 0, "-ERR busy\r\n+OK\r\n", "E-1 busy", 0},
        ErrorThenMoreCase{"NegativeUser", 1, "-ERR no\r\n+OK\r\n+OK 3 3\r\n", "E-1 no", 1},
        ErrorThenMoreCase{"NegativeThenPartial", 2, "-ERR locked\r\n+OK", "E-1 locked", 2},
        ErrorThenMoreCase{"BadStatThenGoodStat", 3, "+OK many 1\r\n+OK 5 1\r\n",
                          "E21 The server's reply to STAT holds no message count: \"many 1\"", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The reply to STAT and what must come of it: either a count with the success report, or an error
// whose text starts with errorPrefix. The prefix is unused when a count is expected.
struct StatCase {
    const char* name;
    const char* reply;
    int count;                // -1: an error is expected
    const char* errorPrefix;  // start of the error report
};

class POP3Stat : public POP3Check, public ::testing::WithParamInterface<StatCase> {};

TEST_P(POP3Stat, CountIsReadOrReportedNeverGarbage) {
    const StatCase& c = GetParam();
    ScriptDialogue("+OK\r\n", "+OK\r\n", "+OK\r\n", c.reply);
    check.Execute();
    socket.Run();
    if (c.count >= 0) {
        EXPECT_EQ(log.entries.back(), "S99 Success");
        EXPECT_EQ(check.NewMessages(), c.count);
    } else {
        ASSERT_FALSE(log.entries.empty());
        EXPECT_THAT(log.entries.back(), ::testing::StartsWith(c.errorPrefix));
        EXPECT_EQ(check.NewMessages(), 0);
        EXPECT_EQ(log.entries.size(), 5u);  // four statuses and the error, no success
    }
}

// The count is the digits directly after "+OK ", up to a space or the end of the line, and 32767
// is the largest accepted. 32768 and a twenty-digit number, too large even for 64 bits, are
// reported as errors rather than wrapped. "5x" is not read as 5, and with two spaces the text
// starts with a space instead of a digit, so it is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Replies, POP3Stat,
    ::testing::Values(
        StatCase{"Plain", "+OK 17 4000\r\n", 17, ""}, StatCase{"NoSizeField", "+OK 7\r\n", 7, ""},
        StatCase{"Largest", "+OK 32767 1\r\n", 32767, ""},
        StatCase{"LeadingZeros", "+OK 007 1\r\n", 7, ""},
        StatCase{"TooMany", "+OK 32768 1\r\n", -1, "E21 The server reports 32768 messages"},
        StatCase{"Huge", "+OK 99999999999999999999 1\r\n", -1, "E21 The server reports"},
        StatCase{"NotANumber", "+OK many 1\r\n", -1, "E21 The server's reply to STAT"},
        StatCase{"Negative", "+OK -3 1\r\n", -1, "E21 The server's reply to STAT"},
        StatCase{"DigitsThenJunk", "+OK 5x 1\r\n", -1, "E21 The server's reply to STAT"},
        StatCase{"NoText", "+OK\r\n", -1, "E21 The server's reply to STAT"},
        StatCase{"TwoSpaces", "+OK  5 1\r\n", -1, "E21 The server's reply to STAT"}),
    [](const auto& info) { return std::string(info.param.name); });

// The inputs of one check and the start of its only report. If socket is false, none is attached.
struct ValidationCase {
    const char* name;
    bool socket;
    const char* user;
    const char* password;
    const char* host;
    const char* report;
};

// Builds its own objects instead of using the shared fixture, because one row needs a check that
// has no socket attached.
class POP3Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(POP3Validation, FirstMissingInputIsReportedAndNothingIsSent) {
    const ValidationCase& c = GetParam();
    FakeSocket socket;
    CPOP3Check check;
    ReportLog log;
    log.Watch(check);
    if (c.socket) check.AttachSocket(socket);
    check.SetLogin(c.user, c.password);
    check.SetServer(c.host, 110);
    check.Execute();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_THAT(log.entries[0], ::testing::StartsWith(c.report));
    // Validation comes before the reset, so a refused check doesn't even close the socket or set
    // its port.
    EXPECT_THAT(socket.log, IsEmpty());
}

// The first four rows fix the order of the tests: socket, user name, password, host. The space in
// "E2 " matters, since a bare "E2" would also match E20. A line break in a login field would end
// USER or PASS early and send the rest, such as "DELE 1", as a command of its own; a lone CR or LF
// is refused too.
INSTANTIATE_TEST_SUITE_P(
    Inputs, POP3Validation,
    ::testing::Values(ValidationCase{"NoSocketFirst", false, "", "", "", "E6 "},
                      ValidationCase{"NoUsername", true, "", "", "", "E4 "},
                      ValidationCase{"NoPasswordBeforeNoHost", true, "bob", "", "", "E5 "},
                      ValidationCase{"NoHost", true, "bob", "pw", "", "E2 "},
                      ValidationCase{"CrLfInUsername", true, "bob\r\nDELE 1", "pw", "h",
                                     "E20 The user name holds a line break"},
                      ValidationCase{"LfInUsername", true, "bob\nDELE 1", "pw", "h",
                                     "E20 The user name holds a line break"},
                      ValidationCase{"CrInPassword", true, "bob", "pw\rDELE 1", "h",
                                     "E20 The password holds a line break"},
                      ValidationCase{"LfInPassword", true, "bob", "pw\n", "h",
                                     "E20 The password holds a line break"}),
    [](const auto& info) { return std::string(info.param.name); });

// Spaces at either end survive SetLogin, so the two ways of setting a login are not
// interchangeable.
TEST_F(POP3Check, PropertySettersTrimButSetLoginDoesNot) {
    check.SetLogin("  bob ", " pw  ");
    EXPECT_EQ(check.Username(), "  bob ");
    EXPECT_EQ(check.Password(), " pw  ");
    check.SetUsername("  bob ");
    check.SetPassword(" pw  ");
    EXPECT_EQ(check.Username(), "bob");
    EXPECT_EQ(check.Password(), "pw");
}

TEST_F(POP3Check, SocketErrorIsForwardedWithTheSocketsNumberAndText) {
    socket.Refuse(WsaConnectionRefused, "Connection is forcefully rejected");
    check.Execute();
    socket.Run();
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "E10061 Connection is forcefully rejected"));
}

TEST_F(POP3Check, CancelClosesTheSocketAndReportsNothing) {
    socket.Accept().Deliver("+OK\r\n").AwaitSend().Deliver("+OK\r\n");
    check.Execute();
    socket.Run();
    // Read after Run because starting the check has already closed the socket once; only the close
    // made by Cancel is to be measured.
    const int closes = socket.closeCalls;
    check.Cancel();
    EXPECT_EQ(socket.closeCalls, closes + 1);
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "S101 Sending Username", "S102 Sending Password"));
}

// The status is raised before its command is sent, so a handler can end the check in between, and
// the check has to notice this when the handler returns. PASS must then stay unsent, and the
// second "+OK" of the same arrival must not move the dialogue on.
TEST_F(POP3Check, CancelFromAStatusHandlerStopsBeforeTheCommand) {
    auto sub = check.StatusEvent.Subscribe([&](std::int32_t code, const std::string&) {
        if (code == MMailCheck::StatusSendingPassword) check.Cancel();
    });
    socket.Accept().Deliver("+OK\r\n").AwaitSend().Deliver("+OK\r\n+OK\r\n");
    check.Execute();
    socket.Run();
    EXPECT_THAT(socket.sent, ElementsAre("USER bob\r\n"));
}

// The login is held as UTF-8 and converted on sending: the two bytes C3 A9 become E9, and the
// three bytes E2 82 AC become 80.
TEST_F(POP3Check, LoginTextCrossesAsWindows1252) {
    check.SetLogin("jos\xC3\xA9",
                   "\xE2\x82\xAC"
                   "uro");  // "josé", "€uro"
    ScriptDialogue("+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 1 1\r\n");
    check.Execute();
    socket.Run();
    EXPECT_THAT(socket.sent, ElementsAre("USER jos\xE9\r\n", "PASS \x80uro\r\n", "STAT\r\n"));
}

// --- secured connections ------------------------------------------------------

const std::vector<std::string> SecuredReports = {
    "S1 Connecting",         "S2 Securing Connection",         "S101 Sending Username",
    "S102 Sending Password", "S103 Retrieving Message Count", "S99 Success"};
// The form in which a pin reaches the socket: 64 upper-case hex digits without separators. The TLS
// test below sets the same value in lower case with colons and expects this string.
const std::string kPin = "4FD0E4043AEA344DE2FF0FA8DE7D5E529D27A42D0EAC89AD4753D1E416BDE89A";

TEST_F(POP3Check, TlsFromTheFirstByteAsksTheSocketAndPinsTheCertificate) {
    check.SetSecurity(SecurityMode::Tls,
                      "4f:d0:e4:04:3a:ea:34:4d:e2:ff:0f:a8:de:7d:5e:"
                      "52:9d:27:a4:2d:0e:ac:89:ad:47:53:d1:e4:16:bd:"
                      "e8:9a");
    socket.PlayPop3(4);
    check.Execute();
    socket.Run();
    EXPECT_EQ(log.entries, SecuredReports);
    EXPECT_EQ(check.NewMessages(), 4);
    EXPECT_THAT(socket.sent, ElementsAre("USER bob\r\n", "PASS secret\r\n", "STAT\r\n"));
    // Set before the connection, on every check: the socket is shared.
    const auto connect = std::find(socket.log.begin(), socket.log.end(),
                                   "Connect pop.example.org:110");
    // Must hold before the two searches below: if there were no connect entry, they would cover
    // the whole log and prove nothing about order.
    ASSERT_NE(connect, socket.log.end());
    // The search stops at the connect entry and returns it when nothing is found, so being unequal
    // to it means the setting was made before connecting.
    EXPECT_NE(std::find(socket.log.begin(), connect, "TlsOnConnect=1"), connect);
    EXPECT_NE(std::find(socket.log.begin(), connect, "Pin=" + kPin), connect);
}

// Starts with TLS and a pin already set on the socket. A check without security must write both
// settings itself, or it would connect with those of the check before it.
TEST_F(POP3Check, TheClearTurnsTlsOffAndDropsAPin) {
    socket.SetTlsOnConnect(true);
    socket.SetPinnedCertificate(kPin);  // left by another account's check
    check.SetSecurity(SecurityMode::None, "");
    socket.PlayPop3(1);
    check.Execute();
    socket.Run();
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_FALSE(socket.TlsOnConnect());
    EXPECT_EQ(socket.PinnedCertificate(), "");
}

// After the handshake the check sends USER at once; no second greeting comes, and the script's
// next "+OK" already answers USER. If the "+OK 99 99" sent in the clear were kept, it would be
// taken for that answer and shift the later replies by one.
TEST_F(POP3Check, StlsUpgradesRightAfterTheGreetingAndGoesOnEncrypted) {
    check.SetSecurity(SecurityMode::StartTls, "");
    socket.Accept()
        .Deliver("+OK POP3 ready\r\n")
        .AwaitSend()
        // Whatever follows the +OK in the clear must not pass for a reply.
        .Deliver("+OK Begin TLS\r\n+OK 99 99\r\n")
        .AcceptTls()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK 2 200\r\n");
    check.Execute();
    socket.Run();
    EXPECT_TRUE(socket.ScriptDone());
    EXPECT_EQ(log.entries, SecuredReports);
    EXPECT_THAT(socket.sent, ElementsAre("STLS\r\n", "USER bob\r\n", "PASS secret\r\n", "STAT\r\n"));
    EXPECT_EQ(socket.startTlsCalls, 1);
    EXPECT_EQ(check.NewMessages(), 2);
    EXPECT_FALSE(socket.TlsOnConnect()) << "STLS starts in the clear";
}

// Two ways for the upgrade to fail: a refusal of the STLS command, or a handshake that breaks down
// after the server agreed.
struct StlsFailureCase {
    const char* name;
    const char* stlsReply;  // nullptr: the handshake fails instead
    const char* report;
};

class POP3StlsFailure : public POP3Check, public ::testing::WithParamInterface<StlsFailureCase> {};

TEST_P(POP3StlsFailure, EndsTheCheckWithoutUserOrPass) {
    const StlsFailureCase& c = GetParam();
    check.SetSecurity(SecurityMode::StartTls, "");
    socket.Accept().Deliver("+OK POP3 ready\r\n").AwaitSend();
    if (c.stlsReply != nullptr) {
        // The extra "+OK" is bait: a check that fell back to an unencrypted login would go on with
        // it and send USER or PASS.
        socket.Deliver(c.stlsReply).Deliver("+OK\r\n");
    } else {
        socket.Deliver("+OK\r\n").RefuseTls(SocketTlsCertificateRefused, "refused").Deliver("+OK\r\n");
    }
    check.Execute();
    socket.Run();
    EXPECT_THAT(socket.sent, ElementsAre("STLS\r\n"));
    EXPECT_EQ(log.entries.back(), c.report);
    EXPECT_THAT(log.entries, ::testing::Not(::testing::Contains("S101 Sending Username")));
}

// A refused STLS gets its own error number and a fixed text instead of E-1 with the server's
// words. A failed handshake passes on the socket's number and text.
INSTANTIATE_TEST_SUITE_P(
    Stls, POP3StlsFailure,
    ::testing::Values(
        StlsFailureCase{"Refused", "-ERR not here\r\n",
                        "E22 The server does not offer a secure connection (STLS)"},
        StlsFailureCase{"NoSpace", "-ERR\r\n",
                        "E22 The server does not offer a secure connection (STLS)"},
        StlsFailureCase{"HandshakeFails", nullptr, "E12004 refused"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(POP3Check, NoCredentialOverAConnectionThatIsNotEncrypted) {
    // A socket that hands over a greeting without having secured the
    // connection it was asked to secure.
    check.SetSecurity(SecurityMode::Tls, "");
    // Run is not called, so the fake never plays a connection or a handshake; the greeting is
    // raised by hand. The check must ask whether the connection is encrypted instead of relying on
    // having requested it.
    check.Execute();
    socket.Arrive("+OK ready\r\n");
    EXPECT_THAT(socket.sent, IsEmpty());
    ASSERT_FALSE(log.entries.empty());
    EXPECT_THAT(log.entries.back(), ::testing::StartsWith("E23 "));
}

// Here mode is the plain number as stored, so values that match no known mode can be tried. Rows
// that leave out report expect E24.
struct BadSecurityCase {
    const char* name;
    std::int32_t mode;
    const char* pin;
    const char* report = "E24 ";  // how the only report starts
};

class POP3BadSecurity : public POP3Check, public ::testing::WithParamInterface<BadSecurityCase> {};

// Unknown numbers must stay unknown through StoredSecurityMode; if 7 or -1 turned into a valid
// mode, the check would connect. The single log entry shows that not even the connecting status is
// raised.
TEST_P(POP3BadSecurity, IsRefusedBeforeAnyConnection) {
    check.SetSecurity(StoredSecurityMode(GetParam().mode), GetParam().pin);
    check.Execute();
    socket.Run();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_THAT(log.entries[0], ::testing::StartsWith(GetParam().report));
    EXPECT_EQ(socket.connectCalls, 0);
    EXPECT_THAT(socket.sent, IsEmpty());
}

// The case keeps only a pointer into kPin, which works because kPin lives until the program ends.
// That row is a valid pin with mode 0, so the combination is refused, not the pin, and it has its
// own error E28.
INSTANTIATE_TEST_SUITE_P(Settings, POP3BadSecurity,
                         ::testing::Values(BadSecurityCase{"UnknownMode", 7, ""},
                                           BadSecurityCase{"UnreadableMode", -1, ""},
                                           BadSecurityCase{"PinTooShort", 1, "12:34"},
                                           BadSecurityCase{"PinNotHex", 2, "not a fingerprint"},
                                           // The login would go out in the clear.
                                           BadSecurityCase{"PinWithSecurityNone", 0, kPin.c_str(),
                                                           "E28 A certificate is trusted for this "
                                                           "account, but Security is None: choose "
                                                           "TLS or STARTTLS"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

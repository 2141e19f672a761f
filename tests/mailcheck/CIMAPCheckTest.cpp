/*
 * Drives an IMAP mail check through scripted server dialogues on a fake socket, then tests the
 * helpers for mailbox names, quoted strings and Base64 by themselves. A dialogue test sets up the
 * check, queues the server's replies in order, calls Run, and then compares socket.sent,
 * log.entries and check.NewMessages() with what it expects. Entries in log.entries start with S
 * and a status code, or with E and an error number. Commands are tagged a1, a2 and so on in the
 * order they are sent, so scripted replies must carry the tags the check has reached by then; a
 * CAPABILITY or STARTTLS sent first shifts all later ones.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "ScriptedCheck.h"
#include "ReportLog.h"
#include "mailcheck/CIMAPCheck.h"
#include "mailcheck/MIMAPText.h"
#include "mailcheck/MMailCheck.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using TestSupport::FakeSocket;

namespace {

// The full report sequence of a successful check in the clear. With TLS or STARTTLS an "S2
// Securing Connection" comes after S1, so those tests spell out their own list.
const std::vector<std::string> SuccessReports = {"S1 Connecting", "S105 Logging in",
                                                 "S103 Retrieving Message Count", "S99 Success"};
// The capabilities stand in the greeting itself, so no CAPABILITY command is needed and LOGIN gets
// the tag a1. Replies() relies on that numbering.
const char* const Greeting = "* OK [CAPABILITY IMAP4rev1 LITERAL- AUTH=PLAIN] Dovecot ready.\r\n";
// One string because the three commands must leave in a single send: an element of socket.sent is
// compared with the whole of it.
const char* const Batch =
    "a1 LOGIN \"bob\" \"secret\"\r\na2 STATUS \"INBOX\" (UNSEEN)\r\na3 LOGOUT\r\n";

// Answers Batch. statusLine goes between the tagged answers to LOGIN and STATUS, where a server
// puts the untagged data of STATUS. It must bring its own line ends, may hold several lines, and
// may be empty for a server that gives no counts. The tags are fixed, so it fits only dialogues in
// which LOGIN is a1.
std::string Replies(const std::string& statusLine) {
    return "a1 OK [CAPABILITY IMAP4rev1] Logged in\r\n" + statusLine +
           "a2 OK Status completed.\r\n* BYE Logging out\r\na3 OK Logout completed.\r\n";
}

// Base of all the dialogue tests here: each starts with the same credentials, host and port, and a
// test that needs others changes them through check before it runs.
class IMAPCheck : public ScriptedCheck<CIMAPCheck> {
protected:
    IMAPCheck() : ScriptedCheck("bob", "secret", "imap.example.org", 143) {}
    // Greeting, then all replies to the one batch of commands.
    void Script(const std::string& greeting, const std::string& replies) {
        // AwaitSend separates the two deliveries, so the replies belong after the check's first
        // send and not directly behind the greeting.
        socket.Accept().Deliver(greeting).AwaitSend().Deliver(replies);
    }
};

TEST_F(IMAPCheck, OneRoundTripLogsInAsksStatusAndLogsOut) {
    Script(Greeting, Replies("* STATUS INBOX (UNSEEN 5)\r\n"));
    Run();

    // ScriptDone shows that the check went through the whole dialogue; without it, a check that
    // stopped early could only be noticed by its reports.
    EXPECT_TRUE(socket.ScriptDone());
    EXPECT_THAT(socket.sent, ElementsAre(Batch));
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 5);
    // The order matters here: the old connection is closed and the port, TLS and pin settings are
    // made before Connect, so nothing left from an earlier run applies to this one.
    EXPECT_THAT(
        std::vector<std::string>(socket.log.begin(), socket.log.begin() + 7),
        ElementsAre("Close", "LocalPort=0", "TlsOnConnect=0", "Pin=", "RemoteHost=imap.example.org",
                    "RemotePort=143", "Connect imap.example.org:143"));
    // The log must end with the same Close and LocalPort=0 it began with: a finished check leaves
    // its socket closed and reset.
    EXPECT_THAT(std::vector<std::string>(socket.log.end() - 2, socket.log.end()),
                ElementsAre("Close", "LocalPort=0"));
}

// With no capabilities in the greeting, CAPABILITY takes a1 and goes out alone, and the batch
// moves on to a2 to a4. The reply also quotes the mailbox name and puts MESSAGES before UNSEEN, so
// the 2 must be found by its name and not by its place. The LOGOUT a4 gets no answer, and the
// check succeeds all the same.
TEST_F(IMAPCheck, CapabilitiesAreAskedOnceWhenTheGreetingHasNone) {
    socket.Accept()
        .Deliver("* OK IMAP ready\r\n")
        .AwaitSend()
        .Deliver("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\na1 OK done\r\n")
        .AwaitSend()
        .Deliver("a2 OK in\r\n* STATUS \"INBOX\" (MESSAGES 9 UNSEEN 2)\r\na3 OK done\r\n");
    Run();
    EXPECT_THAT(socket.sent, ElementsAre("a1 CAPABILITY\r\n",
                                         "a2 LOGIN \"bob\" \"secret\"\r\na3 STATUS "
                                         "\"INBOX\" (UNSEEN)\r\na4 LOGOUT\r\n"));
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 2);
}

// The whole server side of a check, cut into pieces of every size: the count
// is read the same way from one byte at a time as from everything at once.
class IMAPPieces : public IMAPCheck, public ::testing::WithParamInterface<std::size_t> {};

// The mailbox name comes as a literal, so small pieces cut through line ends, through "{5}" and
// through the five bytes of INBOX. The EXISTS line before it carries a number, 4, that must not be
// taken for the count.
TEST_P(IMAPPieces, RepliesSplitAtAnyByteOrMergedAreReadWhole) {
    const std::string replies = Replies("* 4 EXISTS\r\n* STATUS {5}\r\nINBOX (UNSEEN 3)\r\n");
    socket.Accept()
        .DeliverInChunks(Greeting, GetParam())
        .AwaitSend()
        .DeliverInChunks(replies, GetParam());
    Run();
    EXPECT_TRUE(socket.ScriptDone());
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 3);
}

// With 1, every byte arrives alone. The greeting is 64 bytes long, so 64 delivers it in one piece
// while the replies are still split; 100000 exceeds both texts and delivers each whole.
INSTANTIATE_TEST_SUITE_P(Chunks, IMAPPieces, ::testing::Values(1, 2, 3, 7, 64, 100000));

// capabilities is inserted into the greeting's list and decides how the credentials may travel.
// sent holds one string per send, so its length also says how often the check has to stop and
// wait.
struct LoginCase {
    const char* name;
    const char* user;
    const char* password;
    const char* capabilities;
    std::vector<std::string> sent;  // with the server's "+" after each but the last
};

class IMAPLogin : public IMAPCheck, public ::testing::WithParamInterface<LoginCase> {};

// Quoted strings with "\" and '"' escaped; literals for what a quoted string
// cannot carry, sent without waiting where the server allows it.
TEST_P(IMAPLogin, CredentialsTravelAsQuotedStringsOrLiterals) {
    const LoginCase& c = GetParam();
    check.SetLogin(c.user, c.password);
    // With no extra capabilities the list ends in a space before the "]", which has to be read as
    // the end of the list and not as another capability.
    socket.Accept().Deliver(std::string("* OK [CAPABILITY IMAP4rev1 ") + c.capabilities +
                            "] ready\r\n");
    // One "+" for each send but the last: none for a single string, two for three. Comparing i + 1
    // with size() avoids size() - 1, which would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < c.sent.size(); ++i)
        socket.AwaitSend().Deliver("+ Ready for literal data\r\n");
    // The last send completes LOGIN and carries STATUS and LOGOUT with it, so all three tagged
    // answers can come at once.
    socket.AwaitSend().Deliver(Replies("* STATUS INBOX (UNSEEN 1)\r\n"));
    Run();
    EXPECT_EQ(socket.sent, c.sent);
    EXPECT_EQ(log.entries, SuccessReports);
}

// What follows the login in the same send. The cases wrap the text before it in std::string,
// because two char pointers cannot be joined with +.
const char* const Tail = "a2 STATUS \"INBOX\" (UNSEEN)\r\na3 LOGOUT\r\n";

// The number in braces counts bytes, not characters: the euro sign is one character but three
// bytes, hence {3}. After a literal the same command line goes on, so the quoted password or the
// line end follows its last byte directly. A "+" inside the braces, as in {7+}, announces a
// literal sent without waiting, which LITERAL+ allows for any size and LITERAL- only for small
// ones.
INSTANTIATE_TEST_SUITE_P(
    Strings, IMAPLogin,
    ::testing::Values(LoginCase{"QuotesAndBackslashes",
                                "bob",
                                "a\"b\\c d",
                                "",
                                {std::string("a1 LOGIN \"bob\" \"a\\\"b\\\\c d\"\r\n") + Tail}},
                      // "jürgen" is seven UTF-8 bytes: a literal; the server must say "+" first.
                      LoginCase{
                          "SynchronizingLiteral",
                          "j\xC3\xBCrgen",
                          "pw",
                          "",
                          {"a1 LOGIN {7}\r\n", std::string("j\xC3\xBCrgen \"pw\"\r\n") + Tail}},
                      LoginCase{"TwoLiterals",
                                "j\xC3\xBCrgen",
                                "\xE2\x82\xAC",
                                "",
                                {"a1 LOGIN {7}\r\n", "j\xC3\xBCrgen {3}\r\n",
                                 std::string("\xE2\x82\xAC\r\n") + Tail}},
                      LoginCase{"LiteralPlusWaitsForNothing",
                                "j\xC3\xBCrgen",
                                "pw",
                                "LITERAL+",
                                {std::string("a1 LOGIN {7+}\r\nj\xC3\xBCrgen \"pw\"\r\n") + Tail}},
                      LoginCase{"LiteralMinusForSmallLiterals",
                                "bob",
                                "\xE2\x82\xAC",
                                "LITERAL-",
                                {std::string("a1 LOGIN \"bob\" {3+}\r\n\xE2\x82\xAC\r\n") + Tail}}),
    [](const auto& info) { return std::string(info.param.name); });

// LOGINDISABLED rules out LOGIN, so the credentials go by AUTHENTICATE PLAIN, and SASL-IR lets
// them stand on the command line itself. STATUS and LOGOUT are sent only after the login is
// answered, which makes two sends instead of one batch.
TEST_F(IMAPCheck, LoginDisabledUsesAuthenticatePlainInOneLineWithSaslIr) {
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR] ready\r\n")
        .AwaitSend()
        .Deliver("a1 OK Logged in\r\n")
        .AwaitSend()
        .Deliver("* STATUS INBOX (UNSEEN 7)\r\na2 OK done\r\n");
    Run();
    // base64 of "\0bob\0secret"
    EXPECT_THAT(socket.sent, ElementsAre("a1 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=\r\n",
                                         "a2 STATUS \"INBOX\" (UNSEEN)\r\na3 LOGOUT\r\n"));
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 7);
}

// Without SASL-IR the command goes out alone and the credentials follow as a bare line with no
// tag, since they still belong to a1. A refusal then ends the check before STATUS is ever sent.
TEST_F(IMAPCheck, AuthenticatePlainWithoutSaslIrWaitsForTheContinuation) {
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] ready\r\n")
        .AwaitSend()
        .Deliver("+ \r\n")
        .AwaitSend()
        .Deliver("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    Run();
    EXPECT_THAT(socket.sent, ElementsAre("a1 AUTHENTICATE PLAIN\r\n", "AGJvYgBzZWNyZXQ=\r\n"));
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting", "S105 Logging in",
                                         "E-1 [AUTHENTICATIONFAILED] Authentication failed."));
}

// LOGIN is disabled and AUTH=PLAIN is not offered, so no way to log in is left. The check stops
// before it reports "Logging in" and before a password could leave.
TEST_F(IMAPCheck, NoUsableLoginIsRefusedBeforeAnythingIsSent) {
    socket.Accept().Deliver("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] ready\r\n");
    Run();
    EXPECT_THAT(socket.sent, IsEmpty());
    // ASSERT, not EXPECT: the next line reads entries[1], which must not happen when the list is
    // shorter.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_THAT(log.entries[1], HasSubstr("E26 The server does not accept a login over an "
                                          "unencrypted connection (LOGINDISABLED)"));
}

// The commands were sent together, so the server also answers the STATUS it could not carry out.
// The first refusal decides: the BAD for a2 and the BYE behind it must not add a second report or
// replace the text of the first.
TEST_F(IMAPCheck, RefusedLoginGivesTheServersTextWithItsResponseCode) {
    Script(Greeting,
           "a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\na2 BAD Error in IMAP command "
           "STATUS: Login first\r\n* BYE Logging out\r\na3 OK Logout completed.\r\n");
    Run();
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting", "S105 Logging in",
                                         "E-1 [AUTHENTICATIONFAILED] Authentication failed."));
    EXPECT_THAT(std::vector<std::string>(socket.log.end() - 2, socket.log.end()),
                ElementsAre("Close", "LocalPort=0"));
}

// reports is the complete list, so a case also fails when a report is added or missing, not just
// when the last one differs.
struct GreetingCase {
    const char* name;
    const char* greeting;
    std::vector<std::string> reports;
};

class IMAPGreeting : public IMAPCheck, public ::testing::WithParamInterface<GreetingCase> {};

// Nothing may be sent in any of these cases: a peer that has not greeted properly must not get to
// see credentials.
TEST_P(IMAPGreeting, OnlyAnOkOrPreauthGreetingStartsTheDialogue) {
    socket.Accept().Deliver(GetParam().greeting);
    Run();
    EXPECT_THAT(socket.sent, IsEmpty());
    EXPECT_EQ(log.entries, GetParam().reports);
}

// A BYE is a valid IMAP answer, so its text is passed on with error -1. The other two lines do not
// start with "*", and the report quotes the line as received, so that the user can recognise, say,
// a POP3 server on the wrong port.
INSTANTIATE_TEST_SUITE_P(
    Refusals, IMAPGreeting,
    ::testing::Values(
        GreetingCase{"Bye",
                     "* BYE [UNAVAILABLE] Too many connections\r\n",
                     {"S1 Connecting", "E-1 [UNAVAILABLE] Too many connections"}},
        GreetingCase{"Pop3Server",
                     "+OK POP3 ready\r\n",
                     {"S1 Connecting",
                      "E21 The server did not greet as an IMAP server: \"+OK POP3 ready\""}},
        GreetingCase{
            "Tagged",
            "a1 OK hello\r\n",
            {"S1 Connecting", "E21 The server did not greet as an IMAP server: \"a1 OK hello\""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The server treats the connection as logged in already, so STATUS becomes a1 and S105 is not
// reported. The count of 0 here is a real answer and ends in success, unlike a count that is
// absent.
TEST_F(IMAPCheck, PreauthSkipsTheLogin) {
    socket.Accept()
        .Deliver("* PREAUTH [CAPABILITY IMAP4rev1] logged in as bob\r\n")
        .AwaitSend()
        .Deliver("* STATUS INBOX (UNSEEN 0)\r\na1 OK done\r\n");
    Run();
    EXPECT_THAT(socket.sent, ElementsAre("a1 STATUS \"INBOX\" (UNSEEN)\r\na2 LOGOUT\r\n"));
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "S103 Retrieving Message Count", "S99 Success"));
    EXPECT_EQ(check.NewMessages(), 0);
}

// Both directions are tested: the name is encoded for the command, and the server's error text is
// decoded for the report. "ü" is U+00FC, whose 16 bits give the Base64 digits APw, hence "&APw-";
// a plain "&" becomes "&-".
TEST_F(IMAPCheck, FolderGoesOutInModifiedUtf7AndItsErrorsShowThePlainName) {
    check.SetFolder(
        "Entw\xC3\xBC"
        "rfe & Co");  // "Entwürfe & Co"
    Script(Greeting,
           "a1 OK in\r\na2 NO [NONEXISTENT] Mailbox doesn't exist: Entw&APw-rfe &- "
           "Co\r\na3 OK bye\r\n");
    Run();
    EXPECT_THAT(socket.sent.at(0), HasSubstr("a2 STATUS \"Entw&APw-rfe &- Co\" (UNSEEN)\r\n"));
    EXPECT_EQ(log.entries.back(), "E-1 [NONEXISTENT] Mailbox doesn't exist: Entw\xC3\xBCrfe & Co");
}

// IMAP treats INBOX as the same mailbox in any case, so the server may answer "inbox" with
// "INBOX". The command still carries the name as it was set.
TEST_F(IMAPCheck, FolderStatusIsReadWhateverCaseTheServerGivesInbox) {
    check.SetFolder("inbox");
    Script(Greeting, Replies("* STATUS INBOX (UNSEEN 6)\r\n"));
    Run();
    EXPECT_THAT(socket.sent.at(0), HasSubstr("STATUS \"inbox\" (UNSEEN)"));
    EXPECT_EQ(check.NewMessages(), 6);
}

// report is compared with the last entry only, since the reports before it do not differ between
// the cases.
struct StatusCase {
    const char* name;
    const char* untagged;  // what comes before the tagged OK of STATUS
    const char* report;    // the last report
};

class IMAPStatus : public IMAPCheck, public ::testing::WithParamInterface<StatusCase> {};

// A count is only ever the UNSEEN number of our folder; anything else is an
// error, never a count of 0.
TEST_P(IMAPStatus, TheCountComesFromUnseenOfTheFolderAskedFor) {
    check.SetFolder("Work");
    Script(Greeting, Replies(GetParam().untagged));
    Run();
    EXPECT_EQ(log.entries.back(), GetParam().report);
}

// Two failures are told apart: a STATUS for Work without UNSEEN, and no STATUS for Work at all,
// which includes one for another folder. 32767 is the largest std::int16_t, so 32768 is the first
// number refused. The 30-digit number fits no built-in integer, yet must be reported digit for
// digit and not wrap into a small count.
INSTANTIATE_TEST_SUITE_P(
    Replies, IMAPStatus,
    ::testing::Values(
        StatusCase{"Atom", "* STATUS Work (UNSEEN 12)\r\n", "S99 Success"},
        StatusCase{"Quoted", "* STATUS \"Work\" (UNSEEN 12)\r\n", "S99 Success"},
        StatusCase{"Literal", "* STATUS {4}\r\nWork (UNSEEN 12)\r\n", "S99 Success"},
        StatusCase{"LowerCaseWords", "* status Work (unseen 12)\r\n", "S99 Success"},
        StatusCase{"Largest", "* STATUS Work (UNSEEN 32767)\r\n", "S99 Success"},
        StatusCase{"LeadingZeros", "* STATUS Work (UNSEEN 00012)\r\n", "S99 Success"},
        StatusCase{"WithoutUnseen", "* STATUS Work (MESSAGES 3)\r\n",
                   "E21 The server's reply to STATUS holds no UNSEEN count"},
        StatusCase{"NoStatusAtAll", "",
                   "E21 The server answered STATUS without the folder's counts"},
        StatusCase{"OtherFolderOnly", "* STATUS Other (UNSEEN 4)\r\n",
                   "E21 The server answered STATUS without the folder's counts"},
        StatusCase{"NotANumber", "* STATUS Work (UNSEEN many)\r\n",
                   "E21 The server's reply to STATUS holds no UNSEEN count: \"many\""},
        StatusCase{"Negative", "* STATUS Work (UNSEEN -1)\r\n",
                   "E21 The server's reply to STATUS holds no UNSEEN count: \"-1\""},
        StatusCase{"Huge", "* STATUS Work (UNSEEN 32768)\r\n",
                   "E21 The server reports 32768 unread messages, more than the 32767 that can "
                   "be counted"},
        StatusCase{"HugerThanAnyInteger",
                   "* STATUS Work (UNSEEN 123456789012345678901234567890)\r\n",
                   "E21 The server reports 123456789012345678901234567890 unread messages, more "
                   "than the 32767 that can be counted"}),
    [](const auto& info) { return std::string(info.param.name); });

// count is compared as well as report, because a literal read wrongly could still end in success
// with a number from the wrong place.
struct LiteralCase {
    const char* name;
    const char* untagged;  // before the tagged answer to STATUS
    const char* report;
    std::int16_t count;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LiteralCase. It makes failures show the case name instead of the raw bytes of the struct.
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

class IMAPLiterals : public IMAPCheck, public ::testing::WithParamInterface<LiteralCase> {};

// A literal that ends its response line is taken once: the next line is a
// response of its own, whatever it looks like.
TEST_P(IMAPLiterals, ALiteralAtTheEndOfALineIsTakenOnce) {
    Script(Greeting, Replies(GetParam().untagged));
    Run();
    EXPECT_TRUE(socket.ScriptDone());
    EXPECT_EQ(log.entries.back(), GetParam().report);
    EXPECT_EQ(check.NewMessages(), GetParam().count);
}

// In the second case "xxxxx" is as long as INBOX: a reader that skipped five bytes twice would
// find "(UNSEEN 999)" and count it. In the third, the literal's five bytes are "{9}" and a line
// end, which look like another literal; taken as one, its nine bytes would swallow the line end
// and "* STATU", and the real answer would be lost. In the last, a literal of no bytes must still
// be followed by the end of its own line.
INSTANTIATE_TEST_SUITE_P(
    Responses, IMAPLiterals,
    ::testing::Values(
        LiteralCase{"ListNameThenStatus",
                    "* LIST () \"/\" {5}\r\nINBOX\r\n* STATUS INBOX (UNSEEN 4)\r\n", "S99 Success",
                    4},
        LiteralCase{"JunkAfterAStatusOfNoCounts", "* STATUS {5}\r\nINBOX\r\nxxxxx (UNSEEN 999)\r\n",
                    "E21 The server's reply to STATUS holds no UNSEEN count", 0},
        LiteralCase{
            "TwoLiteralsTheLastEndingTheLine",
            "* 1 FETCH (BODY[1] {3}\r\nabc BODY[2] {5}\r\n{9}\r\n\r\n* STATUS INBOX (UNSEEN 2)\r\n",
            "S99 Success", 2},
        LiteralCase{"EmptyLiteralEndingTheLine",
                    "* LIST () \"/\" {0}\r\n\r\n* STATUS {5}\r\nINBOX (UNSEEN 7)\r\n",
                    "S99 Success", 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Each round holds things that resemble an answer: a STATUS of another folder, a foreign tag, a
// "+" nobody waits for, and a 12-byte literal with a line end inside ("hello", CR LF, "world").
// The noise stands on both sides of the real STATUS, so the 99 may neither come first nor
// overwrite the 8.
TEST_F(IMAPCheck, UntaggedNoiseOfAnyKindIsSkipped) {
    std::string noise;
    for (int i = 0; i < 200; ++i) {
        noise += "* " + std::to_string(i) +
                 " EXISTS\r\n* OK [ALERT] System going down\r\n"
                 "* FLAGS (\\Seen \\Deleted)\r\n* CAPABILITY IMAP4rev1\r\n"
                 "* 1 FETCH (BODY[] {12}\r\nhello\r\nworld)\r\n"
                 "* STATUS Other (UNSEEN 99)\r\nzz9 OK not ours\r\n+ stray continuation\r\n";
    }
    // The code in this greeting is ALERT, not CAPABILITY, so the check asks and its login becomes
    // a2. Script adds the wait for that first send; the empty reply leaves the real answer to the
    // delivery chained on next.
    Script("* OK [ALERT] one\r\n", "");
    socket.Deliver("* CAPABILITY IMAP4rev1\r\na1 OK done\r\n")
        .AwaitSend()
        .Deliver("a2 OK in\r\n" + noise + "* STATUS INBOX (UNSEEN 8)\r\n" + noise +
                 "a3 OK done\r\n");
    Run();
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 8);
}

// The 64 KB bound in the next test is for greetings and tagged lines. Untagged data may be far
// larger, because it can be dropped as it arrives.
TEST_F(IMAPCheck, AnUntaggedLineThatNeverEndsIsSkippedWithoutKeepingIt) {
    Script(Greeting, "a1 OK in\r\n* OK ");
    // 4 MB of one untagged line, then its end and the real reply.
    for (int i = 0; i < 64; ++i) socket.Deliver(std::string(64 * 1024, 'x'));
    socket.Deliver("\r\n* 1 FETCH (BODY[] {10000000}\r\n");
    // 160 times 62500 is exactly the 10000000 bytes announced, so the ")" after the loop is the
    // first byte behind the literal and the STATUS line is read as a line again.
    for (int i = 0; i < 160; ++i) socket.Deliver(std::string(62500, 'y'));
    socket.Deliver(")\r\n* STATUS INBOX (UNSEEN 4)\r\na2 OK done\r\n");
    Run();
    EXPECT_EQ(log.entries, SuccessReports);
    EXPECT_EQ(check.NewMessages(), 4);
}

// No line end is ever sent, so the bound has to act on what has been gathered so far. After two
// pieces that is 60005 bytes, still within 64 KB; the third makes it 90005 and ends the check.
TEST_F(IMAPCheck, ATaggedOrGreetingLineBeyondTheBoundEndsTheCheckAtOnce) {
    socket.Accept().Deliver("* OK ");
    for (int i = 0; i < 3; ++i) socket.Deliver(std::string(30000, 'x'));
    socket.Deliver(std::string(30000, 'x'));  // dropped: the connection is closed by then
    Run();
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting",
                                         "E21 The server sent a reply longer than 64 KB; the "
                                         "check was stopped"));
    EXPECT_THAT(socket.sent, IsEmpty());
}

// The login succeeded but a2 is never answered. The BYE has to end the check by itself, or it
// would go on waiting for a count that cannot come.
TEST_F(IMAPCheck, ByeBeforeTheCountEndsTheCheckWithItsText) {
    Script(Greeting, "a1 OK in\r\n* BYE Server shutting down\r\n");
    Run();
    EXPECT_EQ(log.entries.back(), "E-1 Server shutting down");
}

// Arrive brings data after the run is over, outside the script. The late BYE must not turn the
// reported success into an error.
TEST_F(IMAPCheck, DataAfterSuccessIsIgnored) {
    Script(Greeting, Replies("* STATUS INBOX (UNSEEN 5)\r\n"));
    Run();
    socket.Arrive("* BYE late\r\n");
    EXPECT_EQ(log.entries, SuccessReports);
}

// Three things must not outlive the switch to TLS: the LOGINDISABLED heard in the clear, the rest
// of the capabilities, and bytes already received behind the OK. The smuggled line uses a2, the
// very tag of the next command, so it would pass for its answer if it were kept. LOGIN is used
// afterwards because the encrypted list no longer forbids it.
TEST_F(IMAPCheck, StartTlsComesBeforeAnythingElseAndTheCapabilitiesAreAskedAgain) {
    check.SetSecurity(SecurityMode::StartTls, std::string(64, 'a'));
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n")
        .AwaitSend()
        // An answer smuggled in behind the OK must not count once encrypted.
        .Deliver("a1 OK Begin TLS negotiation now.\r\na2 OK [CAPABILITY IMAP4rev1] fake\r\n")
        .AcceptTls()
        .AwaitSend()
        .Deliver(
            "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\na2 OK done\r\na3 OK in\r\n"
            "* STATUS INBOX (UNSEEN 1)\r\na4 OK done\r\n");
    Run();
    EXPECT_TRUE(socket.ScriptDone());
    // Encrypted, the login goes with the question for the capabilities;
    // LOGOUT follows the count.
    EXPECT_THAT(socket.sent, ElementsAre("a1 STARTTLS\r\n",
                                         "a2 CAPABILITY\r\na3 LOGIN \"bob\" \"secret\"\r\n"
                                         "a4 STATUS \"INBOX\" (UNSEEN)\r\n",
                                         "a5 LOGOUT\r\n"));
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "S2 Securing Connection", "S105 Logging in",
                            "S103 Retrieving Message Count", "S99 Success"));
    // The fingerprint was set in lower case and reaches the socket in upper case.
    EXPECT_THAT(socket.log, ::testing::Contains("Pin=" + std::string(64, 'A')));
    // The connection starts in the clear and is encrypted later by the answer to STARTTLS, so TLS
    // on connect has to stay off.
    EXPECT_THAT(socket.log, ::testing::Contains("TlsOnConnect=0"));
}

// Whatever came in the clear before the answer to STARTTLS is forgotten with
// the capabilities: a count slipped in there is no count.
TEST_F(IMAPCheck, AStatusSlippedInBeforeTheAnswerToStartTlsIsForgotten) {
    // An empty fingerprint means that no particular certificate is trusted for the account; the
    // STARTTLS dialogue itself stays the same.
    check.SetSecurity(SecurityMode::StartTls, "");
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n")
        .AwaitSend()
        .Deliver(
            "* STATUS \"INBOX\" (UNSEEN 999)\r\n* CAPABILITY IMAP4rev1 LOGINDISABLED\r\n"
            "a1 OK Begin TLS negotiation now.\r\n")
        .AcceptTls()
        .AwaitSend()
        .Deliver("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\na2 OK done\r\na3 OK in\r\na4 OK done\r\n");
    Run();
    EXPECT_TRUE(socket.ScriptDone());
    EXPECT_THAT(socket.sent, ElementsAre("a1 STARTTLS\r\n",
                                         "a2 CAPABILITY\r\na3 LOGIN \"bob\" \"secret\"\r\n"
                                         "a4 STATUS \"INBOX\" (UNSEEN)\r\n"));
    // Inside TLS, STATUS is answered with a bare OK. The error proves that the 999 was dropped:
    // had it been kept, the check would have ended in success with that number or with a report
    // that it is too large.
    EXPECT_EQ(log.entries.back(), "E21 The server answered STATUS without the folder's counts");
    EXPECT_EQ(check.NewMessages(), 0);
}

// Over TLS the login goes out before the capabilities are known. They then show that LOGIN was
// bound to fail, so its NO and the BAD for STATUS are not reported, and the login is tried once
// more with the next free tag, a4. This is also why LOGOUT is held back in the first send: the
// second attempt needs the connection open.
TEST_F(IMAPCheck, ALoginSentAheadToAServerWithoutLoginIsRetriedByAuthenticatePlain) {
    check.SetSecurity(SecurityMode::Tls, "");
    socket.Accept()
        .Deliver("* OK ready\r\n")
        .AwaitSend()
        .Deliver(
            "* CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN SASL-IR\r\na1 OK\r\n"
            "a2 NO LOGIN is disabled\r\na3 BAD Login first\r\n")
        .AwaitSend()
        .Deliver("a4 OK in\r\n")
        .AwaitSend()
        .Deliver("* STATUS INBOX (UNSEEN 6)\r\na5 OK done\r\n");
    Run();
    EXPECT_THAT(socket.sent, ElementsAre(::testing::StartsWith("a1 CAPABILITY\r\na2 LOGIN "),
                                         "a4 AUTHENTICATE PLAIN AGJvYgBzZWNyZXQ=\r\n",
                                         "a5 STATUS \"INBOX\" (UNSEEN)\r\na6 LOGOUT\r\n"));
    EXPECT_EQ(log.entries.back(), "S99 Success");
    EXPECT_EQ(check.NewMessages(), 6);
    // The second attempt belongs to the same login, so the user sees that status just once.
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "S105 Logging in"), 1);
}

TEST_F(IMAPCheck, InTheClearTheCapabilitiesAreAskedBeforeAnyLogin) {
    // LOGINDISABLED keeps a password off an unencrypted wire: it must be heard first.
    socket.Accept()
        .Deliver("* OK ready\r\n")
        .AwaitSend()
        .Deliver("* CAPABILITY IMAP4rev1 LOGINDISABLED\r\na1 OK\r\n");
    Run();
    EXPECT_THAT(socket.sent, ElementsAre("a1 CAPABILITY\r\n"));
    // The list offers no AUTH=PLAIN either, so there is nothing to fall back on and the check ends
    // after its one question.
    EXPECT_THAT(log.entries.back(), ::testing::StartsWith("E26 "));
}

// An empty reply marks a case in which the check has to give up on the greeting alone.
struct RefusalCase {
    const char* name;
    const char* greeting;
    const char* reply;  // to STARTTLS; empty when nothing is sent
};

class IMAPStartTlsRefused : public IMAPCheck, public ::testing::WithParamInterface<RefusalCase> {};

// None of the greetings lists capabilities, so STARTTLS is simply tried and the server's NO or BAD
// decides. After PREAUTH it is not even tried: IMAP allows STARTTLS only before authentication.
// All three must end in the same error, with no credentials sent and no handshake begun.
TEST_P(IMAPStartTlsRefused, NeverFallsBackToTheClear) {
    check.SetSecurity(SecurityMode::StartTls, "");
    socket.Accept().Deliver(GetParam().greeting);
    // The wait is left out when nothing is to be sent, so the script holds no step the check
    // cannot reach.
    if (*GetParam().reply != '\0') socket.AwaitSend().Deliver(GetParam().reply);
    Run();
    EXPECT_EQ(log.entries.back(), "E22 The server does not offer a secure connection (STARTTLS)");
    EXPECT_THAT(socket.SentBytes(), Not(HasSubstr("LOGIN")));
    EXPECT_THAT(socket.SentBytes(), Not(HasSubstr("secret")));
    EXPECT_EQ(socket.startTlsCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, IMAPStartTlsRefused,
                         ::testing::Values(RefusalCase{"No", "* OK ready\r\n", "a1 NO not now\r\n"},
                                           RefusalCase{"Bad", "* OK ready\r\n",
                                                       "a1 BAD unknown command\r\n"},
                                           RefusalCase{"Preauth", "* PREAUTH hello\r\n", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server agreed to STARTTLS but the handshake failed, so the answer alone must not count as
// encryption. The socket's own error number and text become the report.
TEST_F(IMAPCheck, FailedHandshakeSendsNothingMore) {
    check.SetSecurity(SecurityMode::StartTls, "");
    socket.Accept()
        .Deliver("* OK ready\r\n")
        .AwaitSend()
        .Deliver("a1 OK go\r\n")
        .RefuseTls(SocketTlsCertificateRefused, "The certificate is not trusted");
    Run();
    EXPECT_THAT(socket.sent, ElementsAre("a1 STARTTLS\r\n"));
    EXPECT_EQ(log.entries.back(), "E12004 The certificate is not trusted");
}

// TLS is on from the first byte, so no STARTTLS is sent and the greeting already arrives
// encrypted. S2 is reported here too.
TEST_F(IMAPCheck, ImplicitTlsConnectsEncryptedAndShowsSecuring) {
    check.SetSecurity(SecurityMode::Tls, "");
    Script(Greeting, Replies("* STATUS INBOX (UNSEEN 5)\r\n"));
    Run();
    EXPECT_THAT(socket.log, ::testing::Contains("TlsOnConnect=1"));
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "S2 Securing Connection", "S105 Logging in",
                            "S103 Retrieving Message Count", "S99 Success"));
}

// user and password are std::string and not char pointers because one case holds a NUL in the
// middle. Negative values of security are codes of this test only and are never stored settings.
struct ValidationCase {
    const char* name;
    std::string user;
    std::string password;
    const char* host;
    int security;
    const char* report;
};

class IMAPValidation : public IMAPCheck, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(IMAPValidation, RefusedBeforeAnythingIsSent) {
    const ValidationCase& c = GetParam();
    check.SetLogin(c.user, c.password);
    check.SetServer(c.host, 143);
    // -2: TLS with a stored fingerprint that is none; -3: the clear with a
    // trusted certificate.
    const std::string pin = c.security == -2   ? "12:34"
                            : c.security == -3 ? std::string(64, 'A')
                                               : "";
    // The codes -2 and -3 are turned back into the stored numbers 1 for TLS and 0 for none. Other
    // values pass through as they are, so the 7 reaches the check and has to be refused there.
    check.SetSecurity(StoredSecurityMode(c.security == -2   ? 1
                                         : c.security == -3 ? 0
                                                            : c.security),
                      pin);
    // Execute is called directly because no dialogue is scripted: the one report has to be there
    // when it returns, and the socket must not have been asked to connect.
    check.Execute();
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_THAT(log.entries[0], ::testing::StartsWith(c.report));
    EXPECT_EQ(socket.connectCalls, 0);
}

// A line break in a name or password would end the command early, and "a9 DELETE INBOX" would
// reach the server as a command of its own. The password with a NUL gives its length, 4, because a
// std::string made from the bare literal would stop after "pw".
INSTANTIATE_TEST_SUITE_P(
    Inputs, IMAPValidation,
    ::testing::Values(ValidationCase{"NoUsername", "", "pw", "h", 0, "E4 "},
                      ValidationCase{"NoPassword", "bob", "", "h", 0, "E5 "},
                      ValidationCase{"NoHost", "bob", "pw", "", 0, "E2 "},
                      ValidationCase{"LineBreakInUsername", "bob\r\na9 DELETE INBOX", "pw", "h", 0,
                                     "E20 The user name holds a line break"},
                      ValidationCase{"LineBreakInPassword", "bob", "pw\n", "h", 0,
                                     "E20 The password holds a line break"},
                      ValidationCase{"NulInPassword", "bob", std::string("pw\0x", 4), "h", 0,
                                     "E20 The password holds a line break or a NUL character"},
                      ValidationCase{"UnknownSecurity", "bob", "pw", "h", 7,
                                     "E24 The account's security setting (7)"},
                      ValidationCase{"PinThatIsNoFingerprint", "bob", "pw", "h", -2,
                                     "E24 The trusted certificate stored for the account"},
                      ValidationCase{"PinWithSecurityNone", "bob", "pw", "h", -3,
                                     "E28 A certificate is trusted for this account, but Security "
                                     "is None: choose TLS or STARTTLS"}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel is called from inside the check's own report, so the check has to look again after the
// handler returns and before it sends. A cancelled check adds neither an error nor a success: the
// list ends with S105.
TEST_F(IMAPCheck, CancelFromAStatusHandlerStopsBeforeTheCommand) {
    auto sub = check.StatusEvent.Subscribe([&](std::int32_t code, const std::string&) {
        if (code == MMailCheck::StatusLoggingIn) check.Cancel();
    });
    socket.Accept().Deliver(Greeting);
    Run();
    EXPECT_THAT(socket.sent, IsEmpty());
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting", "S105 Logging in"));
}

// The greeting names no capabilities, so the connection breaks before the login starts and S105 is
// missing from the list.
TEST_F(IMAPCheck, SocketErrorIsForwardedWithTheSocketsNumberAndText) {
    socket.Accept().Deliver("* OK ready\r\n").Fail(10054, "Connection reset by peer");
    Run();
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting", "E10054 Connection reset by peer"));
}

// Printable ASCII stands for itself except "&"; the rest is UTF-16 in Base64 between "&" and "-".
// That Base64 uses "," where the usual one has "/", as in "&U,BTFw-", since "/" often separates
// folders. U+1F4E7 becomes the pair D83D DCE7 and so "2D3c5w"; the tab, U+0009, becomes "AAk".
TEST(MIMAPText, MailboxNamesInModifiedUtf7) {
    const std::pair<std::string, std::string> table[] = {
        {"INBOX", "INBOX"},
        {"Sent Items/2026", "Sent Items/2026"},
        {"A&B", "A&-B"},
        {"Entw\xC3\xBC"
         "rfe",
         "Entw&APw-rfe"},
        {"\xE5\x8F\xB0\xE5\x8C\x97", "&U,BTFw-"},  // 台北, RFC 3501's example
        {"~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"\xF0\x9F\x93\xA7", "&2D3c5w-"},  // a character beyond the BMP: a surrogate pair
        {"a\tb", "a&AAk-b"},
    };
    // Each row is used both ways, so a new one must hold the single encoded form of its name, not
    // just one that decodes to it.
    for (const auto& [plain, encoded] : table) {
        EXPECT_EQ(MIMAPText::EncodeMailboxName(plain), encoded) << plain;
        EXPECT_EQ(MIMAPText::DecodeMailboxName(encoded), plain) << encoded;
    }
    // In order: a shift that is never closed, the same with content, a printable "a" that should
    // have stood for itself, the first half of a surrogate pair (D83D) without its second, and a
    // raw byte outside ASCII. The result is nullopt and not a partly decoded name.
    for (const char* bad : {"&", "&U,BTFw", "&AGE-", "&2D0-", "a\x80"})
        EXPECT_EQ(MIMAPText::DecodeMailboxName(bad), std::nullopt) << bad;
}

// FitsQuoted accepts quotes and backslashes because Quote escapes them. CR, LF, NUL and bytes
// beyond ASCII have no escape in a quoted string, so they are refused and have to travel as
// literals.
TEST(MIMAPText, QuotedStringsAndBase64) {
    EXPECT_TRUE(MIMAPText::FitsQuoted("a \"b\" \\c"));
    for (const std::string& no : {std::string("a\rb"), std::string("a\nb"), std::string("\xC3\xBC"),
                                  std::string("a\0b", 3)})
        EXPECT_FALSE(MIMAPText::FitsQuoted(no));
    EXPECT_EQ(MIMAPText::Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(MIMAPText::Base64(""), "");
    // One, two and three bytes cover each case of padding: two "=", one, and none.
    EXPECT_EQ(MIMAPText::Base64("f"), "Zg==");
    EXPECT_EQ(MIMAPText::Base64("fo"), "Zm8=");
    EXPECT_EQ(MIMAPText::Base64("foo"), "Zm9v");
    // This has the shape of the PLAIN credentials, a NUL before the user and one before the
    // password. The length is given because the text starts with a NUL and would otherwise be
    // empty.
    EXPECT_EQ(MIMAPText::Base64(std::string("\0u\0p", 4)), "AHUAcA==");
}

}  // namespace

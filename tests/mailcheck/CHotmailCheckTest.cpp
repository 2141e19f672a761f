/*
 * Drives a mailbox check over a scripted socket through its three connections: the login, the page
 * the login redirects to, and the mailbox page that holds the count of new messages. Host, path
 * and cookies found in one response must turn up in the next request, so the tests compare the
 * sent requests, the socket's own log and the reported entries, where "S" marks a status and "E"
 * an error. The script is queued first, Execute then starts the check and Run plays the script;
 * Arrive hands over further data by hand. Parameterized suites cover the forms of redirect,
 * refresh, count and missing input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "ReportLog.h"
#include "mailcheck/CHotmailCheck.h"
#include "mailcheck/MMailCheck.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"
#include "support/HotmailRequests.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using TestSupport::FakeSocket;

namespace {

using TestSupport::HotmailRequests::Login;
using TestSupport::HotmailRequests::Mailbox;
using TestSupport::HotmailRequests::Redirect;

// The redirect names the server of the next two connections. The path is expected without its
// leading slash: "cgi-bin/start?x=1".
const std::string LoginResponse =
    "HTTP/1.1 302 Found\r\n"
    "Location: http://mail.test.invalid/cgi-bin/start?x=1\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// Cookies are numbered from 0 in the order they arrive, so a test can tell from "C4=v4" that the
// fifth one was used. The refresh gives a path but no host, so the mailbox request stays on the
// server the login named.
std::string RedirectPage(int cookies) {
    std::string page = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < cookies; ++i) {
        page += "Set-Cookie: C" + std::to_string(i) + "=v" + std::to_string(i) + "; path=/\r\n";
    }
    page += "\r\n<html><head>\r\n";
    page += "<meta http-equiv=\"Refresh\" content=\"0; URL=/cgi-bin/HoTMaiL?curmbox=F1\" />\r\n";
    page += "</head></html>\r\n";
    return page;
}

// The capture starts at the "title.asp" line and the count is looked for once ten lines are in.
// Here the count is the third of them, and the ten rows carry the capture well past the tenth, so
// the page is enough in a single delivery.
std::string MailboxPage(const std::string& countMarkup) {
    std::string page = "HTTP/1.1 200 OK\r\n\r\n<html>\r\n";
    page += "<a href=\"/cgi-bin/title.asp\">Inbox</a>\r\n";
    page += "<td>\r\n<b>" + countMarkup + "</b>\r\n";
    for (int i = 0; i < 10; ++i) page += "<tr><td>row " + std::to_string(i) + "</td></tr>\r\n";
    page += "</html>\r\n";
    return page;
}

// Members are destroyed in reverse order, so the check goes before the socket attached to it, and
// the guard before the platform it was built with.
class Hotmail : public ::testing::Test {
protected:
    Hotmail() {
        check.AttachSocket(socket);
        check.SetLogin("bob", "secret");
        log.Watch(check);
    }

    // Only queues the three connections; nothing moves until Execute and Run. Each response stands
    // behind AwaitSend, so it follows the request it answers.
    void ScriptWhole(int cookies, const std::string& countMarkup) {
        socket.Accept().AwaitSend().Deliver(LoginResponse);
        socket.Accept().AwaitSend().Deliver(RedirectPage(cookies));
        socket.Accept().AwaitSend().Deliver(MailboxPage(countMarkup));
    }

    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    FakeSocket socket;
    CHotmailCheck check;
    ReportLog log;
};

// Of the six cookies, C0 to C5, the mailbox request carries the fifth, the second and the third,
// in that order.
TEST_F(Hotmail, WholeDialogueSendsTheThreeRequestsByteForByte) {
    ScriptWhole(6, "5 new");
    check.Execute();
    socket.Run();

    EXPECT_TRUE(socket.ScriptDone());
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(socket.sent[0], Login("bob", "secret"));
    EXPECT_EQ(socket.sent[1], Redirect("cgi-bin/start?x=1", "mail.test.invalid"));
    EXPECT_EQ(socket.sent[2], Mailbox("/cgi-bin/HoTMaiL?curmbox=F1", "mail.test.invalid",
                                             "C4=v4", "C1=v1", "C2=v2"));
    EXPECT_EQ(check.NewMessages(), 5);
    // Four fixed entries, at least one "Processing Mailbox" and the final success make six. The
    // number of processing entries in between is left open, so the loop below stops short of the
    // last entry.
    ASSERT_GE(log.entries.size(), 6u);
    EXPECT_THAT(std::vector<std::string>(log.entries.begin(), log.entries.begin() + 4),
                ElementsAre("S1 Connecting", "S201 Sending Login", "S202 Finding Server",
                            "S203 Requesting Mailbox"));
    EXPECT_EQ(log.entries.back(), "S99 Success");
    for (std::size_t i = 4; i + 1 < log.entries.size(); ++i)
        EXPECT_EQ(log.entries[i], "S204 Processing Mailbox");
    // The settings have to be in place before the connect, so their order in the socket's log is
    // part of the check.
    EXPECT_THAT(
        std::vector<std::string>(socket.log.begin(), socket.log.begin() + 7),
        // A secured check before this one must not leave TLS on for port 80.
        ElementsAre("Close", "LocalPort=0", "TlsOnConnect=0", "Pin=",
                    std::string("RemoteHost=") + BuildConfig::HotmailLoginServer, "RemotePort=80",
                    std::string("Connect ") + BuildConfig::HotmailLoginServer + ":80"));
    EXPECT_EQ(socket.connectCalls, 3);
    // The last connection still goes to the host from the login redirect, as the refresh gave a
    // path alone.
    EXPECT_EQ(socket.RemoteHost(), "mail.test.invalid");
}

// The body ends in two line breaks that the length must leave out: four bytes are cut off before
// counting. The length is also that of the encoded text, where "p&w=d%" grows from 6 to 12
// characters as "p%26w%3Dd%25".
TEST_F(Hotmail, ContentLengthCountsTheEncodedBodyWithoutTheTrailingBreaks) {
    check.SetLogin("a b", "p&w=d%");
    const std::string request = check.BuildRequest(0);
    const auto headerEnd = request.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    const std::string body = request.substr(headerEnd + 4);
    ASSERT_GE(body.size(), 4u);
    EXPECT_EQ(body.substr(body.size() - 4), "\r\n\r\n");
    const std::string content = body.substr(0, body.size() - 4);
    EXPECT_NE(request.find("Content-Length: " + std::to_string(content.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(request, Login("a+b", "p%26w%3Dd%25"));
}

// Punctuation that URLs often leave bare, such as "-", "_", "." and "~", is escaped here too, with
// upper-case hex digits. A space becomes "+".
TEST(HotmailFormEncode, EncodesEveryByteButLettersAndDigits) {
    EXPECT_EQ(CHotmailCheck::FormEncode("Az09"), "Az09");
    EXPECT_EQ(CHotmailCheck::FormEncode("a b"), "a+b");
    EXPECT_EQ(CHotmailCheck::FormEncode("&=+%.-_~"), "%26%3D%2B%25%2E%2D%5F%7E");
    EXPECT_EQ(CHotmailCheck::FormEncode("\r\n"), "%0D%0A");
    // The text comes in as UTF-8 and is converted before it is escaped: five bytes go in, and two
    // escapes come out, one for each character.
    EXPECT_EQ(CHotmailCheck::FormEncode("\xC3\xA9\xE2\x82\xAC"), "%E9%80");  // "é€" in Windows-1252
}

// The "reauthhead.asp" line marks the refusal and must win over the Location line after it in the
// same delivery, or the check would go on to host "x".
TEST_F(Hotmail, RefusedLoginReportsInvalidPasswordWithoutASecondConnection) {
    socket.Accept().AwaitSend().Deliver(
        "HTTP/1.1 200 OK\r\n\r\n<frame src=\"/cgi-bin/reauthhead.asp\">\r\nLocation: "
        "http://x/y\r\n");
    check.Execute();
    socket.Run();
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "S201 Sending Login", "E7 Invalid Password"));
    EXPECT_EQ(socket.connectCalls, 1);
    // The first "Close" and "LocalPort=0" of a check come before its connect, so these four
    // entries all belong to the end: the refusal closes and resets twice.
    EXPECT_THAT(std::vector<std::string>(socket.log.end() - 4, socket.log.end()),
                ElementsAre("Close", "LocalPort=0", "Close", "LocalPort=0"));
}

// With only C0 and C1, the fifth and third places are empty strings. The request is still sent,
// with C1 in its usual place.
TEST_F(Hotmail, FewerThanFiveCookiesLeaveEmptyEntries) {
    ScriptWhole(2, "1 new");
    check.Execute();
    socket.Run();
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(socket.sent[2],
              Mailbox("/cgi-bin/HoTMaiL?curmbox=F1", "mail.test.invalid", "", "C1=v1", ""));
}

// Cookies past the limit must not push out earlier ones. If the last seven of C0 to C8 were kept,
// the request would carry C6, C3 and C4 instead.
TEST_F(Hotmail, MoreThanSevenCookiesKeepTheFirstSeven) {
    ScriptWhole(9, "1 new");
    check.Execute();
    socket.Run();
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(socket.sent[2], Mailbox("/cgi-bin/HoTMaiL?curmbox=F1", "mail.test.invalid",
                                             "C4=v4", "C1=v1", "C2=v2"));
    EXPECT_EQ(check.NewMessages(), 1);
}

// The end of the page must not trigger the next request until the whole arrival has been read. A
// comes before it and B to E after it, yet E, the fifth, is in the request.
TEST_F(Hotmail, CookiesAfterTheEndOfPageInTheSameArrivalAreStillCollected) {
    socket.Accept().AwaitSend().Deliver(LoginResponse);
    socket.Accept().AwaitSend().Deliver(
        "Set-Cookie: A=0;\r\n<meta http-equiv=\"Refresh\" content=\"0; URL=/box/list\" "
        "/>\r\n</html>\r\n"
        "Set-Cookie: B=1; x\r\nSet-Cookie: C=2;\r\nSet-Cookie: D=3;\r\nSet-Cookie: E=4;\r\n");
    socket.Accept().AwaitSend();
    check.Execute();
    socket.Run();
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(socket.sent[2],
              Mailbox("/box/list", "mail.test.invalid", "E=4", "B=1", "C=2"));
}

// The path is what follows the slash after the host, without that slash; an empty path means the
// root. It is not looked at when an error is expected.
struct LoginLocationCase {
    const char* name;
    const char* line;
    const char* host;  // empty: an error is expected
    const char* path;
};

// Hotmail is already a test class, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class HotmailLocation : public Hotmail, public ::testing::WithParamInterface<LoginLocationCase> {};

TEST_P(HotmailLocation, HostAndPathAreTakenOrTheRedirectIsReported) {
    const LoginLocationCase& c = GetParam();
    // The second Accept lets a good redirect get as far as sending its request. For a bad one it
    // stays unused, as no second connection is tried.
    socket.Accept().AwaitSend().Deliver(std::string(c.line) + "\r\n").Accept();
    check.Execute();
    socket.Run();
    if (*c.host != '\0') {
        EXPECT_EQ(socket.RemoteHost(), c.host);
        EXPECT_EQ(socket.connectCalls, 2);
        ASSERT_EQ(socket.sent.size(), 2u);
        EXPECT_EQ(socket.sent[1], Redirect(c.path, c.host));
    } else {
        EXPECT_EQ(socket.connectCalls, 1);
        ASSERT_FALSE(log.entries.empty());
        EXPECT_THAT(log.entries.back(),
                    ::testing::StartsWith("E21 The login server's redirect names no server"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HotmailLocation,
    ::testing::Values(
        LoginLocationCase{"Absolute", "Location: http://h.example/a/b?c=d", "h.example", "a/b?c=d"},
        LoginLocationCase{"NoSlashMeansRoot", "Location: http://h.example", "h.example", ""},
        LoginLocationCase{"TrailingSlash", "Location: http://h.example/", "h.example", ""},
        LoginLocationCase{"Relative", "Location: /cgi-bin/x", "", ""},
        LoginLocationCase{"OtherScheme", "Location: https://h.example/x", "", ""},
        LoginLocationCase{"Short", "Location:", "", ""},
        LoginLocationCase{"SchemeOnly", "Location: http:///x", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefreshCase {
    const char* name;
    const char* line;
    const char* path;  // the mailbox request's path
};

// The path falls back to the one from the login redirect, "first", when the page holds no usable
// refresh. It keeps the form it was stored in, without a leading slash.
class HotmailRefresh : public Hotmail, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(HotmailRefresh, PathIsTakenOnlyFromAWellFormedRefresh) {
    const RefreshCase& c = GetParam();
    socket.Accept().AwaitSend().Deliver("Location: http://m.example/first\r\n");
    // The end of the page moves the check on to the mailbox request whether or not a refresh was
    // found, which is why three requests are expected in every case.
    socket.Accept().AwaitSend().Deliver(std::string(c.line) + "\r\n</html>\r\n");
    socket.Accept().AwaitSend();
    check.Execute();
    socket.Run();
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(socket.sent[2].substr(0, socket.sent[2].find("\r\n")),
              std::string("GET ") + c.path + " HTTP/1.1");
}

// The attribute name is matched with its case, so "CONTENT" is not found. An empty URL leaves the
// stored path alone, and text after the closing quote, as in "WellFormed", does not get into the
// path.
INSTANTIATE_TEST_SUITE_P(
    Lines, HotmailRefresh,
    ::testing::Values(
        RefreshCase{"WellFormed", "<meta http-equiv=\"Refresh\" content=\"0; URL=/p/q\">xx",
                    "/p/q"},
        RefreshCase{"NoContent", "<meta http-equiv=\"Refresh\" CONTENT=\"0; URL=/p/q\">", "first"},
        RefreshCase{"TooShort", "Refresh content=", "first"},
        RefreshCase{"EmptyPath", "Refresh content=\"0; URL=\" />", "first"},
        RefreshCase{"NoRefreshWord", "<meta content=\"0; URL=/p/q\">xx", "first"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bare "Set-Cookie:" still takes the fourth place. If it were skipped, "e=5" would be the
// fourth cookie and the request's first slot would be empty.
TEST_F(Hotmail, SetCookieWithoutSemicolonTakesTheRestOfTheLine) {
    socket.Accept().AwaitSend().Deliver(LoginResponse);
    socket.Accept().AwaitSend().Deliver(
        "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nSet-Cookie: c=3\r\nSet-Cookie:\r\nSet-Cookie: "
        "e=5\r\n</html>\r\n");
    socket.Accept().AwaitSend();
    check.Execute();
    socket.Run();
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_NE(socket.sent[2].find("Cookie: HMP1=1; e=5; MSPDom=; b=2; c=3; MSPVis=1; LO=;\r\n"),
              std::string::npos);
}

// An expected count of 0 is a success; only -1 stands for a page whose count can't be read.
struct CountCase {
    const char* name;
    const char* markup;
    int count;  // -1: an error is expected
};

class HotmailCount : public Hotmail, public ::testing::WithParamInterface<CountCase> {};

TEST_P(HotmailCount, CountIsReadFromTheWindowBeforeNew) {
    const CountCase& c = GetParam();
    ScriptWhole(5, c.markup);
    check.Execute();
    socket.Run();
    if (c.count >= 0) {
        EXPECT_EQ(log.entries.back(), "S99 Success");
        EXPECT_EQ(check.NewMessages(), c.count);
    } else {
        // NewMessages is 0 both here and for "0 new", so the last report is what tells a failure
        // from an empty mailbox.
        EXPECT_EQ(log.entries.back(), "E21 The mailbox page shows no message count");
        EXPECT_EQ(check.NewMessages(), 0);
    }
    EXPECT_EQ(socket.State(), SocketClosed);
}

// At most three digits fit before "new". "1234 new" must fail as a whole rather than be read as
// 234.
INSTANTIATE_TEST_SUITE_P(
    Markup, HotmailCount,
    ::testing::Values(CountCase{"OneDigit", "3 new", 3}, CountCase{"ThreeDigits", "123 new", 123},
                      CountCase{"Zero", "0 new", 0}, CountCase{"LeadingSpace", " 7 new", 7},
                      CountCase{"FourDigitsDoNotFit", "1234 new", -1},
                      CountCase{"NoNew", "5 unread", -1}, CountCase{"NotANumber", "x new", -1},
                      CountCase{"NothingBetween", " new", -1},
                      CountCase{"NewRightAfterMarkup", "new", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The piece sizes cut through the middle of lines: the first piece of the login response is
// "HTTP/1.". The requests and the count must be the same as for whole deliveries.
TEST_F(Hotmail, PiecesThatSplitLinesAreHandledWhole) {
    const std::string login = LoginResponse;
    const std::string redirect = RedirectPage(5);
    const std::string mailbox = MailboxPage("42 new");
    socket.Accept().AwaitSend().DeliverInChunks(login, 7);
    socket.Accept().AwaitSend().DeliverInChunks(redirect, 5);
    socket.Accept().AwaitSend().DeliverInChunks(mailbox, 3);
    check.Execute();
    socket.Run();
    ASSERT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(socket.sent[1], Redirect("cgi-bin/start?x=1", "mail.test.invalid"));
    EXPECT_EQ(socket.sent[2], Mailbox("/cgi-bin/HoTMaiL?curmbox=F1", "mail.test.invalid",
                                             "C4=v4", "C1=v1", "C2=v2"));
    EXPECT_EQ(check.NewMessages(), 42);
    EXPECT_EQ(log.entries.back(), "S99 Success");
}

TEST_F(Hotmail, AnIncompleteLineStaysInTheSocket) {
    socket.Accept().AwaitSend().Deliver("HTTP/1.1 302\r\nLocati");
    check.Execute();
    socket.Run();
    EXPECT_EQ(socket.Waiting(), "Locati");
    EXPECT_EQ(socket.connectCalls, 1);
    socket.Arrive("on: http://m.example/p\r\n");
    EXPECT_EQ(socket.connectCalls, 2);
    EXPECT_EQ(socket.RemoteHost(), "m.example");
}

// The count is already in the third captured line, but it must not be reported before the capture
// is full.
TEST_F(Hotmail, TheCountWaitsForTheTenthCapturedLineAcrossArrivals) {
    socket.Accept().AwaitSend().Deliver(LoginResponse);
    socket.Accept().AwaitSend().Deliver(RedirectPage(5));
    // "title.asp" line, then the count, in arrivals of one line each: every
    // arrival's empty last piece counts as a captured line too.
    socket.Accept().AwaitSend().Deliver("<a href=title.asp>\r\n").Deliver("<b>8 new</b>\r\n");
    check.Execute();
    socket.Run();
    EXPECT_NE(log.entries.back(), "S99 Success");
    // Lines so far: title(1), ""(2), count(3), ""(4). Three more arrivals of
    // one line each bring it to ten.
    socket.Arrive("a\r\n");
    // Each arrival adds two lines, its text and the empty piece after the break: "a" makes six,
    // "b" eight and "c" ten.
    socket.Arrive("b\r\n");
    EXPECT_NE(log.entries.back(), "S99 Success");
    socket.Arrive("c\r\n");
    EXPECT_EQ(log.entries.back(), "S99 Success");
    EXPECT_EQ(check.NewMessages(), 8);
}

// Execute only asks for the connection, and without Run nobody accepts it. The blank at the end of
// "E8 " is the separator before the empty text.
TEST_F(Hotmail, DataWhileNotConnectedIsErrorEightWithAnEmptyText) {
    check.Execute();
    socket.Arrive("late\r\n");  // the socket was never connected
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting", "E8 "));
    EXPECT_EQ(socket.Waiting(), "");  // the reset dropped it
}

// The socket's error number and text are passed on as they are, behind the "E". "LocalPort=0" as
// the last log entry shows that the reset has run.
TEST_F(Hotmail, SocketErrorIsReportedAndResets) {
    socket.Refuse(WsaHostNotFound, "Authoritative answer: Host not found");
    check.Execute();
    socket.Run();
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "E11001 Authoritative answer: Host not found"));
    EXPECT_EQ(socket.log.back(), "LocalPort=0");
}

// Each case expects exactly one report, so the first missing input ends the check.
struct HmValidationCase {
    const char* name;
    bool socket;
    const char* user;
    const char* password;
    const char* report;
};

// Does not build on Hotmail, whose constructor already attaches a socket and sets a login.
class HotmailValidation : public ::testing::TestWithParam<HmValidationCase> {};

TEST_P(HotmailValidation, MissingInputsAreReportedWithTheTableText) {
    const HmValidationCase& c = GetParam();
    // Made in every case, even when it is not attached, so the counters below can show that
    // nothing was connected or sent.
    FakeSocket socket;
    CHotmailCheck check;
    ReportLog log;
    log.Watch(check);
    if (c.socket) check.AttachSocket(socket);
    check.SetLogin(c.user, c.password);
    check.Execute();
    EXPECT_THAT(log.entries, ElementsAre(c.report));
    EXPECT_EQ(socket.connectCalls, 0);
    EXPECT_THAT(socket.sent, IsEmpty());
}

// "NoSocket" leaves the name and password empty as well, which shows that the socket is checked
// before them.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HotmailValidation,
    ::testing::Values(HmValidationCase{"NoSocket", false, "", "", "E6 No Socket"},
                      HmValidationCase{"NoUsername", true, "", "pw", "E4 No Username"},
                      HmValidationCase{"NoPassword", true, "bob", "", "E5 No Password"}),
    [](const auto& info) { return std::string(info.param.name); });

// One step accepts the connection and the login goes out; the queued response is never delivered.
// Cancelling ends the socket's log with "Close", whereas a socket error ends it with
// "LocalPort=0".
TEST_F(Hotmail, CancelClosesAndReportsNothing) {
    socket.Accept().AwaitSend().Deliver(LoginResponse);
    check.Execute();
    socket.Step();
    check.Cancel();
    EXPECT_EQ(socket.log.back(), "Close");
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting", "S201 Sending Login"));
}

}  // namespace

namespace {

// Without a redirect page the fault is in the login response, and one request is expected; with
// one, the login passes and the page is refused after two.
struct LoneBreakCase {
    const char* name;
    std::string login;     // the login response
    std::string redirect;  // the redirect page (empty: the login response is refused)
};

class HotmailLoneBreak : public Hotmail, public ::testing::WithParamInterface<LoneBreakCase> {};

// A lone CR or LF in a value that would go into the next request (the host,
// a path, a cookie) refuses the response: no request carries it.
TEST_P(HotmailLoneBreak, RefusesTheResponseAndSendsNothingFromIt) {
    const LoneBreakCase& c = GetParam();
    socket.Accept().AwaitSend().Deliver(c.login);
    if (!c.redirect.empty()) socket.Accept().AwaitSend().Deliver(c.redirect);
    // One more connection than needed is scripted, so a request that should not be sent would be
    // recorded and fail the counts below.
    socket.Accept().AwaitSend();
    check.Execute();
    socket.Run();
    ASSERT_FALSE(log.entries.empty());
    EXPECT_THAT(log.entries.back(), ::testing::StartsWith("E21 The server's response holds a line break"));
    EXPECT_EQ(socket.sent.size(), c.redirect.empty() ? 1u : 2u) << "no further request";
    for (const std::string& request : socket.sent) {
        EXPECT_EQ(request.find("Evil"), std::string::npos) << request;
    }
    EXPECT_EQ(socket.connectCalls, c.redirect.empty() ? 1 : 2);
}

// A redirect and a page ending that pass by themselves, so a refusal can only come from the value
// under test.
const std::string GoodLogin = "Location: http://m.example/first\r\n";
const std::string PageEnd =
    "<meta http-equiv=\"Refresh\" content=\"0; URL=/box\" />xx\r\n</html>\r\n";

// Lines end at CR LF only, so a lone CR or LF stays inside the value. In "LfInTheHost" the host
// would run up to the next slash and take the "Evil" text with it.
INSTANTIATE_TEST_SUITE_P(
    Values, HotmailLoneBreak,
    ::testing::Values(
        LoneBreakCase{"LfInTheHost", "Location: http://m.example\nEvil: 1/first\r\n", ""},
        LoneBreakCase{"CrInTheHost", "Location: http://m.ex\rEvil: 1ample/first\r\n", ""},
        LoneBreakCase{"LfInThePath", "Location: http://m.example/first\nEvil: 1\r\n", ""},
        LoneBreakCase{"CrInThePath", "Location: http://m.example/first\rEvil: 1\r\n", ""},
        LoneBreakCase{"LfInACookie", GoodLogin,
                      "Set-Cookie: a=1\nEvil: 1; path=/\r\n" + PageEnd},
        LoneBreakCase{"CrInACookie", GoodLogin,
                      "Set-Cookie: a=1\rEvil: 1; path=/\r\n" + PageEnd},
        LoneBreakCase{"LfInTheRefresh", GoodLogin,
                      "<meta http-equiv=\"Refresh\" content=\"0; URL=/box\nEvil: 1\" />\r\n"
                      "</html>\r\n"},
        LoneBreakCase{"CrInTheRefresh", GoodLogin,
                      "<meta http-equiv=\"Refresh\" content=\"0; URL=/box\rEvil: 1\" />\r\n"
                      "</html>\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A last line the server ended without CR LF is read when it closes: here the
// tenth line of the capture, so the count is found and nothing is waited for.
TEST_F(Hotmail, AClosedConnectionEndsTheLastLineAndTheCheck) {
    socket.Accept().AwaitSend().Deliver(LoginResponse);
    socket.Accept().AwaitSend().Deliver(RedirectPage(5));
    std::string page = "<a href=title.asp>\r\n<b>6 new</b>\r\n";
    // The title line is the first captured, the count the second and these rows the third to
    // ninth. "last" is the tenth, and without the close it would stay in the socket as an
    // incomplete line.
    for (int i = 0; i < 7; ++i) page += "row\r\n";
    socket.Accept().AwaitSend().Deliver(page + "last").CloseByPeer();
    check.Execute();
    socket.Run();
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back(), "S99 Success");
    EXPECT_EQ(check.NewMessages(), 6);
}

}  // namespace

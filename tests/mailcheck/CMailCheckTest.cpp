/*
 * Drives CMailCheck against a scripted socket and checks what a caller can see of it: the events
 * it raises, the properties it holds afterwards, and what goes out through the socket. A typical
 * test attaches the socket, sets login and server, scripts the server's side, calls Execute, and
 * then runs the socket so that the script plays out. The Front fixture shares a front, a socket, a
 * fake platform and a log, whose entries are "S" or "E" followed by the code and the text. The
 * parameterised suites put one scenario through many logins, server types or stages of the
 * dialogue. The table and ReportText tests call free functions and need no front.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "ReportLog.h"
#include "mailcheck/CMailCheck.h"
#include "mailcheck/MMailCheck.h"
#include "support/FakePlatform.h"
#include "support/FakeSocket.h"
#include "support/ScriptedTokens.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using TestSupport::FakeSocket;
using namespace MMailCheck;

namespace {

TEST(MMailCheckTables, ErrorTexts) {
    // An empty text here means that the table has no wording for the code, so a report with such a
    // code has to bring its own. ErrorUnknownServerType is one: FrontServerType below expects "E25
    // Unknown server type 4", with the number put in when the error is raised.
    const std::vector<std::pair<int, std::string>> table = {{0, "No Error"},
                                                            {1, "No Server Type"},
                                                            {2, "No Server Host"},
                                                            {3, "No Server Port"},
                                                            {4, "No Username"},
                                                            {5, "No Password"},
                                                            {6, "No Socket"},
                                                            {7, "Invalid Password"},
                                                            {8, ""},
                                                            {-1, "Unknown Error"},
                                                            {9, ""},
                                                            {10061, ""},
                                                            {ErrorUnsafeLogin, ""},
                                                            {ErrorBadReply, ""},
                                                            {ErrorUnknownServerType, ""},
                                                            {ErrorNoLoginMethod, ""},
                                                            {ErrorNotSignedIn,
                                                             "Not signed in: use \"sign in\" in "
                                                             "the account editor or ombrel-check "
                                                             "--sign-in <account name>"},
                                                            {ErrorSignInRevoked,
                                                             "The provider no longer accepts this "
                                                             "sign-in: sign in again"},
                                                            {ErrorSignInNeedsTls,
                                                             "Sign-in with the provider needs TLS "
                                                             "or STARTTLS: choose one under "
                                                             "Security"},
                                                            {ErrorSignInRefused, ""},
                                                            {ErrorTokenRefused, ""},
                                                            {-2, ""}};
    // All rows share this one expectation, so the code is streamed to tell which row failed.
    for (const auto& [code, text] : table) EXPECT_EQ(GetErrorDescription(code), text) << code;
}

TEST(MMailCheckTables, StatusTexts) {
    // The codes 0, 3 and 205 lie beside worded ones and must give an empty text, while -1 has a
    // wording of its own.
    const std::vector<std::pair<int, std::string>> table = {{-1, "Unknown status"},
                                                            {0, ""},
                                                            {1, "Connecting"},
                                                            {2, "Securing Connection"},
                                                            {99, "Success"},
                                                            {101, "Sending Username"},
                                                            {102, "Sending Password"},
                                                            {103, "Retrieving Message Count"},
                                                            {104, "Logging out"},
                                                            {201, "Sending Login"},
                                                            {202, "Finding Server"},
                                                            {203, "Requesting Mailbox"},
                                                            {204, "Processing Mailbox"},
                                                            {2, "Securing Connection"},
                                                            {105, "Logging in"},
                                                            {3, ""},
                                                            {205, ""}};
    for (const auto& [code, text] : table) EXPECT_EQ(GetStatusDescription(code), text) << code;
}

// One set of bad input for Execute. A row may leave out more than one thing; code and text then
// name the failure that has to win, which is how the order of the checks is pinned down.
struct ValidationCase {
    const char* name;
    // False leaves the front without any socket, so Execute has to report that before it makes use
    // of one.
    bool socket;
    const char* user;
    const char* password;
    ServerKind serverType;
    const char* host;
    int code;
    const char* text;
};

// Holds just the fake platform. The front, the socket and the log are locals of the test, so the
// log can watch a front that may have no socket attached.
class FrontValidation : public ::testing::TestWithParam<ValidationCase> {
protected:
    TestSupport::FakePlatform platform;
    // Members are built in order of declaration and destroyed in reverse, so the guard is made
    // from a finished platform and is gone before the platform is. Keep this order.
    PlatformGuard guard{platform};
};

// The socket is not run here, so the error, Complete and the error properties must all be in place
// when Execute returns. In the UsernameBeforePassword row both are empty, yet "E4 No Username" has
// to be the sole entry.
TEST_P(FrontValidation, FirstFailureIsReportedAndCompletes) {
    const ValidationCase& c = GetParam();
    FakeSocket socket;
    CMailCheck front;
    ReportLog log;
    // The log has to watch before Execute, because these errors are raised inside that call.
    log.Watch(front);
    if (c.socket) front.AttachSocket(socket);
    front.SetLogin(c.user, c.password);
    front.SetServer(c.serverType, c.host, 110);
    front.Execute();

    // Matching the whole list also shows that no "S1 Connecting" came before the error.
    EXPECT_THAT(log.entries, ElementsAre("E" + std::to_string(c.code) + " " + c.text));
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.LastEvent(), LastEventError);
    EXPECT_EQ(front.Error(), c.code);
    EXPECT_EQ(front.ErrorDescription(), c.text);
    EXPECT_THAT(socket.sent, IsEmpty());
}

// The first three rows each break two inputs at once, which fixes the order: socket (6) before
// username (4), username before password (5), password before server type (1). The last two rows
// break one input each; the empty host gets through to the checker and comes back as error 2.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FrontValidation,
    ::testing::Values(ValidationCase{"SocketBeforeUsername", false, "", "pw", ServerKind::POP3, "h",
                                     6, "No Socket"},
                      ValidationCase{"UsernameBeforePassword", true, "", "", ServerKind::POP3, "h",
                                     4, "No Username"},
                      ValidationCase{"PasswordBeforeServerType", true, "bob", "", ServerKind::None,
                                     "h", 5, "No Password"},
                      ValidationCase{"ServerTypeNone", true, "bob", "pw", ServerKind::None, "h", 1,
                                     "No Server Type"},
                      ValidationCase{"EmptyHostFromThePOP3Checker", true, "bob", "pw",
                                     ServerKind::POP3, "", 2, "No Server Host"}),
    [](const auto& info) { return std::string(info.param.name); });

// Common ground for most tests below. A test adds login, server and script itself, so the front
// starts out with nothing set and no socket attached.
class Front : public ::testing::Test {
protected:
    // The constructor body runs once all members exist, so the log is ready here although it is
    // declared last.
    Front() { log.Watch(front); }
    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    FakeSocket socket;
    // Declared after the socket and before the log, so on destruction the log goes first, then the
    // front, then the socket the front was attached to.
    CMailCheck front;
    ReportLog log;
};

// The stored number a file may hold.
class FrontServerType : public Front, public ::testing::WithParamInterface<std::int32_t> {};

// A type the program has no checker for ends the check at once instead of
// leaving the row waiting for the time-out.
TEST_P(FrontServerType, UnknownTypeEndsTheCheckAtOnce) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    // The stored number has to survive the conversion even when no checker matches it, since the
    // error text names it: 99 must come back as "Unknown server type 99".
    front.SetServer(StoredServerKind(GetParam()), "h", 110);
    front.Execute();
    EXPECT_THAT(log.entries,
                ElementsAre("E25 Unknown server type " + std::to_string(GetParam())));
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.ErrorDescription(), "Unknown server type " + std::to_string(GetParam()));
    // An empty log asks more than an empty sent list, because the log also takes entries such as
    // "Close" and "TlsOnConnect=1".
    EXPECT_THAT(socket.log, IsEmpty());
}

// The negative values, down to the smallest 32-bit number, show that neither sign nor size is lost
// between the stored number and the text.
INSTANTIATE_TEST_SUITE_P(Types, FrontServerType, ::testing::Values(4, 99, -1, INT32_MIN));

// One combination of sign-in method, server type, security, password and token source that must be
// refused, with the error it must give.
struct SignInCase {
    const char* name;
    std::int32_t authentication;  // as the file keeps it
    ServerKind serverType;
    SecurityMode security;
    const char* password;
    bool provider;
    int code;
    const char* text;
};

class FrontSignIn : public Front, public ::testing::WithParamInterface<SignInCase> {};

// Gives a token at once, and counts the requests.
class CountingProvider final : public AccessTokenProvider {
public:
    // Answers inside the call itself, with a token, code 0 and no text. The bool is ignored, so a
    // request counts the same whatever it holds.
    void RequestAccessToken(bool, Answer answer) override {
        ++requests;
        answer("tok", 0, std::string());
    }
    // There is nothing left to cancel, because the answer has been given before RequestAccessToken
    // returns.
    void CancelRequest() override {}
    int requests = 0;
};

// A sign-in needs no password, but a token, and that only over TLS or
// STARTTLS; an unknown method is refused. Nothing is sent in any case, and
// no token is asked for.
TEST_P(FrontSignIn, RefusedBeforeConnecting) {
    const SignInCase& c = GetParam();
    auto provider = std::make_shared<CountingProvider>();
    front.AttachSocket(socket);
    front.SetLogin("me@example.org", c.password);
    front.SetServer(c.serverType, "imap.example.org", 993);
    front.SetSecurity(c.security, "");
    // A null provider plays the account without a token source. The local pointer is kept in
    // either case, so the request count can be read at the end.
    front.SetAuthentication(StoredSignInMethod(c.authentication), c.provider ? provider : nullptr);
    front.Execute();
    EXPECT_THAT(log.entries, ElementsAre("E" + std::to_string(c.code) + " " + c.text));
    EXPECT_TRUE(front.Complete());
    EXPECT_THAT(socket.sent, IsEmpty());
    EXPECT_EQ(socket.connectCalls, 0);
    EXPECT_EQ(provider->requests, 0);
}

// Method 0 is the password login and 1 the sign-in with a provider. The unknown methods 2 and -1
// come with a password, TLS and a provider, so the method alone can be the cause. The Hotmail row
// shares their code but has its own text. NoTokenSource uses STARTTLS, and since its error is
// about the token, it also shows that STARTTLS meets the demand for security.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontSignIn,
    ::testing::Values(
        SignInCase{"UnknownMethod", 2, ServerKind::IMAP, SecurityMode::Tls, "pw", true,
                   ErrorUnknownSignInMethod, "Unknown sign-in method 2"},
        SignInCase{"NegativeMethod", -1, ServerKind::POP3, SecurityMode::Tls, "pw", true,
                   ErrorUnknownSignInMethod, "Unknown sign-in method -1"},
        SignInCase{"InTheClear", 1, ServerKind::IMAP, SecurityMode::None, "", true,
                   ErrorSignInNeedsTls,
                   "Sign-in with the provider needs TLS or STARTTLS: choose one under Security"},
        SignInCase{"HotmailHasNoSignIn", 1, ServerKind::Hotmail, SecurityMode::Tls, "", true,
                   ErrorUnknownSignInMethod,
                   "Sign-in with a provider is for POP3 and IMAP accounts"},
        SignInCase{"NoTokenSource", 1, ServerKind::POP3, SecurityMode::StartTls, "", false,
                   ErrorNotSignedIn,
                   "Not signed in: use \"sign in\" in the account editor or ombrel-check "
                   "--sign-in <account name>"},
        SignInCase{"PasswordAccountStillNeedsItsPassword", 0, ServerKind::IMAP, SecurityMode::Tls,
                   "", true, ErrorNoPassword, "No Password"}),
    [](const auto& info) { return std::string(info.param.name); });

// An IMAP account over TLS, ready to sign in with a provider whose answer the test holds in its
// hand. Execute then leaves the front waiting for a token until AnswerNow is called or the request
// is cancelled.
class FrontToken : public Front {
protected:
    FrontToken() {
        provider = std::make_shared<TestSupport::ScriptedTokens>();
        // Holds the answer back until AnswerNow, so a test can look at the front while the request
        // is still open.
        provider->later = true;
        front.AttachSocket(socket);
        // The empty password must not end the check with "No Password", since the token takes its
        // place.
        front.SetLogin("me@example.org", "");
        front.SetServer(ServerKind::IMAP, "imap.example.org", 993);
        front.SetSecurity(SecurityMode::Tls, "");
        front.SetAuthentication(SignInMethod::OAuth2, provider);
    }
    // The fixture keeps its own hold on the provider, so tests can script and question it, and a
    // second front can be given the same one.
    std::shared_ptr<TestSupport::ScriptedTokens> provider;
};

// What the provider answers instead of a token, and the whole log entry that must follow. With an
// empty error text, the report takes the table's text for its code.
struct TokenRefusal {
    const char* name;
    std::int32_t code;
    const char* error;
    const char* report;
};

class FrontTokenRefusal : public FrontToken, public ::testing::WithParamInterface<TokenRefusal> {};

// Without a token there is nothing to connect for: the provider's answer is
// the report, and the server never hears of the check (a server that would
// not even greet cannot turn it into a time-out).
TEST_P(FrontTokenRefusal, EndsTheCheckBeforeConnecting) {
    const TokenRefusal& c = GetParam();
    front.Execute();
    // The request is still open at this point, and not even "Connecting" may be reported while the
    // front waits.
    EXPECT_THAT(log.entries, IsEmpty());
    ASSERT_TRUE(provider->Waiting());
    // Code and text have to be set before AnswerNow, which is the call that hands them to the
    // front.
    provider->errorCode = c.code;
    provider->errorText = c.error;
    provider->AnswerNow();
    EXPECT_THAT(log.entries, ElementsAre(std::string(c.report)));
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.LastEvent(), LastEventError);
    EXPECT_EQ(socket.connectCalls, 0);
    EXPECT_THAT(socket.log, IsEmpty());
    // A refused first request must not be followed by a renewal; "renew" is for a token that the
    // mail server has turned down.
    EXPECT_THAT(provider->requests, ElementsAre("get"));
}

// Two rows end in code 29 with different closing words: "Work" comes from the provider's own text,
// "<account name>" from the table. The last row gives neither a token nor an error code and must
// still end as an error, not as a sign-in with an empty token.
INSTANTIATE_TEST_SUITE_P(
    Answers, FrontTokenRefusal,
    ::testing::Values(
        TokenRefusal{"NotSignedIn", ErrorNotSignedIn,
                     "Not signed in: use \"sign in\" in the account editor or ombrel-check "
                     "--sign-in Work",
                     "E29 Not signed in: use \"sign in\" in the account editor or ombrel-check "
                     "--sign-in Work"},
        TokenRefusal{"Revoked", ErrorSignInRevoked, "",
                     "E30 The provider no longer accepts this sign-in: sign in again"},
        TokenRefusal{"ProviderOutOfReach", ErrorSignInRefused,
                     "The provider could not be reached: Connection refused",
                     "E32 The provider could not be reached: Connection refused"},
        TokenRefusal{"NoTokenNoCode", 0, "",
                     "E29 Not signed in: use \"sign in\" in the account editor or ombrel-check "
                     "--sign-in <account name>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The token asked for before connecting is the one the checker sends; only
// a refused token goes back to the provider, as a renewal.
TEST_F(FrontToken, ConnectsOnceTheTokenIsAtHandAndRenewsARefusedOne) {
    // The greeting lists the capabilities, so no CAPABILITY command is needed and the first
    // AUTHENTICATE carries the tag a1. That one is refused, a2 brings the renewed token and is
    // accepted, and a3 asks for the folder's status, whose UNSEEN 2 becomes NewMessages.
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] ready\r\n")
        .AwaitSend()
        .Deliver("a1 NO [AUTHENTICATIONFAILED] token expired\r\n")
        .AwaitSend()
        .Deliver("a2 OK Logged in\r\n")
        .AwaitSend()
        .Deliver("* STATUS INBOX (UNSEEN 2)\r\na3 OK done\r\n");
    // The two tokens differ so that the two AUTHENTICATE commands can be told apart below.
    provider->tokens = {"tok-1", "tok-2"};
    front.Execute();
    // Execute has done no more than ask for the token. The connection is opened from within
    // AnswerNow, before the socket is run.
    EXPECT_EQ(socket.connectCalls, 0);
    provider->AnswerNow();
    EXPECT_EQ(socket.connectCalls, 1);
    // The renewal comes at the refusal; the test answers it as the socket runs.
    socket.Run();
    ASSERT_TRUE(provider->Waiting());
    provider->AnswerNow();
    // The script stands at its second AwaitSend until the new token lets the checker send a2, so
    // the socket has to be run once more after the answer.
    socket.Run();
    EXPECT_THAT(provider->requests, ElementsAre("get", "renew"));
    // Stops the test before the list is indexed if fewer than two commands went out.
    ASSERT_GE(socket.sent.size(), 2u);
    EXPECT_THAT(socket.sent[0], HasSubstr("a1 AUTHENTICATE XOAUTH2 "));
    EXPECT_THAT(socket.sent[1], HasSubstr("a2 AUTHENTICATE XOAUTH2 "));
    // "a1 AUTHENTICATE XOAUTH2 " is 24 characters long, so this compares the encoded part alone.
    // Without the cut, the tags a1 and a2 would already make the lines differ and a repeated token
    // would go unnoticed.
    EXPECT_NE(socket.sent[0].substr(24), socket.sent[1].substr(24));
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.LastEvent(), LastEventStatus);
    EXPECT_EQ(front.NewMessages(), 2);
}

// A cancel while the provider is asked drops its answer; so does the end
// of the front.
TEST_F(FrontToken, ACancelWhileAskingDropsTheAnswer) {
    front.Execute();
    front.Cancel();
    EXPECT_EQ(provider->cancels, 1);
    EXPECT_FALSE(provider->Waiting());
    {
        // The block ends this front while its request is still open. Its destruction must cancel
        // the request just as Cancel did for the first front, which takes the count from 1 to 2.
        CMailCheck other;
        other.AttachSocket(socket);
        other.SetLogin("me@example.org", "");
        other.SetServer(ServerKind::POP3, "pop.example.org", 995);
        other.SetSecurity(SecurityMode::Tls, "");
        other.SetAuthentication(SignInMethod::OAuth2, provider);
        other.Execute();
        EXPECT_TRUE(provider->Waiting());
    }
    EXPECT_EQ(provider->cancels, 2);
    // The log watches the fixture's front alone; the connect count below covers both fronts,
    // because they share the socket.
    EXPECT_THAT(log.entries, IsEmpty());
    EXPECT_EQ(socket.connectCalls, 0);
}

TEST_F(Front, ImapChecksTheFolderWithTheAccountsSecurity) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::IMAP, "imap.example.org", 993);
    front.SetSecurity(SecurityMode::Tls, "");
    front.SetFolder("Work");
    // Login and STATUS leave in one piece, so a single AwaitSend is enough, one delivery answers
    // both a1 and a2, and the a2 command is looked for in the first entry of sent.
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1] ready\r\n")
        .AwaitSend()
        .Deliver("a1 OK in\r\n* STATUS Work (UNSEEN 3)\r\na2 OK done\r\n");
    front.Execute();
    socket.Run();
    EXPECT_THAT(socket.log, ::testing::Contains("TlsOnConnect=1"));
    EXPECT_THAT(socket.sent.at(0), ::testing::HasSubstr("a2 STATUS \"Work\" (UNSEEN)"));
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.LastEvent(), LastEventStatus);
    EXPECT_EQ(front.NewMessages(), 3);
}

TEST_F(Front, CancelOfAnImapCheckClosesAndReportsNothingMore) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::IMAP, "h", 143);
    // This greeting names no capabilities, so the checker has to ask with a1 CAPABILITY and is
    // left waiting for the reply when the test cancels.
    socket.Accept().Deliver("* OK ready\r\n");
    front.Execute();
    socket.Run();
    // Closes made before the cancel do not matter here, so the test compares with a count taken
    // just before it.
    const int closes = socket.closeCalls;
    front.Cancel();
    // This is the very answer the dialogue was waiting for. Had the cancel left the checker
    // listening, it would go on to a further command and sent would grow.
    socket.Arrive("* CAPABILITY IMAP4rev1\r\na1 OK done\r\n");
    EXPECT_EQ(socket.closeCalls, closes + 1);
    EXPECT_THAT(socket.sent, ElementsAre("a1 CAPABILITY\r\n"));
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting"));
    // A cancelled check has no result, so Complete stays false and a caller cannot wait for it to
    // turn true.
    EXPECT_FALSE(front.Complete());
}

TEST_F(Front, SecurityReachesThePop3CheckerButNotTheHotmailOne) {
    const std::string pin(64, 'A');
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 995);
    front.SetSecurity(SecurityMode::Tls, pin);
    socket.PlayPop3(2);
    front.Execute();
    socket.Run();
    EXPECT_EQ(front.NewMessages(), 2);
    EXPECT_THAT(log.entries, ::testing::Contains("S2 Securing Connection"));
    EXPECT_TRUE(socket.TlsOnConnect());
    EXPECT_EQ(socket.PinnedCertificate(), pin);

    // The web login's fixed endpoint is plain, whatever the account says.
    CMailCheck web;
    // The socket is used again on purpose: it still holds TLS and the pin from the POP3 check, so
    // the web check has to reset both and cannot just leave them alone.
    web.AttachSocket(socket);
    web.SetLogin("bob", "pw");
    web.SetServer(ServerKind::Hotmail, "", 0);
    web.SetSecurity(SecurityMode::Tls, pin);
    web.Execute();
    EXPECT_FALSE(socket.TlsOnConnect());
    EXPECT_EQ(socket.PinnedCertificate(), "");
}

TEST_F(Front, HotmailStartsWithoutHostOrPort) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::Hotmail, "", 0);
    front.Execute();
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting"));
    EXPECT_EQ(front.LastEvent(), LastEventStatus);
    EXPECT_EQ(front.StatusDescription(), "Connecting");
    // The account's port was 0; the Hotmail checker puts in port 80 by itself.
    EXPECT_EQ(socket.RemotePort(), 80);
    EXPECT_EQ(socket.connectCalls, 1);
}

// There are two ways to set a login. The single setters cut the spaces at both ends, while
// SetLogin stores what it is given, so "  bob  " comes back as "bob" after the first and unchanged
// after the second.
TEST_F(Front, PropertySettersTrimSpacesSetLoginKeepsThem) {
    front.SetUsername("  bob  ");
    front.SetPassword(" pw ");
    EXPECT_EQ(front.Username(), "bob");
    EXPECT_EQ(front.Password(), "pw");
    front.SetLogin("  bob  ", " pw ");
    EXPECT_EQ(front.Username(), "  bob  ");
    EXPECT_EQ(front.Password(), " pw ");
    // The host setter does not trim, unlike the setters for username and password.
    front.SetServerHost(" host ");
    EXPECT_EQ(front.ServerHost(), " host ");
}

TEST_F(Front, UntrimmedLoginReachesTheServerAsGiven) {
    front.AttachSocket(socket);
    front.SetLogin(" bob", "pw ");
    front.SetServer(ServerKind::POP3, "h", 110);
    // The script ends with the reply to USER, so PASS is the last command to go out and the check
    // is left unfinished, which is enough to see both values on the wire.
    socket.Accept().Deliver("+OK\r\n").AwaitSend().Deliver("+OK\r\n");
    front.Execute();
    socket.Run();
    // Of the two spaces after USER, one separates the command from its argument and the other
    // belongs to the name " bob".
    EXPECT_THAT(socket.sent, ElementsAre("USER  bob\r\n", "PASS pw \r\n"));
}

TEST_F(Front, SuccessRaisesStatus99ThenSuccessAndSetsThePropertiesAfterTheEvents) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 110);
    // The handlers note the properties as they stand while an event is being raised, so the order
    // of event and property update can be checked, not just the final values.
    std::vector<std::string> seen;
    auto status = front.StatusEvent.Subscribe([&](std::int32_t code, const std::string& text) {
        seen.push_back("status " + std::to_string(code) + " " + text +
                       " while Status=" + std::to_string(front.Status()) +
                       " complete=" + std::to_string(front.Complete()));
    });
    auto success = front.SuccessEvent.Subscribe([&](std::int16_t count) {
        seen.push_back("success " + std::to_string(count) +
                       " while complete=" + std::to_string(front.Complete()) +
                       " NewMessages=" + std::to_string(front.NewMessages()));
    });
    // The four replies answer the connection, USER, PASS and STAT in turn. In the last one 9 is
    // the number of messages and 100 their size, so the count must be 9.
    socket.Accept()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK\r\n")
        .AwaitSend()
        .Deliver("+OK 9 100\r\n");
    front.Execute();
    socket.Run();

    // Status runs one event behind: while 101 is raised it still reads 1. A handler must therefore
    // use the code it is passed. NewMessages is already 9 during the success event, but Complete
    // turns true only after the handlers have returned.
    EXPECT_THAT(seen, ElementsAre("status 1 Connecting while Status=0 complete=0",
                                  "status 101 Sending Username while Status=1 complete=0",
                                  "status 102 Sending Password while Status=101 complete=0",
                                  "status 103 Retrieving Message Count while Status=102 complete=0",
                                  "status 99 Success while Status=103 complete=0",
                                  "success 9 while complete=0 NewMessages=9"));
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.LastEvent(), LastEventStatus);
    EXPECT_EQ(front.Status(), 99);
    EXPECT_EQ(front.StatusDescription(), "Success");
    EXPECT_EQ(front.NewMessages(), 9);
}

TEST_F(Front, ErrorKeepsTheCheckersTextAndTheEventPrecedesTheProperties) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 110);
    // Starts as "unset" to tell a handler that was not called from one that ran and saw an empty
    // description.
    std::string descriptionDuringEvent = "unset";
    auto sub = front.ErrorEvent.Subscribe([&](std::int32_t, const std::string&) {
        descriptionDuringEvent = front.ErrorDescription();
    });
    // The refusal comes in place of the greeting. "-ERR " is cut off and the rest kept, with the
    // bracketed code, while the number is the general -1.
    socket.Accept().Deliver("-ERR [AUTH] Authentication failed.\r\n");
    front.Execute();
    socket.Run();
    EXPECT_EQ(descriptionDuringEvent, "");
    EXPECT_EQ(front.ErrorDescription(), "[AUTH] Authentication failed.");
    EXPECT_EQ(front.Error(), -1);
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.LastEvent(), LastEventError);
    // The last status text stays readable after an error.
    EXPECT_EQ(front.StatusDescription(), "Connecting");
}

TEST_F(Front, AnErrorStaysTheResultWhenMoreRepliesCameInTheSamePiece) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 110);
    // Both lines come in one delivery, so the second is at hand when the first ends the check. A
    // checker that went on reading would take "+OK ready" for a greeting, send USER and change the
    // status text.
    socket.Accept().Deliver("-ERR busy\r\n+OK ready\r\n");
    front.Execute();
    socket.Run();
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.LastEvent(), LastEventError);
    EXPECT_EQ(front.ErrorDescription(), "busy");
    EXPECT_EQ(front.StatusDescription(), "Connecting");
    EXPECT_THAT(socket.sent, IsEmpty());
}

TEST_F(Front, AnEmptyErrorTextTakesTheTableText) {
    {
        CMailCheck first;  // released before the next check, as the caller does
        first.AttachSocket(socket);
        first.SetLogin("bob", "pw");
        first.SetServer(ServerKind::POP3, "h", 110);
        socket.Accept().Deliver("-ERR\r\n");  // no space: the whole reply is the text
        first.Execute();
        socket.Run();
        // The text is what follows the first space; with no space in the reply the whole of it is
        // kept.
        EXPECT_EQ(first.ErrorDescription(), "-ERR");
    }
    CMailCheck second;
    second.AttachSocket(socket);
    second.SetLogin("bob", "pw");
    second.SetServer(ServerKind::POP3, "h", 110);
    // After the space nothing is left, so the table's text for -1 fills the gap.
    socket.Accept().Deliver("- \r\n");  // negative with an empty text
    second.Execute();
    socket.Run();
    EXPECT_EQ(second.ErrorDescription(), "Unknown Error");
}

// Cancel is tried with nothing set, and again with a server set but no Execute. No socket is
// attached in either case, so Cancel must do without one and raise no event.
TEST_F(Front, CancelWithoutACheckerDoesNothing) {
    front.Cancel();
    front.SetServer(ServerKind::POP3, "h", 110);
    front.Cancel();
    EXPECT_THAT(log.entries, IsEmpty());
    EXPECT_FALSE(front.Complete());
}

TEST_F(Front, CancelClosesAndEndsTheCheckersReports) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 110);
    // Single steps place the cancel after the greeting, when USER has been sent but its reply is
    // still in the script.
    socket.Accept().Deliver("+OK\r\n").AwaitSend().Deliver("+OK\r\n");
    front.Execute();
    socket.Step();  // connected
    socket.Step();  // greeting
    const int closes = socket.closeCalls;
    front.Cancel();
    EXPECT_EQ(socket.closeCalls, closes + 1);
    socket.Run();  // the reply to USER reaches nobody
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting", "S101 Sending Username"));
    EXPECT_FALSE(front.Complete());
    EXPECT_EQ(front.StatusDescription(), "Sending Username");
}

TEST_F(Front, CancelFromInsideAReportIsSafe) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 110);
    auto sub = front.StatusEvent.Subscribe([&](std::int32_t code, const std::string&) {
        // The report is raised before the command goes out, so a cancel made here has to hold back
        // USER as well. When Cancel returns, the checker is still inside its own call and must
        // notice that it was stopped.
        if (code == StatusSendingUsername) front.Cancel();
    });
    // The second +OK is already there in the same piece and would draw PASS from a checker that
    // carried on.
    socket.Accept().Deliver("+OK\r\n+OK\r\n");
    front.Execute();
    socket.Run();
    EXPECT_THAT(socket.sent, IsEmpty());
    EXPECT_THAT(log.entries, ElementsAre("S1 Connecting", "S101 Sending Username"));
}

// The server side of a whole check, for either server type, cut short at
// `stage`: 0 the first connection is refused, then one step further each.
// With stage -1 the dialogue runs to its end (a count of 4).
// The server side up to `stage`, where the connection fails (or, with
// `closeInstead`, the server closes it).
void ScriptUpTo(FakeSocket& socket, ServerKind serverType, int stage, bool closeInstead = false) {
    // Scripts the failure if `at` is the stage asked for and returns true, on which the caller
    // stops scripting. Stage -1 matches none of the stages, so the script then runs to its end.
    const auto cut = [&](int at) {
        if (stage != at) return false;
        if (closeInstead) {
            socket.CloseByPeer();
        } else {
            socket.Fail(WsaConnectionAborted,
                        "Connection is aborted due to timeout or other failure");
        }
        return true;
    };
    // No connection exists yet at stage 0, so `closeInstead` makes no difference here.
    if (stage == 0) {
        socket.Refuse();
        return;
    }
    if (serverType == ServerKind::POP3) {
        socket.Accept();
        const char* replies[] = {"+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 4 400\r\n"};
        for (int i = 0; i < 4; ++i) {
            // The cut stands before the reply, so at stage n the server has given n - 1 replies.
            // At stage 3 these are the greeting and the answer to USER; USER and PASS have both
            // gone out, which is the 2 in the tables below.
            if (cut(i + 1)) return;
            // The greeting comes unasked; the later replies wait for the command they answer.
            if (i > 0) socket.AwaitSend();
            socket.Deliver(replies[i]);
        }
        return;
    }
    // The Hotmail dialogue takes three connections with one request each: the login, answered by a
    // redirect; the page behind it, which sets a cookie and refreshes to /box; and the mailbox
    // page with the count.
    socket.Accept().AwaitSend();
    if (cut(1)) return;
    socket.Deliver("HTTP/1.1 302 Found\r\nLocation: http://m.test.invalid/start\r\n");
    // Here the second connection is refused, so this stage also ignores `closeInstead`.
    if (stage == 2) {
        socket.Refuse();
        return;
    }
    socket.Accept().AwaitSend().Deliver("Set-Cookie: a=1; path=/\r\n");
    if (cut(3)) return;
    socket.Deliver("<meta http-equiv=\"Refresh\" content=\"0; URL=/box\" />\r\n</html>\r\n");
    socket.Accept().AwaitSend().Deliver("<a href=title.asp>\r\n<b>4 new</b>\r\n");
    // The line with the count has arrived by now, but the page has not gone on. A failure at this
    // point must still end as an error and not as a count of 4.
    if (cut(4)) return;
    socket.Deliver("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n");
}

// Serves both the socket failures and the closes by the server; stage is counted as in ScriptUpTo.
struct FailureCase {
    const char* name;
    ServerKind serverType;
    int stage;
    std::size_t sent;  // requests or commands that went out before the failure
};

class FrontSocketError : public Front, public ::testing::WithParamInterface<FailureCase> {};

// Wherever the dialogue stands, a socket failure ends the check with the
// socket's own number and text, and nothing more is sent.
TEST_P(FrontSocketError, EndsTheCheckWithTheSocketsReportInEveryStage) {
    const FailureCase& c = GetParam();
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(c.serverType, "h", 110);
    ScriptUpTo(socket, c.serverType, c.stage);
    front.Execute();
    socket.Run();
    // Lets time pass after the end, so that a time-out still running would show up as a second
    // error in the log.
    platform.AdvanceMs(5000);

    // Shows that the checker got as far as the scripted failure and did not stop at an earlier
    // stage.
    EXPECT_TRUE(socket.ScriptDone());
    ASSERT_FALSE(log.entries.empty());
    // The stages at which a connection is refused give 10061: stage 0 for both types and stage 2,
    // the redirect, for Hotmail. The others break an open connection and give 10053.
    const std::string expected =
        c.stage == 0 || (c.serverType == ServerKind::Hotmail && c.stage == 2)
            ? "E10061 Connection is forcefully rejected"
            : "E10053 Connection is aborted due to timeout or other failure";
    EXPECT_EQ(log.entries.back(), expected);
    EXPECT_EQ(std::count_if(log.entries.begin(), log.entries.end(),
                            [](const std::string& e) { return e[0] == 'E'; }),
              1);
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.LastEvent(), LastEventError);
    // Everything after the first space of the log entry is the text, so event and property must
    // agree.
    EXPECT_EQ(front.ErrorDescription(), expected.substr(expected.find(' ') + 1));
    EXPECT_EQ(socket.sent.size(), c.sent);
    if (c.serverType == ServerKind::Hotmail) {
        // Every Hotmail error resets the socket.
        EXPECT_THAT(std::vector<std::string>(socket.log.end() - 2, socket.log.end()),
                    ElementsAre("Close", "LocalPort=0"));
    }
}

// The last number counts what had gone out by then. Pop3AfterStat has USER, PASS and STAT, hence
// 3; HotmailRedirectRefused has the login request alone, hence 1, because the second connection
// never came about.
INSTANTIATE_TEST_SUITE_P(
    Stages, FrontSocketError,
    ::testing::Values(FailureCase{"Pop3Refused", ServerKind::POP3, 0, 0},
                      FailureCase{"Pop3BeforeGreeting", ServerKind::POP3, 1, 0},
                      FailureCase{"Pop3AfterUser", ServerKind::POP3, 2, 1},
                      FailureCase{"Pop3AfterPass", ServerKind::POP3, 3, 2},
                      FailureCase{"Pop3AfterStat", ServerKind::POP3, 4, 3},
                      FailureCase{"HotmailRefused", ServerKind::Hotmail, 0, 0},
                      FailureCase{"HotmailAfterLogin", ServerKind::Hotmail, 1, 1},
                      FailureCase{"HotmailRedirectRefused", ServerKind::Hotmail, 2, 1},
                      FailureCase{"HotmailDuringRedirectPage", ServerKind::Hotmail, 3, 2},
                      FailureCase{"HotmailDuringMailboxPage", ServerKind::Hotmail, 4, 3}),
    [](const auto& info) { return std::string(info.param.name); });

class FrontPeerClose : public Front, public ::testing::WithParamInterface<FailureCase> {};

// A close (or a reset, which the socket reports as one) before the answer
// ends the check at once, wherever the dialogue stands; nothing more is sent.
TEST_P(FrontPeerClose, EndsTheCheckAtOnceInEveryStage) {
    const FailureCase& c = GetParam();
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(c.serverType, "h", 110);
    ScriptUpTo(socket, c.serverType, c.stage, true);
    front.Execute();
    // No time is advanced in this test, so a time-out cannot be what ends the check.
    socket.Run();

    EXPECT_TRUE(socket.ScriptDone());
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back(), "E27 The server closed the connection");
    EXPECT_TRUE(front.Complete()) << "no waiting for the time-out";
    EXPECT_EQ(front.Error(), ErrorServerClosed);
    EXPECT_EQ(socket.sent.size(), c.sent);
}

// Stage 0 and Hotmail's stage 2 are left out: ScriptUpTo refuses the connection there, so the
// server has none to close.
INSTANTIATE_TEST_SUITE_P(
    Stages, FrontPeerClose,
    ::testing::Values(FailureCase{"Pop3BeforeGreeting", ServerKind::POP3, 1, 0},
                      FailureCase{"Pop3AfterUser", ServerKind::POP3, 2, 1},
                      FailureCase{"Pop3AfterPass", ServerKind::POP3, 3, 2},
                      FailureCase{"Pop3AfterStat", ServerKind::POP3, 4, 3},
                      FailureCase{"HotmailAfterLogin", ServerKind::Hotmail, 1, 1},
                      FailureCase{"HotmailDuringRedirectPage", ServerKind::Hotmail, 3, 2},
                      FailureCase{"HotmailDuringMailboxPage", ServerKind::Hotmail, 4, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// NUL, CR and LF in the login or the server name are refused before anything
// is sent, whatever the server type.
TEST_F(Front, UnsafeCharactersInTheLoginOrServerNameAreRefusedBeforeAnythingIsSent) {
    // The length is given because a plain "\0" would be read as a C string and make an empty one.
    const std::string nul("\0", 1);
    const struct {
        ServerKind type;
        std::string user, password, host;
        bool refused;
    } table[] = {
        {ServerKind::POP3, "bob", "pw", "127.0.0.1" + nul + ".evil.example", true},
        {ServerKind::POP3, "bob" + nul, "pw", "h", true},
        {ServerKind::POP3, "bob", "p" + nul + "w", "h", true},
        {ServerKind::POP3, "bob", "pw\nDELE 1", "h", true},
        {ServerKind::POP3, "bob", "pw", "h\r", true},
        {ServerKind::IMAP, "bob", "pw", "h" + nul, true},
        {ServerKind::IMAP, "b\rob", "pw", "h", true},
        {ServerKind::Hotmail, "bob", "p" + nul, "", true},
        {ServerKind::Hotmail, "bob\n", "pw", "", true},
        {ServerKind::Hotmail, "bob", "pw", "unused" + nul, false},  // its host is fixed
        {ServerKind::POP3, "bob", "pw", "h", false},
    };
    for (const auto& row : table) {
        // A new socket and front for each row, so that the log and the connect count belong to
        // this row alone.
        FakeSocket s;
        CMailCheck check;
        check.AttachSocket(s);
        check.SetLogin(row.user, row.password);
        check.SetServer(row.type, row.host, 110);
        check.Execute();
        if (row.refused) {
            EXPECT_TRUE(check.Complete());
            EXPECT_EQ(check.Error(), ErrorUnsafeLogin);
            EXPECT_THAT(check.ErrorDescription(), HasSubstr("nothing was sent"));
            EXPECT_THAT(s.log, IsEmpty()) << "not even a connection";
        } else {
            // The socket is not run, so an accepted row gets no further than its one connection
            // attempt.
            EXPECT_EQ(check.Error(), 0);
            EXPECT_EQ(s.connectCalls, 1);
        }
    }
}

TEST(MMailCheckReportText, ControlCharactersGoAndLongTextsAreCut) {
    // One character, but three bytes in UTF-8, which matters where sizes are compared in bytes.
    const std::string ellipsis = "\xE2\x80\xA6";
    // 300 characters is the longest text left whole. One more, and 299 are kept with the ellipsis
    // as the 300th.
    const std::string e300(300, 'e');
    const std::string e299(299, 'e');
    const std::string euro = "\xE2\x82\xAC";
    std::string euros;
    // 400 characters of three bytes each: a limit counted in bytes would cut far too early, or in
    // the middle of a character. The result must be 299 whole characters and the ellipsis.
    for (int i = 0; i < 400; ++i) euros += euro;
    std::string euros299;
    for (int i = 0; i < 299; ++i) euros299 += euro;
    // A run of control characters and spaces becomes one space, and none remains at either end.
    // Cleaning comes before measuring, so 300 letters followed by a line break stay whole. A byte
    // that is not valid UTF-8 turns into the replacement character. Some literals are split
    // because a hex escape takes in all hex digits that follow: "\x9B31m" would swallow the 31.
    const struct {
        std::string in, out;
    } table[] = {
        {"[AUTH] Authentication failed.", "[AUTH] Authentication failed."},
        {"", ""},
        {"two\r\nlines", "two lines"},
        {"\x1B[31mred\x1B[0m text\x07", "[31mred [0m text"},
        {std::string("a\0b", 3), "a b"},
        {"tab\there \r\n spaced", "tab here spaced"},
        {"\r\n\r\nleading and trailing\r\n", "leading and trailing"},
        {"c1 \xC2\x9B" "31m", "c1 31m"},                   // the C1 escape introducer
        {"bidi \xE2\x80\xAE" "txt", "bidi txt"},          // right-to-left override
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {e300, e300},
        {e300 + "e", e299 + ellipsis},
        {e300 + "\r\n", e300},
        {euros, euros299 + ellipsis},  // never cut inside a character
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& row : table) EXPECT_EQ(ReportText(row.in), row.out) << row.in;
    // However long the input, the result keeps the same length.
    EXPECT_EQ(ReportText(std::string(200000, 'x')), std::string(299, 'x') + ellipsis);
}

// The program's own closing words (the way out) stand whole after a cut text,
// cleaned like the rest; a mark without such words changes nothing.
TEST(MMailCheckReportText, OwnClosingWordsStandWholeAfterACutText) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string way = ". To trust this certificate, use \"cert\"";
    const std::string names(1000, 'n');
    const std::string mark(1, OwnWordsMark);
    // The text before the mark is cut by itself: "issued for " has 11 characters, so 288 of the
    // names fit to make 299, then come the ellipsis and the closing words. Those may have up to
    // 300 characters. With 301 the mark counts as an ordinary control character and becomes a
    // space: "a", the space and 297 letters make 299 again. In the last row the first mark turns
    // into a space and the last one vanishes, which gives "a bc".
    const struct {
        std::string in, out;
    } table[] = {
        {WithOwnWords("refused", way), "refused" + way},
        {WithOwnWords("issued for " + names, way),
         "issued for " + std::string(288, 'n') + ellipsis + way},
        {WithOwnWords("refused", ". Two\r\nlines\x1B"), "refused. Two lines"},
        {WithOwnWords("", way), way},
        {WithOwnWords(names, std::string(300, 'w')),
         std::string(299, 'n') + ellipsis + std::string(300, 'w')},
        // Closing words too long to be the program's own: one text, cut as any.
        {WithOwnWords("a", std::string(301, 'w')), "a " + std::string(297, 'w') + ellipsis},
        // Only the last mark counts; an earlier one is a control character.
        {"a" + mark + "b" + mark + "c", "a bc"},
    };
    for (const auto& row : table) EXPECT_EQ(ReportText(row.in), row.out) << row.in;
}

// What a server says reaches the rows, the notification and the terminal only
// through the front, which cuts it short and takes out control characters.
TEST_F(Front, AServersLongTextIsCutAndCleanedBeforeItIsReported) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 110);
    // The escape character at the front vanishes and the bell after "owned" becomes a space, so
    // the text begins "]0;owned zzz".
    socket.Accept().Deliver("-ERR \x1B]0;owned\x07" + std::string(200000, 'z') + "\r\n");
    front.Execute();
    socket.Run();
    EXPECT_EQ(front.Error(), ErrorUnknown);
    const std::string& text = front.ErrorDescription();
    EXPECT_EQ(text.substr(0, 12), "]0;owned zzz");
    EXPECT_EQ(text.size(), 299u + 3u) << "299 characters and the ellipsis";
    EXPECT_EQ(text.substr(text.size() - 3), "\xE2\x80\xA6");
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back(), "E-1 " + text) << "the event carries the same text";
}

// A refused certificate with many long names: the names are cut, the way out
// reaches the row whole.
TEST_F(Front, ARefusalKeepsItsWayOutWholeAfterLongCertificateNames) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 995);
    front.SetSecurity(SecurityMode::Tls, "");
    std::string names;
    // The forty names come to 990 characters, far more than the 300 that are kept, so the cut
    // falls among them and "not for h" is lost.
    for (int i = 0; i < 40; ++i) names += "mail" + std::to_string(i) + ".provider.example, ";
    const std::string way =
        ". Its SHA-256 fingerprint is AB:CD. To trust this certificate, open the account in the "
        "account editor and use \"cert\" beside Security";
    socket.Refuse(
        SocketTlsCertificateRefused,
        WithOwnWords(
            "The server's certificate was refused: it is issued for " + names + "not for h", way));
    front.Execute();
    socket.Run();
    const std::string& text = front.ErrorDescription();
    EXPECT_EQ(text.substr(0, 55), "The server's certificate was refused: it is issued for ");
    // The 3 is the size of the ellipsis in bytes; it has to stand directly before the closing
    // words.
    EXPECT_EQ(text.substr(text.size() - way.size() - 3), "\xE2\x80\xA6" + way);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back(), "E12004 " + text);
}

// A reply of control characters alone leaves no text: the table's is shown.
TEST_F(Front, AServerTextOfControlCharactersAloneGivesTheTableText) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "h", 110);
    // The length is given because the reply begins with a NUL. A reply with neither + nor - in
    // front counts as a refusal, and cleaning leaves nothing of its text.
    socket.Accept().Deliver(std::string("\0\x1B\r\n", 4));
    front.Execute();
    socket.Run();
    EXPECT_EQ(front.Error(), ErrorUnknown);
    EXPECT_EQ(front.ErrorDescription(), "Unknown Error");
}

// Where to cancel, and how many sends and connection attempts there may have been by then.
struct CancelCase {
    const char* name;
    ServerKind serverType;
    std::int32_t atStatus;  // the front is cancelled from the handler of this report
    std::size_t sent;
    int connects;
};

class FrontCancel : public Front, public ::testing::WithParamInterface<CancelCase> {};

// Cancel from inside any report: the checker stops where it is, nothing more
// is sent or reported, and Complete stays false for the caller to record.
TEST_P(FrontCancel, FromAnyReportStopsTheDialogueThere) {
    const CancelCase& c = GetParam();
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(c.serverType, "h", 110);
    bool canceled = false;
    auto sub = front.StatusEvent.Subscribe([&](std::int32_t code, const std::string&) {
        // The flag keeps Cancel to one call and lets the test assert later that the chosen report
        // came at all.
        if (code == c.atStatus && !canceled) {
            canceled = true;
            front.Cancel();
        }
    });
    // The whole dialogue is scripted, so the server would go on answering if the checker failed to
    // stop.
    ScriptUpTo(socket, c.serverType, -1);
    front.Execute();
    socket.Run();
    platform.AdvanceMs(5000);
    socket.Arrive("+OK 7 7\r\n");  // reaches no checker any more

    ASSERT_TRUE(canceled);
    EXPECT_EQ(log.entries.back().substr(0, log.entries.back().find(' ')),
              "S" + std::to_string(c.atStatus));
    EXPECT_EQ(std::count_if(log.entries.begin(), log.entries.end(),
                            [&](const std::string& e) {
                                // The space after the number is needed: "S1" alone would also
                                // match the entries of 101 to 104.
                                return e.rfind("S" + std::to_string(c.atStatus) + " ", 0) == 0;
                            }),
              1);
    EXPECT_EQ(socket.sent.size(), c.sent);
    EXPECT_EQ(socket.connectCalls, c.connects);
    // Closed by the cancel; the peer's later data was dropped, nothing else done.
    const auto lastClose = std::find(socket.log.rbegin(), socket.log.rend(), "Close");
    ASSERT_NE(lastClose, socket.log.rend());
    EXPECT_TRUE(std::all_of(socket.log.rbegin(), lastClose, [](const std::string& entry) {
        return entry.rfind("Dropped ", 0) == 0;
    }));
    EXPECT_FALSE(front.Complete());
    EXPECT_EQ(front.NewMessages(), 0);
}

// A status is raised before the step it announces, as the numbers show: Connecting comes with no
// connection attempt, and RequestingMailbox with two connections but one request, since the second
// has yet to go out. ProcessingMailbox comes after all three.
INSTANTIATE_TEST_SUITE_P(
    Reports, FrontCancel,
    ::testing::Values(
        CancelCase{"Pop3Connecting", ServerKind::POP3, StatusConnecting, 0, 0},
        CancelCase{"Pop3SendingUsername", ServerKind::POP3, StatusSendingUsername, 0, 1},
        CancelCase{"Pop3SendingPassword", ServerKind::POP3, StatusSendingPassword, 1, 1},
        CancelCase{"Pop3RetrievingCount", ServerKind::POP3, StatusRetrievingCount, 2, 1},
        CancelCase{"HotmailConnecting", ServerKind::Hotmail, StatusConnecting, 0, 0},
        CancelCase{"HotmailSendingLogin", ServerKind::Hotmail, StatusSendingLogin, 0, 1},
        CancelCase{"HotmailFindingServer", ServerKind::Hotmail, StatusFindingServer, 1, 1},
        CancelCase{"HotmailRequestingMailbox", ServerKind::Hotmail, StatusRequestingMailbox, 1, 2},
        CancelCase{"HotmailProcessingMailbox", ServerKind::Hotmail, StatusProcessingMailbox, 3, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Front, SocketErrorsPassThroughUnchanged) {
    front.AttachSocket(socket);
    front.SetLogin("bob", "pw");
    front.SetServer(ServerKind::POP3, "nowhere.invalid", 110);
    socket.Refuse(WsaHostNotFound, "Authoritative answer: Host not found");
    front.Execute();
    socket.Run();
    // The front keeps the socket's own number and text and does not map them to an entry of its
    // table.
    EXPECT_EQ(front.Error(), 11001);
    EXPECT_EQ(front.ErrorDescription(), "Authoritative answer: Host not found");
}

TEST_F(Front, InjectionIsRefusedWithADescriptionAndNothingSent) {
    front.AttachSocket(socket);
    // Sent as it stands, the line break would end the USER line and make "DELE 1" a command of its
    // own.
    front.SetLogin("bob\r\nDELE 1", "pw");
    front.SetServer(ServerKind::POP3, "h", 110);
    front.Execute();
    EXPECT_TRUE(front.Complete());
    EXPECT_EQ(front.Error(), ErrorUnsafeLogin);
    EXPECT_FALSE(front.ErrorDescription().empty());
    EXPECT_THAT(socket.log, IsEmpty());
}

TEST_F(Front, ChecksInTurnOnOneSocketAgainstTheCannedServers) {
    // The canned dialogues the check loop's tests use, one front per check.
    socket.PlayPop3(3).PlayPop3Refusal().PlayPop3(0);
    // Each pair says whether the check ends in an error and which text it leaves. The two zeros in
    // the counts differ in kind: the second check is refused, the third finds no new messages.
    const std::vector<std::pair<bool, std::string>> expected = {
        {false, "Success"}, {true, "[AUTH] Authentication failed."}, {false, "Success"}};
    const std::vector<int> counts = {3, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The front is made anew and released in each round, while the socket stays and carries on
        // with the next dialogue of its script.
        CMailCheck check;
        check.AttachSocket(socket);
        check.SetLogin("bob", "pw");
        check.SetServer(ServerKind::POP3, "h", 110);
        check.Execute();
        socket.Run();
        ASSERT_TRUE(check.Complete()) << i;
        EXPECT_EQ(check.LastEvent() == LastEventError, expected[i].first) << i;
        // The text depends on the last event, because after an error the status text still holds
        // the last step reported and not the outcome.
        EXPECT_EQ(check.LastEvent() == LastEventError ? check.ErrorDescription()
                                                      : check.StatusDescription(),
                  expected[i].second)
            << i;
        EXPECT_EQ(check.NewMessages(), counts[i]) << i;
    }
    EXPECT_TRUE(socket.ScriptDone());
}

}  // namespace

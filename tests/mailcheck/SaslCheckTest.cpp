/*
 * Drives the IMAP and POP3 checkers through a token sign-in on a scripted socket and compares the
 * exact text sent, the reports logged and the calls the token provider received. A fixture test
 * first sets the provider's tokens and the server's script, then calls Run, which executes the
 * check and plays the script. The expected responses are built with the same user, host and port
 * the fixture gives its checker, so these must change together. Tests that need other sockets
 * attach them by hand and detach them before the socket is destroyed or handed on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "ScriptedCheck.h"
#include "mailcheck/CIMAPCheck.h"
#include "mailcheck/CPOP3Check.h"
#include "mailcheck/MIMAPText.h"
#include "mailcheck/MMailCheck.h"
#include "mailcheck/MSasl.h"
#include "support/FakeSocket.h"
#include "support/ScriptedTokens.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using TestSupport::FakeSocket;
using namespace MMailCheck;

namespace {

using ScriptedProvider = TestSupport::ScriptedTokens;

// Built with the production encoder, so the tests pin down when and in which form the response is
// sent, not how it is encoded. Host and port must equal those in SignInCheck's constructor.
std::string Bearer(const std::string& token) {
    return MSasl::InitialResponse(MSasl::Mechanism::OAuthBearer, "me@example.org",
                                  "mail.example.org", 993, token);
}
std::string XOAuth2(const std::string& token) {
    return MSasl::InitialResponse(MSasl::Mechanism::XOAuth2, "me@example.org", "mail.example.org",
                                  993, token);
}

// A checker that signs in with its provider, on the scripted socket.
template <class Checker>
class SignInCheck : public ScriptedCheck<Checker> {
protected:
    // The password is empty on purpose: the sign-ins that succeed below show that a token needs
    // none beside it.
    SignInCheck() : ScriptedCheck<Checker>("me@example.org", "", "mail.example.org", 993) {
        // The base class depends on the template argument, so its members are found only through
        // "this->".
        this->check.SetSecurity(SecurityMode::Tls, "");
        // The default initializer of provider has already run when this body starts, so the
        // pointer is not null here.
        this->check.SetAuthentication(SignInMethod::OAuth2, provider);
    }
    // Shared with the checker, so a test can set tokens and read the recorded requests after
    // handing it over.
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
};

using ImapSignIn = SignInCheck<CIMAPCheck>;
using Pop3SignIn = SignInCheck<CPOP3Check>;

// The greeting already lists the capabilities, so no CAPABILITY command is spent and AUTHENTICATE
// gets tag a1. OAUTHBEARER is chosen although XOAUTH2 is listed first.
TEST_F(ImapSignIn, OAuthBearerWithSaslIrThenStatusAfterTheAnswer) {
    provider->tokens = {"tok-1"};
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2 AUTH=OAUTHBEARER] ready\r\n")
        .AwaitSend()
        .Deliver("a1 OK Logged in\r\n")
        .AwaitSend()
        .Deliver("* STATUS INBOX (UNSEEN 4)\r\na2 OK done\r\n");
    Run();
    // STATUS and LOGOUT leave in one send, which is why they form one element and the script needs
    // no reply to a3.
    EXPECT_THAT(socket.sent, ElementsAre("a1 AUTHENTICATE OAUTHBEARER " + Bearer("tok-1") + "\r\n",
                                         "a2 STATUS \"INBOX\" (UNSEEN)\r\na3 LOGOUT\r\n"));
    // The whole list is compared, so an extra report fails the test just as a missing one does.
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "S2 Securing Connection", "S105 Logging in",
                            "S103 Retrieving Message Count", "S99 Success"));
    EXPECT_EQ(check.NewMessages(), 4);
    EXPECT_THAT(provider->requests, ElementsAre("get"));
}

// Without SASL-IR the response waits for the server's "+"; XOAUTH2 where
// OAUTHBEARER is not offered. The capabilities are asked first, alone.
TEST_F(ImapSignIn, XOAuth2WithoutSaslIrWaitsForTheContinuation) {
    // The bare greeting costs one more command, which shifts the tags: a1 asks for the
    // capabilities, a2 signs in, a3 and a4 follow.
    provider->tokens = {"tok-1"};
    socket.Accept()
        .Deliver("* OK ready\r\n")
        .AwaitSend()
        .Deliver("* CAPABILITY IMAP4rev1 AUTH=XOAUTH2 AUTH=PLAIN\r\na1 OK done\r\n")
        .AwaitSend()
        .Deliver("+ \r\n")
        .AwaitSend()
        .Deliver("a2 OK Logged in\r\n")
        .AwaitSend()
        .Deliver("* STATUS INBOX (UNSEEN 0)\r\na3 OK done\r\n");
    Run();
    // The response is a send of its own and carries no tag, because it continues command a2.
    EXPECT_THAT(socket.sent, ElementsAre("a1 CAPABILITY\r\n", "a2 AUTHENTICATE XOAUTH2\r\n",
                                         XOAuth2("tok-1") + "\r\n",
                                         "a3 STATUS \"INBOX\" (UNSEEN)\r\na4 LOGOUT\r\n"));
    EXPECT_EQ(log.entries.back(), "S99 Success");
}

// A refused token: the failure challenge is answered, a renewed token tried
// once on the same connection; a second refusal ends the check with the
// server's text.
TEST_F(ImapSignIn, ARefusedTokenIsRenewedOnceThenTheServersTextIsReported) {
    // The first token answers "get", the second "renew".
    provider->tokens = {"old", "new"};
    // The command already carried its response, so a "+" here means failure. The server sends its
    // tagged NO only after that challenge is answered, so each attempt takes two sends, four in
    // all.
    socket.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER] ready\r\n")
        .AwaitSend()
        .Deliver("+ eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=\r\n")
        .AwaitSend()
        .Deliver("a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n")
        .AwaitSend()
        .Deliver("+ eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIn0=\r\n")
        .AwaitSend()
        .Deliver("a2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
    Run();
    EXPECT_THAT(socket.sent,
                ElementsAre("a1 AUTHENTICATE OAUTHBEARER " + Bearer("old") + "\r\n", "AQ==\r\n",
                            "a2 AUTHENTICATE OAUTHBEARER " + Bearer("new") + "\r\n", "AQ==\r\n"));
    EXPECT_THAT(provider->requests, ElementsAre("get", "renew"));
    // The tag and "NO" are cut off and the bracketed code stays: "a2 NO [AUTHENTICATIONFAILED]
    // ..." is reported from the bracket on.
    EXPECT_EQ(log.entries.back(), "E" + std::to_string(ErrorTokenRefused) +
                                      " [AUTHENTICATIONFAILED] Authentication failed.");
}

// No tokens are set, which makes the scripted provider refuse.
TEST_F(ImapSignIn, TheProvidersRefusalEndsTheCheckAndNothingIsSent) {
    socket.Accept().Deliver("* OK [CAPABILITY IMAP4rev1 AUTH=OAUTHBEARER] ready\r\n");
    Run();
    // The greeting lacks SASL-IR, yet not even a bare AUTHENTICATE went out: the token is fetched
    // before the command starts.
    EXPECT_THAT(socket.sent, IsEmpty());
    EXPECT_EQ(log.entries.back(), "E30 The provider no longer accepts this sign-in: sign in again");
}

// The provider has no token here either, so asking it first would end in E30 instead of E26.
TEST_F(ImapSignIn, AServerWithoutTokenMechanismsIsRefusedBeforeAskingForAToken) {
    socket.Accept().Deliver("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
    Run();
    EXPECT_THAT(socket.sent, IsEmpty());
    EXPECT_THAT(provider->requests, IsEmpty());
    EXPECT_THAT(log.entries.back(), HasSubstr("E26 The server offers no sign-in with a token"));
}

// A token that takes its time: cancelling meanwhile drops its answer.
TEST_F(ImapSignIn, CancelWhileTheTokenIsOnItsWayDropsItsAnswer) {
    provider->later = true;
    provider->tokens = {"tok"};
    socket.Accept().Deliver("* OK [CAPABILITY IMAP4rev1 AUTH=OAUTHBEARER] ready\r\n");
    Run();
    // Run returns with the check unfinished. Without this the cancel below could pass with nothing
    // pending.
    ASSERT_TRUE(provider->Waiting());
    check.Cancel();
    EXPECT_EQ(provider->cancels, 1);
    EXPECT_FALSE(provider->Waiting());
    EXPECT_THAT(socket.sent, IsEmpty());
}

// A POP3 greeting lists no capabilities, so CAPA comes first. Its reply has several lines and ends
// with a lone ".".
TEST_F(Pop3SignIn, CapaThenAuthWithTheInitialResponseThenStat) {
    provider->tokens = {"t"};
    socket.Accept()
        .Deliver("+OK ready\r\n")
        .AwaitSend()
        .Deliver("+OK\r\nUSER\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\n.\r\n")
        .AwaitSend()
        .Deliver("+OK Logged in.\r\n")
        .AwaitSend()
        .Deliver("+OK 3 300\r\n");
    Run();
    EXPECT_THAT(socket.sent,
                ElementsAre("CAPA\r\n", "AUTH OAUTHBEARER " + Bearer("t") + "\r\n", "STAT\r\n"));
    EXPECT_THAT(log.entries,
                ElementsAre("S1 Connecting", "S2 Securing Connection", "S105 Logging in",
                            "S103 Retrieving Message Count", "S99 Success"));
    // Of "+OK 3 300" the first number is the message count; the second, the size, is not taken.
    EXPECT_EQ(check.NewMessages(), 3);
}

// A line with the initial response beyond 255 octets: AUTH alone, the
// response after "+ ". XOAUTH2's failure challenge is answered with an
// empty line, then the renewed token goes the same way.
TEST_F(Pop3SignIn, ALongTokenFollowsThePlusAndARefusalIsRenewedOnce) {
    // 400 characters exceed the 255 octet limit even before encoding lengthens them.
    const std::string longToken(400, 'x');
    provider->tokens = {longToken, "short"};
    socket.Accept()
        .Deliver("+OK ready\r\n")
        .AwaitSend()
        .Deliver("+OK\r\nSASL XOAUTH2\r\n.\r\n")
        .AwaitSend()
        .Deliver("+ \r\n")
        .AwaitSend()
        .Deliver("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n")
        .AwaitSend()
        .Deliver("-ERR [AUTH] Authentication failed.\r\n")
        .AwaitSend()
        .Deliver("+OK Logged in.\r\n")
        .AwaitSend()
        .Deliver("+OK 0 0\r\n");
    Run();
    // The form is chosen anew for each attempt: "short" fits, so the second AUTH carries its
    // response and waits for no "+".
    EXPECT_THAT(socket.sent,
                ElementsAre("CAPA\r\n", "AUTH XOAUTH2\r\n", XOAuth2(longToken) + "\r\n", "\r\n",
                            "AUTH XOAUTH2 " + XOAuth2("short") + "\r\n", "STAT\r\n"));
    EXPECT_THAT(provider->requests, ElementsAre("get", "renew"));
    EXPECT_EQ(log.entries.back(), "S99 Success");
}

// These refusals come as a plain -ERR without a challenge, so nothing is answered in between: CAPA
// and two AUTH lines make three sends.
TEST_F(Pop3SignIn, ASecondRefusalReportsTheServersText) {
    provider->tokens = {"a", "b"};
    socket.Accept()
        .Deliver("+OK ready\r\n")
        .AwaitSend()
        .Deliver("+OK\r\nSASL OAUTHBEARER\r\n.\r\n")
        .AwaitSend()
        .Deliver("-ERR [AUTH] no\r\n")
        .AwaitSend()
        .Deliver("-ERR [AUTH] still no\r\n");
    Run();
    EXPECT_EQ(socket.sent.size(), 3u);
    EXPECT_EQ(log.entries.back(), "E" + std::to_string(ErrorTokenRefused) + " [AUTH] still no");
}

TEST_F(Pop3SignIn, NoCapaOrNoMechanismAskNoToken) {
    for (const std::string& reply :
         {std::string("-ERR unknown command\r\n"), std::string("+OK\r\nSASL PLAIN\r\n.\r\n")}) {
        // Each round needs an unused script and an empty sent list, while the checker and its log
        // carry on; hence only the last entry is examined.
        FakeSocket fresh;
        check.AttachSocket(fresh);
        fresh.Accept().Deliver("+OK ready\r\n").AwaitSend().Deliver(reply);
        // The fixture's Run would play its own socket, not this one.
        check.Execute();
        fresh.Run();
        EXPECT_THAT(fresh.sent, ElementsAre("CAPA\r\n"));
        EXPECT_THAT(log.entries.back(), HasSubstr("E26 ")) << reply;
    }
    EXPECT_THAT(provider->requests, IsEmpty());
    // The checker outlives the last socket of the loop, so it must let go of it here.
    check.SetSocket(nullptr);
}

// A token never goes over a connection in the clear, and no password is
// needed for a sign-in.
TEST(SignInChecks, RefusedInTheClearBeforeConnecting) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
    auto provider = std::make_shared<ScriptedProvider>();
    FakeSocket socket;
    CPOP3Check pop;
    CIMAPCheck imap;
    for (MailChecker* check : {static_cast<MailChecker*>(&pop), static_cast<MailChecker*>(&imap)}) {
        ReportLog log;
        log.Watch(*check);
        check->AttachSocket(socket);
        check->SetLogin("me", "");
        check->SetServer("h", 110);
        check->SetSecurity(SecurityMode::None, "");
        check->SetAuthentication(SignInMethod::OAuth2, provider);
        check->Execute();
        // The code comes with an empty text, and ReportLog still writes the blank after the
        // number, giving "E31 ".
        EXPECT_THAT(log.entries, ElementsAre("E31 "));
        // Both checkers use the same socket in turn, so the first is detached before the second
        // attaches.
        check->SetSocket(nullptr);
    }
    EXPECT_EQ(socket.connectCalls, 0);
    EXPECT_THAT(provider->requests, IsEmpty());
}

}  // namespace

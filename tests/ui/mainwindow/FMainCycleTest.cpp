// The check cycle: rows, counts and flags, time-outs, cancel, refusals, the
// timer's due rule and the notification step.
#include "MainWindowFixture.h"

#include <gmock/gmock.h>

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include "core/MAccounts.h"
#include "core/MOAuthTokens.h"
#include "mailcheck/MSasl.h"
#include "core/MPasswords.h"
#include "core/MSettings.h"
#include "core/MTime.h"
#include "mailcheck/MMailCheck.h"
#include "mailcheck/PushConnection.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/main/FMain.h"
#include "ui/main/FNotify.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace MainWindowTests {
namespace {

class CheckCycle : public MainWindowTest {
protected:
    // An IMAP account over TLS that signs in with a provider (no password).
    std::shared_ptr<CAccount> AddSignInAccount(const std::string& name) {
        auto account = AddAccount(name);
        account->ServerType = ServerKind::IMAP;
        account->ServerPort = 993;
        account->Security = SecurityMode::Tls;
        account->Password.clear();
        account->Authentication = SignInMethod::OAuth2;
        account->OAuthTokenUrl = "https://oauth.example.org/token";
        account->OAuthAuthorizationUrl = "https://oauth.example.org/authorize";
        account->OAuthClientId = "c";
        return account;
    }
};

TEST_F(CheckCycle, LoadListsEveryAccountWithAnEmptyStatusAndAnIdleTray) {
    AddAccount("home");
    AddAccount("work");
    Load();
    EXPECT_EQ(RowCount(), 2);
    EXPECT_EQ(Status("home"), "");
    EXPECT_EQ(Status("work"), "");
    EXPECT_EQ(TrayTip(), "0 total messages");
    EXPECT_EQ(TrayIconHandle(), Resource(":/ICO-EMPTY"));
}

// A password on its way from the keyring (an unlock prompt may be up) is
// waited for like a server; one the keyring could not give ends that check at
// once with the reason, without a connection, and the cycle goes on.
TEST_F(CheckCycle, KeyringPasswordsAreWaitedForAndOneNotGivenSaysWhy) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    for (const char* name : {"gone", "home"}) {
        auto account = AddAccount(name);
        account->Password.clear();
        account->PasswordInKeyring = true;
        account->Keyring = CAccount::KeyringState::NotRead;
        account->KeyringItem = MPasswords::ItemOf(*account);
    }
    // "gone" was removed from the keyring
    platform.keyring.items[TestSupport::ItemName(
        MPasswords::ItemOf(*MAccounts::FindAccount("home", false)))] = "home-secret";
    platform.keyring.answerOnEvents = false;
    MPasswords::Reset();
    MPasswords::ReadKeyringPasswords(false);
    Load();
    // The keyring answers slowly, while the checks wait.
    int polls = 0;
    onPoll = [&] {
        if (++polls % 3 == 0) platform.keyring.AnswerOne();
    };
    ScriptCount(2);
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("gone"), "The desktop keyring holds no password for this account");
    EXPECT_EQ(Status("home"), "2 messages ");
    EXPECT_EQ(socket->connectCalls, 1);
    ASSERT_GE(socket->sent.size(), 2u);
    EXPECT_EQ(socket->sent[1], "PASS home-secret\r\n");
    EXPECT_GE(polls, 6);
    MPasswords::Reset();
}

TEST_F(CheckCycle, WithNoAccountsACycleChecksNothingAndLeavesTheTrayIdle) {
    Load();
    main->Menu_TrayCheck();
    EXPECT_EQ(socket->connectCalls, 0);
    EXPECT_EQ(TrayTip(), "0 total messages");
    EXPECT_THAT(notified, IsEmpty());
}

// Counts 3, 3, 2, 0 in turn: the flag is raised only by a count that changed
// to a value above zero, compared with the count held before the check.
TEST_F(CheckCycle, CountsAndFlagsFollowTheCountHeldBeforeTheCheck) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    auto account = AddAccount("home");
    Load();
    struct Case {
        int count;
        const char* row;
        bool flagged;
        const char* tip;
    };
    const Case cases[] = {
        {3, "3 messages ", true, "3 total messages"},
        {3, "3 messages ", false, "3 total messages"},
        {2, "2 messages ", true, "2 total messages"},
        {0, "No messages ", false, "0 total messages"},
        {1, "1 message ", true, "1 total messages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        account->flagNewMessage = false;
        ScriptCount(c.count);
        main->Menu_TrayCheck();
        EXPECT_EQ(Status("home"), c.row);
        EXPECT_EQ(account->NewMessages, c.count);
        EXPECT_EQ(account->flagNewMessage, c.flagged);
        EXPECT_EQ(TrayTip(), c.tip);
        EXPECT_EQ(TrayIconHandle(), Resource(c.count > 0 ? ":/ICO-FULL" : ":/ICO-EMPTY"));
    }
    EXPECT_THAT(socket->sent[0], "USER home-user\r\n");
    EXPECT_THAT(socket->sent[1], "PASS home-secret\r\n");
}

TEST_F(CheckCycle, TheRowShowsEachNewTextWhileTheCheckRunsAndTheTrayShowsChecking) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("home");
    Load();
    ScriptCount(4);
    std::vector<std::string> rows;
    std::vector<std::string> tips;
    onPoll = [&] {
        const std::string row = Status("home");
        if (rows.empty() || rows.back() != row) rows.push_back(row);
        tips.push_back(TrayTip());
    };
    main->Menu_TrayCheck();
    EXPECT_THAT(rows, ElementsAre("Connecting", "Sending Username", "Sending Password",
                                  "Retrieving Message Count"));
    for (const auto& tip : tips) EXPECT_EQ(tip, "Checking for new mail");
    EXPECT_EQ(Status("home"), "4 messages ");
    auto* label = main->findChild<QLabel*>("lbl_LastCheck");
    EXPECT_TRUE(label->text().startsWith("Last check: ")) << label->text().toStdString();
}

// An IMAP account's unread count is a count like any other: its row, the
// tray's tip and icon, and the flag for the notification.
TEST_F(CheckCycle, AnImapAccountsUnreadCountShowsLikeAPop3Count) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    auto account = AddAccount("mail");
    account->ServerType = ServerKind::IMAP;
    account->Folder = "Lists";
    Load();
    socket->Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1] ready\r\n")
        .AwaitSend()
        .Deliver("a1 OK in\r\n* STATUS Lists (UNSEEN 7)\r\na2 OK done\r\n");
    std::vector<std::string> rows;
    onPoll = [&] {
        const std::string row = Status("mail");
        if (rows.empty() || rows.back() != row) rows.push_back(row);
    };
    main->Menu_TrayCheck();
    EXPECT_THAT(rows, ::testing::IsSupersetOf({"Connecting", "Logging in"}));
    EXPECT_EQ(Status("mail"), "7 messages ");
    EXPECT_EQ(account->NewMessages, 7);
    EXPECT_TRUE(account->flagNewMessage);
    EXPECT_EQ(TrayTip(), "7 total messages");
    EXPECT_EQ(TrayIconHandle(), Resource(":/ICO-FULL"));
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_THAT(socket->sent[0], ::testing::HasSubstr("a2 STATUS \"Lists\" (UNSEEN)"));
}

// An account that signs in with its provider: without tokens the row says
// how to sign in, and the server is never asked; with a token at hand the
// check presents it (OAUTHBEARER) and counts as any other.
TEST_F(CheckCycle, ASignInAccountUsesItsStoredTokenOrSaysHowToSignIn) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    g_AccountStore.SetFilename(dir.File("accounts.ini"));
    auto account = AddSignInAccount("My mail");
    Load();
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("My mail"), "Not signed in: use \"sign in\" in the account editor or "
                                 "ombrel-check --sign-in 'My mail'");
    EXPECT_EQ(socket->connectCalls, 0);
    EXPECT_THAT(socket->sent, IsEmpty());

    ASSERT_TRUE(MOAuthTokens::Save(dir.Path().string(), "My mail",
                                   {"refresh", "tok", QDateTime::currentSecsSinceEpoch() + 3600}));
    socket->Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER] ready\r\n")
        .AwaitSend()
        .Deliver("a1 OK in\r\n")
        .AwaitSend()
        .Deliver("* STATUS INBOX (UNSEEN 2)\r\na2 OK done\r\n");
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("My mail"), "2 messages ");
    ASSERT_FALSE(socket->sent.empty());
    EXPECT_EQ(socket->sent[0],
              "a1 AUTHENTICATE OAUTHBEARER " +
                  MSasl::InitialResponse(MSasl::Mechanism::OAuthBearer, "My mail-user",
                                         account->ServerHost, 993, "tok") +
                  "\r\n");
}

// Push for an account that signs in: its connection presents the stored
// token too; without a sign-in it never connects and the row says why.
TEST_F(CheckCycle, ASignInAccountIsPushedWithItsTokenOrNotAtAll) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    g_AccountStore.SetFilename(dir.File("accounts.ini"));
    for (const char* name : {"Signed", "Unsigned"}) AddSignInAccount(name);
    ASSERT_TRUE(MOAuthTokens::Save(dir.Path().string(), "Signed",
                                   {"refresh", "tok", QDateTime::currentSecsSinceEpoch() + 3600}));
    Load();
    std::vector<TestSupport::FakeSocket*> pushSockets;
    main->SetPushSockets([&pushSockets]() -> std::unique_ptr<SocketControl> {
        auto owned = std::make_unique<TestSupport::FakeSocket>();
        pushSockets.push_back(owned.get());
        return owned;
    });
    socket->Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER] ready\r\n")
        .AwaitSend()
        .Deliver("a1 OK in\r\n")
        .AwaitSend()
        .Deliver("* STATUS INBOX (UNSEEN 2)\r\na2 OK done\r\n");
    main->Menu_TrayCheck();
    ASSERT_EQ(pushSockets.size(), 2u);
    TestSupport::FakeSocket& signed_ = *pushSockets[0];
    signed_.Accept()
        .Deliver("* OK [CAPABILITY IMAP4rev1 IDLE SASL-IR AUTH=OAUTHBEARER] ready\r\n")
        .AwaitSend()
        .Deliver("a1 OK in\r\n* 3 EXISTS\r\na2 OK [READ-ONLY] done\r\n")
        .AwaitSend()
        .Deliver("* SEARCH 1 2 3\r\na3 OK done\r\n")
        .AwaitSend()
        .Deliver("+ idling\r\n");
    signed_.Run();
    ASSERT_FALSE(signed_.sent.empty());
    EXPECT_EQ(signed_.sent[0],
              "a1 AUTHENTICATE OAUTHBEARER " +
                  MSasl::InitialResponse(MSasl::Mechanism::OAuthBearer, "Signed-user",
                                         MAccounts::FindAccount("Signed", false)->ServerHost, 993,
                                         "tok") +
                  "\r\n");
    EXPECT_EQ(Status("Signed"), "3 messages ");
    EXPECT_EQ(pushSockets[1]->connectCalls, 0);
    EXPECT_EQ(Status("Unsigned"), "Not signed in: use \"sign in\" in the account editor or "
                                  "ombrel-check --sign-in Unsigned");
    EXPECT_EQ(main->PushOf(*MAccounts::FindAccount("Unsigned", false))->CurrentState(),
              PushConnection::State::SignInFailed);
}

TEST_F(CheckCycle, ASecuredCheckSaysSoAndARefusedCertificateKeepsItsWholeText) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    auto account = AddAccount("home");
    account->ServerPort = 995;
    account->Security = SecurityMode::Tls;
    Load();
    ScriptCount(2);
    std::vector<std::string> rows;
    onPoll = [&] {
        const std::string row = Status("home");
        if (rows.empty() || rows.back() != row) rows.push_back(row);
    };
    main->Menu_TrayCheck();
    EXPECT_THAT(rows, ElementsAre("Connecting", "Securing Connection", "Sending Username",
                                  "Sending Password", "Retrieving Message Count"));
    EXPECT_TRUE(socket->TlsOnConnect());

    // Too long for the column: the row's tip holds all of it.
    const std::string refused =
        "The server's certificate was refused: it is self-signed and not trusted. Its SHA-256 "
        "fingerprint is AB:CD. To trust this certificate, open the account in the account "
        "editor and use \"cert\" beside Security";
    socket->Refuse(SocketTlsCertificateRefused, refused);
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("home"), "2 messages (" + refused + ")");
    auto* list = main->findChild<QTreeWidget*>("lvw_Status");
    EXPECT_EQ(list->topLevelItem(0)->toolTip(1).toStdString(), Status("home"));

    // A certificate of many names: they are cut, the way out stands whole in
    // the row and its tip.
    std::string names;
    for (int i = 0; i < 40; ++i) names += "mail" + std::to_string(i) + ".provider.example, ";
    const std::string way =
        ". Its SHA-256 fingerprint is AB:CD. To trust this certificate, open the account in the "
        "account editor and use \"cert\" beside Security";
    socket->Refuse(SocketTlsCertificateRefused,
                   MMailCheck::WithOwnWords(
                       "The server's certificate was refused: it is issued for " + names, way));
    main->Menu_TrayCheck();
    const std::string row = Status("home");
    EXPECT_EQ(row.substr(0, 67),
              "2 messages (The server's certificate was refused: it is issued for ");
    EXPECT_EQ(row.substr(row.size() - way.size() - 4), "\xE2\x80\xA6" + way + ")");
    EXPECT_EQ(list->topLevelItem(0)->toolTip(1).toStdString(), row);
}

TEST_F(CheckCycle, AnErrorShowsAloneBeforeTheFirstCountAndInParenthesesAfterIt) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("home");
    Load();
    std::vector<std::string> rows;
    onPoll = [&] { rows.push_back(Status("home")); };

    ScriptRefusal("[AUTH] Authentication failed.");
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("home"), "[AUTH] Authentication failed.");
    auto* label = main->findChild<QLabel*>("lbl_LastCheck");
    EXPECT_EQ(label->text().toStdString(), "Last checked:");

    ScriptCount(1);
    main->Menu_TrayCheck();
    ScriptRefusal("[AUTH] Authentication failed.");
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("home"), "1 message ([AUTH] Authentication failed.)");
    EXPECT_EQ(TrayTip(), "1 total messages");
}

TEST_F(CheckCycle, ARefusedConnectionShowsTheSocketsText) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("home");
    Load();
    socket->Refuse(WsaConnectionRefused, "Connection is forcefully rejected");
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("home"), "Connection is forcefully rejected");
}

TEST_F(CheckCycle, SixtySecondsWithoutANewTextEndAsTimeoutAfterThePreviousCount) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    auto account = AddAccount("home");
    Load();
    ScriptCount(3);
    main->Menu_TrayCheck();

    socket->Accept().Deliver("+OK ready\r\n");  // then the server says nothing more
    const double start = platform.now;
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("home"), "3 messages (Timeout)");
    EXPECT_EQ(account->NewMessages, 3);
    const auto waited = MTime::ElapsedTime(start, platform.now, MTime::TimeUnit::Seconds);
    ASSERT_TRUE(waited.has_value());
    EXPECT_GE(*waited, 60);
    EXPECT_LE(*waited, 62);
    EXPECT_FALSE(main->Busy());
    EXPECT_EQ(TrayTip(), "3 total messages");
}

TEST_F(CheckCycle, TheTimeOutCountsFromTheLastNewTextNotFromTheStart) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("home");
    Load();
    ScriptCount(2);
    // Every step of the server takes 25 seconds: over 3 minutes in all, but
    // never 60 seconds without a new text (a connect and an answer at most).
    platform.onProcessEvents = [this](int) {
        socket->Step();
        Wait(25'000);
    };
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("home"), "2 messages ");
}

TEST_F(CheckCycle, CancelDuringTheSecondOfThreeEndsTheCycleButStillNotifies) {
    auto first = AddAccount("a");
    auto second = AddAccount("b");
    AddAccount("c");
    Load();
    ScriptCount(2);
    socket->Accept().Deliver("+OK ready\r\n").AwaitSend();
    bool pressed = false;
    onPoll = [&] {
        if (!pressed && Status("b") == "Sending Username") {
            pressed = true;
            PressKey(Qt::Key_X);
        }
    };
    main->Menu_TrayCheck();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Status("a"), "2 messages ");
    EXPECT_EQ(Status("b"), "Canceled");
    EXPECT_EQ(Status("c"), "");
    EXPECT_EQ(socket->connectCalls, 2);
    // The end-of-cycle step ran: the first account's new mail was shown.
    EXPECT_THAT(notified, ElementsAre(ElementsAre("a")));
    EXPECT_FALSE(first->flagNewMessage);
    EXPECT_FALSE(main->Busy());

    // With a count held, the cancel shows after it.
    second->NewMessages = 5;
    ScriptCount(2);
    socket->Accept().Deliver("+OK ready\r\n").AwaitSend();
    pressed = false;
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("b"), "5 messages (Canceled)");
}

// A cancelled check stays in its loop until its next poll. Nothing may start
// on the shared socket meanwhile: the old checker would answer the new server.
TEST_F(CheckCycle, NoCheckStartsOnTheSocketUntilTheCancelledOneHasLeft) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("a");
    AddAccount("b");
    Load();
    socket->Accept().Deliver("+OK ready\r\n").AwaitSend();
    int attempts = 0;
    onPoll = [&] {
        if (attempts == 0 && Status("a") == "Sending Username") {
            ++attempts;
            ClickToolbar("cancel");
            // Events that come before the cancelled check polls again.
            main->Menu_TrayCheck();
            SelectRow("b");
            main->Menu_AccountCheck();
        }
    };
    main->Menu_TrayCheck();
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(socket->connectCalls, 1);
    EXPECT_EQ(Status("a"), "Canceled");
    EXPECT_EQ(Status("b"), "");
    EXPECT_THAT(socket->sent, ElementsAre("USER a-user\r\n"));

    // Once it has left, checks run again.
    ScriptCount(1);
    main->Menu_AccountCheck();
    EXPECT_EQ(Status("b"), "1 message ");
}

TEST_F(CheckCycle, ACycleStartedDuringACheckRefusesEveryAccountAndStillNotifies) {
    auto first = AddAccount("a");
    AddAccount("b");
    Load();
    ScriptCount(3);
    ScriptCount(1);
    bool nested = false;
    std::vector<bool> busyWhenNotified;
    onNotify = [&](FNotify&) { busyWhenNotified.push_back(main->Busy()); };
    onPoll = [&] {
        if (!nested && Status("b") == "Connecting") {
            nested = true;
            PressKey(Qt::Key_C);  // a second cycle inside the first one's check of b
            EXPECT_EQ(Status("b"), "Connecting");
        }
    };
    main->Menu_TrayCheck();
    EXPECT_TRUE(nested);
    EXPECT_EQ(socket->connectCalls, 2);
    // The nested cycle showed a's mail while b was still being checked; the
    // outer one then listed b.
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_THAT(notified[0], ElementsAre("a"));
    EXPECT_THAT(notified[1], ElementsAre("b"));
    EXPECT_THAT(busyWhenNotified, ElementsAre(true, false));
    EXPECT_FALSE(first->flagNewMessage);
}

TEST_F(CheckCycle, TheAccountsManagerCancelsTheCheckRefusesChecksAndRebuildsTheList) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("a");
    AddAccount("b");
    Load();
    socket->Accept().Deliver("+OK ready\r\n").AwaitSend();
    int connectsInManager = -1;
    bool dialogFlag = false;
    main->SetWindows({.accountsManager =
                          [&] {
                              dialogFlag = main->DialogOpen();
                              platform.SetTimeOfDay(0, 10, 0);  // a timer cycle is due
                              Wait(6000);
                              main->Menu_TrayCheck();
                              SelectRow("b");
                              main->Menu_AccountCheck();
                              connectsInManager = socket->connectCalls;
                              MAccounts::DeleteAccount("b");
                              AddAccount("new");
                          },
                      .options = {},
                      .about = {}});
    onPoll = [&] {
        if (connectsInManager < 0 && Status("a") == "Connecting") PressKey(Qt::Key_A);
    };
    main->Menu_TrayCheck();
    EXPECT_TRUE(dialogFlag);
    EXPECT_EQ(connectsInManager, 1);
    EXPECT_FALSE(main->DialogOpen());
    // Rebuilt from the list as the manager left it.
    EXPECT_EQ(RowCount(), 2);
    EXPECT_EQ(Status("new"), "");
    EXPECT_EQ(socket->connectCalls, 1);
}

// The manager refuses checks while it is open: what it saved with a new server
// (or a newly trusted certificate) is checked once it has closed, each account
// once, in list order, as "Check Account" checks one, without the notification.
TEST_F(CheckCycle, AccountsSavedWithANewServerAreCheckedOnceInListOrderWhenTheManagerCloses) {
    MSettings::SetOption(OptionId::VisualNotify, 1);
    AddAccount("a");
    AddAccount("b");
    AddAccount("c");
    Load();
    main->SetWindows({.accountsManager =
                          [&] {
                              NoteServerChanged(MAccounts::FindAccount("c", false));
                              NoteServerChanged(MAccounts::FindAccount("a", false));
                              NoteServerChanged(MAccounts::FindAccount("a", false));
                          },
                      .options = {},
                      .about = {}});
    ScriptCount(2);
    ScriptRefusal("[AUTH] Authentication failed.");
    ClickToolbar("accounts");
    EXPECT_EQ(socket->connectCalls, 2);
    EXPECT_EQ(Status("a"), "2 messages ");
    EXPECT_EQ(Status("b"), "");
    EXPECT_EQ(Status("c"), "[AUTH] Authentication failed.");
    EXPECT_TRUE(MAccounts::FindAccount("a", false)->flagNewMessage) << "flagged for the next cycle";
    EXPECT_TRUE(notified.empty());
    // Nothing is left over for a later close.
    main->SetWindows({.accountsManager = [] {}, .options = {}, .about = {}});
    ClickToolbar("accounts");
    EXPECT_EQ(socket->connectCalls, 2);
}

// Opened during a check, the manager cancels it; the account it changed is
// checked once that check has ended, not on top of it.
TEST_F(CheckCycle, AnAccountChangedWhileACheckEndsIsCheckedAfterIt) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("a");
    Load();
    socket->Accept();
    bool opened = false;
    main->SetWindows({.accountsManager =
                          [&] {
                              opened = true;
                              NoteServerChanged(MAccounts::FindAccount("a", false));
                          },
                      .options = {},
                      .about = {}});
    onPoll = [&] {
        if (!opened && Status("a") == "Connecting") PressKey(Qt::Key_A);
    };
    main->Menu_TrayCheck();
    EXPECT_TRUE(opened);
    EXPECT_EQ(Status("a"), "Canceled");
    EXPECT_EQ(socket->connectCalls, 1);
    ScriptCount(4);
    Wait(100);
    EXPECT_EQ(socket->connectCalls, 2);
    EXPECT_EQ(Status("a"), "4 messages ");
}

TEST_F(CheckCycle, ARowRemovedDuringItsCheckIsOfferedAsABugReportAndTheCheckEnds) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("a");
    Load();
    ScriptCount(2);
    onPoll = [&] {
        if (Status("a") == "Sending Username") {
            onPoll = nullptr;
            // What the accounts manager does to the list while the check runs.
            main->findChild<QTreeWidget*>("lvw_Status")->clear();
        }
    };
    platform.answers = {MessageBoxResult::No, MessageBoxResult::Yes};
    for (int i = 0; i < 10; ++i) platform.answers.push_back(MessageBoxResult::No);
    main->Menu_TrayCheck();
    ASSERT_GE(platform.messageBoxes.size(), 2u);
    EXPECT_EQ(platform.messageBoxes[0].title, "Internal Error");
    ASSERT_EQ(platform.bugReports.size(), 1u);
    EXPECT_EQ(platform.bugReports[0], "Source: FMain::UpdateStatus\r\nDescription: Element not found:a");
    EXPECT_EQ(g_Accounts[0]->NewMessages, 2);
    EXPECT_FALSE(main->Busy());
}

// The timer's rule: a cycle starts at the first tick at which more than
// CheckDelay whole minutes have passed since the last timer cycle ended. Test
// builds take the minute's length from OMBREL_TEST_MINUTE_MS (1000 to 60000
// ms); anything else there leaves it a real minute.
struct DueCase {
    int checkDelay;
    int expectedGapSeconds;  // from the end of the first cycle to the next start
    const char* minuteMs = nullptr;  // OMBREL_TEST_MINUTE_MS, when set
};

class TimerDue : public MainWindowTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(TimerDue, TheNextTimerCycleStartsAtTheFirstTickPastTheDelay) {
    MSettings::SetOption(OptionId::CheckDelay, GetParam().checkDelay);
    MSettings::SetOption(OptionId::VisualNotify, 0);
    if (GetParam().minuteMs) platform.environment["OMBREL_TEST_MINUTE_MS"] = GetParam().minuteMs;
    platform.SetTimeOfDay(10, 0, 0);
    Load();
    Wait(3000);  // the first tick: 600 minutes since the zero date
    const double first = main->LastCheck();
    ASSERT_NE(first, 0.0);
    for (int seconds = 3; seconds <= 24 * 60; seconds += 3) {
        Wait(3000);
        if (main->LastCheck() != first) {
            const auto gap = MTime::ElapsedTime(first, main->LastCheck(), MTime::TimeUnit::Seconds);
            EXPECT_EQ(*gap, GetParam().expectedGapSeconds);
            return;
        }
    }
    ADD_FAILURE() << "no second cycle";
}

INSTANTIATE_TEST_SUITE_P(Delays, TimerDue,
                         ::testing::Values(DueCase{5, 6 * 60}, DueCase{0, 60}, DueCase{-1, 3},
                                           DueCase{2, 3 * 60},
                                           // Shorter minutes: the first tick past the delay.
                                           DueCase{0, 12, "10000"}, DueCase{2, 3, "1000"},
                                           DueCase{5, 6 * 60, "60000"},
                                           // Not a length in range: a real minute.
                                           DueCase{0, 60, "999"}, DueCase{0, 60, "60001"},
                                           DueCase{0, 60, "0"}, DueCase{0, 60, "-5000"},
                                           DueCase{0, 60, "10s"}, DueCase{0, 60, ""}),
                         [](const ::testing::TestParamInfo<DueCase>& info) {
                             std::string name = "Delay" + std::string(info.param.checkDelay < 0 ? "Minus" : "") +
                                                std::to_string(std::abs(info.param.checkDelay));
                             if (!info.param.minuteMs) return name;
                             std::string minute = info.param.minuteMs;
                             if (minute.empty()) return name + "MinuteEmpty";
                             if (minute[0] == '-') minute = "Minus" + minute.substr(1);
                             return name + "Minute" + minute;
                         });

// The check timer ticks every 3 seconds; test builds take the tick from
// OMBREL_TEST_TICK_MS (100 to 3000 ms), anything else there leaves 3 seconds.
struct TickCase {
    const char* tickMs;
    int expectedMs;
};

class TimerTick : public MainWindowTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TimerTick, TheFirstCycleStartsAtTheFirstTick) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    platform.environment["OMBREL_TEST_TICK_MS"] = GetParam().tickMs;
    platform.SetTimeOfDay(10, 0, 0);
    Load();
    Wait(GetParam().expectedMs - 1);
    EXPECT_EQ(main->LastCheck(), 0.0) << "a cycle before the first tick";
    Wait(1);
    EXPECT_NE(main->LastCheck(), 0.0) << "no cycle at the first tick";
}

INSTANTIATE_TEST_SUITE_P(Ticks, TimerTick,
                         ::testing::Values(TickCase{"500", 500}, TickCase{"100", 100},
                                           TickCase{"3000", 3000}, TickCase{"99", 3000},
                                           TickCase{"3001", 3000}, TickCase{"1s", 3000},
                                           TickCase{"", 3000}),
                         [](const ::testing::TestParamInfo<TickCase>& info) {
                             const std::string tick = info.param.tickMs;
                             return tick.empty() ? std::string("TickEmpty")
                                                 : "Tick" + (tick == "1s" ? std::string("OneS") : tick);
                         });

TEST_F(CheckCycle, TheTimerCycleEndTimeCountsFromItsLastCheckAndCommandsDoNotMoveIt) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("a");
    platform.SetTimeOfDay(10, 0, 0);
    Load();
    // Every answer takes 5 seconds, so the first timer cycle ends well after it began.
    platform.onProcessEvents = [this](int) {
        socket->Step();
        Wait(5000);
    };
    ScriptCount(1);
    const double load = platform.now;
    Wait(3000);
    const double end = main->LastCheck();
    // The tick came 3 seconds after the load; about 5 answers of 5 seconds followed.
    EXPECT_GE(MTime::ElapsedTime(load, end, MTime::TimeUnit::Seconds).value(), 3 + 25);

    // A check command two minutes later leaves the due time alone.
    Wait(120'000);
    ScriptCount(1);
    PressKey(Qt::Key_C);
    EXPECT_EQ(main->LastCheck(), end);
    EXPECT_EQ(socket->connectCalls, 2);

    ScriptCount(1);
    double thirdStart = 0;
    onPoll = [&] {
        if (socket->connectCalls == 3 && thirdStart == 0) thirdStart = platform.now;
    };
    platform.onProcessEvents = [this](int) {
        if (onPoll) onPoll();
        socket->Step();
        Wait(5000);
    };
    for (int i = 0; i < 200 && socket->connectCalls == 2; ++i) Wait(3000);
    ASSERT_EQ(socket->connectCalls, 3);
    // The first tick at least 6 whole minutes after the end of the first cycle.
    const long gap = MTime::ElapsedTime(end, thirdStart, MTime::TimeUnit::Seconds).value();
    EXPECT_GE(gap, 360);
    EXPECT_LT(gap, 363);
}

// After the first timer cycle the delay counts on the boot-time clock: time
// the machine spent suspended counts, a change of the wall clock or of the
// time zone (either way) does not.
TEST_F(CheckCycle, TheDelayCountsThroughASuspendAndNotByTheWallClock) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("a");
    platform.SetTimeOfDay(10, 0, 0);
    Load();
    ScriptCount(1);
    Wait(3000);
    ASSERT_EQ(socket->connectCalls, 1);

    platform.now += 3.0 / 24;  // three hours ahead
    Wait(3000);
    platform.now -= 5.0 / 24;  // two hours behind where it started
    Wait(3000);
    EXPECT_EQ(socket->connectCalls, 1) << "the wall clock moved, not the time";

    platform.suspendedMs += 10 * 60'000;  // ten minutes asleep
    ScriptCount(1);
    Wait(3000);
    EXPECT_EQ(socket->connectCalls, 2) << "the first tick after the wake-up checks";
    Wait(3000);
    EXPECT_EQ(socket->connectCalls, 2);
}

TEST_F(CheckCycle, TheFirstTickChecksUnlessTheDayIsYoungerThanTheDelay) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("a");
    platform.SetTimeOfDay(0, 5, 0);  // 5 minutes is not more than 5
    Load();
    Wait(3000);
    EXPECT_EQ(socket->connectCalls, 0);
    platform.SetTimeOfDay(0, 6, 0);
    ScriptCount(1);
    Wait(3000);
    EXPECT_EQ(socket->connectCalls, 1);
    EXPECT_EQ(Status("a"), "1 message ");
}

// The timer's cycle records its end before the notification window opens: the
// ticks while the window is up find nothing due.
TEST_F(CheckCycle, TicksWhileTheNotificationIsUpDoNotCheckAgain) {
    AddAccount("a");
    platform.SetTimeOfDay(10, 0, 0);
    Load();
    ScriptCount(2);
    int connectsWhileShown = -1;
    onNotify = [&](FNotify&) {
        for (int i = 0; i < 40; ++i) Wait(3000);  // two minutes of ticks
        connectsWhileShown = socket->connectCalls;
    };
    Wait(3000);
    EXPECT_EQ(connectsWhileShown, 1);
    EXPECT_THAT(notified, ElementsAre(ElementsAre("a")));
}

// The window of a timer-started cycle may stay up for hours: the timer keeps
// ticking under it, one cycle per check delay, and new mail joins the window.
TEST_F(CheckCycle, TheTimerKeepsCheckingOncePerDelayWhileTheNotificationIsUp) {
    MSettings::SetOption(OptionId::CheckDelay, 5);
    AddAccount("a");
    auto second = AddAccount("b");
    platform.SetTimeOfDay(10, 0, 0);
    Load();
    ScriptCount(2);
    ScriptCount(0);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ScriptCount(2);
        ScriptCount(cycle == 0 ? 5 : 0);  // b gets mail in the first cycle under the window
    }
    int windows = 0;
    std::vector<int> connectsPerMinute;
    std::vector<std::string> listed;
    onNotify = [&](FNotify& window) {
        if (++windows > 1) return;
        for (int tick = 1; tick <= 13 * 20; ++tick) {  // 13 minutes of ticks
            Wait(3000);
            if (tick % 20 == 0) connectsPerMinute.push_back(socket->connectCalls);
        }
        listed = Listed(window);
    };
    Wait(3000);
    EXPECT_EQ(windows, 1) << "cycles under the window add to it";
    // Two accounts per cycle: the first cycle, then one at 6 and one at 12 minutes.
    ASSERT_EQ(connectsPerMinute.size(), 13u);
    EXPECT_EQ(connectsPerMinute[4], 2);
    EXPECT_EQ(connectsPerMinute[6], 4);
    EXPECT_EQ(connectsPerMinute[11], 4);
    EXPECT_EQ(connectsPerMinute[12], 6);
    EXPECT_THAT(listed, ElementsAre("a", "b"));
    EXPECT_FALSE(second->flagNewMessage);
    EXPECT_EQ(Status("b"), "No messages ");
}

// Ticks that come due while a timer cycle is still checking (slow servers)
// start nothing: no window opens over a check that could not end under it.
TEST_F(CheckCycle, TicksDueDuringASlowCycleWaitForItsEndAndItsOneWindow) {
    MSettings::SetOption(OptionId::CheckDelay, -1);  // every tick is due
    AddAccount("a");
    AddAccount("b");
    platform.SetTimeOfDay(10, 0, 0);
    Load();
    platform.onProcessEvents = [this](int) {
        socket->Step();
        Wait(5000);  // every answer takes 5 seconds
    };
    ScriptCount(2);
    ScriptCount(3);
    std::vector<bool> busyWhenNotified;
    onNotify = [&](FNotify&) { busyWhenNotified.push_back(main->Busy()); };
    Wait(3000);
    EXPECT_THAT(notified, ElementsAre(ElementsAre("a", "b")));
    EXPECT_THAT(busyWhenNotified, ElementsAre(false));
    EXPECT_EQ(Status("b"), "3 messages ");
}

TEST_F(CheckCycle, ACycleWhileTheNotificationIsUpAddsToItInsteadOfStacking) {
    auto first = AddAccount("a");
    auto second = AddAccount("b");
    Load();
    ScriptCount(2);
    ScriptCount(0);
    int windows = 0;
    onNotify = [&](FNotify& window) {
        ++windows;
        if (windows > 1) return;
        // b gets mail while the window is up; a check cycle runs under it.
        ScriptCount(0);
        ScriptCount(4);
        main->Menu_TrayCheck();
        EXPECT_THAT(Listed(window), ElementsAre("a", "b"));
    };
    main->Menu_TrayCheck();
    EXPECT_EQ(windows, 1);
    EXPECT_THAT(notified, ElementsAre(ElementsAre("a", "b")));
    EXPECT_FALSE(first->flagNewMessage);
    EXPECT_FALSE(second->flagNewMessage);
}

// The user closes the window ("ok") while a cycle started under it runs: the
// accounts that cycle flags get a window of their own, not the closed one.
TEST_F(CheckCycle, ACycleThatOutlivesTheNotificationShowsItsOwn) {
    AddAccount("a");
    auto second = AddAccount("b");
    Load();
    ScriptCount(2);
    ScriptCount(0);
    std::vector<std::vector<std::string>> shown;
    onNotify = [&](FNotify& window) {
        shown.push_back(Listed(window));
        if (shown.size() > 1) return;
        ScriptCount(2);
        ScriptCount(4);  // b gets mail
        QPointer<FNotify> first(&window);
        onPoll = [first] {
            if (first && first->isVisible()) first->close();
        };
        main->Menu_TrayCheck();
        onPoll = nullptr;
    };
    main->Menu_TrayCheck();
    EXPECT_THAT(shown, ElementsAre(ElementsAre("a"), ElementsAre("b")));
    EXPECT_FALSE(second->flagNewMessage);
}

TEST_F(CheckCycle, WithVisualNotifyOffFlagsStayForTheNextWindow) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    auto first = AddAccount("a");
    auto second = AddAccount("b");
    Load();
    ScriptCount(2);
    ScriptCount(0);
    main->Menu_TrayCheck();
    EXPECT_TRUE(first->flagNewMessage);
    EXPECT_THAT(notified, IsEmpty());

    MSettings::SetOption(OptionId::VisualNotify, 1);
    ScriptCount(2);
    ScriptCount(3);
    main->Menu_TrayCheck();
    EXPECT_THAT(notified, ElementsAre(ElementsAre("a", "b")));
    EXPECT_FALSE(first->flagNewMessage);
    EXPECT_FALSE(second->flagNewMessage);
}

TEST_F(CheckCycle, CheckAccountChecksOnlyThatAccountAndDoesNotNotify) {
    auto first = AddAccount("a");
    AddAccount("b");
    Load();
    ScriptCount(7);
    SelectRow("b");
    main->Menu_AccountCheck();
    EXPECT_EQ(Status("b"), "7 messages ");
    EXPECT_EQ(Status("a"), "");
    EXPECT_EQ(socket->connectCalls, 1);
    EXPECT_THAT(notified, IsEmpty());
    EXPECT_TRUE(MAccounts::FindAccount("b", false)->flagNewMessage);
    EXPECT_FALSE(first->flagNewMessage);
}

TEST_F(CheckCycle, ClearingCountsKeepsFlagsAndLeavesTheTrayEmpty) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    auto first = AddAccount("a");
    auto second = AddAccount("b");
    Load();
    ScriptCount(2);
    ScriptCount(3);
    main->Menu_TrayCheck();
    EXPECT_EQ(TrayTip(), "5 total messages");

    SelectRow("b");
    main->Menu_AccountClearMessages();
    EXPECT_EQ(Status("b"), "No messages ");
    EXPECT_EQ(Status("a"), "2 messages ");
    EXPECT_EQ(TrayTip(), "2 total messages");

    main->Menu_TrayClearMessages();
    EXPECT_EQ(Status("a"), "No messages ");
    EXPECT_EQ(TrayTip(), "0 total messages");
    EXPECT_EQ(TrayIconHandle(), Resource(":/ICO-EMPTY"));
    EXPECT_TRUE(first->flagNewMessage);
    EXPECT_TRUE(second->flagNewMessage);
}

TEST_F(CheckCycle, AccountCommandsWithoutASelectedRowDoNothing) {
    AddAccount("a");
    Load();
    main->Menu_AccountCheck();
    main->Menu_AccountClearMessages();
    EXPECT_EQ(socket->connectCalls, 0);
    EXPECT_EQ(Status("a"), "");
}

}  // namespace
}  // namespace MainWindowTests

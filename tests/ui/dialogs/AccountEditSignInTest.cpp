// The account editor's sign-in: the "Sign-in" list, the "sign in" row, the
// "Other provider" window and the wait for the browser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <functional>

#include "../AccessibleTree.h"
#include "DialogDriver.h"
#include "DialogFixture.h"
#include "core/AccountSecurity.h"
#include "core/MOAuth.h"
#include "core/MOAuthTokens.h"
#include "support/TempDir.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/dialogs/FOtherProvider.h"
#include "ui/dialogs/FSignIn.h"

using AccessibleTree::ExpectWindow;
using ::testing::HasSubstr;

namespace {

using Strings = std::vector<std::string>;
// Object names by which the driver and VisibleWindow recognise a window. Steps cast the window
// they get to the class of that name, so the two must stay in step.
const QString kEditor = QStringLiteral("FAccountEdit");
const QString kProvider = QStringLiteral("FOtherProvider");
const QString kSignIn = QStringLiteral("FSignIn");

// Positions in the "Sign-in" list; the first test checks the texts in this order. Inside the
// fixture the name Pick means the method, which hides this type, so picks are passed as int.
enum Pick { kPassword = 0, kGoogle = 1, kMicrosoft = 2, kOther = 3 };

// Builds differ in whether they carry client ids, and a pick without one opens the provider window
// by itself. Tests ask here whether to queue a step for that window, since an unused step would
// leave the driver not done. The result of FindBuiltIn is used unchecked, so the id must be a
// built-in one.
bool BuildHasClientId(const char* id) { return *MOAuth::FindBuiltIn(id)->clientId != '\0'; }

// Runs the real editor against an accounts file of the test's own. The windows hold up the call
// that opens them, so what happens inside one is queued as a step with the driver first, and the
// call that opens it comes after. Steps nest: one that works in the editor queues another before
// it opens the provider or sign-in window. Results are read from the account, the stored file, and
// the platform's record of message boxes and opened addresses.
class AccountEditSignInTest : public DialogTest {
protected:
    AccountEditSignInTest() {
        // The accounts file, and the token store beside it, in a folder of the test's own.
        m_platform.executableFolder = m_dir.Path().string();
        // Comes after the folder is set, because that is where it looks for the file; the other
        // way round the test would not work on its own accounts.
        MAccounts::LoadAccounts();
    }
    // Empties the list of changed servers, which outlives the fixture. A save in one test would
    // otherwise show up in the next, and some tests check the exact count.
    ~AccountEditSignInTest() override { TakeChangedServers(); }

    // Opens the editor on the account, runs the step in it and returns once the window is gone.
    // The step has to end the window itself, with Save or Cancel. Because it has finished by the
    // time Edit returns, it may capture the caller's locals by reference.
    void Edit(const std::shared_ptr<CAccount>& account, std::function<void(FAccountEdit&)> step) {
        m_driver.Then(kEditor,
                      [step](QWidget& window) { step(static_cast<FAccountEdit&>(window)); });
        OpenAccountEditor(account);
        EXPECT_TRUE(m_driver.Done());
        EXPECT_EQ(VisibleWindow(kEditor), nullptr);
    }
    static void Save(FAccountEdit& editor) { QTest::mouseClick(editor.cmd_Save, Qt::LeftButton); }
    static void Cancel(FAccountEdit& editor) {
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    }
    // A pick in the list, and the window it opens (if any) handled by a step
    // queued before.
    static void Pick(FAccountEdit& editor, int pick) {
        editor.cmb_SignIn->SetListIndex(pick);
        // Lets events posted by the change run before the caller looks at the editor.
        QApplication::processEvents();
    }
    // The next "Other provider" window: `step`, which ends it.
    void InProviderWindow(std::function<void(FOtherProvider&)> step) {
        // To be called before the action that opens the window, as that action does not return
        // until the window is closed.
        m_driver.Then(kProvider,
                      [step](QWidget& window) { step(static_cast<FOtherProvider&>(window)); });
    }
    static bool ShowsSignInRow(const FAccountEdit& editor) {
        // isHidden() tells a widget's own state whether or not its parent is on the screen. The
        // button and the state text share the place of the password field, so a row switched only
        // halfway counts as not shown.
        return !editor.cmd_SignIn->isHidden() && !editor.lbl_SignInState->isHidden() &&
               editor.txt_Password->isHidden();
    }
    static std::string State(const FAccountEdit& editor) {
        return editor.lbl_SignInState->text().toStdString();
    }

    // Has a server and TLS already, so a pick of Google or Microsoft leaves the server alone and a
    // sign-in is not refused for lack of encryption.
    std::shared_ptr<CAccount> ImapAccount(const std::string& name = "mail") {
        auto account = AddAccount(name);
        account->ServerType = ServerKind::IMAP;
        account->ServerHost = "imap.example.org";
        account->ServerPort = 993;
        account->Security = SecurityMode::Tls;
        account->Username = "sam@example.org";
        return account;
    }
    // An account of a provider of its own on this machine, ready to sign in.
    std::shared_ptr<CAccount> LocalProviderAccount() {
        // OAuthProvider stays empty, which together with OAuth2 means "Other provider". Both
        // addresses and the client id are set, so the editor has what it needs and shows "not
        // signed in". Plain http is accepted here because the address is this machine; for another
        // machine the provider window insists on https.
        auto account = ImapAccount();
        account->Authentication = SignInMethod::OAuth2;
        account->OAuthAuthorizationUrl = "http://127.0.0.1:9/authorize";
        account->OAuthTokenUrl = "http://127.0.0.1:9/token";
        account->OAuthClientId = "ombrel-test";
        return account;
    }
    // With the slash at its end, the form in which the token store is given its folder.
    std::string Folder() const { return m_dir.Path().string() + "/"; }

    TestSupport::TempDir m_dir;
    DialogDriver m_driver;
};

// The method decides before the provider: 0 with "google" is still a password account. A provider
// unknown to the list keeps the sign-in row but shows no text, and the unknown methods 7 and -1
// show no text and the password row. Saving such an account must not turn it into one of the four
// entries.
TEST_F(AccountEditSignInTest, TheListShowsTheStoredSignInAndKeepsWhatItDoesNotKnow) {
    struct Case {
        std::int32_t authentication;  // as the file keeps it
        const char* provider;
        const char* shown;
        bool signInRow;
    };
    const Case cases[] = {{0, "", "Password", false},
                          {1, "google", "Google", true},
                          {1, "microsoft", "Microsoft", true},
                          {1, "", "Other provider", true},
                          {0, "google", "Password", false},
                          {1, "yahoo", "", true},
                          {7, "", "", false},
                          {-1, "", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.authentication) + " " + c.provider);
        auto account = ImapAccount();
        // Goes through the raw number, so that 7 and -1 reach the account as a file would bring
        // them; StoredNumber below has to give the same number back.
        account->Authentication = StoredSignInMethod(c.authentication);
        account->OAuthProvider = c.provider;
        Edit(account, [&](FAccountEdit& editor) {
            EXPECT_EQ(editor.cmb_SignIn->Text(), c.shown);
            EXPECT_TRUE(editor.cmb_SignIn->Locked());
            Strings items;
            for (int i = 0; i < editor.cmb_SignIn->ListCount(); ++i)
                items.push_back(editor.cmb_SignIn->List(i));
            EXPECT_EQ(items, (Strings{"Password", "Google", "Microsoft", "Other provider"}));
            EXPECT_EQ(ShowsSignInRow(editor), c.signInRow);
            EXPECT_EQ(editor.lbl_Password->text(), c.signInRow
                                                       ? QStringLiteral("&Provider sign-in:")
                                                       : QStringLiteral("&Password:"));
            // The label's access key leads to its buddy, so the buddy has to change with the row
            // or the key would aim at a hidden control. The casts give both branches of the
            // conditional one type.
            EXPECT_EQ(editor.lbl_Password->buddy(),
                      c.signInRow ? static_cast<QWidget*>(editor.cmd_SignIn)
                                  : static_cast<QWidget*>(editor.txt_Password));
            // The details only for a provider picked.
            EXPECT_EQ(editor.cmd_Provider->isEnabled(), c.signInRow && *c.shown != '\0');
            Save(editor);
        });
        // Saved as loaded.
        EXPECT_EQ(StoredNumber(account->Authentication), c.authentication);
        EXPECT_EQ(account->OAuthProvider, c.provider);
        // The next case adds an account under the same name and must find the list empty.
        g_Accounts.clear();
    }
}

TEST_F(AccountEditSignInTest, AFileWithoutSignInKeysIsWrittenBackAsItWasAndAPickWritesThem) {
    auto account = ImapAccount();
    account->Password = "secret";
    ASSERT_TRUE(MAccounts::SaveAccounts());
    const std::string file = m_dir.File("accounts.ini");
    // The whole file is compared byte for byte, so an added empty key or a changed line end would
    // fail too.
    const std::string before = TestSupport::ReadFileBytes(file);
    // From here on the accounts are those read back from the file. The pointer above belongs to
    // the old list, and edits to it would not be saved.
    g_Accounts.clear();
    MAccounts::LoadAccounts();
    ASSERT_EQ(g_Accounts.size(), 1u);

    // Opened and saved, with the list looked at and set back: nothing new.
    Edit(g_Accounts[0], [this](FAccountEdit& editor) {
        if (!BuildHasClientId("microsoft")) {
            // Closing the window counts as a cancel, but the pick of Microsoft stays until the
            // next line changes it back.
            InProviderWindow([](FOtherProvider& window) { window.close(); });
        }
        Pick(editor, kMicrosoft);
        EXPECT_TRUE(m_driver.Done());
        Pick(editor, kPassword);
        EXPECT_FALSE(ShowsSignInRow(editor));
        Save(editor);
    });
    ASSERT_TRUE(MAccounts::SaveAccounts());
    EXPECT_EQ(TestSupport::ReadFileBytes(file), before);

    // Google with a client id of the user's own: the keys that are set, only.
    Edit(g_Accounts[0], [this](FAccountEdit& editor) {
        if (!BuildHasClientId("google")) {
            InProviderWindow([](FOtherProvider& window) {
                QTest::keyClicks(window.txt_ClientId, "42.apps.example");
                QTest::mouseClick(window.cmd_OK, Qt::LeftButton);
            });
        }
        Pick(editor, kGoogle);
        EXPECT_TRUE(m_driver.Done());
        EXPECT_TRUE(ShowsSignInRow(editor));
        Save(editor);
    });
    ASSERT_TRUE(MAccounts::SaveAccounts());
    const std::string after = TestSupport::ReadFileBytes(file);
    // The line end is part of the text looked for, so a value such as 10 would not match.
    EXPECT_THAT(after, HasSubstr("mail->Authentication=1\r\n"));
    EXPECT_THAT(after, HasSubstr("mail->OAuthProvider=google\r\n"));
    EXPECT_EQ(after.find("OAuthScope"), std::string::npos);
    EXPECT_EQ(after.find("OAuthTokenUrl"), std::string::npos);
    // The client id is in the file exactly when the user had to type it; one that comes with the
    // build is not copied into the accounts.
    EXPECT_EQ(after.find("OAuthClientId") != std::string::npos, !BuildHasClientId("google"));
    // The server the account had stays: only an account without one gets Google's.
    EXPECT_EQ(g_Accounts[0]->ServerHost, "imap.example.org");
    // A changed sign-in is worth a check once the manager closes.
    EXPECT_EQ(TakeChangedServers().size(), 1u);

    // Loaded anew, so the list's text below comes from what the file holds and not from the edited
    // object.
    g_Accounts.clear();
    MAccounts::LoadAccounts();
    ASSERT_EQ(g_Accounts.size(), 1u);
    Edit(g_Accounts[0], [](FAccountEdit& editor) {
        EXPECT_EQ(editor.cmb_SignIn->Text(), "Google");
        // Back to the password: the provider's keys stay for another day.
        Pick(editor, kPassword);
        EXPECT_FALSE(ShowsSignInRow(editor));
        EXPECT_EQ(editor.txt_Password->text(), QStringLiteral("secret"));
        Save(editor);
    });
    EXPECT_EQ(g_Accounts[0]->Authentication, SignInMethod::Password);
    // Leaves method 0 beside the provider "google", the combination that the first test expects to
    // show as "Password".
    EXPECT_EQ(g_Accounts[0]->OAuthProvider, "google");
    EXPECT_EQ(g_Accounts[0]->Password, "secret");
}

// A host of blanks counts as none, so the third case is filled. The fourth keeps its POP3 server
// and port 110, and a provider of the user's own has no known server to fill in.
TEST_F(AccountEditSignInTest, GoogleOrMicrosoftOnAnAccountWithoutAServerFillsTheirs) {
    struct Case {
        int pick;
        int typeBefore;  // in the server type list: -1 none, 1 POP3, 2 IMAP
        const char* host;
        const char* wantHost;
        const char* wantPort;
    };
    const Case cases[] = {
        {kGoogle, -1, "", "imap.gmail.com", "993"},
        {kMicrosoft, 1, "", "outlook.office365.com", "993"},
        {kMicrosoft, 2, "  ", "outlook.office365.com", "993"},
        {kGoogle, 1, "pop.example.org", "pop.example.org", "110"},
        {kOther, -1, "", "", "110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pick) + " " + c.host);
        auto account = AddAccount("fresh");
        Edit(account, [&](FAccountEdit& editor) {
            // No client id in this build, or a provider of the user's own:
            // the window asks; left with "cancel".
            const char* id = c.pick == kGoogle ? "google" : "microsoft";
            // An own provider without addresses opens the window in every build. For it the id
            // above is not looked at, since the first condition already decides.
            if (c.pick == kOther || !BuildHasClientId(id)) {
                InProviderWindow(
                    [](FOtherProvider& window) { QTest::keyClick(&window, Qt::Key_Escape); });
            }
            // Security and port start with values unlike those filled in, so a fill that sets the
            // host but forgets one of them is caught.
            editor.cmb_Security->SetListIndex(StoredNumber(SecurityMode::None));
            if (c.typeBefore >= 0) editor.cmb_ServerType->SetListIndex(c.typeBefore);
            editor.txt_ServerHost->setText(QString::fromLatin1(c.host));
            editor.txt_ServerPort->setText(QStringLiteral("110"));
            Pick(editor, c.pick);
            EXPECT_TRUE(m_driver.Done());
            // Expected even where the window was cancelled: the server is filled in because of the
            // pick, not because a client id was given.
            EXPECT_EQ(editor.txt_ServerHost->text().toStdString(), c.wantHost);
            EXPECT_EQ(editor.txt_ServerPort->text().toStdString(), c.wantPort);
            // The host tells whether a fill was due: two blanks against a real host differ, and an
            // empty host that stays empty does not.
            const bool filled = std::string(c.wantHost) != c.host;
            // IMAP after a fill; otherwise nothing if no type was chosen, or else the entry chosen
            // before the pick.
            EXPECT_EQ(editor.cmb_ServerType->Text(),
                      filled             ? "IMAP"
                      : c.typeBefore < 0 ? ""
                                         : editor.cmb_ServerType->List(c.typeBefore));
            EXPECT_EQ(editor.cmb_Security->Text(), filled ? "TLS" : "None");
            Save(editor);
        });
        EXPECT_EQ(account->ServerHost, c.wantHost);
        g_Accounts.clear();
    }
}

TEST_F(AccountEditSignInTest, ABuildWithoutAClientIdSaysSoAndAsksForOne) {
    if (BuildHasClientId("google")) {
        GTEST_SKIP() << "this build has a client id for Google";
    }
    auto account = ImapAccount();
    Edit(account, [this](FAccountEdit& editor) {
        // Picked: the window asks for the client id at once.
        InProviderWindow([](FOtherProvider& window) {
            EXPECT_THAT(window.lbl_Note->text().toStdString(),
                        HasSubstr("This build has no client id for Google"));
            EXPECT_EQ(window.focusWidget(), window.txt_ClientId);
            // The provider's own addresses stand greyed in the empty fields.
            EXPECT_EQ(window.txt_AuthorizationUrl->text(), QString());
            EXPECT_EQ(window.txt_AuthorizationUrl->placeholderText().toStdString(),
                      MOAuth::FindBuiltIn("google")->authorizationUrl);
            QTest::mouseClick(window.cmd_Cancel, Qt::LeftButton);
        });
        Pick(editor, kGoogle);
        // The cancel does not undo this pick, because the provider's addresses are known and just
        // the client id is lacking. The state text says what is missing, and the tool tip says
        // where to enter it.
        EXPECT_EQ(editor.cmb_SignIn->Text(), "Google");
        EXPECT_EQ(State(editor), "no client id");
        EXPECT_EQ(editor.lbl_SignInState->toolTip().toStdString(),
                  "No client id for Google in this build: enter one under \"Other provider\"");
        // "sign in" says the same and opens nothing.
        QTest::mouseClick(editor.cmd_SignIn, Qt::LeftButton);
        ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
        EXPECT_EQ(m_platform.messageBoxes[0].text,
                  "No client id for Google in this build: enter one under \"Other provider\"");
        EXPECT_EQ(VisibleWindow(kSignIn), nullptr);
        // The details give one.
        InProviderWindow([](FOtherProvider& window) {
            QTest::keyClicks(window.txt_ClientId, "42.apps.example");
            QTest::keyClick(window.txt_ClientId, Qt::Key_Return);
        });
        QTest::mouseClick(editor.cmd_Provider, Qt::LeftButton);
        // One client id is enough to move the state on, as Google's addresses come from the build.
        EXPECT_EQ(State(editor), "not signed in");
        EXPECT_EQ(editor.lbl_SignInState->toolTip(), QString());
        Save(editor);
    });
    EXPECT_EQ(account->OAuthClientId, "42.apps.example");
    EXPECT_EQ(account->OAuthAuthorizationUrl, "");  // Google's own stays in force
}

TEST_F(AccountEditSignInTest, TheOtherProviderWindowWithTheKeyboardAlone) {
    auto account = ImapAccount();
    Edit(account, [this](FAccountEdit& editor) {
        // Shortcuts and QApplication::focusWidget() depend on the active window, which the test
        // has to set itself.
        QApplication::setActiveWindow(&editor);
        // Escape is "cancel": the pick goes back, nothing is kept.
        InProviderWindow([](FOtherProvider& window) {
            // Types wherever the window has put the focus, which also needs an initial focus to be
            // there.
            QTest::keyClicks(window.focusWidget(), "https://id.example.org/auth");
            QTest::keyClick(window.focusWidget(), Qt::Key_Escape);
        });
        Pick(editor, kOther);
        EXPECT_TRUE(m_driver.Done());
        // Unlike a cancelled pick of Google, this one goes back: without addresses there is no
        // provider to speak of.
        EXPECT_EQ(editor.cmb_SignIn->Text(), "Password");
        EXPECT_FALSE(ShowsSignInRow(editor));

        InProviderWindow([this](FOtherProvider& window) {
            ExpectWindow(window, "Other provider", QAccessible::Dialog,
                         {{"Authorization address:", QAccessible::EditableText},
                          {"Token address:", QAccessible::EditableText},
                          {"Client id:", QAccessible::EditableText},
                          {"Client secret:", QAccessible::EditableText},
                          {"Scope (separated by blanks):", QAccessible::EditableText},
                          {"ok", QAccessible::Button},
                          {"cancel", QAccessible::Button},
                          {"other provider", QAccessible::TitleBar}});
            EXPECT_EQ(window.size(), QSize(331, 276));
            QApplication::setActiveWindow(&window);
            // Tab goes down the fields in order; each is typed into.
            const char* typed[] = {"http://id.example.org/auth", "https://id.example.org/token",
                                   "ombrel", "not-secret", "mail offline"};
            QLineEdit* fields[] = {window.txt_AuthorizationUrl, window.txt_TokenUrl,
                                   window.txt_ClientId, window.txt_ClientSecret, window.txt_Scope};
            for (std::size_t i = 0; i < std::size(fields); ++i) {
                // Checked before typing, so a wrong tab order is reported with the number of the
                // field.
                EXPECT_EQ(QApplication::focusWidget(), fields[i]) << i;
                QTest::keyClicks(fields[i], typed[i]);
                QTest::keyClick(fields[i], Qt::Key_Tab);
            }
            EXPECT_EQ(QApplication::focusWidget(), window.cmd_OK);
            QTest::keyClick(window.cmd_OK, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), window.cmd_Cancel);
            // Return in a field is "ok": an address in the clear to another
            // machine is refused and the window stays.
            QTest::keyClick(window.txt_Scope, Qt::Key_Return);
            EXPECT_TRUE(window.isVisible());
            ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
            EXPECT_THAT(m_platform.messageBoxes[0].text,
                        HasSubstr("The authorization address must begin with https://"));
            // Alt with a label's letter reaches its field.
            QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
            EXPECT_EQ(QApplication::focusWidget(), window.txt_AuthorizationUrl);
            // Just this field is replaced; the other four keep what was typed before the refusal,
            // as the saved account shows at the end. The blanks around the address must not reach
            // the account.
            window.txt_AuthorizationUrl->setText(QStringLiteral(" https://id.example.org/auth "));
            QTest::keyClick(window.txt_AuthorizationUrl, Qt::Key_Return);
            EXPECT_FALSE(window.isVisible());
        });
        Pick(editor, kOther);
        EXPECT_TRUE(m_driver.Done());
        EXPECT_EQ(editor.cmb_SignIn->Text(), "Other provider");
        EXPECT_TRUE(ShowsSignInRow(editor));
        EXPECT_EQ(State(editor), "not signed in");
        Save(editor);
    });
    EXPECT_EQ(account->Authentication, SignInMethod::OAuth2);
    EXPECT_EQ(account->OAuthProvider, "");
    EXPECT_EQ(account->OAuthAuthorizationUrl, "https://id.example.org/auth");  // trimmed
    EXPECT_EQ(account->OAuthTokenUrl, "https://id.example.org/token");
    EXPECT_EQ(account->OAuthClientId, "ombrel");
    EXPECT_EQ(account->OAuthClientSecret, "not-secret");
    EXPECT_EQ(account->OAuthScope, "mail offline");
}

TEST_F(AccountEditSignInTest, TheOtherProviderWindowRefusesWhatTheFileCannotHold) {
    struct Case {
        const char* field;
        QString text;
        const char* said;
    };
    // A carriage return belongs to the line ends of the accounts file, so inside a value it would
    // break the line. The last case is refused for its scheme: an address must be a web address.
    const Case cases[] = {
        {"txt_ClientId", QStringLiteral("\u043a\u043b\u0438\u0435\u043d\u0442"),
         "The client id cannot be stored"},
        {"txt_Scope", QStringLiteral("mail\roffline"), "The scope cannot be stored"},
        {"txt_TokenUrl", QStringLiteral("ftp://id.example.org/token"),
         "The token address must begin with https://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        m_platform.messageBoxes.clear();
        // Everything here is acceptable as it stands, so the message can only be about the one
        // field that the case changes.
        ProviderSettings kept{"https://id.example.org/auth", "https://id.example.org/token",
                              "ombrel", "", ""};
        m_driver.Then(kProvider, [&](QWidget& window) {
            auto& other = static_cast<FOtherProvider&>(window);
            // Finds the field by object name, which lets a case name it as plain text. setText
            // puts the value in whole, control character included.
            auto* field = other.findChild<QLineEdit*>(QString::fromLatin1(c.field));
            ASSERT_NE(field, nullptr);
            field->setText(c.text);
            QTest::mouseClick(other.cmd_OK, Qt::LeftButton);
            EXPECT_TRUE(other.isVisible());
            // The refusal leaves the window open, so the step still has to end it.
            QTest::mouseClick(other.cmd_Cancel, Qt::LeftButton);
        });
        // Opened directly, without the editor; a cancel comes back as an empty optional.
        EXPECT_FALSE(OpenOtherProviderWindow(kept, nullptr).has_value());
        EXPECT_TRUE(m_driver.Done());
        // Exactly one message: the refusal speaks and the cancel does not.
        ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
        EXPECT_THAT(m_platform.messageBoxes[0].text, HasSubstr(c.said));
    }
}

// Trying one provider does not hand its addresses to another.
TEST_F(AccountEditSignInTest, EachProviderKeepsItsOwnSettings) {
    auto account = LocalProviderAccount();  // a provider of its own
    Edit(account, [this](FAccountEdit& editor) {
        if (!BuildHasClientId("microsoft")) {
            InProviderWindow([](FOtherProvider& window) {
                // Empty, although the account has a token address: that one belongs to the other
                // provider and must not be sent Microsoft's codes.
                EXPECT_EQ(window.txt_TokenUrl->text(), QString());
                QTest::keyClicks(window.txt_ClientId, "ms-client");
                QTest::mouseClick(window.cmd_OK, Qt::LeftButton);
            });
        }
        Pick(editor, kMicrosoft);
        EXPECT_TRUE(m_driver.Done());
        InProviderWindow([](FOtherProvider& window) {
            EXPECT_EQ(window.txt_TokenUrl->text(), QStringLiteral("http://127.0.0.1:9/token"));
            QTest::mouseClick(window.cmd_Cancel, Qt::LeftButton);
        });
        // Back at the own provider, its addresses are still there. They are held in the editor, as
        // nothing has been saved yet.
        Pick(editor, kOther);
        EXPECT_TRUE(m_driver.Done());
        EXPECT_EQ(editor.cmb_SignIn->Text(), "Other provider");  // it has its addresses
        // No step is queued this time: the client id is known by now, from the build or from the
        // window above, so no window opens.
        Pick(editor, kMicrosoft);
        Save(editor);
    });
    EXPECT_EQ(account->OAuthProvider, "microsoft");
    // Only the settings of the provider picked at the save are stored; the addresses of the own
    // provider are dropped from the account.
    EXPECT_EQ(account->OAuthTokenUrl, "");
    EXPECT_EQ(account->OAuthClientId, BuildHasClientId("microsoft") ? "" : "ms-client");
}

TEST_F(AccountEditSignInTest, HotmailLogsInWithItsPasswordAlone) {
    auto account = LocalProviderAccount();
    account->Password = "pw";
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_TRUE(ShowsSignInRow(editor));
        // The type decides over the sign-in: the list shows "Password" and is locked out, but the
        // editor remembers the earlier pick and restores it when another type is chosen below.
        editor.cmb_ServerType->SetListIndex(0);  // Hotmail
        EXPECT_EQ(editor.cmb_SignIn->Text(), "Password");
        EXPECT_FALSE(editor.cmb_SignIn->isEnabled());
        EXPECT_FALSE(editor.lbl_SignIn->isEnabled());
        EXPECT_FALSE(editor.cmd_Provider->isEnabled());
        EXPECT_FALSE(ShowsSignInRow(editor));
        // Another type brings the pick back.
        editor.cmb_ServerType->SetListIndex(2);
        EXPECT_EQ(editor.cmb_SignIn->Text(), "Other provider");
        EXPECT_TRUE(editor.cmb_SignIn->isEnabled());
        EXPECT_TRUE(ShowsSignInRow(editor));
        // Saved in this state, the account stores the password method although the remembered pick
        // was another one.
        editor.cmb_ServerType->SetListIndex(0);
        Save(editor);
    });
    EXPECT_EQ(account->ServerType, ServerKind::Hotmail);
    EXPECT_EQ(account->Authentication, SignInMethod::Password);
    EXPECT_EQ(account->Password, "pw");
    EXPECT_EQ(account->OAuthTokenUrl, "http://127.0.0.1:9/token");  // kept, like host and port
}

TEST_F(AccountEditSignInTest, SignInInTheClearIsRefused) {
    auto account = LocalProviderAccount();
    account->Security = SecurityMode::None;
    account->ServerPort = 143;
    Edit(account, [](FAccountEdit& editor) {
        // Refused before anything starts: no step is queued for the sign-in window, so one that
        // opened would have nobody to close it.
        QTest::mouseClick(editor.cmd_SignIn, Qt::LeftButton);
        EXPECT_EQ(VisibleWindow(kSignIn), nullptr);
        Cancel(editor);
    });
    ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
    EXPECT_EQ(m_platform.messageBoxes[0].text,
              "Sign-in with the provider needs TLS or STARTTLS: choose one under Security");
    EXPECT_EQ(m_platform.messageBoxes[0].icon, MessageBoxIcon::Warning);
}

// The wait for the browser: the address to copy, a cancel that stores
// nothing, and a refusal told in a message. The test is the browser here: it
// answers the redirect itself.
TEST_F(AccountEditSignInTest, TheWaitShowsTheAddressAndCanBeCancelledOrRefused) {
    auto account = LocalProviderAccount();
    // Lives outside the step, so the request sent while the sign-in window is open can finish
    // whatever becomes of that window.
    QNetworkAccessManager network;
    Edit(account, [&](FAccountEdit& editor) {
        EXPECT_EQ(State(editor), "not signed in");
        EXPECT_EQ(editor.cmd_SignIn->accessibleDescription(), QStringLiteral("not signed in"));
        ExpectWindow(editor, "Account editor: mail", QAccessible::Dialog,
                     {{"Sign-in:", QAccessible::ComboBox},
                      {"Provider details", QAccessible::Button},
                      {"sign in", QAccessible::Button}});

        // Escape cancels: the window goes, nothing is said or stored.
        m_driver.Then(kSignIn, [](QWidget& window) {
            auto& wait = static_cast<FSignIn&>(window);
            ExpectWindow(wait, "Sign in: mail", QAccessible::Dialog,
                         {{"copy", QAccessible::Button}, {"cancel", QAccessible::Button}});
            EXPECT_THAT(wait.txt_Address->text().toStdString(),
                        HasSubstr("http://127.0.0.1:9/authorize?response_type=code"));
            EXPECT_TRUE(wait.txt_Address->isReadOnly());
            // Selected from the start, so the address can be copied by key as well as with "copy".
            EXPECT_EQ(wait.txt_Address->selectedText(), wait.txt_Address->text());
            EXPECT_EQ(window.focusWidget(), wait.txt_Address);
            QTest::mouseClick(wait.cmd_Copy, Qt::LeftButton);
            EXPECT_EQ(QApplication::clipboard()->text(), wait.txt_Address->text());
            QTest::keyClick(wait.txt_Address, Qt::Key_Escape);
        });
        // Alt+P, the row's access key, presses "sign in".
        QApplication::setActiveWindow(&editor);
        QTest::keyClick(&editor, Qt::Key_P, Qt::AltModifier);
        // Waits up to five seconds rather than checking at once, because the press of the access
        // key may take effect only as the event loop runs.
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_driver.Done(); }, 5000));
        EXPECT_TRUE(m_platform.messageBoxes.empty());
        EXPECT_EQ(State(editor), "not signed in");
        // Usable again, which the second attempt below relies on.
        EXPECT_TRUE(editor.cmd_SignIn->isEnabled());
        // The address went to the browser (here the platform's record of it).
        ASSERT_EQ(m_platform.openedAddresses.size(), 1u);
        EXPECT_THAT(m_platform.openedAddresses[0],
                    HasSubstr("http://127.0.0.1:9/authorize?response_type=code"));

        // The provider sends the browser back with a refusal.
        m_driver.Then(kSignIn, [&](QWidget& window) {
            // Plays the provider: the return address and the state are taken from the address
            // shown. The return address is percent-encoded inside the query, so it has to be
            // decoded before it can be used as a URL.
            const QUrlQuery query(QUrl(static_cast<FSignIn&>(window).txt_Address->text()));
            QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            // The state goes back as it came; in OAuth it ties an answer to the request that asked
            // for it.
            back.setQuery(QStringLiteral("error=access_denied&state=") +
                          query.queryItemValue(QStringLiteral("state")));
            // The request is only started here. The step returns with the window still open, and
            // the answer arrives while the window waits; that is what closes it.
            QNetworkReply* reply = network.get(QNetworkRequest(back));
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        });
        QTest::mouseClick(editor.cmd_SignIn, Qt::LeftButton);
        EXPECT_TRUE(m_driver.Done());
        EXPECT_EQ(VisibleWindow(kSignIn), nullptr);
        // One message after two attempts: the cancelled one added none.
        ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
        EXPECT_EQ(m_platform.messageBoxes[0].text,
                  "The provider refused the sign-in: access_denied");
        EXPECT_EQ(State(editor), "not signed in");
        Cancel(editor);
    });
    // Neither the cancel nor the refusal may leave tokens behind, and an editor that is cancelled
    // reports no changed server.
    EXPECT_FALSE(MOAuthTokens::Load(Folder(), "mail").has_value());
    EXPECT_TRUE(TakeChangedServers().empty());
}

TEST_F(AccountEditSignInTest, StoredTokensShowAsSignedIn) {
    auto account = LocalProviderAccount();
    MOAuthTokens::Tokens tokens;
    // A refresh token alone is enough to count as signed in; no access token is set.
    tokens.refreshToken = "r";
    ASSERT_TRUE(MOAuthTokens::Save(Folder(), "mail", tokens));
    Edit(account, [this](FAccountEdit& editor) {
        EXPECT_EQ(State(editor), "signed in");
        EXPECT_EQ(editor.cmd_SignIn->accessibleDescription(), QStringLiteral("signed in"));
        // Those tokens came from this provider: another one is not signed in.
        if (!BuildHasClientId("google")) {
            InProviderWindow([](FOtherProvider& window) {
                window.txt_ClientId->setText(QStringLiteral("another-client"));
                QTest::mouseClick(window.cmd_OK, Qt::LeftButton);
            });
        }
        // The tokens are stored under the account's name, but they count only for the provider
        // they came from, so the state changes with the pick.
        Pick(editor, kGoogle);
        EXPECT_TRUE(m_driver.Done());
        EXPECT_EQ(State(editor), "not signed in");
        // Picking "Other provider" opens its window even when the addresses are known, so a step
        // is needed here in every build.
        InProviderWindow([](FOtherProvider& window) { window.close(); });
        Pick(editor, kOther);  // its addresses are there: the pick stays
        EXPECT_TRUE(m_driver.Done());
        // Trying another provider has not deleted the stored tokens; back at the first one they
        // count again.
        EXPECT_EQ(State(editor), "signed in");
        Cancel(editor);
    });
}

}  // namespace

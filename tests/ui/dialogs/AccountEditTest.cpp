/*
 * Opens the account editor window, works it with simulated clicks and keys, and checks what ends
 * up in the account, in the message boxes and in the saved file. A test hands a step to Edit,
 * which queues it with the dialog driver, opens the editor and afterwards expects the window to be
 * gone, so a step has to end by saving, cancelling or pressing Escape. Windows the editor opens
 * itself, such as the password prompt, the certificate window and the file dialog, get their own
 * steps, queued just before the click that opens them. The tests lean on shared state from the
 * fixture and the program: the fake platform with its message boxes, the fake registry and the
 * global account list. Loops that build the same account again empty that list after each pass.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "DialogDriver.h"
#include "DialogFixture.h"
#include "support/QtTestSupport.h"
#include "core/MRegistry.h"
#include "support/TempDir.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/dialogs/FCertificate.h"
#include "ui/dialogs/FInputBox.h"

namespace {

using Strings = std::vector<std::string>;
// The driver matches a queued step to its window by these names, and VisibleWindow looks the
// editor up by the first, so they have to follow the names the windows carry.
const QString kEditor = QStringLiteral("FAccountEdit");
const QString kBox = QStringLiteral("FInputBox");

// Holds the driver and the helpers that the tests share. The helpers that touch a window work on
// its real widgets, so the signal handlers run as they would for a user.
class AccountEditTest : public DialogTest {
protected:
    // Opens the editor on the account and runs `step` in it; the step ends the editor.
    void Edit(const std::shared_ptr<CAccount>& account, std::function<void(FAccountEdit&)> step) {
        // The step has to be queued before the window opens, since OpenAccountEditor is expected
        // back only after the editor has closed. The cast relies on the name match alone: a step
        // queued under the wrong name would get a widget of another type.
        m_driver.Then(kEditor,
                      [step](QWidget& window) { step(static_cast<FAccountEdit&>(window)); });
        OpenAccountEditor(account);
        // A scripted window that did not open would leave its step waiting, and this is where that
        // shows. A test that queues a prompt therefore also checks that the prompt came up.
        EXPECT_TRUE(m_driver.Done());
        EXPECT_EQ(VisibleWindow(kEditor), nullptr);
    }
    // Answers the next input box with `text` ("ok") or cancels it (nullptr).
    void AnswerPrompt(const char* text, std::string* prompt = nullptr) {
        // Call this before the click that opens the box, because the box is answered while that
        // click is still being handled. Both pointers are copied into the step and used later, so
        // the text and the prompt string must outlive it.
        m_driver.Then(kBox, [text, prompt](QWidget& window) {
            auto& box = static_cast<FInputBox&>(window);
            if (prompt) *prompt = box.lbl_Prompt->text().toStdString();
            // Re-entry must hide its text as well, or the prompt would show the password that the
            // editor masks.
            EXPECT_EQ(box.txt_Input->echoMode(), QLineEdit::Password);
            // Null and "" are different answers: null presses the second button, which cancels,
            // while "" types nothing and presses the first, which is OK.
            if (text == nullptr) {
                QTest::mouseClick(box.cmd_Close[1], Qt::LeftButton);
            } else {
                QTest::keyClicks(box.txt_Input, text);
                QTest::mouseClick(box.cmd_Close[0], Qt::LeftButton);
            }
        });
    }
    // A click on save does not promise a closed window: when the editor refuses a value it stays
    // open, and the step must then correct the field or cancel.
    static void Save(FAccountEdit& editor) { QTest::mouseClick(editor.cmd_Save, Qt::LeftButton); }
    static void Type(QLineEdit* field, const char* text) {
        // Selecting first lets the first key replace the old text. With an empty text no key is
        // sent and the old content stays, so a field that should become empty needs clear()
        // instead.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Copies the entries in list order, so comparing the result checks the order as well as the
    // content.
    static Strings Items(const ComboBoxEx& box) {
        Strings items;
        for (int i = 0; i < box.ListCount(); ++i) items.push_back(box.List(i));
        return items;
    }

    // The starting point for most tests: a complete POP3 account on 995 with TLS. The name is the
    // same on each call, which is why loops that call it again clear g_Accounts at the end of a
    // pass.
    std::shared_ptr<CAccount> Pop3Account() {
        auto account = AddAccount("home");
        account->ServerType = ServerKind::POP3;
        account->ServerHost = "pop.example.org";
        account->ServerPort = 995;
        account->Security = SecurityMode::Tls;  // as the port gives when the file holds no mode
        account->Username = "alice";
        account->Password = "old";
        account->MailClient = "Mailer";
        // Differs on purpose from the plain "mailer" that tests register for this program, so a
        // check can tell the stored command from the registered one.
        account->MailClientEXE = "mailer --profile home";
        return account;
    }

    // Also used from inside running steps, which queue further steps for the windows they are
    // about to open.
    DialogDriver m_driver;
};

// Opens a fully filled account and cancels; the checks cover the text of the fields, the contents
// and order of the lists, and which fields are enabled.
TEST_F(AccountEditTest, LoadsTheAccountIntoTheFields) {
    RegisterMailProgram("Mailer", "mailer");
    RegisterMailProgram("Other Mail", "\"/opt/Other Mail/om\" -compose");
    auto account = Pop3Account();
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_EQ(editor.txt_Username->text(), QStringLiteral("alice"));
        EXPECT_EQ(editor.txt_Password->text(), QStringLiteral("old"));
        // text() gives the real password while displayText() gives what is drawn: three characters
        // in "old", so three asterisks.
        EXPECT_EQ(editor.txt_Password->displayText(), QStringLiteral("***"));
        EXPECT_EQ(editor.cmb_ServerType->Text(), "POP3");
        // The position follows from the list checked below: 0 is Hotmail, 1 is POP3, 2 is IMAP.
        // The other tests pick types by these numbers.
        EXPECT_EQ(editor.cmb_ServerType->ListIndex(), 1);
        EXPECT_EQ(editor.txt_ServerHost->text(), QStringLiteral("pop.example.org"));
        EXPECT_EQ(editor.txt_ServerPort->text(), QStringLiteral("995"));
        EXPECT_TRUE(editor.txt_ServerHost->isEnabled());
        EXPECT_EQ(Items(*editor.cmb_ServerType), (Strings{"Hotmail", "POP3", "IMAP"}));
        // The folder belongs to IMAP, so it is disabled for a POP3 account.
        EXPECT_FALSE(editor.txt_Folder->isEnabled());
        // The entry for a free command comes after the registered programs, so its index equals
        // the number of usable programs: 2 here, 1 when a single program is registered.
        EXPECT_EQ(Items(*editor.cmb_MailClient), (Strings{"Mailer", "Other Mail", "<OTHER>"}));
        EXPECT_EQ(editor.cmb_MailClient->Text(), "Mailer");
        // The stored command is shown, not the registry's.
        EXPECT_EQ(editor.txt_MailClientEXE->text(), QStringLiteral("mailer --profile home"));
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
}

// Makes the same edits in two openings of one account, first ending with cancel and then with
// save. The first proves that the edits live in the window until saved, the second that they all
// arrive.
TEST_F(AccountEditTest, SaveStoresEveryFieldAndCancelNothing) {
    // With passwords shown, a changed password is stored without a second entry, so no prompt has
    // to be scripted here.
    ShowPasswords(true);
    RegisterMailProgram("Mailer", "mailer");
    auto account = Pop3Account();
    // Shared by both openings, so the cancelled one is known to have had the same changes to throw
    // away.
    auto edits = [](FAccountEdit& editor) {
        Type(editor.txt_Username, "bob");
        Type(editor.txt_Password, "new");
        Type(editor.txt_ServerHost, "mail.example.net");
        Type(editor.txt_ServerPort, "110");
        // This has to come before the command is typed, because picking an entry rewrites the
        // command field and would wipe out the typed address.
        editor.cmb_MailClient->SetListIndex(1);  // "<OTHER>"
        Type(editor.txt_MailClientEXE, "https://mail.example.net/");
    };
    Edit(account, [&](FAccountEdit& editor) {
        edits(editor);
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
    EXPECT_EQ(account->Username, "alice");
    EXPECT_EQ(account->MailClientEXE, "mailer --profile home");

    Edit(account, [&](FAccountEdit& editor) {
        edits(editor);
        Save(editor);
    });
    EXPECT_EQ(account->Username, "bob");
    EXPECT_EQ(account->Password, "new");
    EXPECT_EQ(account->ServerType, ServerKind::POP3);
    EXPECT_EQ(account->ServerHost, "mail.example.net");
    EXPECT_EQ(account->ServerPort, 110);
    EXPECT_EQ(account->MailClient, "<OTHER>");
    EXPECT_EQ(account->MailClientEXE, "https://mail.example.net/");
    EXPECT_EQ(account->Name, "home");
    // Counts over both openings, so neither the cancel nor the save may raise a message.
    EXPECT_TRUE(m_platform.messageBoxes.empty());
}

// One account goes through three openings, each starting from what the last one stored: "old",
// then "n3w", then "plain". A prompt is scripted in the second alone; in the others an unexpected
// one would find no step.
TEST_F(AccountEditTest, OnlyAChangedMaskedPasswordIsVerified) {
    auto account = Pop3Account();
    // The user name alone: no prompt.
    Edit(account, [](FAccountEdit& editor) {
        Type(editor.txt_Username, "carol");
        Save(editor);
    });
    EXPECT_EQ(account->Username, "carol");

    // A new password, confirmed.
    std::string prompt;
    Edit(account, [&](FAccountEdit& editor) {
        Type(editor.txt_Password, "n3w");
        // Queued inside the step and ahead of Save, because the prompt opens during that click.
        // The answer equals the text just typed, so the check passes.
        AnswerPrompt("n3w", &prompt);
        Save(editor);
    });
    EXPECT_EQ(prompt, "Reenter password for verification:");
    EXPECT_EQ(account->Password, "n3w");
    EXPECT_TRUE(m_platform.messageBoxes.empty());

    // Shown passwords are never verified.
    ShowPasswords(true);
    Edit(account, [](FAccountEdit& editor) {
        // The same field that was masked before now draws its real text, which shows that the
        // setting is read when the editor opens.
        EXPECT_EQ(editor.txt_Password->displayText(), QStringLiteral("n3w"));
        Type(editor.txt_Password, "plain");
        Save(editor);
    });
    EXPECT_EQ(account->Password, "plain");
    EXPECT_TRUE(m_platform.messageBoxes.empty());
}

// A wrong second entry and a cancelled prompt end the same way: the editor closes, one warning
// appears, and none of the edits reach the account.
TEST_F(AccountEditTest, AMismatchStoresNothing) {
    // The cast is needed because a braced list in a range-for must have one element type, and a
    // bare nullptr would not agree with const char*.
    for (const char* answer : {"other", static_cast<const char*>(nullptr)}) {
        // Messages pile up in the fake platform, so they are emptied here for the count below to
        // cover this pass alone.
        m_platform.messageBoxes.clear();
        auto account = Pop3Account();
        Edit(account, [&](FAccountEdit& editor) {
            Type(editor.txt_Username, "mallory");
            Type(editor.txt_Password, "typo");
            AnswerPrompt(answer);
            Save(editor);
        });
        EXPECT_EQ(account->Password, "old");
        EXPECT_EQ(account->Username, "alice");  // every edit of this opening is dropped
        ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
        EXPECT_EQ(m_platform.messageBoxes[0].text, "Passwords do not match");
        EXPECT_EQ(m_platform.messageBoxes[0].title, "Ombrel");
        EXPECT_EQ(m_platform.messageBoxes[0].icon, MessageBoxIcon::Warning);
        EXPECT_EQ(m_platform.messageBoxes[0].buttons, MessageBoxButtons::OK);
        g_Accounts.clear();
    }
}

// Deleting the password is a change too, so it still brings up the prompt. Both an empty answer
// and a cancelled box match the empty field, whereas the same cancel is a mismatch when the new
// password has text.
TEST_F(AccountEditTest, ClearingThePasswordAcceptsAnEmptyOrCancelledPrompt) {
    for (const char* answer : {"", static_cast<const char*>(nullptr)}) {
        auto account = Pop3Account();
        bool prompted = false;
        Edit(account, [&](FAccountEdit& editor) {
            editor.txt_Password->clear();
            // Written out instead of using AnswerPrompt, because it has to record that the box
            // appeared. Capturing by reference is sound here, since Edit returns only after the
            // steps have run and the captured locals are still alive.
            m_driver.Then(kBox, [&](QWidget& window) {
                prompted = true;
                auto& box = static_cast<FInputBox&>(window);
                // A null answer is replaced by an empty text for typing; which button is pressed
                // then decides between OK at index 0 and cancel at index 1.
                QTest::keyClicks(box.txt_Input, answer ? answer : "");
                QTest::mouseClick(box.cmd_Close[answer ? 0 : 1], Qt::LeftButton);
            });
            Save(editor);
        });
        EXPECT_TRUE(prompted);
        EXPECT_EQ(account->Password, "");
        EXPECT_TRUE(m_platform.messageBoxes.empty());
        g_Accounts.clear();
    }
}

// The password of an account kept in the desktop keyring may arrive while the
// editor is open (after an unlock prompt): the empty field it was opened with
// changes no password, and asks for none.
TEST_F(AccountEditTest, APasswordArrivingWhileOpenIsNotReplacedByTheEmptyField) {
    auto account = Pop3Account();
    // The editor must open with an empty password field, as it does while the keyring has not yet
    // answered.
    account->Password.clear();
    Edit(account, [&](FAccountEdit& editor) {
        EXPECT_EQ(editor.txt_Password->text(), QString());
        // Written straight into the account behind the open editor. The empty field now differs
        // from the account's password but not from what it was loaded with, and the second
        // comparison is the one that must decide.
        account->Password = "from the keyring";
        Type(editor.txt_Username, "carol");
        Save(editor);  // no re-entry prompt is scripted: one would fail the test
    });
    EXPECT_EQ(account->Username, "carol");
    EXPECT_EQ(account->Password, "from the keyring");
}

// Hotmail needs no host or port, so those fields are disabled, but their content survives
// switching types, saving and reopening. A user who goes back to POP3 finds the old server again.
TEST_F(AccountEditTest, HotmailGreysHostAndPortButKeepsAndStoresThem) {
    ShowPasswords(true);
    auto account = Pop3Account();
    Edit(account, [](FAccountEdit& editor) {
        editor.cmb_ServerType->SetListIndex(0);
        // The casts bring labels and line edits to one pointer type, which the braced list needs.
        // The object name in the message tells which of the four failed.
        for (QWidget* widget : {static_cast<QWidget*>(editor.lbl_ServerHost),
                                static_cast<QWidget*>(editor.lbl_ServerPort),
                                static_cast<QWidget*>(editor.txt_ServerHost),
                                static_cast<QWidget*>(editor.txt_ServerPort)}) {
            EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
        }
        EXPECT_EQ(editor.txt_ServerHost->text(), QStringLiteral("pop.example.org"));
        // Going back to POP3 shows that the greying can be undone; the final switch to Hotmail
        // sets up the state that is saved.
        editor.cmb_ServerType->SetListIndex(1);
        EXPECT_TRUE(editor.txt_ServerPort->isEnabled());
        EXPECT_TRUE(editor.lbl_ServerPort->isEnabled());
        editor.cmb_ServerType->SetListIndex(0);
        Save(editor);
    });
    EXPECT_EQ(account->ServerType, ServerKind::Hotmail);
    EXPECT_EQ(account->ServerHost, "pop.example.org");
    // Still 995: picking Hotmail does not move the port, unlike a switch between POP3 and IMAP.
    EXPECT_EQ(account->ServerPort, 995);

    // Opened again as Hotmail: greyed from the start.
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_EQ(editor.cmb_ServerType->Text(), "Hotmail");
        EXPECT_FALSE(editor.txt_ServerHost->isEnabled());
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
}

// Saves a new account without touching a field. The defaults for mode and port are stored, while
// the missing server type stays missing and is not replaced by the first list entry.
TEST_F(AccountEditTest, ANewAccountHasNoServerTypeAndStartsAsTlsOn995) {
    auto account = MAccounts::FindAccount("fresh", true);
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_EQ(editor.cmb_ServerType->Text(), "");
        // An index of -1 means that no entry is selected, which goes with the empty text.
        EXPECT_EQ(editor.cmb_ServerType->ListIndex(), -1);
        EXPECT_EQ(editor.cmb_MailClient->Text(), "");
        EXPECT_EQ(editor.cmb_Security->Text(), "TLS");
        EXPECT_EQ(editor.txt_ServerPort->text(), QStringLiteral("995"));
        // With no type chosen the server row stays usable; Hotmail is what greys it.
        EXPECT_TRUE(editor.txt_ServerHost->isEnabled());
        EXPECT_TRUE(editor.txt_ServerPort->isEnabled());
        EXPECT_TRUE(editor.cmb_Security->isEnabled());
        Save(editor);
    });
    EXPECT_EQ(account->ServerType, ServerKind::None);
    EXPECT_EQ(account->ServerPort, 995);
    EXPECT_EQ(account->Security, SecurityMode::Tls);
    EXPECT_EQ(account->MailClient, "");
}

// Loads each stored mode, saves it unchanged and expects the same numbers back. The list can be
// picked from but not typed into.
TEST_F(AccountEditTest, TheSecurityListIsPickOnlyAndShowsTheStoredMode) {
    struct Case {
        std::int32_t security;  // the number the file keeps
        std::int32_t port;
        const char* shown;
    };
    // Some cases pair a mode with the other mode's port, such as TLS on 110 or none on 995, to
    // prove that loading does not bring the two into line. The last uses mode 9, which has no
    // entry and therefore shows as empty.
    for (const Case c : {Case{0, 110, "None"}, Case{1, 995, "TLS"}, Case{2, 110, "STARTTLS"},
                         Case{1, 110, "TLS"}, Case{0, 995, "None"}, Case{9, 110, ""}}) {
        auto account = Pop3Account();
        // Goes through the number conversion so that 9 can be put into the account although the
        // list has no such mode; StoredNumber turns it back for the comparison after saving.
        account->Security = StoredSecurityMode(c.security);
        account->ServerPort = c.port;
        Edit(account, [&](FAccountEdit& editor) {
            EXPECT_EQ(Items(*editor.cmb_Security), (Strings{"None", "TLS", "STARTTLS"}));
            EXPECT_TRUE(editor.cmb_Security->Locked());
            EXPECT_EQ(editor.cmb_Security->Text(), c.shown) << c.security;
            // Loading never moves the stored port.
            EXPECT_EQ(editor.txt_ServerPort->text(), QString::number(c.port));
            // A certificate exists only on an encrypted connection, so the button is on for modes
            // 1 and 2 and off for 0 and for the unknown 9.
            EXPECT_EQ(editor.cmd_Certificate->isEnabled(), c.security == 1 || c.security == 2);
            Save(editor);
        });
        // Saved as loaded; a mode the program does not know is kept.
        EXPECT_EQ(StoredNumber(account->Security), c.security);
        EXPECT_EQ(account->ServerPort, c.port);
        g_Accounts.clear();
    }
}

// For POP3, TLS goes with 995, while no encryption and STARTTLS share 110. Picking a mode replaces
// the port when the field holds one of the usual numbers and leaves a port of the user's own
// alone.
TEST_F(AccountEditTest, PickingAModeSwitchesOnlyTheUsualPorts) {
    struct Case {
        const char* port;
        int pick;
        const char* after;
    };
    // Examples: 995 with pick 2 becomes 110, but 995 with pick 1 is already right. 2110 and 1995
    // contain a usual port without being one, so the whole text must be compared. An empty field
    // stays empty.
    for (const Case c : {Case{"110", 1, "995"}, Case{"995", 0, "110"}, Case{"995", 2, "110"},
                         Case{"110", 2, "110"}, Case{"995", 1, "995"}, Case{"2110", 1, "2110"},
                         Case{"1995", 0, "1995"}, Case{"", 1, ""}}) {
        auto account = Pop3Account();
        Edit(account, [&](FAccountEdit& editor) {
            // The account loads with TLS, so the first case, 110 with pick 1, picks the mode that
            // is already selected and still expects 995. The port must therefore be adjusted on
            // each pick, not only when the mode changes.
            editor.txt_ServerPort->setText(QString::fromLatin1(c.port));
            editor.cmb_Security->SetListIndex(c.pick);
            EXPECT_EQ(editor.txt_ServerPort->text(), QString::fromLatin1(c.after))
                << c.port << " pick " << c.pick;
            QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
        });
        g_Accounts.clear();
    }
}

// Follows a picked mode through the whole path: editor, account, file, a fresh load and the editor
// again.
TEST_F(AccountEditTest, SecurityIsSavedAndReadBackFromTheFile) {
    TestSupport::TempDir dir;
    // The folder has to be set before the first load, because that load ties the account store to
    // it. Otherwise the save below would not go to the temporary folder.
    m_platform.executableFolder = dir.Path().string();
    MAccounts::LoadAccounts();  // binds the store to the folder, as at start-up
    auto account = Pop3Account();  // port 995: TLS by its port
    Edit(account, [](FAccountEdit& editor) {
        editor.cmb_Security->SetListIndex(2);  // STARTTLS: the port goes to 110
        Save(editor);
    });
    EXPECT_EQ(account->Security, SecurityMode::StartTls);
    EXPECT_EQ(account->ServerPort, 110);
    ASSERT_TRUE(MAccounts::SaveAccounts());
    // Emptying the list makes sure that what is checked next came from the file and is not the
    // account left in memory.
    g_Accounts.clear();
    MAccounts::LoadAccounts();
    // Stops the test here if the count is wrong, since the lines below index the first element.
    ASSERT_EQ(g_Accounts.size(), 1u);
    EXPECT_EQ(g_Accounts[0]->Security, SecurityMode::StartTls);
    EXPECT_EQ(g_Accounts[0]->ServerPort, 110);
    Edit(g_Accounts[0], [](FAccountEdit& editor) {
        EXPECT_EQ(editor.cmb_Security->Text(), "STARTTLS");
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
}

// The security row follows the server type like the host and port do, but its certificate button
// has a second condition: the chosen mode must be an encrypted one.
TEST_F(AccountEditTest, HotmailGreysTheSecurityRow) {
    auto account = Pop3Account();
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_TRUE(editor.cmb_Security->isEnabled());
        editor.cmb_ServerType->SetListIndex(0);
        EXPECT_FALSE(editor.lbl_Security->isEnabled());
        EXPECT_FALSE(editor.cmb_Security->isEnabled());
        EXPECT_FALSE(editor.cmd_Certificate->isEnabled());
        // Back to POP3 with TLS still selected, so both conditions hold and the button returns
        // along with the list.
        editor.cmb_ServerType->SetListIndex(1);
        EXPECT_TRUE(editor.cmb_Security->isEnabled());
        EXPECT_TRUE(editor.cmd_Certificate->isEnabled());
        // No certificate to look at in the clear.
        editor.cmb_Security->SetListIndex(0);
        EXPECT_FALSE(editor.cmd_Certificate->isEnabled());
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
}

// Adds a fake certificate fetcher, so the certificate button can be tested without a network. Each
// request is noted in `asked` and answered with the current content of `presented`.
class AccountEditTrustTest : public AccountEditTest {
protected:
    AccountEditTrustTest() {
        // The fetcher is set on the class, not on one editor, and captures this fixture. It reads
        // `presented` at the time of each call, so a test can change the answer between two
        // openings.
        FAccountEdit::SetCertificateFetcher([this](const std::string& host, std::int32_t port,
                                                   SecurityMode security,
                                                   CertificateProbe::Protocol protocol) {
            // Builds one line per request, for example "pop.example.org:995 1" for TLS over POP3.
            // IMAP requests get " imap" at the end, so a comparison also covers the protocol.
            asked.push_back(host + ":" + std::to_string(port) + " " +
                            std::to_string(StoredNumber(security)) +
                            (protocol == CertificateProbe::Protocol::Imap ? " imap" : ""));
            return presented;
        });
        presented.fetched = true;
        presented.subject = "pop.example.org";
        presented.issuer = "Example CA";
        presented.validFrom = "2026-01-01 00:00 UTC";
        presented.validUntil = "2027-01-01 00:00 UTC";
        // 62 letters and "0B" make the 64 hex digits of a SHA-256 value. The odd last pair lets a
        // test recognise the end of the fingerprint and see that its leading zero is kept.
        presented.sha256 = std::string(62, 'A') + "0B";
        presented.problems = "The server's certificate was refused: it is self-signed";
    }
    // The fetcher outlives the fixture unless it is taken back, and its captured pointer would
    // then dangle in later tests.
    ~AccountEditTrustTest() override { FAccountEdit::SetCertificateFetcher(nullptr); }

    // In the certificate window: `step`, then close.
    void InCertificateWindow(std::function<void(FCertificate&)> step) {
        // To be called before the click on the certificate button, which opens the window. The
        // step is copied because it runs after this method has returned.
        m_driver.Then(QStringLiteral("FCertificate"), [step](QWidget& window) {
            auto& certificate = static_cast<FCertificate&>(window);
            step(certificate);
            QTest::mouseClick(certificate.cmd_Close, Qt::LeftButton);
        });
    }

    // What the fake server answers with. The constructor fills in a self-signed certificate that
    // was fetched but refused; tests overwrite it as needed.
    CertificateInfo presented;
    // The requests in the order they were made; an empty list proves that no fetch was tried.
    std::vector<std::string> asked;
};

// The server type decides how the server is spoken to before the certificate can be read. With
// STARTTLS on 143 the request must carry the IMAP protocol as well as the port and mode.
TEST_F(AccountEditTrustTest, AnImapAccountsCertificateIsFetchedTheImapWay) {
    auto account = Pop3Account();
    account->ServerType = ServerKind::IMAP;
    account->ServerPort = 143;
    account->Security = SecurityMode::StartTls;
    Edit(account, [this](FAccountEdit& editor) {
        InCertificateWindow([](FCertificate& window) {
            QTest::mouseClick(window.cmd_Close, Qt::LeftButton);
        });
        QTest::mouseClick(editor.cmd_Certificate, Qt::LeftButton);
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
    // The 2 is the stored number of STARTTLS, and " imap" is appended by the fake fetcher when it
    // is asked for that protocol.
    EXPECT_EQ(asked, (std::vector<std::string>{"pop.example.org:143 2 imap"}));
}

// Trust passes through three places: the certificate window asks, the editor holds the fingerprint
// as pending, and the account receives it on save.
TEST_F(AccountEditTrustTest, TrustingAfterConfirmingStoresTheFingerprintOnSave) {
    auto account = Pop3Account();
    // Used up in order: the first click on the trust button is refused, the second is confirmed.
    m_platform.answers = {MessageBoxResult::No, MessageBoxResult::Yes};
    Edit(account, [this](FAccountEdit& editor) {
        InCertificateWindow([](FCertificate& window) {
            // The window shows the fingerprint in pairs with colons, so the stored "...AAAA0B"
            // ends in "AA:AA:0B".
            EXPECT_THAT(window.lbl_Fingerprint->text().toStdString(),
                        ::testing::EndsWith("AA:AA:0B"));
            EXPECT_EQ(window.lbl_Subject->text(), QStringLiteral("pop.example.org"));
            EXPECT_EQ(window.lbl_Trust->text(),
                      QStringLiteral("No certificate is trusted for the account."));
            EXPECT_FALSE(window.cmd_Remove->isEnabled());
            QTest::mouseClick(window.cmd_Trust, Qt::LeftButton);  // answered No
            // After the refusal nothing is trusted, so there is still nothing to remove.
            EXPECT_FALSE(window.cmd_Remove->isEnabled());
            QTest::mouseClick(window.cmd_Trust, Qt::LeftButton);  // answered Yes
            EXPECT_EQ(window.lbl_Trust->text(),
                      QStringLiteral("This certificate is trusted for the account."));
            // Once this certificate is trusted the two buttons swap: trusting it again would
            // change nothing, while removing it is now possible.
            EXPECT_FALSE(window.cmd_Trust->isEnabled());
            EXPECT_TRUE(window.cmd_Remove->isEnabled());
        });
        QTest::mouseClick(editor.cmd_Certificate, Qt::LeftButton);
        // By now the choice has left the closed certificate window and is held by the editor; it
        // reaches the account through the save that follows.
        EXPECT_EQ(editor.PendingCertificate(), presented.sha256);
        Save(editor);
    });
    // One entry only, so the clicks on the trust button work with the certificate already fetched
    // and do not ask the server again.
    EXPECT_EQ(asked, (std::vector<std::string>{"pop.example.org:995 1"}));
    ASSERT_EQ(m_platform.messageBoxes.size(), 2u);
    EXPECT_THAT(m_platform.messageBoxes[1].text, ::testing::HasSubstr("AA:AA:0B"));
    // The question defaults to No, so pressing Return without reading does not trust a
    // certificate.
    EXPECT_EQ(m_platform.messageBoxes[1].defaultButton, MessageBoxResult::No);
    EXPECT_EQ(account->CertificateSHA256, presented.sha256);
}

// Two openings of one account: the first removes the trust and cancels, the second removes it and
// saves. Only the second may clear the stored fingerprint.
TEST_F(AccountEditTrustTest, RemovingTheTrustOrCancellingTheEditor) {
    auto account = Pop3Account();
    // The account trusts exactly what the fake server presents, so the window opens in its trusted
    // state.
    account->CertificateSHA256 = presented.sha256;
    // Cancel keeps the stored trust, whatever was done in the window.
    Edit(account, [this](FAccountEdit& editor) {
        InCertificateWindow([](FCertificate& window) {
            EXPECT_EQ(window.lbl_Trust->text(),
                      QStringLiteral("This certificate is trusted for the account."));
            QTest::mouseClick(window.cmd_Remove, Qt::LeftButton);
        });
        QTest::mouseClick(editor.cmd_Certificate, Qt::LeftButton);
        // Pending is already empty although the account still has its fingerprint, which is the
        // difference that cancel relies on.
        EXPECT_EQ(editor.PendingCertificate(), "");
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
    EXPECT_EQ(account->CertificateSHA256, presented.sha256);
    // A server that now presents another certificate: the stored trust can still go.
    presented.sha256 = std::string(64, 'C');
    Edit(account, [this](FAccountEdit& editor) {
        InCertificateWindow([](FCertificate& window) {
            EXPECT_EQ(window.lbl_Trust->text(),
                      QStringLiteral("Another certificate is trusted for the account."));
            QTest::mouseClick(window.cmd_Remove, Qt::LeftButton);
        });
        QTest::mouseClick(editor.cmd_Certificate, Qt::LeftButton);
        Save(editor);
    });
    EXPECT_EQ(account->CertificateSHA256, "");
}

// Covers the two ways to get no certificate: without a host the editor shows a message and asks no
// server, and with a failed fetch the window opens but offers nothing to trust.
TEST_F(AccountEditTrustTest, ANoServerOrAFailedFetchTrustsNothing) {
    auto account = Pop3Account();
    // Resets the filled-in certificate to its defaults, so that the error is all the window has to
    // show.
    presented = CertificateInfo{};
    presented.error = "Connection refused";
    Edit(account, [this](FAccountEdit& editor) {
        editor.txt_ServerHost->clear();
        QTest::mouseClick(editor.cmd_Certificate, Qt::LeftButton);  // a message, no fetch
        EXPECT_TRUE(asked.empty());
        editor.txt_ServerHost->setText(QStringLiteral("pop.example.org"));
        InCertificateWindow([](FCertificate& window) {
            // The error text takes the place of the fingerprint, so the user can read why there is
            // no certificate.
            EXPECT_EQ(window.lbl_Fingerprint->text(), QStringLiteral("Connection refused"));
            EXPECT_FALSE(window.cmd_Trust->isEnabled());
        });
        QTest::mouseClick(editor.cmd_Certificate, Qt::LeftButton);
        Save(editor);
    });
    // The first click stopped at the missing host, so the second is the only one that reached the
    // fetcher. The single message box belongs to the first.
    EXPECT_EQ(asked.size(), 1u);
    ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
    EXPECT_THAT(m_platform.messageBoxes[0].text, ::testing::HasSubstr("server and its port"));
    EXPECT_EQ(account->CertificateSHA256, "");
}

// Of four registered programs two are offered: one without a name could not be listed, and one
// without a command could not be started. Picking an entry writes its command into the field
// below.
TEST_F(AccountEditTest, PickingAMailProgramFillsOrEmptiesTheCommand) {
    // The first program's command contains %ProgramFiles%. The variable is set here so that the
    // expanded result does not depend on the machine running the test.
    m_platform.environment = {{"ProgramFiles", "C:\\Program Files"}};
    RegisterMailProgram("Expanding", "%ProgramFiles%\\Mail\\mail.exe /x", RegType::ExpandSz);
    RegisterMailProgram("", "nameless");
    RegisterMailProgram("No Command", "");
    RegisterMailProgram("Quoted", "\"C:\\Quoted Mail\\q.exe\" -n");
    auto account = AddAccount("fresh");
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_EQ(Items(*editor.cmb_MailClient), (Strings{"Expanding", "Quoted", "<OTHER>"}));
        // The picks go through the list out of order and come back to the first, so each check
        // sees a command that replaced a different one.
        editor.cmb_MailClient->SetListIndex(1);
        EXPECT_EQ(editor.txt_MailClientEXE->text(),
                  QStringLiteral("\"C:\\Quoted Mail\\q.exe\" -n"));
        editor.cmb_MailClient->SetListIndex(0);
        EXPECT_EQ(editor.txt_MailClientEXE->text(),
                  QStringLiteral("C:\\Program Files\\Mail\\mail.exe /x"));
        editor.cmb_MailClient->SetListIndex(2);
        // The free entry has no command to offer, so the field is emptied for the user to fill in.
        EXPECT_EQ(editor.txt_MailClientEXE->text(), QString());
        editor.cmb_MailClient->SetListIndex(0);
        Save(editor);
    });
    EXPECT_EQ(account->MailClient, "Expanding");
    // Stored in expanded form: the account receives the finished path and not the variable.
    EXPECT_EQ(account->MailClientEXE, "C:\\Program Files\\Mail\\mail.exe /x");
}

// The default mail program is a suggestion for a new account only. An existing account with no
// program keeps that choice even though a default is registered.
TEST_F(AccountEditTest, ANewAccountGetsTheDefaultMailProgramAnOldOneKeepsItsChoice) {
    RegisterMailProgram("Alpha", "alpha");
    RegisterMailProgram("Quoted", "\"/opt/Quoted Mail/q\" -n");
    // The desktop's default, as the registry names the default mail program.
    m_registry.Put(RegRoot::LocalMachine, MRegistry::kMailClientsKey, {"", RegType::Sz, "Quoted"});
    auto fresh = MAccounts::FindAccount("fresh", true);
    Edit(fresh, [](FAccountEdit& editor) {
        EXPECT_EQ(editor.cmb_MailClient->Text(), "Quoted");
        EXPECT_EQ(editor.txt_MailClientEXE->text(), QStringLiteral("\"/opt/Quoted Mail/q\" -n"));
        Save(editor);
    });
    EXPECT_EQ(fresh->MailClient, "Quoted");
    EXPECT_EQ(fresh->MailClientEXE, "\"/opt/Quoted Mail/q\" -n");

    // An account that was set up without a mail program stays without one.
    auto old = Pop3Account();
    // Server and user name stay filled in, so the account counts as set up and only its mail
    // program is missing.
    old->MailClient.clear();
    old->MailClientEXE.clear();
    Edit(old, [](FAccountEdit& editor) {
        EXPECT_EQ(editor.cmb_MailClient->Text(), "");
        EXPECT_EQ(editor.txt_MailClientEXE->text(), QString());
        Save(editor);
    });
    EXPECT_EQ(old->MailClient, "");
    EXPECT_EQ(old->MailClientEXE, "");
}

// A name that is not in the list cannot be selected, so it shows as empty and is saved as empty.
// The command does not depend on the registry, stays in its field and is stored again.
TEST_F(AccountEditTest, AProgramNoLongerRegisteredShowsNothingButKeepsTheCommand) {
    auto account = Pop3Account();  // "Mailer" is not registered
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_EQ(Items(*editor.cmb_MailClient), (Strings{"<OTHER>"}));
        EXPECT_EQ(editor.cmb_MailClient->Text(), "");
        EXPECT_EQ(editor.txt_MailClientEXE->text(), QStringLiteral("mailer --profile home"));
        Save(editor);
    });
    EXPECT_EQ(account->MailClient, "");
    EXPECT_EQ(account->MailClientEXE, "mailer --profile home");
}

// A bad port does not stop the save: the other fields are stored, the old 995 stays, and one
// message tells the user so.
TEST_F(AccountEditTest, APortThatIsNoWholeNumberKeepsThePreviousPort) {
    ShowPasswords(true);
    // "12x" and "1.5" start with valid digits, so a parser that stops at the first bad character
    // would wrongly take 12 or 1. "99999999999" does not fit into 32 bits, and "+-5" and "+" have
    // signs without a proper number.
    for (const char* port : {"", "abc", "12x", "99999999999", "1.5", "+-5", "+"}) {
        m_platform.messageBoxes.clear();
        auto account = Pop3Account();
        Edit(account, [&](FAccountEdit& editor) {
            Type(editor.txt_Username, "dave");
            Type(editor.txt_ServerPort, port);
            // Type sends no keys for an empty text and would leave 995 in place, so this case
            // needs the field to be cleared.
            if (*port == '\0') editor.txt_ServerPort->clear();
            Save(editor);
        });
        EXPECT_EQ(account->ServerPort, 995) << port;
        EXPECT_EQ(account->Username, "dave") << port;  // the rest is stored
        ASSERT_EQ(m_platform.messageBoxes.size(), 1u) << port;
        // The message has to name the port that stays in use, not just reject the typed one.
        EXPECT_NE(m_platform.messageBoxes[0].text.find("995"), std::string::npos);
        EXPECT_NE(m_platform.messageBoxes[0].text.find("not a port number"), std::string::npos);
        EXPECT_EQ(m_platform.messageBoxes[0].title, "Ombrel");
        g_Accounts.clear();
    }
    // Values that are accepted: the largest signed 32-bit number, one that would overflow if it
    // were any higher, and 143 with spaces around it, which are ignored.
    for (const auto& [text, value] : {std::pair{"2147483647", 2147483647}, {" 143 ", 143}}) {
        auto account = Pop3Account();
        Edit(account, [&](FAccountEdit& editor) {
            editor.txt_ServerPort->setText(QString::fromLatin1(text));
            Save(editor);
        });
        EXPECT_EQ(account->ServerPort, value);
        g_Accounts.clear();
    }
}

// The account file is written in Windows-1252, so text outside it is refused while the editor is
// still open. The user corrects the field and saves again in the same opening.
TEST_F(AccountEditTest, CharactersTheFileCannotHoldAreRefused) {
    ShowPasswords(true);
    auto account = Pop3Account();
    int refusals = 0;
    // A message box takes the keyboard while it is up, and leaves it nowhere.
    m_platform.onMessageBox = [](const MessageBoxRequest&) { TestSupport::TakeTheKeyboardAsAMessageBox(); };
    Edit(account, [&](FAccountEdit& editor) {
        // Valid, but saved together with a bad user name. The first save must not store it, yet
        // the field has to keep it, since the second save is expected to deliver it.
        Type(editor.txt_ServerHost, "new.example.org");
        editor.txt_Username->setText(QStringLiteral("\u4e2d\u6587"));
        Save(editor);
        // Refused: nothing stored, and the editor stays open for a correction,
        // with the keyboard.
        EXPECT_TRUE(editor.isVisible());
        // Window activation is handled through events, so they have to run before the active
        // window is asked for.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &editor);
        // Taken between the two saves, so the later check can tell that the first one raised
        // exactly one message.
        refusals = static_cast<int>(m_platform.messageBoxes.size());
        editor.txt_Username->setText(QStringLiteral("caf\u00e9"));  // Windows-1252 has it
        Save(editor);
    });
    EXPECT_EQ(refusals, 1);
    ASSERT_FALSE(m_platform.messageBoxes.empty());
    EXPECT_NE(m_platform.messageBoxes[0].text.find("user name"), std::string::npos);
    // In memory the text is UTF-8, where the accented letter takes two bytes; the single-byte form
    // belongs to the file.
    EXPECT_EQ(account->Username, "caf\xC3\xA9");
    EXPECT_EQ(account->ServerHost, "new.example.org");
}

// Tries a folder name outside the file's character set and one with a carriage return, which would
// break the line-based file. Nothing is stored, so the same account serves both passes.
TEST_F(AccountEditTest, AFolderTheFileCannotHoldIsRefused) {
    auto account = Pop3Account();
    account->ServerType = ServerKind::IMAP;
    for (const QString& folder : {QStringLiteral("\u53f0\u5317"), QStringLiteral("a\rb")}) {
        m_platform.messageBoxes.clear();
        Edit(account, [&](FAccountEdit& editor) {
            editor.txt_Folder->setText(folder);
            Save(editor);
            EXPECT_TRUE(editor.isVisible());
            // The refused save left the editor open, so the step has to close it, and cancel does
            // that without another message.
            QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
        });
        ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
        EXPECT_NE(m_platform.messageBoxes[0].text.find("folder"), std::string::npos);
        EXPECT_EQ(account->Folder, "");
    }
}

// A changed character in a path gives a different path, so the command is refused rather than
// stored with replacements. The corrected path is saved in the same opening, which leaves one
// message in total.
TEST_F(AccountEditTest, AMailProgramPathTheFileCannotHoldIsRefused) {
    auto account = Pop3Account();
    account->MailClientEXE = "/usr/bin/mail-reader";
    Edit(account, [&](FAccountEdit& editor) {
        // Cyrillic letters would come back as "?" and start nothing.
        editor.txt_MailClientEXE->setText(QStringLiteral("/opt/\u043f\u043e\u0447\u0442\u0430/run"));
        Save(editor);
        EXPECT_TRUE(editor.isVisible());
        editor.txt_MailClientEXE->setText(QStringLiteral("/opt/post/run"));
        Save(editor);
    });
    ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
    EXPECT_NE(m_platform.messageBoxes[0].text.find("mail program"), std::string::npos);
    EXPECT_EQ(m_platform.messageBoxes[0].title, "Ombrel");
    EXPECT_EQ(account->MailClientEXE, "/opt/post/run");
}

// An account whose name the file cannot hold (left by a build that let it in)
// would have its keys written under "?????": its fields are not stored.
TEST_F(AccountEditTest, AnAccountNameTheFileCannotHoldStopsTheSave) {
    ShowPasswords(true);
    // Five Cyrillic letters in UTF-8, two bytes each, which is why five question marks would stand
    // for them in the file.
    auto account = AddAccount("\xD0\x9F\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0");
    Edit(account, [&](FAccountEdit& editor) {
        editor.txt_Username->setText(QStringLiteral("bob"));
        Save(editor);
        EXPECT_TRUE(editor.isVisible());
        // The user name typed here is fine and correcting it would not help, since the account's
        // name is at fault; the step can only cancel.
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
    ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
    EXPECT_NE(m_platform.messageBoxes[0].text.find("rename"), std::string::npos)
        << m_platform.messageBoxes[0].text;
    EXPECT_EQ(account->Username, "");
}

// Each field is tried in a pass of its own with a line break at the end, as copying a line often
// brings along. The save is refused with a message that names the field, and goes through once the
// break is gone.
TEST_F(AccountEditTest, ALineBreakTheFileCannotHoldIsRefused) {
    ShowPasswords(true);
    struct Case {
        const char* field;
        const char* label;
    };
    const Case cases[] = {{"txt_Username", "user name"},
                          {"txt_ServerHost", "server"},
                          {"txt_MailClientEXE", "mail program"}};
    for (const Case& c : cases) {
        m_platform.messageBoxes.clear();
        auto account = Pop3Account();
        Edit(account, [&](FAccountEdit& editor) {
            // A lone carriage return in the password is allowed, so this must not add a refusal of
            // its own; the check after the edit expects it back unchanged.
            editor.txt_Password->setText(QStringLiteral("pa\rss"));  // the file keeps it
            // As pasted from a copied line.
            auto* field = editor.findChild<QLineEdit*>(QString::fromLatin1(c.field));
            ASSERT_NE(field, nullptr);
            field->setText(QStringLiteral("mail.example.org\r\n"));
            Save(editor);
            EXPECT_TRUE(editor.isVisible()) << c.field;
            field->setText(QStringLiteral("mail.example.org"));
            Save(editor);
        });
        ASSERT_EQ(m_platform.messageBoxes.size(), 1u) << c.field;
        // The label in the message is what tells the user which field to correct, so it is
        // compared for each field.
        EXPECT_NE(m_platform.messageBoxes[0].text.find(c.label), std::string::npos);
        EXPECT_EQ(m_platform.messageBoxes[0].title, "Ombrel");
        EXPECT_EQ(account->Password, "pa\rss");
        g_Accounts.clear();
    }
}

// Pins down the geometry, styles and access keys of the window. A new row shifts all positions
// below it, so the numbers here have to be changed together.
TEST_F(AccountEditTest, LayoutAndKeys) {
    auto account = AddAccount("fresh");
    Edit(account, [](FAccountEdit& editor) {
        // The sign-in row after the user name's, the security row after the
        // server type's and the folder row after the server's: everything
        // below each moves down one row of 40 pixels, and the window grows by
        // as much.
        EXPECT_EQ(editor.size(), QSize(211, 388));
        EXPECT_EQ(editor.tb->geometry(), QRect(0, 0, 17, 388));
        EXPECT_EQ(editor.tb->Caption(), "account editor");
        EXPECT_EQ(editor.tb->FontRotation(), 90.0f);
        EXPECT_EQ(editor.tb->CaptionBeginX(), 0);
        // The caption is turned by 90 degrees and reads upwards, so it begins near the bottom: 10
        // pixels above the height of 388.
        EXPECT_EQ(editor.tb->CaptionBeginY(), 378);
        EXPECT_EQ(editor.lbl_SignIn->geometry(), QRect(24, 48, 177, 17));
        EXPECT_EQ(editor.lbl_SignIn->text(), QStringLiteral("S&ign-in:"));
        EXPECT_EQ(editor.cmb_SignIn->geometry(), QRect(24, 64, 129, 17));
        // A row that is split in two ends where a full-width field does: 160 + 41 gives 201, the
        // same as 24 + 177.
        EXPECT_EQ(editor.cmd_Provider->geometry(), QRect(160, 64, 41, 17));
        EXPECT_EQ(editor.lbl_Password->geometry(), QRect(24, 88, 177, 17));
        EXPECT_EQ(editor.txt_Password->geometry(), QRect(24, 104, 177, 17));
        // With a provider "sign in" and the state stand in the password's place.
        EXPECT_EQ(editor.cmd_SignIn->geometry(), QRect(24, 104, 57, 17));
        EXPECT_EQ(editor.lbl_SignInState->geometry(), QRect(88, 104, 113, 17));
        EXPECT_EQ(editor.cmb_ServerType->geometry(), QRect(24, 144, 177, 17));
        EXPECT_EQ(editor.lbl_Security->geometry(), QRect(24, 168, 177, 17));
        EXPECT_EQ(editor.lbl_Security->text(), QStringLiteral("S&ecurity:"));
        EXPECT_EQ(editor.cmb_Security->geometry(), QRect(24, 184, 129, 17));
        EXPECT_EQ(editor.cmd_Certificate->geometry(), QRect(160, 184, 41, 17));
        EXPECT_EQ(editor.lbl_ServerHost->geometry(), QRect(24, 208, 129, 17));
        EXPECT_EQ(editor.txt_ServerHost->geometry(), QRect(24, 224, 129, 17));
        EXPECT_EQ(editor.txt_ServerPort->geometry(), QRect(160, 224, 41, 17));
        EXPECT_EQ(editor.lbl_Folder->geometry(), QRect(24, 248, 177, 17));
        EXPECT_EQ(editor.lbl_Folder->text(), QStringLiteral("&Folder:"));
        EXPECT_EQ(editor.txt_Folder->geometry(), QRect(24, 264, 177, 17));
        EXPECT_EQ(editor.lbl_MailClient->geometry(), QRect(24, 288, 177, 17));
        EXPECT_EQ(editor.cmb_MailClient->geometry(), QRect(24, 304, 177, 17));
        EXPECT_EQ(editor.txt_MailClientEXE->geometry(), QRect(24, 328, 161, 17));
        EXPECT_EQ(editor.cmd_Browse->geometry(), QRect(184, 328, 17, 17));
        EXPECT_EQ(editor.cmd_Save->geometry(), QRect(48, 360, 57, 17));
        EXPECT_EQ(editor.cmd_Cancel->geometry(), QRect(128, 360, 57, 17));
// The folder field in the style of the other text fields.
        EXPECT_EQ(editor.txt_Folder->palette(), editor.txt_ServerHost->palette());
        EXPECT_EQ(editor.txt_Folder->styleSheet(), editor.txt_ServerHost->styleSheet());
        // In the style of the server type's list.
        EXPECT_EQ(editor.cmb_Security->BackColor(), editor.cmb_ServerType->BackColor());
        EXPECT_EQ(editor.cmb_Security->ForeColor(), editor.cmb_ServerType->ForeColor());
        EXPECT_EQ(editor.cmb_SignIn->BackColor(), editor.cmb_ServerType->BackColor());
        EXPECT_TRUE(editor.cmb_SignIn->Locked());
        // Each label its own access key: the port answers to O.
        EXPECT_EQ(editor.lbl_ServerPort->text(), QStringLiteral("P&ort:"));
        // Qt makes push buttons in a dialog auto-default unless told otherwise, and Return in a
        // text field would then press one of them. The key press below tests the effect.
        for (auto* button : {editor.cmd_Provider, editor.cmd_SignIn, editor.cmd_Browse,
                             editor.cmd_Save, editor.cmd_Cancel}) {
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
        // The labels' buddies are the fields after them.
        EXPECT_EQ(editor.lbl_Username->buddy(), editor.txt_Username);
        EXPECT_EQ(editor.lbl_ServerHost->buddy(), editor.txt_ServerHost);
        EXPECT_EQ(editor.lbl_ServerPort->buddy(), editor.txt_ServerPort);

        // Return in a field does not end the editor (no default button).
        QApplication::setActiveWindow(&editor);
        editor.txt_Username->setFocus();
        QTest::keyClick(editor.txt_Username, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_TRUE(editor.isVisible());

        // Alt with a label's letter moves the focus to its field.
        QTest::keyClick(&editor, Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.txt_ServerHost);
        QTest::keyClick(&editor, Qt::Key_M, Qt::AltModifier);
        // A combo box hands its focus on to an inner widget, so the proxy is what has to be
        // compared.
        EXPECT_EQ(editor.focusWidget(), editor.cmb_MailClient->focusProxy());
        QTest::keyClick(&editor, Qt::Key_T, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.cmb_ServerType->focusProxy());
        QTest::keyClick(&editor, Qt::Key_E, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.cmb_Security->focusProxy());
        QTest::keyClick(&editor, Qt::Key_I, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.cmb_SignIn->focusProxy());
        // P is the password's alone, O the port's.
        editor.cmb_ServerType->SetListIndex(1);
        QTest::keyClick(&editor, Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.txt_Password);
        // Pressed twice on purpose: when two labels share a letter, Qt moves between them on
        // repeated presses, so the second one would land on another field.
        QTest::keyClick(&editor, Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.txt_Password);
        QTest::keyClick(&editor, Qt::Key_O, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.txt_ServerPort);
        QTest::keyClick(&editor, Qt::Key_U, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.txt_Username);
        // The folder answers to F once IMAP has enabled it.
        editor.cmb_ServerType->SetListIndex(2);
        QTest::keyClick(&editor, Qt::Key_F, Qt::AltModifier);
        EXPECT_EQ(editor.focusWidget(), editor.txt_Folder);
        // Escape is "cancel": the window closes and nothing is stored.
        editor.txt_Username->setText(QStringLiteral("changed"));
        // Sent to a text field and not to the window, to show that the field lets the key through.
        // It also ends the step, so no click on cancel follows.
        QTest::keyClick(editor.txt_Folder, Qt::Key_Escape);
        EXPECT_FALSE(editor.isVisible());
    });
}

// Takes the folder from account to field, through an edit into the file and back, and then
// switches the type. The folder is stored even when the new type does not use it.
TEST_F(AccountEditTest, AnImapAccountShowsAndStoresItsFolder) {
    TestSupport::TempDir dir;
    m_platform.executableFolder = dir.Path().string();
    MAccounts::LoadAccounts();  // binds the store to the folder, as at start-up
    auto account = Pop3Account();
    account->ServerType = ServerKind::IMAP;
    account->ServerPort = 993;
    // A name with an umlaut, given as UTF-8, checks that the text is converted correctly on its
    // way into the field.
    account->Folder = "Entw\xC3\xBCrfe";
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_EQ(editor.cmb_ServerType->Text(), "IMAP");
        EXPECT_EQ(editor.txt_ServerPort->text(), QStringLiteral("993"));  // loading moves nothing
        EXPECT_TRUE(editor.txt_Folder->isEnabled());
        EXPECT_TRUE(editor.lbl_Folder->isEnabled());
        EXPECT_EQ(editor.txt_Folder->text(), QString::fromUtf8("Entw\xC3\xBCrfe"));
        Type(editor.txt_Folder, "Listen/Ombrel");
        Save(editor);
    });
    EXPECT_EQ(account->ServerType, ServerKind::IMAP);
    EXPECT_EQ(account->Folder, "Listen/Ombrel");
    ASSERT_TRUE(MAccounts::SaveAccounts());
    // Drops the account in memory, so the folder checked next must have been read from the file.
    g_Accounts.clear();
    MAccounts::LoadAccounts();
    ASSERT_EQ(g_Accounts.size(), 1u);
    Edit(g_Accounts[0], [](FAccountEdit& editor) {
        EXPECT_EQ(editor.cmb_ServerType->Text(), "IMAP");
        EXPECT_EQ(editor.txt_Folder->text(), QStringLiteral("Listen/Ombrel"));
        // Another type greys the folder but keeps and stores it.
        editor.cmb_ServerType->SetListIndex(1);
        EXPECT_FALSE(editor.txt_Folder->isEnabled());
        EXPECT_FALSE(editor.lbl_Folder->isEnabled());
        Save(editor);
    });
    EXPECT_EQ(g_Accounts[0]->ServerType, ServerKind::POP3);
    EXPECT_EQ(g_Accounts[0]->Folder, "Listen/Ombrel");
}

// A new account starts on 995 with TLS and no type. Picking IMAP keeps the mode and moves the port
// to 993, the usual one for IMAP with TLS.
TEST_F(AccountEditTest, ANewImapAccountStartsAsTlsOn993) {
    auto account = MAccounts::FindAccount("fresh", true);
    Edit(account, [](FAccountEdit& editor) {
        EXPECT_FALSE(editor.txt_Folder->isEnabled());
        editor.cmb_ServerType->SetListIndex(2);
        EXPECT_EQ(editor.cmb_Security->Text(), "TLS");
        EXPECT_EQ(editor.txt_ServerPort->text(), QStringLiteral("993"));
        EXPECT_TRUE(editor.txt_Folder->isEnabled());
        Save(editor);
    });
    EXPECT_EQ(account->ServerType, ServerKind::IMAP);
    EXPECT_EQ(account->ServerPort, 993);
    EXPECT_EQ(account->Security, SecurityMode::Tls);
    EXPECT_EQ(account->Folder, "");
}

// The usual ports are 995 and 110 for POP3 and 993 and 143 for IMAP, the first of each pair for
// TLS. Picking a type or a mode moves any of the four to the one that fits the new pair.
TEST_F(AccountEditTest, ThePortFollowsTheServerTypeAndTheModeWhereItIsAUsualOne) {
    struct Case {
        int security;  // picked first
        const char* port;
        int type;      // then picked: 0 Hotmail, 1 POP3, 2 IMAP
        const char* after;
    };
    // Mode 2 with 995 and IMAP gives 143: the old port does not fit its mode, but it is a usual
    // one, so it is replaced. 2993 is not and stays. Hotmail has no usual port, so 993 stays there
    // too.
    for (const Case c : {Case{1, "995", 2, "993"}, Case{0, "110", 2, "143"},
                         Case{2, "995", 2, "143"}, Case{1, "110", 2, "993"},
                         Case{1, "993", 1, "995"}, Case{0, "143", 1, "110"},
                         Case{2, "993", 1, "110"}, Case{1, "2993", 2, "2993"},
                         Case{1, "993", 0, "993"}, Case{0, "143", 2, "143"}}) {
        auto account = Pop3Account();
        // Starting without a type makes each pick below a real change, including the one to POP3.
        account->ServerType = ServerKind::None;
        Edit(account, [&](FAccountEdit& editor) {
            // The order matters: picking a mode may itself move the port, so the port is set
            // afterwards and the type, whose effect is tested, is picked last.
            editor.cmb_Security->SetListIndex(c.security);
            editor.txt_ServerPort->setText(QString::fromLatin1(c.port));
            editor.cmb_ServerType->SetListIndex(c.type);
            EXPECT_EQ(editor.txt_ServerPort->text(), QString::fromLatin1(c.after))
                << c.port << " security " << c.security << " type " << c.type;
            QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
        });
        g_Accounts.clear();
    }
    // Under IMAP a picked mode switches between 143 and 993.
    for (const Case c : {Case{1, "143", 2, "993"}, Case{0, "993", 2, "143"},
                         Case{2, "993", 2, "143"}, Case{0, "143", 2, "143"}}) {
        auto account = Pop3Account();
        account->ServerType = ServerKind::IMAP;
        // The port comes in through the account here and not through the field; loading leaves 143
        // with TLS as it is, so the pick finds it unchanged.
        account->ServerPort = std::atoi(c.port);
        Edit(account, [&](FAccountEdit& editor) {
            editor.cmb_Security->SetListIndex(c.security);
            EXPECT_EQ(editor.txt_ServerPort->text(), QString::fromLatin1(c.after))
                << c.port << " pick " << c.security;
            QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
        });
        g_Accounts.clear();
    }
}

// Opens the file dialog twice from one editor: a rejected dialog leaves the command alone, an
// accepted one replaces it with the chosen path.
TEST_F(AccountEditTest, BrowseFillsTheCommandFromTheFileDialog) {
    TestSupport::TempDir dir;
    const std::string program = dir.File("mailer");
    // The second dialog selects this program, so it has to exist on disk.
    TestSupport::WriteFileBytes(program, "#!/bin/sh\n");
    // The dialog is expected to open in this folder; the current command, "mailer --profile home",
    // names no folder to start from.
    m_platform.executableFolder = dir.Path().string();
    auto account = Pop3Account();
    Edit(account, [&](FAccountEdit& editor) {
        m_driver.Then(QStringLiteral("MCDialog"), [&](QWidget& window) {
            auto& dialog = static_cast<QFileDialog&>(window);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Mail Program"));
            EXPECT_EQ(dialog.directory().absolutePath().toStdString(), dir.Path().string());
            EXPECT_TRUE(dialog.selectedNameFilter().startsWith(QStringLiteral("Executables")));
            // Over the editor, not at the screen's corner; named for a reader by its title.
            EXPECT_LE((dialog.frameGeometry().center() - editor.frameGeometry().center()).manhattanLength(), 4)
                << "dialog at " << dialog.x() << "," << dialog.y() << " size " << dialog.width() << "x"
                << dialog.height() << ", editor at " << editor.x() << "," << editor.y();
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&dialog);
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Select Mail Program"));
            EXPECT_EQ(reader->role(), QAccessible::Dialog);
            // The dialog is made active before it closes, so the later check really shows the
            // editor getting the keyboard back.
            QApplication::setActiveWindow(&dialog);
            dialog.reject();
        });
        QTest::mouseClick(editor.cmd_Browse, Qt::LeftButton);
        EXPECT_EQ(editor.txt_MailClientEXE->text(), QStringLiteral("mailer --profile home"));
        // The keyboard is the editor's again.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &editor);

        m_driver.Then(QStringLiteral("MCDialog"), [&](QWidget& window) {
            auto& dialog = static_cast<QFileDialog&>(window);
            dialog.selectFile(QString::fromStdString(program));
            // The accept of QFileDialog is protected, but the one declared in QDialog is public.
            // The call is virtual, so the file dialog's own version still runs.
            static_cast<QDialog&>(dialog).accept();  // public there
        });
        QTest::mouseClick(editor.cmd_Browse, Qt::LeftButton);
        EXPECT_EQ(editor.txt_MailClientEXE->text().toStdString(), program);
        QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
    });
}

}  // namespace

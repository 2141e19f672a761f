// The accounts manager, the editor, the input box and the certificate window
// as a screen reader reads them and as the keyboard alone works them.
#include <gmock/gmock.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "DialogDriver.h"
#include "DialogFixture.h"
#include "support/QtTestSupport.h"
#include "ui/AccessibleTree.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/dialogs/FAccounts.h"
#include "ui/dialogs/FCertificate.h"
#include "ui/dialogs/FInputBox.h"
#include "ui/main/ImageToolbar.h"

using AccessibleTree::ExpectWindow;

namespace {

// These are object names, by which the driver finds a window. They must match what the windows
// set, or the step waits until the driver gives up. They also justify the unchecked static_casts
// in the steps: the name decides which class arrives.
const QString kManager = QStringLiteral("FAccounts");
const QString kEditor = QStringLiteral("FAccountEdit");
const QString kBox = QStringLiteral("FInputBox");

// Adds the driver to the dialog fixture. The destructor takes the changed servers and drops them,
// so that an edit made in one test is not still reported to the next.
class DialogsReader : public DialogTest {
protected:
    ~DialogsReader() override { TakeChangedServers(); }
    // Answers the next input box by typing and Return.
    void TypeIntoPrompt(const char* text) {
        // The step keeps the bare pointer until the box opens, so the text must live that long;
        // the callers pass literals.
        m_driver.Then(kBox, [text](QWidget& window) {
            auto& box = static_cast<FInputBox&>(window);
            // The field's expected name is read from the box's own prompt label, so one step
            // serves both the prompt for a new account and the one for a rename.
            ExpectWindow(box, "Input", QAccessible::Dialog,
                         {{box.lbl_Prompt->text(), QAccessible::EditableText},
                          {"ok", QAccessible::Button},
                          {"cancel", QAccessible::Button},
                          {"Input", QAccessible::TitleBar}});
            QTest::keyClicks(box.txt_Input, text);
            QTest::keyClick(box.txt_Input, Qt::Key_Return);
        });
    }
    DialogDriver m_driver;
};

// The whole session runs inside the manager's step, in the loop that OpenAccountsManager() keeps
// going. A key that opens a further window does not return until that window has closed, so the
// steps for it have to be queued before the key is sent.
TEST_F(DialogsReader, AnAccountIsAddedEditedRenamedAndRemovedWithTheKeyboardAlone) {
    AddAccount("home");
    m_driver.Then(kManager, [this](QWidget& window) {
        auto& manager = static_cast<FAccounts&>(window);
        ExpectWindow(manager, "Accounts", QAccessible::Dialog,
                     {{"Add Item", QAccessible::Button},
                      {"Remove Item", QAccessible::Button},
                      {"Edit", QAccessible::Button},
                      {"Rename", QAccessible::Button},
                      {"Account list", QAccessible::Tree},
                      {"accounts", QAccessible::TitleBar},
                      {"Close", QAccessible::Button}});
        QTreeWidget* list = manager.lvw_Accounts;
        // The keyboard is in the list, on a current row that is selected.
        EXPECT_TRUE(list->hasFocus() || window.focusWidget() == list);
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_TRUE(list->currentItem()->isSelected());
        // With exactly TabFocus a button is reached by Tab, but a mouse click on it leaves the
        // keyboard in the list.
        for (const char* key : {"new", "del", "edit", "rename"}) {
            EXPECT_EQ(manager.tlb_Main->Button(key)->focusPolicy(), Qt::TabFocus) << key;
        }

        // Insert: a new account, named in the prompt, edited, saved with Return on "save".
        TypeIntoPrompt("work");
        // Queued behind the prompt's step, because the driver looks for the front step alone:
        // first the input box, then the editor titled with the name just typed.
        m_driver.Then(kEditor, [](QWidget& window) {
            auto& editor = static_cast<FAccountEdit&>(window);
            ExpectWindow(editor, "Account editor: work", QAccessible::Dialog,
                         {{"Username:", QAccessible::EditableText},
                          {"Sign-in:", QAccessible::ComboBox},
                          {"Provider details", QAccessible::Button},
                          {"Password:", QAccessible::EditableText},
                          {"Server Type:", QAccessible::ComboBox},
                          {"Security:", QAccessible::ComboBox},
                          {"Certificate", QAccessible::Button},
                          {"Server:", QAccessible::EditableText},
                          {"Port:", QAccessible::EditableText},
                          {"Folder:", QAccessible::EditableText},
                          {"Mail Client (or website):", QAccessible::ComboBox},
                          {"Mail program command", QAccessible::EditableText},
                          {"Browse for the mail program", QAccessible::Button},
                          {"save", QAccessible::Button},
                          {"cancel", QAccessible::Button},
                          {"account editor", QAccessible::TitleBar}});
            // The username is left empty here, which the check after the cancelled edit further
            // down depends on.
            editor.cmb_ServerType->SetListIndex(1);
            QTest::keyClicks(editor.txt_ServerHost, "mail.example.org");
            editor.cmd_Save->setFocus();
            QTest::keyClick(editor.cmd_Save, Qt::Key_Return);
        });
        // By the time this returns, the prompt and the editor have both run and closed, so the
        // accounts can be checked straight away.
        QTest::keyClick(list, Qt::Key_Insert);
        ASSERT_EQ(AccountNames(), (std::vector<std::string>{"home", "work"}));
        EXPECT_EQ(MAccounts::FindAccount("work", false)->ServerHost, "mail.example.org");
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("work")) << "the new row is current";
        EXPECT_TRUE(list->currentItem()->isSelected());
        // Its new server is worth a check once the manager closes.
        const auto changed = TakeChangedServers();
        // "home" was put in by the fixture's helper and not through the editor, so it does not
        // count as changed.
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0]->Name, "work");

        // Return in the list opens the current account; Escape is the editor's "cancel".
        m_driver.Then(kEditor, [](QWidget& window) {
            auto& editor = static_cast<FAccountEdit&>(window);
            EXPECT_EQ(editor.accessibleName(), QStringLiteral("Account editor: work"));
            // Typed so that there is something to lose: the username read after Escape must still
            // be the empty one.
            QTest::keyClicks(editor.txt_Username, "not kept");
            QTest::keyClick(editor.txt_Username, Qt::Key_Escape);
        });
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(MAccounts::FindAccount("work", false)->Username, "");

        // F2 renames the current account; the renamed row stays current.
        TypeIntoPrompt("job");
        // The outcome is exactly "job", so the typing has to replace whatever text the box offers
        // when it opens.
        QTest::keyClick(list, Qt::Key_F2);
        EXPECT_EQ(AccountNames(), (std::vector<std::string>{"home", "job"}));
        EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("job"));

        // Delete removes it; the row at its place becomes current.
        QTest::keyClick(list, Qt::Key_Delete);
        EXPECT_EQ(AccountNames(), (std::vector<std::string>{"home"}));
        ASSERT_NE(list->currentItem(), nullptr);
        // The removed row was the second of two, so no row moved up into its place and the one
        // above it becomes current.
        EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("home"));
        EXPECT_TRUE(list->currentItem()->isSelected());

        // Return on a focused toolbar button presses it: "edit" opens "home".
        m_driver.Then(kEditor, [](QWidget& window) {
            EXPECT_EQ(window.accessibleName(), QStringLiteral("Account editor: home"));
            auto& editor = static_cast<FAccountEdit&>(window);
            editor.cmd_Cancel->setFocus();
            QTest::keyClick(editor.cmd_Cancel, Qt::Key_Return);
        });
        QToolButton* edit = manager.tlb_Main->Button("edit");
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);

        // Ends the manager's modal loop; OpenAccountsManager() below returns after this.
        QTest::keyClick(list, Qt::Key_Escape);
    });
    OpenAccountsManager();
    // A step still queued here would mean that an expected window did not open.
    EXPECT_TRUE(m_driver.Done());
    EXPECT_EQ(VisibleWindow(kManager), nullptr);
}

TEST_F(DialogsReader, ReturnOnAFocusedTrustTrustsTheCertificate) {
    CertificateInfo info;
    info.fetched = true;
    info.subject = "mail.example.org";
    info.issuer = "Example CA";
    info.validFrom = "2026-01-01 00:00 UTC";
    info.validUntil = "2027-01-01 00:00 UTC";
    // A SHA-256 written in hex has 64 characters. The same string must come back as the result of
    // the call below.
    info.sha256 = std::string(64, 'A');
    // Put in place before the window opens, because the question that "trust" asks is answered by
    // the fake platform and not by a step of the driver.
    m_platform.answers = {MessageBoxResult::Yes};
    m_driver.Then(QStringLiteral("FCertificate"), [](QWidget& window) {
        auto& certificate = static_cast<FCertificate&>(window);
        ExpectWindow(certificate, "Certificate", QAccessible::Dialog,
                     {{"trust", QAccessible::Button},
                      {"remove", QAccessible::Button},
                      {"close", QAccessible::Button},
                      {"certificate", QAccessible::TitleBar}});
        certificate.cmd_Trust->setFocus();
        QTest::keyClick(certificate.cmd_Trust, Qt::Key_Return);
        EXPECT_FALSE(certificate.cmd_Trust->isEnabled()) << "trusted";
        // The button is disabled by now, so Escape goes to the window itself. Closing this way
        // does not take the trust back: the call still returns the fingerprint.
        QTest::keyClick(&certificate, Qt::Key_Escape);
    });
    EXPECT_EQ(OpenCertificateWindow(info, "mail.example.org:995", ""), std::string(64, 'A'));
    EXPECT_TRUE(m_driver.Done());
}

// The same text is typed in both halves and only the place of the focus differs when Return is
// pressed: on "cancel" the text is dropped, in the field it is returned.
TEST_F(DialogsReader, ReturnOnAFocusedCancelInTheInputBoxCancels) {
    m_driver.Then(kBox, [](QWidget& window) {
        auto& box = static_cast<FInputBox&>(window);
        QTest::keyClicks(box.txt_Input, "typed");
        // Index 1 is the cancel button. It needs the focus first, as Return acts on the focused
        // button.
        box.cmd_Close[1]->setFocus();
        QTest::keyClick(box.cmd_Close[1], Qt::Key_Return);
    });
    EXPECT_EQ(InputBox("Enter Account name:", "", false), "");
    // Queued only after the first call has returned, since InputBox() blocks until its window
    // closes.
    m_driver.Then(kBox, [](QWidget& window) {
        auto& box = static_cast<FInputBox&>(window);
        QTest::keyClicks(box.txt_Input, "typed");
        QTest::keyClick(box.txt_Input, Qt::Key_Return);
    });
    EXPECT_EQ(InputBox("Enter Account name:", "", false), "typed");
    EXPECT_TRUE(m_driver.Done());
}

}  // namespace

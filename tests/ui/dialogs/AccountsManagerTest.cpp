/*
 * Drives the accounts manager window the way a user does, through its toolbar, list, keyboard and
 * close button, and checks both the rows it shows and the accounts left afterwards. Each test adds
 * accounts, then hands a step to the fixture's Manage, which opens the manager, runs the step
 * inside it and makes sure it is closed again. The manager, the input box and the editor hold up
 * their caller while open, so the reaction to a window must be queued on the shared driver before
 * the action that opens it. Inside a step this means Answer or CancelEditor first, and the button,
 * key or double-click after. The rest of the outcome is read from AccountNames and from the
 * message boxes recorded by the test platform.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "DialogDriver.h"
#include "DialogFixture.h"
#include "support/QtTestSupport.h"
#include "core/MPasswords.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Titlebar.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/dialogs/FAccounts.h"
#include "ui/dialogs/FInputBox.h"
#include "ui/main/ImageToolbar.h"

namespace {

using Strings = std::vector<std::string>;
// The driver and VisibleWindow look windows up by these names. The steps below cast the window
// they get with static_cast and no check, so each name has to stay paired with the type used in
// its step.
const QString kManager = QStringLiteral("FAccounts");
const QString kEditor = QStringLiteral("FAccountEdit");
const QString kBox = QStringLiteral("FInputBox");

// Steps nest: the manager's own step is still running when a test queues further ones for the box
// or editor that the manager opens. A test that opens the manager twice calls Manage twice.
class AccountsManagerTest : public DialogTest {
protected:
    // Opens the manager and runs `step` in it; the manager is closed after the step.
    void Manage(std::function<void(FAccounts&)> step) {
        // Queued before the opening below, which returns only once the manager has closed.
        m_driver.Then(kManager, [step](QWidget& window) {
            auto& manager = static_cast<FAccounts&>(window);
            EXPECT_TRUE(AccountsManagerOpen());
            step(manager);
            // A step may have closed the manager itself, and then there is nothing left to click.
            // A failed ASSERT inside a step returns from that step only, so this line is still
            // reached and the opening call can return.
            if (manager.isVisible()) QTest::mouseClick(manager.ctl_Close, Qt::LeftButton);
        });
        OpenAccountsManager();
        EXPECT_TRUE(m_driver.Done());
        EXPECT_FALSE(AccountsManagerOpen());
        EXPECT_EQ(VisibleWindow(kManager), nullptr);
    }
    // The next input box: its prompt and default are checked, then `text` is
    // typed and "ok" pressed, or it is cancelled (nullptr).
    void Answer(const char* expectedPrompt, const char* text) {
        // The pointers are captured, not the characters, so both strings must live until the box
        // opens; the tests pass string literals. The empty default checked here also means that a
        // rename does not start from the old name.
        m_driver.Then(kBox, [=](QWidget& window) {
            auto& box = static_cast<FInputBox&>(window);
            EXPECT_EQ(box.lbl_Prompt->text().toStdString(), expectedPrompt);
            EXPECT_EQ(box.txt_Input->text(), QString());
            EXPECT_EQ(box.txt_Input->echoMode(), QLineEdit::Normal);
            if (text == nullptr) {
                QTest::mouseClick(box.cmd_Close[1], Qt::LeftButton);
            } else {
                box.txt_Input->setText(QString::fromUtf8(text));
                QTest::mouseClick(box.cmd_Close[0], Qt::LeftButton);
            }
        });
    }
    // The next editor: `check` looks at it, then it is cancelled.
    void CancelEditor(std::function<void(FAccountEdit&)> check = {}) {
        // The check is copied into the step because the argument is gone by the time the editor
        // opens. An empty one just cancels.
        m_driver.Then(kEditor, [check](QWidget& window) {
            auto& editor = static_cast<FAccountEdit&>(window);
            if (check) check(editor);
            QTest::mouseClick(editor.cmd_Cancel, Qt::LeftButton);
        });
    }
    // Reads the list widget, not the stored accounts, in display order. The text comes back as
    // UTF-8, so it compares directly with byte strings such as the Russian name used below.
    static Strings Rows(const FAccounts& manager) {
        Strings rows;
        for (int i = 0; i < manager.lvw_Accounts->topLevelItemCount(); ++i) {
            rows.push_back(manager.lvw_Accounts->topLevelItem(i)->text(0).toStdString());
        }
        return rows;
    }
    // Makes the row current, and the selection follows it, even if that row was already current
    // but had been deselected.
    static void Select(FAccounts& manager, int row) {
        manager.lvw_Accounts->setCurrentItem(manager.lvw_Accounts->topLevelItem(row));
    }
    // The click is handled before this returns, including any box or editor it opens, so rows can
    // be checked on the next line. A disabled button ignores click(), and the key must be one the
    // toolbar has.
    static void Press(FAccounts& manager, const char* key) {
        manager.tlb_Main->Button(key)->click();
    }

    DialogDriver m_driver;
};

TEST_F(AccountsManagerTest, ListsTheAccountsWithTheToolbarAndTitleStrip) {
    AddAccount("home");
    AddAccount("work");
    AddAccount("Home");  // names differing in case are different accounts
    Manage([](FAccounts& manager) {
        EXPECT_EQ(Rows(manager), (Strings{"home", "work", "Home"}));
        EXPECT_EQ(manager.lvw_Accounts->topLevelItem(1)->toolTip(0), QStringLiteral("work"));
        // The keyboard starts on the first row, current and selected.
        ASSERT_EQ(manager.lvw_Accounts->selectedItems().size(), 1);
        // The size check above has to be fatal, because front() on an empty list is undefined.
        EXPECT_EQ(manager.lvw_Accounts->selectedItems().front(), manager.lvw_Accounts->topLevelItem(0));
        EXPECT_EQ(manager.lvw_Accounts->currentItem(), manager.lvw_Accounts->topLevelItem(0));
        EXPECT_EQ(manager.size(), QSize(170, 211));
        EXPECT_EQ(manager.windowTitle(), QStringLiteral("Ombrel"));
        // Toolbar, list and title strip share the left edge 8 and the width 153 and are stacked
        // with gaps of 7: the toolbar ends at 8 + 25 = 33, the list runs from 40 to 177, the strip
        // from 184 to 201.
        EXPECT_EQ(manager.tlb_Main->geometry(), QRect(8, 8, 153, 25));
        EXPECT_EQ(manager.lvw_Accounts->geometry(), QRect(8, 40, 153, 137));
        EXPECT_EQ(manager.tb->geometry(), QRect(8, 184, 153, 17));
        EXPECT_EQ(manager.tb->Caption(), "accounts");
        EXPECT_EQ(manager.ctl_Close->parentWidget(), manager.tb);
        // Relative to the strip, its parent: 136 + 17 = 153, so the button ends flush with the
        // strip's right edge.
        EXPECT_EQ(manager.ctl_Close->geometry(), QRect(136, 0, 17, 17));
        EXPECT_EQ(manager.ctl_Close->Style(), 1);
        EXPECT_EQ(manager.ctl_Close->toolTip(), QStringLiteral("Close"));
        const std::pair<const char*, const char*> buttons[] = {
            {"new", "Add Item (Insert)"},
            {"del", "Remove Item (Delete)"},
            {"edit", "Edit (Return)"},
            {"rename", "Rename (F2)"}};
        for (const auto& [key, tip] : buttons) {
            QToolButton* button = manager.tlb_Main->Button(key);
            ASSERT_NE(button, nullptr) << key;
            EXPECT_EQ(button->toolTip().toStdString(), tip);
            EXPECT_FALSE(button->icon().isNull()) << key;
        }
    });
}

// The account is created as soon as its name is accepted, before the editor opens. Cancelling
// therefore drops only what the editor proposed (995 and TLS), and the account keeps port 110 and
// no security.
TEST_F(AccountsManagerTest, NewAddsTheAccountEvenWhenTheEditorIsCancelled) {
    AddAccount("home");
    Manage([&](FAccounts& manager) {
        Answer("Enter Account name:", "fresh");
        // The editor offers a new account secured; cancelled, it keeps what it was made with.
        CancelEditor([](FAccountEdit& editor) {
            EXPECT_EQ(editor.txt_ServerPort->text(), QStringLiteral("995"));
            EXPECT_EQ(editor.cmb_Security->Text(), "TLS");
        });
        Press(manager, "new");
        EXPECT_EQ(Rows(manager), (Strings{"home", "fresh"}));
    });
    // Fatal, since the lookup below is dereferenced without a check.
    ASSERT_EQ(AccountNames(), (Strings{"home", "fresh"}));
    const auto fresh = MAccounts::FindAccount("fresh", false);
    EXPECT_EQ(fresh->ServerPort, 110);
    EXPECT_EQ(fresh->ServerType, ServerKind::None);
    EXPECT_EQ(fresh->Username, "");
}

// The user name tells the two cases apart: a newly made account would have an empty one, so
// "alice" shows that the existing account was opened.
TEST_F(AccountsManagerTest, NewWithATakenNameOpensThatAccount) {
    AddAccount("home")->Username = "alice";
    Manage([&](FAccounts& manager) {
        Answer("Enter Account name:", "home");
        CancelEditor([](FAccountEdit& editor) {
            EXPECT_EQ(editor.txt_Username->text(), QStringLiteral("alice"));
        });
        Press(manager, "new");
        EXPECT_EQ(Rows(manager), (Strings{"home"}));
        // A cancelled prompt adds nothing.
        Answer("Enter Account name:", nullptr);
        Press(manager, "new");
        EXPECT_EQ(Rows(manager), (Strings{"home"}));
    });
    EXPECT_EQ(AccountNames(), (Strings{"home"}));
}

TEST_F(AccountsManagerTest, DelRemovesTheSelectedAccountAtOnce) {
    AddAccount("home");
    AddAccount("work");
    Manage([&](FAccounts& manager) {
        // This removes the selection but leaves the current row in place, so the test also shows
        // that "del" goes by the selection and not by the current row.
        manager.lvw_Accounts->clearSelection();
        Press(manager, "del");  // nothing selected: nothing happens
        EXPECT_EQ(Rows(manager), (Strings{"home", "work"}));
        Select(manager, 0);
        Press(manager, "del");
        EXPECT_EQ(Rows(manager), (Strings{"work"}));
    });
    EXPECT_EQ(AccountNames(), (Strings{"work"}));
    // No message box was raised, so the removal asked for no confirmation.
    EXPECT_TRUE(m_platform.messageBoxes.empty());
}

// Each attempt selects its row again, so none depends on what the one before left selected. The
// successful rename keeps the row's place: "office" stands second, where "work" was.
TEST_F(AccountsManagerTest, RenameChangesOnlyToAFreeName) {
    AddAccount("home");
    AddAccount("work");
    Manage([&](FAccounts& manager) {
        Select(manager, 0);
        Answer("Enter new name:", "work");  // taken: nothing changes, nothing is said
        Press(manager, "rename");
        EXPECT_EQ(Rows(manager), (Strings{"home", "work"}));
        Select(manager, 0);
        Answer("Enter new name:", "home");  // the same name
        Press(manager, "rename");
        EXPECT_EQ(Rows(manager), (Strings{"home", "work"}));
        Select(manager, 0);
        Answer("Enter new name:", nullptr);
        Press(manager, "rename");
        EXPECT_EQ(Rows(manager), (Strings{"home", "work"}));
        Select(manager, 1);
        Answer("Enter new name:", "office");
        Press(manager, "rename");
        EXPECT_EQ(Rows(manager), (Strings{"home", "office"}));
    });
    EXPECT_EQ(AccountNames(), (Strings{"home", "office"}));
    EXPECT_TRUE(m_platform.messageBoxes.empty());
}

// Its keyring item is found by its name: while the keyring cannot give the
// password, a rename would leave it behind.
TEST_F(AccountsManagerTest, AnAccountWhosePasswordTheKeyringHoldsBackKeepsItsName) {
    AddAccount("home");
    const auto account = MAccounts::FindAccount("home", false);
    account->Password.clear();
    account->PasswordInKeyring = true;
    // Derived while the account is still called "home", so the item belongs to the name that the
    // refused rename must keep.
    account->KeyringItem = MPasswords::ItemOf(*account);
    account->Keyring = CAccount::KeyringState::Unreadable;
    account->KeyringFailure = KeyringStatus::Locked;
    Manage([&](FAccounts& manager) {
        Select(manager, 0);
        // No answer is queued for this press, as the refusal comes before the input box.
        Press(manager, "rename");  // refused before a name is asked for
        EXPECT_EQ(Rows(manager), (Strings{"home"}));
        // With a password typed in again, it is the account's own once more.
        account->Password = "typed";
        // The test has changed only the password; it did not reset the keyring state. A password
        // held in memory is enough to allow the rename.
        Select(manager, 0);
        Answer("Enter new name:", "house");
        Press(manager, "rename");
        EXPECT_EQ(Rows(manager), (Strings{"house"}));
    });
    // The one message comes from the refused attempt; the successful rename adds none.
    ASSERT_EQ(m_platform.messageBoxes.size(), 1u);
    EXPECT_NE(m_platform.messageBoxes[0].text.find("desktop keyring, which is not available"),
              std::string::npos);
}

TEST_F(AccountsManagerTest, NamesTheFileCannotKeepAreRefusedWithAMessage) {
    AddAccount("home");
    // As a build that let such a name in would have left it: it is written "?????".
    const char* russian = "\xD0\x9F\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0";
    // Added directly, not through the manager, which would refuse it. Its ten bytes are five
    // two-byte characters, none of them in Windows-1252, hence five question marks.
    AddAccount(russian);
    // The fourth name is a character that Windows-1252 lacks. The last is plain ASCII, but it
    // equals the written form of the account above, so the two could not be told apart in the
    // file.
    const char* names[] = {"a=b", "line\rbreak", "line\nfeed", "\xE4\xB8\xAD", "?????"};
    // A message box takes the keyboard while it is up, and leaves it nowhere.
    m_platform.onMessageBox = [](const MessageBoxRequest&) { TestSupport::TakeTheKeyboardAsAMessageBox(); };
    Manage([&](FAccounts& manager) {
        for (const char* name : names) {
            Answer("Enter Account name:", name);
            Press(manager, "new");
            // Window activation may be handed back through the event loop, so pending events have
            // to run before the active window is checked.
            QApplication::processEvents();
            EXPECT_EQ(QApplication::activeWindow(), &manager) << "the keyboard is back";
            Select(manager, 0);
            Answer("Enter new name:", name);
            Press(manager, "rename");
        }
        EXPECT_EQ(Rows(manager), (Strings{"home", russian}));
    });
    EXPECT_EQ(AccountNames(), (Strings{"home", russian}));
    // Name i gives box 2i from "new" and box 2i + 1 from "rename", ten boxes for five names. No
    // editor step is queued, as a refused name never gets that far.
    ASSERT_EQ(m_platform.messageBoxes.size(), 2 * std::size(names));
    for (const MessageBoxRequest& box : m_platform.messageBoxes) {
        EXPECT_EQ(box.title, "Ombrel");
        EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
    }
    EXPECT_NE(m_platform.messageBoxes[0].text.find("\"=\""), std::string::npos);
    EXPECT_NE(m_platform.messageBoxes[6].text.find("Windows-1252"), std::string::npos);
    EXPECT_NE(m_platform.messageBoxes.back().text.find(std::string("account \"") + russian),
              std::string::npos)
        << m_platform.messageBoxes.back().text;
}

TEST_F(AccountsManagerTest, EditEnterAndDoubleClickOpenTheSelectedAccount) {
    AddAccount("home")->Username = "alice";
    AddAccount("work")->Username = "bob";
    int opened = 0;
    auto expectUser = [&](const char* user) {
        // The counter is captured by reference and outlives the manager. The user name is captured
        // by value, because the parameter is gone when the editor opens.
        CancelEditor([&opened, user](FAccountEdit& editor) {
            ++opened;
            EXPECT_EQ(editor.txt_Username->text().toStdString(), user);
        });
    };
    Manage([&](FAccounts& manager) {
        // Nothing selected: none of them opens anything.
        manager.lvw_Accounts->clearSelection();
        Press(manager, "edit");
        manager.lvw_Accounts->setFocus();
        QTest::keyClick(manager.lvw_Accounts, Qt::Key_Return);
        // This point is near the bottom of the list, below its two rows, so the double-click hits
        // no item.
        QTest::mouseDClick(manager.lvw_Accounts->viewport(), Qt::LeftButton, {}, QPoint(50, 120));
        EXPECT_EQ(opened, 0);

        Select(manager, 1);
        expectUser("bob");
        Press(manager, "edit");
        Select(manager, 0);
        expectUser("alice");
        QTest::keyClick(manager.lvw_Accounts, Qt::Key_Return);
        // The rectangle is in viewport coordinates, which is why the mouse events below go to the
        // viewport and not to the list itself.
        const QRect row =
            manager.lvw_Accounts->visualItemRect(manager.lvw_Accounts->topLevelItem(1));
        expectUser("bob");
        // The first click of the double-click selects the row.
        QTest::mouseClick(manager.lvw_Accounts->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(manager.lvw_Accounts->viewport(), Qt::LeftButton, {}, row.center());
        // One opening each from the toolbar, Return and the double-click.
        EXPECT_EQ(opened, 3);
        EXPECT_EQ(Rows(manager), (Strings{"home", "work"}));
    });
}

// Return pressed in a box closes it, and the release then lands in the manager. Acting on that
// lone release would open an editor the user did not ask for.
TEST_F(AccountsManagerTest, AnEnterNotPressedInTheListOpensNothing) {
    AddAccount("home");
    Manage([&](FAccounts& manager) {
        Select(manager, 0);
        manager.lvw_Accounts->setFocus();
        // The release of the Enter that answered an input box over the manager.
        QTest::keyRelease(manager.lvw_Accounts, Qt::Key_Return);
        // Lets an opening that was merely queued happen before the check below looks for it.
        QApplication::processEvents();
        EXPECT_EQ(VisibleWindow(kEditor), nullptr);
    });
}

// The box closes on the press of Esc, so the manager receives a release whose press it never saw
// and must stay open. The later keyClick sends both press and release to the manager, which closes
// it.
TEST_F(AccountsManagerTest, EscClosesOnlyWhenItsPressWasSeenHere) {
    AddAccount("home");
    bool stayed = false;
    Manage([&](FAccounts& manager) {
        Select(manager, 0);
        // Esc pressed in the input box cancels it; its release reaches the manager.
        m_driver.Then(kBox, [](QWidget& window) {
            QTest::keyPress(static_cast<FInputBox&>(window).txt_Input, Qt::Key_Escape);
        });
        Press(manager, "rename");
        QTest::keyRelease(manager.lvw_Accounts, Qt::Key_Escape);
        // Read here because the next Esc hides the window.
        stayed = manager.isVisible();
        // An Esc of its own closes it, whichever control has the focus.
        QTest::keyClick(manager.lvw_Accounts, Qt::Key_Escape);
        EXPECT_FALSE(manager.isVisible());
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(AccountNames(), (Strings{"home"}));
}

// Both modal windows are made active explicitly, so the manager really loses the keyboard and the
// checks cannot pass just because it never left. The final Esc goes to whichever widget has the
// focus, as a real key press would.
TEST_F(AccountsManagerTest, TheKeyboardComesBackToTheManagerAfterAnEditorOrAPrompt) {
    AddAccount("home");
    Manage([&](FAccounts& manager) {
        Select(manager, 0);
        manager.activateWindow();
        // The modal windows have the keyboard while they are open.
        CancelEditor([](FAccountEdit& editor) { QApplication::setActiveWindow(&editor); });
        Press(manager, "edit");
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &manager) << "after the editor";
        m_driver.Then(kBox, [](QWidget& window) {
            QApplication::setActiveWindow(&window);
            QTest::keyClick(static_cast<FInputBox&>(window).txt_Input, Qt::Key_Escape);
        });
        Press(manager, "rename");
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &manager) << "after the input box";
        // So the user's next Esc closes the manager.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(manager.isVisible());
    });
}

TEST_F(AccountsManagerTest, TheCloseButtonClosesAndANewOpeningStartsAfresh) {
    AddAccount("home");
    Manage([](FAccounts& manager) {
        Select(manager, 0);
        QTest::mouseClick(manager.ctl_Close, Qt::LeftButton);
        EXPECT_FALSE(manager.isVisible());
    });
    // Nothing is selected by this step, so the one selected row comes from the opening itself.
    Manage([](FAccounts& manager) {
        EXPECT_EQ(manager.lvw_Accounts->selectedItems().size(), 1);
        EXPECT_TRUE(manager.isVisible());
    });
}

}  // namespace

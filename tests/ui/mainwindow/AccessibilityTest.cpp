// What a screen reader and the keyboard find in the main window, the
// notification window and the bug report window.
#include "MainWindowFixture.h"

#include <gmock/gmock.h>

#include <QAccessible>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include "core/MAccounts.h"
#include "core/MSettings.h"
#include "support/QtTestSupport.h"
#include "ui/AccessibleTree.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Hyperlink.h"
#include "ui/main/FMain.h"
#include "ui/main/FNotify.h"

using namespace MainWindowTests;
using AccessibleTree::ExpectWindow;

namespace {

class MainWindowReader : public MainWindowTest {};

TEST_F(MainWindowReader, EveryControlHasANameAndARole) {
    AddAccount("home");
    Load();
    main->show();
    ExpectWindow(*main, "Ombrel", QAccessible::Window,
                 {{"Manage Accounts", QAccessible::Button},
                  {"Options", QAccessible::Button},
                  {"Open Mail Program", QAccessible::Button},
                  {"Check Mail", QAccessible::Button},
                  {"Cancel", QAccessible::Button},
                  {"About", QAccessible::Button},
                  {"Status list", QAccessible::Tree},
                  {"Ombrel", QAccessible::TitleBar},
                  {"Hide", QAccessible::Button},
                  {"Close", QAccessible::Button}});
}

// A row reads as its account and its status; the status a check leaves is what
// the reader finds in the row (the name-change event that tells it so needs a
// running reader: the desktop test listens for it over AT-SPI).
TEST_F(MainWindowReader, ARowReadsAsItsAccountAndItsNewStatus) {
    AddAccount("home");
    Load();
    ScriptCount(3);
    main->Menu_TrayCheck();
    EXPECT_EQ(Status("home"), "3 messages ");
    auto* list = main->findChild<QTreeWidget*>("lvw_Status");
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->tableInterface(), nullptr);
    QAccessibleInterface* account = view->tableInterface()->cellAt(0, 0);
    QAccessibleInterface* status = view->tableInterface()->cellAt(0, 1);
    ASSERT_NE(account, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(account->text(QAccessible::Name), QStringLiteral("home"));
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("3 messages "));
}

TEST_F(MainWindowReader, TheKeyboardReachesTheListAndTheStripButtons) {
    AddAccount("home");
    AddAccount("work");
    Load();
    main->show();
    auto* list = main->findChild<QTreeWidget*>("lvw_Status");
    auto* hide = main->findChild<ControlFrame*>("ctl_Hide");
    // Tab order: the toolbar, the list, hide and close.
    EXPECT_EQ(AccessibleTree::NextTabStop(list), hide);
    // An arrow in a list without a current row makes the first one current and selected.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("home"));
    EXPECT_TRUE(list->currentItem()->isSelected());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("work"));
    EXPECT_TRUE(list->currentItem()->isSelected());
    // Space on the focused hide button hides the window, as its click does.
    trayShell.hostAvailable = true;
    hide->setFocus();
    QTest::keyClick(hide, Qt::Key_Space);
    EXPECT_FALSE(main->isVisible());
}

class NotificationReader : public ::testing::Test {
protected:
    NotificationReader() { g_Accounts.clear(); }
    ~NotificationReader() override { g_Accounts.clear(); }
    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
};

TEST_F(NotificationReader, ReadsAsNewMailAndReturnOrEscapeCloseIt) {
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape), int(Qt::Key_Space)}) {
        SCOPED_TRACE(key);
        MAccounts::FindAccount("home", true)->flagNewMessage = true;
        QPointer<FNotify> window = new FNotify();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        ExpectWindow(*window, "New mail", QAccessible::Dialog,
                     {{"Accounts with new mail", QAccessible::List},
                      {"ok", QAccessible::Button},
                      {"New mail", QAccessible::TitleBar}});
        auto* list = window->findChild<QListWidget*>("lst_Accounts");
        auto* ok = window->findChild<Hyperlink*>("hl_OK");
        EXPECT_EQ(AccessibleTree::NextTabStop(list), ok) << "Tab goes from the list to \"ok\"";
        // Return and Escape close it from the list; Space presses the focused "ok".
        QWidget* target = key == Qt::Key_Space ? static_cast<QWidget*>(ok) : list;
        target->setFocus();
        QTest::keyClick(target, static_cast<Qt::Key>(key));
        TestSupport::Pump(10);
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        delete window.data();
    }
}

}  // namespace

// The main window as a window: layout, keys, the title-strip buttons, the
// open-mail-program command, the status list's menu, exit.
#include <gmock/gmock.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include "MainWindowFixture.h"
#include "core/MAccounts.h"
#include "core/MMain.h"
#include "core/MSettings.h"
#include "platform/desktop/MessageWindow.h"
#include "platform/desktop/TrayShell.h"
#include "support/QtTestSupport.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Systray.h"
#include "ui/controls/Titlebar.h"
#include "ui/main/FMain.h"
#include "ui/main/FMenu.h"
#include "ui/main/FNotify.h"
#include "ui/main/ImageToolbar.h"

using ::testing::ElementsAre;

namespace MainWindowTests {
namespace {

class MainWindow : public MainWindowTest {};

TEST_F(MainWindow, IsLaidOutAsABlackBorderlessWindowWithItsControls) {
    Load();
    EXPECT_EQ(main->size(), QSize(239, 160));
    EXPECT_TRUE(main->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(main->windowTitle(), "Ombrel");
    EXPECT_FALSE(main->windowIcon().isNull());

    auto* list = main->findChild<QTreeWidget*>("lvw_Status");
    EXPECT_EQ(list->geometry(), QRect(8, 40, 225, 81));
    EXPECT_EQ(list->headerItem()->text(0), "Account");
    EXPECT_EQ(list->headerItem()->text(1), "Status");
    EXPECT_EQ(list->columnWidth(0), 96);
    EXPECT_EQ(list->columnWidth(1), 96);
    EXPECT_EQ(main->findChild<ImageToolbar*>("tlb_Main")->geometry(), QRect(8, 8, 225, 25));
    auto* label = main->findChild<QLabel*>("lbl_LastCheck");
    EXPECT_EQ(label->text(), "Last checked:");
    EXPECT_EQ(label->pos(), QPoint(8, 120));
    auto* strip = main->findChild<Titlebar*>("tb");
    EXPECT_EQ(strip->geometry(), QRect(8, 136, 225, 17));
    EXPECT_EQ(strip->Caption(), "Ombrel");
    EXPECT_EQ(main->findChild<ControlFrame*>("ctl_Hide")->geometry(), QRect(192, 0, 17, 17));
    EXPECT_EQ(main->findChild<ControlFrame*>("ctl_Close")->geometry(), QRect(208, 0, 17, 17));
    EXPECT_EQ(main->findChild<ControlFrame*>("ctl_Hide")->toolTip(), "Hide (h)");
    EXPECT_EQ(main->findChild<ControlFrame*>("ctl_Close")->toolTip(), "Close (Alt-F4)");

    const QImage picture = TestSupport::Grab(*main);
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(0, 0, 0));
    EXPECT_EQ(picture.pixelColor(60, 144), QColor(0x00, 0x00, 0x80));  // the strip
    EXPECT_EQ(picture.pixelColor(200, 110), QColor(0x40, 0x40, 0x40));  // the list
    // The label's cyan text (smoothed at its edges) on the window's black.
    int cyan = 0;
    for (int y = label->y(); y < label->y() + label->height(); ++y) {
        for (int x = label->x(); x < label->x() + label->width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() == 0 && c.green() == c.blue() && c.green() >= 0xC0) ++cyan;
        }
    }
    EXPECT_GT(cyan, 10);
    EXPECT_EQ(picture.pixelColor(label->x() + label->width() + 4, label->y() + 8), QColor(0, 0, 0));
}

TEST_F(MainWindow, TheToolbarHasSixKeyedButtonsWithTheirTips) {
    Load();
    auto* toolbar = main->findChild<ImageToolbar*>("tlb_Main");
    const std::pair<const char*, const char*> buttons[] = {
        {"accounts", "Manage Accounts (a)"}, {"options", "Options (o)"},
        {"openapp", "Open Mail Program (m)"}, {"check", "Check Mail (c)"},
        {"cancel", "Cancel (x)"},            {"about", "About (i)"},
    };
    int left = -1;
    for (const auto& [key, tip] : buttons) {
        QToolButton* button = toolbar->Button(key);
        ASSERT_NE(button, nullptr) << key;
        EXPECT_EQ(button->toolTip(), tip);
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_GT(button->x(), left) << key;  // in toolbar order
        left = button->x();
    }
    EXPECT_EQ(toolbar->findChildren<QToolButton*>().size(), 6);
    // Dividers at positions 4 and 7: a wider gap before "check" and before
    // "about" than between the buttons of a group.
    const auto gap = [&](const char* from, const char* to) {
        return toolbar->Button(to)->x() - (toolbar->Button(from)->x() + toolbar->Button(from)->width());
    };
    EXPECT_EQ(gap("accounts", "options"), gap("options", "openapp"));
    EXPECT_EQ(gap("check", "cancel"), gap("accounts", "options"));
    EXPECT_GT(gap("openapp", "check"), gap("accounts", "options"));
    EXPECT_GT(gap("cancel", "about"), gap("accounts", "options"));

    // The tips come in the toolbar's small font, as its buttons do.
    QToolButton* check = toolbar->Button("check");
    QToolTip::showText(check->mapToGlobal(QPoint(4, 4)), check->toolTip(), check);
    const QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->font().pixelSize(), 11);
    EXPECT_EQ(tip->font().pixelSize(), toolbar->font().pixelSize());
    QToolTip::hideText();
}

TEST_F(MainWindow, LetterKeysActOnReleaseWhateverTheModifiers) {
    int accounts = 0, options = 0, about = 0;
    main.reset();
    Load();
    main->SetWindows({.accountsManager = [&] { ++accounts; },
                      .options = [&] { ++options; },
                      .about = [&] { ++about; }});
    QTest::keyPress(main->windowHandle(), Qt::Key_O);
    EXPECT_EQ(options, 0);  // not on the press
    QTest::keyRelease(main->windowHandle(), Qt::Key_O);
    EXPECT_EQ(options, 1);
    PressKey(Qt::Key_A, Qt::ShiftModifier);
    PressKey(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(accounts, 1);
    EXPECT_EQ(about, 1);

    // The keys reach the window first, also when the list has the focus.
    main->findChild<QTreeWidget*>("lvw_Status")->setFocus();
    PressKey(Qt::Key_O);
    EXPECT_EQ(options, 2);

    // "h" hides where a tray icon can bring the window back, else minimises.
    PressKey(Qt::Key_H);
    EXPECT_TRUE(main->isMinimized());
    main->Menu_TrayOpen();
    trayShell.hostAvailable = true;
    PressKey(Qt::Key_H);
    EXPECT_FALSE(main->isVisible());
}

TEST_F(MainWindow, TheToolbarRunsTheCommandsByKey) {
    int accounts = 0, options = 0, about = 0;
    Load();
    main->SetWindows({.accountsManager = [&] { ++accounts; },
                      .options = [&] { ++options; },
                      .about = [&] { ++about; }});
    ClickToolbar("accounts");
    ClickToolbar("options");
    ClickToolbar("about");
    EXPECT_EQ(accounts, 1);
    EXPECT_EQ(options, 1);
    EXPECT_EQ(about, 1);
    AddAccount("a");
    ClickToolbar("accounts");  // the list is rebuilt after the manager
    EXPECT_EQ(RowCount(), 1);
}

TEST_F(MainWindow, OpenMailProgramLaunchesTheSelectedAccountsClient) {
    auto account = AddAccount("a");
    account->MailClientEXE = "/usr/bin/mailer";
    Load();
    PressKey(Qt::Key_M);  // no row selected: nothing
    EXPECT_TRUE(platform.shellCalls.empty());
    EXPECT_TRUE(platform.messageBoxes.empty());

    SelectRow("a");
    ClickToolbar("openapp");
    ASSERT_EQ(platform.shellCalls.size(), 1u);
    EXPECT_EQ(platform.shellCalls[0].first, "/usr/bin/mailer");

    MAccounts::RenameAccount("a", "b");  // the row still says "a"
    PressKey(Qt::Key_M);
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_EQ(platform.messageBoxes[0].text, "Account not found!");
    EXPECT_EQ(platform.messageBoxes[0].title, "Ombrel");
    EXPECT_EQ(platform.messageBoxes[0].buttons, MessageBoxButtons::OK);
    EXPECT_EQ(platform.messageBoxes[0].icon, MessageBoxIcon::None);
}

TEST_F(MainWindow, HideButtonHidesAndTheTrayOpenShowsAgain) {
    trayShell.hostAvailable = true;
    Load();
    main->show();
    ASSERT_TRUE(main->isVisible());
    QTest::mouseClick(main->findChild<ControlFrame*>("ctl_Hide"), Qt::LeftButton);
    EXPECT_FALSE(main->isVisible());
    main->Menu_TrayOpen();
    EXPECT_TRUE(main->isVisible());

    // An embedded tray icon is a window of its own that is always up, and a
    // drag's outline may be up too; neither keeps the open command from showing.
    QWidget trayWindow(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    trayWindow.resize(22, 22);
    trayWindow.show();
    main->hide();
    main->Menu_TrayOpen();
    EXPECT_TRUE(main->isVisible());

    // A window of the program that is up (here the notification) is brought
    // forward instead, and the hidden main window stays hidden.
    main->hide();
    FNotify notification;
    notification.show();
    main->Menu_TrayOpen();
    EXPECT_FALSE(main->isVisible());
}

// Without a tray host a hidden window could never come back: "_" minimises,
// the window has a task bar entry, and the open command restores it.
TEST_F(MainWindow, WithoutATrayHostHideMinimisesAndOpenRestores) {
    MSettings::SetOption(OptionId::AutoHide, 1);  // shown all the same: nothing else is there
    Load();
    ASSERT_TRUE(main->isVisible());
    EXPECT_FALSE(main->windowFlags().testFlag(Qt::Tool));
    QTest::mouseClick(main->findChild<ControlFrame*>("ctl_Hide"), Qt::LeftButton);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isMinimized());
    main->Menu_TrayOpen();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());

    // Hosts that show the icon's menu themselves get the tray menu.
    EXPECT_EQ(trayShell.menu, main->Menus().mnu_Tray_Main());

    // With a tray host the window stays out of the task bar and "_" hides it.
    main.reset();
    trayShell.hostAvailable = true;
    Load();
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::Tool));
}

// Exit saves both files and ends, from the close button, Alt+F4, a close by
// the window manager and the tray menu, also while a modal window is open.
class Exit : public MainWindowTest {
protected:
    void StartProgram() {
        platform.onLoadMainWindow = [this] { Load(); };
        platform.onCloseAllWindows = [this] { main->Unload(); };
        MMain::Main();
        ASSERT_TRUE(main);
    }
    bool FilesWritten() const {
        return std::filesystem::exists(dir.File("accounts.ini")) &&
               std::filesystem::exists(dir.File("settings.ini"));
    }
};

TEST_F(Exit, AltF4SavesBothFilesAndEnds) {
    StartProgram();
    PressKey(Qt::Key_F4);  // without Alt: nothing
    EXPECT_EQ(platform.endProcessCalls, 0);
    PressKey(Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(platform.endProcessCalls, 1);
    EXPECT_TRUE(FilesWritten());
}

TEST_F(Exit, TheCloseButtonAndAWindowManagerCloseExit) {
    StartProgram();
    QTest::mouseClick(main->findChild<ControlFrame*>("ctl_Close"), Qt::LeftButton);
    EXPECT_EQ(platform.endProcessCalls, 1);
    EXPECT_TRUE(FilesWritten());
    StartProgram();
    main->close();
    EXPECT_EQ(platform.endProcessCalls, 2);
}

TEST_F(Exit, TheTrayMenuExitsWhileTheNotificationIsOpenAndTheTrayIconGoes) {
    // An accounts file for the start-up to load.
    g_AccountStore.SetFilename(dir.File("accounts.ini"));
    AddAccount("a");
    MAccounts::SaveAccounts();
    g_Accounts.clear();
    StartProgram();
    ASSERT_EQ(RowCount(), 1);
    ScriptCount(2);
    onNotify = [&](FNotify&) {
        QAction* exit = main->Menus().mnu_Tray_Main()->actions().at(4);
        ASSERT_EQ(exit->text(), "E&xit");
        exit->trigger();
        EXPECT_EQ(platform.endProcessCalls, 0);  // after the menu has closed
        TestSupport::Pump(20);
        EXPECT_EQ(platform.endProcessCalls, 1);
    };
    main->Menu_TrayCheck();
    EXPECT_EQ(platform.endProcessCalls, 1);
    EXPECT_TRUE(FilesWritten());
    EXPECT_FALSE(main->TrayIcon().Enabled());
    EXPECT_FALSE(trayShell.present);
    const std::string accounts = TestSupport::ReadFileBytes(dir.File("accounts.ini"));
    EXPECT_NE(accounts.find("Accounts=1"), std::string::npos);
    EXPECT_EQ(accounts.find("a-secret"), std::string::npos);  // scrambled
}

TEST_F(MainWindow, RightButtonOnTheListPopsTheAccountMenuOnlyWithASelectedRow) {
    AddAccount("a");
    Load();
    auto* viewport = main->findChild<QTreeWidget*>("lvw_Status")->viewport();
    int popups = 0;
    auto watch = [&] {
        QTimer::singleShot(20, [&] {
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                ++popups;
                EXPECT_EQ(popup, main->Menus().mnu_Account_Main());
                popup->close();
            }
        });
    };
    const QPoint below(50, 70);  // under the only row
    watch();
    QTest::mouseClick(viewport, Qt::RightButton, {}, below);
    TestSupport::Pump(40);
    EXPECT_EQ(popups, 0);

    SelectRow("a");
    watch();
    QTest::mouseClick(viewport, Qt::RightButton, {}, below);
    TestSupport::Pump(40);
    EXPECT_EQ(popups, 1);
}

// The tray icon: a double-click opens the window; a right click pops the
// menu up, and its command runs once the menu has closed and the tray icon's
// busy flag is down again, so the icon still answers during the cycle.
TEST_F(MainWindow, TrayDoubleClickOpensAndTheTrayMenusCommandRunsAfterTheMenu) {
    MSettings::SetOption(OptionId::VisualNotify, 0);
    AddAccount("a");
    Load();
    main->hide();
    const std::uint32_t hook = main->TrayIcon().HookHandle();
    for (std::uint32_t message :
         {TrayMouse::LeftDown, TrayMouse::LeftUp, TrayMouse::LeftDoubleClick, TrayMouse::LeftUp})
        MessageWindow::Send(hook, TrayMouse::Move, 1, message);
    EXPECT_TRUE(main->isVisible());

    ScriptCount(1);
    std::vector<bool> busyDuringCheck;
    onPoll = [&] { busyDuringCheck.push_back(main->TrayIcon().Busy()); };
    bool menuShown = false;
    QTimer::singleShot(20, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        menuShown = popup == main->Menus().mnu_Tray_Main();
        popup->actions().at(1)->trigger();  // "&Check Now"
        popup->close();
    });
    MessageWindow::Send(hook, TrayMouse::Move, 1, TrayMouse::RightDown);
    MessageWindow::Send(hook, TrayMouse::Move, 1, TrayMouse::RightUp);
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(socket->connectCalls, 0);  // not inside the tray event
    TestSupport::Pump(50);
    EXPECT_EQ(Status("a"), "1 message ");
    ASSERT_FALSE(busyDuringCheck.empty());
    for (bool busy : busyDuringCheck) EXPECT_FALSE(busy);
}

TEST_F(MainWindow, WithoutANotificationAreaTheWindowIsShownAtLoad) {
    MSettings::SetOption(OptionId::AutoHide, 1);
    platform.onLoadMainWindow = [this] { Load(); };
    MMain::Main();
    ASSERT_TRUE(main);
    // The offscreen desktop has no notification area.
    EXPECT_TRUE(main->isVisible());
}

}  // namespace
}  // namespace MainWindowTests

namespace MainWindowTests {
namespace {

class StatusRows : public MainWindowTest {
protected:
    QTreeWidgetItem* Row(int index) const {
        return main->findChild<QTreeWidget*>("lvw_Status")->topLevelItem(index);
    }
};

// The status column is 96 pixels wide: a failure's text is cut there, and the
// row's tip shows all of it. The manager's rebuild keeps each account's last
// text (by the account, so a renamed one keeps it and a new one starts empty).
TEST_F(StatusRows, TipsShowTheWholeTextAndTheManagersRebuildKeepsTheLastTexts) {
    AddAccount("failing");
    AddAccount("counted");
    AddAccount("renamed");
    AddAccount("replaced");
    MSettings::SetOption(OptionId::VisualNotify, 0);
    Load();
    ScriptRefusal("[AUTH] Authentication failed, because the password is no longer valid.");
    ScriptCount(3);
    ScriptCount(1);
    ScriptCount(2);
    main->Menu_TrayCheck();
    const std::string failure = "[AUTH] Authentication failed, because the password is no longer valid.";
    ASSERT_EQ(Status("failing"), failure);
    for (int i = 0; i < RowCount(); ++i) {
        EXPECT_EQ(Row(i)->toolTip(0), Row(i)->text(0));
        EXPECT_EQ(Row(i)->toolTip(1), Row(i)->text(1));
    }
    EXPECT_EQ(Row(0)->toolTip(1).toStdString(), failure);

    main->SetWindows({.accountsManager = [] {
        MAccounts::RenameAccount("renamed", "new name");
        MAccounts::DeleteAccount("replaced");
        MAccounts::FindAccount("replaced", true);
        MAccounts::FindAccount("added", true);
    },
                      .options = {},
                      .about = {}});
    ClickToolbar("accounts");
    ASSERT_EQ(RowCount(), 5);
    EXPECT_EQ(Status("failing"), failure);
    EXPECT_EQ(Row(0)->toolTip(1).toStdString(), failure);
    EXPECT_EQ(Status("counted"), "3 messages ");
    EXPECT_EQ(Status("new name"), "1 message ");
    EXPECT_EQ(Status("replaced"), "");
    EXPECT_EQ(Status("added"), "");
    EXPECT_EQ(Row(2)->toolTip(0), QStringLiteral("new name"));
}

TEST_F(StatusRows, AFirstStartWithoutAccountsSaysHowToAddOneUntilThereIsOne) {
    Load();
    const QString hint = QStringLiteral("No accounts yet: press A or the face button to add one");
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(Row(0)->text(0), hint);
    EXPECT_EQ(Row(0)->toolTip(0), hint);
    EXPECT_TRUE(Row(0)->isFirstColumnSpanned());
    // No account's row: nothing selects it, no command acts on it.
    auto* list = main->findChild<QTreeWidget*>("lvw_Status");
    main->show();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(Row(0)).center());
    EXPECT_TRUE(list->selectedItems().isEmpty());
    PressKey(Qt::Key_M);
    main->Menu_AccountCheck();
    main->Menu_TrayClearMessages();
    EXPECT_TRUE(platform.messageBoxes.empty());
    EXPECT_TRUE(platform.bugReports.empty());
    EXPECT_EQ(Row(0)->text(0), hint);

    // Opening and closing the manager without adding one keeps the hint.
    main->SetWindows({.accountsManager = [] {}, .options = {}, .about = {}});
    ClickToolbar("accounts");
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(Row(0)->text(0), hint);

    main->SetWindows({.accountsManager = [] { MAccounts::FindAccount("home", true); }, .options = {}, .about = {}});
    ClickToolbar("accounts");
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(Row(0)->text(0), QStringLiteral("home"));
    EXPECT_EQ(Status("home"), "");

    main->SetWindows({.accountsManager = [] { MAccounts::DeleteAccount("home"); }, .options = {}, .about = {}});
    ClickToolbar("accounts");
    ASSERT_EQ(RowCount(), 1);
    EXPECT_EQ(Row(0)->text(0), hint);
}

}  // namespace
}  // namespace MainWindowTests

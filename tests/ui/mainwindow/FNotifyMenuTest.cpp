// The notification window and the popup menus.
#include <gmock/gmock.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include "core/MAccounts.h"
#include "support/FakePlatform.h"
#include "support/QtTestSupport.h"
#include "ui/controls/Hyperlink.h"
#include "ui/controls/Titlebar.h"
#include "ui/main/FMenu.h"
#include "ui/main/FNotify.h"
#include "ui/main/MenuCommands.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Checks the new-mail notification window against a fake platform, and the popup menus against an
// object that records the commands they call. The window takes its rows from the global account
// list, so a test adds and flags its accounts first and only then constructs the window, which
// clears the flags as it lists them. Launches and message boxes end up in the fake platform's
// lists, where the tests read them back. Menu commands arrive only after the event loop has run,
// so the checks pump events between triggering an item and looking at the record.
class Notification : public ::testing::Test {
protected:
    // The account list is global and outlives a test, so it is emptied on both sides: leftover
    // accounts would add rows here or in whichever test runs next.
    Notification() { g_Accounts.clear(); }
    ~Notification() override { g_Accounts.clear(); }

    // Passing true creates the account when the name is unknown. The flag has to be set before the
    // window is built to be seen by its constructor.
    std::shared_ptr<CAccount> Add(const std::string& name, bool flagged) {
        auto account = MAccounts::FindAccount(name, true);
        account->flagNewMessage = flagged;
        return account;
    }
    static std::vector<std::string> Lines(FNotify& window) {
        std::vector<std::string> lines;
        auto* list = window.findChild<QListWidget*>("lst_Accounts");
        for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }
    // Item views receive mouse events on their viewport, so the position is relative to that and
    // not to the window. Pumping afterwards lets queued work finish before the caller checks
    // results.
    static void DoubleClick(FNotify& window, QPoint at) {
        auto* viewport = window.findChild<QListWidget*>("lst_Accounts")->viewport();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        TestSupport::Pump(10);
    }

    // Declared before the guard that refers to it, so it is built first and destroyed last. The
    // destructor's body, which empties the account list, also runs while both still exist.
    TestSupport::FakePlatform platform;
    PlatformGuard guard{platform};
};

TEST_F(Notification, ListsTheFlaggedAccountsInListOrderAndClearsTheirFlags) {
    auto a = Add("first", true);
    auto b = Add("second", false);
    auto c = Add("third", true);
    FNotify window;
    EXPECT_THAT(Lines(window), ElementsAre("first", "third"));
    EXPECT_FALSE(a->flagNewMessage);
    EXPECT_FALSE(c->flagNewMessage);
    EXPECT_TRUE(window.findChild<QListWidget*>("lst_Accounts")->selectedItems().isEmpty());

    // A later flag adds only what is new.
    a->flagNewMessage = true;
    // "second" stands between the others in the account list but is appended at the end, and
    // "first", flagged again, gets no second row.
    b->flagNewMessage = true;
    window.ListFlaggedAccounts();
    EXPECT_THAT(Lines(window), ElementsAre("first", "third", "second"));
    EXPECT_FALSE(b->flagNewMessage);
}

TEST_F(Notification, IsLaidOutWithItsStripLabelsListAndOkLink) {
    FNotify window;
    EXPECT_EQ(window.size(), QSize(312, 129));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    auto* strip = window.findChild<Titlebar*>("tb");
    EXPECT_EQ(strip->geometry(), QRect(8, 8, 17, 113));
    EXPECT_EQ(strip->FontRotation(), 270.0f);
    EXPECT_EQ(window.findChild<QLabel*>("Label1")->text(), "You've got mail in accounts:");
    EXPECT_EQ(window.findChild<QLabel*>("Label2")->text(), "double-click to open");
    EXPECT_EQ(window.findChild<QListWidget*>("lst_Accounts")->geometry(), QRect(32, 24, 273, 54));
    auto* ok = window.findChild<Hyperlink*>("hl_OK");
    EXPECT_EQ(ok->Caption(), "ok");
    EXPECT_EQ(ok->Alignment(), 2);
    EXPECT_TRUE(ok->URL().empty());
    const QImage picture = TestSupport::Grab(window);
    // The first point lies above the controls, on the window's background; the second is inside
    // the list, which spans y 24 to 77.
    EXPECT_EQ(picture.pixelColor(300, 2), QColor(0, 0, 0));
    EXPECT_EQ(picture.pixelColor(300, 70), QColor(0x80, 0x80, 0x80));

    // The strip follows the window's height with 8 pixels above and below.
    window.show();
    window.resize(312, 200);
    // 200 - 8 - 8 = 184, just as the initial height of 129 gives 113.
    EXPECT_EQ(strip->geometry(), QRect(8, 8, 17, 184));
}

TEST_F(Notification, DoubleClickLaunchesTheSelectedAccountsClientAndStaysOpen) {
    auto a = Add("first", true);
    a->MailClientEXE = "/usr/bin/mailer";
    FNotify window;
    window.show();
    DoubleClick(window, QPoint(20, 60));  // below the only line: nothing selected
    EXPECT_THAT(platform.shellCalls, IsEmpty());
    EXPECT_THAT(platform.messageBoxes, IsEmpty());

    // y = 5 falls on the first row, so this double-click has an account to act on.
    DoubleClick(window, QPoint(20, 5));
    ASSERT_EQ(platform.shellCalls.size(), 1u);
    EXPECT_EQ(platform.shellCalls[0].first, "/usr/bin/mailer");
    EXPECT_TRUE(window.isVisible());

    // The open window keeps its row after the account is gone, so the name no longer resolves and
    // a message box appears instead of a launch.
    MAccounts::DeleteAccount("first");
    DoubleClick(window, QPoint(20, 5));
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_EQ(platform.messageBoxes[0].text, "Account not found!");
    EXPECT_EQ(platform.messageBoxes[0].title, "Ombrel");
    EXPECT_EQ(platform.messageBoxes[0].icon, MessageBoxIcon::None);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(Notification, TheOkLinkUnloadsTheWindow) {
    // Allocated with new because the window deletes itself on close; a local object would be
    // destroyed twice. The QPointer turns null once that has happened.
    auto* window = new FNotify();
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FNotify> guard(window);
    window->show();
    // The link's caption is the part that takes the click.
    QTest::mouseClick(window->findChild<Hyperlink*>("hl_OK")->findChild<QLabel*>(), Qt::LeftButton, {},
                      QPoint(130, 8));
    // Qt defers the deletion on close to the event loop, so the pointer is only reliably null
    // after pumping.
    TestSupport::Pump(10);
    EXPECT_TRUE(guard.isNull());
}

// The menus call the main window's commands, after the menu has closed.
class RecordingCommands final : public MenuCommands {
public:
    // Names in call order, so a wrong command and a repeated one both show up.
    std::vector<std::string> calls;
    void Menu_TrayOpen() override { calls.push_back("TrayOpen"); }
    void Menu_TrayCheck() override { calls.push_back("TrayCheck"); }
    void Menu_TrayClearMessages() override { calls.push_back("TrayClearMessages"); }
    void Menu_TrayExit() override { calls.push_back("TrayExit"); }
    void Menu_AccountCheck() override { calls.push_back("AccountCheck"); }
    void Menu_AccountClearMessages() override { calls.push_back("AccountClearMessages"); }
};

TEST(Menus, EachItemCallsItsCommandOnceTheEventHasBeenHandled) {
    // Must outlive the menus, which call back into it, hence its place before them.
    RecordingCommands commands;
    FMenu menus(commands);
    EXPECT_EQ(menus.mnu_Tray_Main()->title(), "Systray");
    EXPECT_EQ(menus.mnu_Account_Main()->title(), "Account");
    EXPECT_FALSE(menus.isVisible());

    struct Item {
        QMenu* menu;
        // Position among the menu's actions with the separator counted, which is why "E&xit" is 4
        // and not 3.
        int index;
        const char* caption;
        const char* call;
    };
    const Item items[] = {
        {menus.mnu_Tray_Main(), 0, "&Open", "TrayOpen"},
        {menus.mnu_Tray_Main(), 1, "&Check Now", "TrayCheck"},
        {menus.mnu_Tray_Main(), 2, "Clear All &Messages", "TrayClearMessages"},
        {menus.mnu_Tray_Main(), 4, "E&xit", "TrayExit"},
        {menus.mnu_Account_Main(), 0, "Check Account", "AccountCheck"},
        {menus.mnu_Account_Main(), 1, "Clear Message Count", "AccountClearMessages"},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.caption);
        QAction* action = item.menu->actions().at(item.index);
        EXPECT_EQ(action->text(), item.caption);
        EXPECT_FALSE(action->isCheckable());
        // Emptied on each pass, so the match below proves exactly one call for this item.
        commands.calls.clear();
        action->trigger();
        EXPECT_THAT(commands.calls, IsEmpty());  // not from inside the menu's handler
        TestSupport::Pump(5);
        EXPECT_THAT(commands.calls, ElementsAre(item.call));
    }
    EXPECT_EQ(menus.mnu_Tray_Main()->actions().size(), 5);
    EXPECT_EQ(menus.mnu_Account_Main()->actions().size(), 2);
    QAction* separator = menus.mnu_Tray_Main()->actions().at(3);
    EXPECT_TRUE(separator->isSeparator());
    commands.calls.clear();
    separator->trigger();
    // Commands come late, so without pumping the emptiness check would pass even if the separator
    // did call one.
    TestSupport::Pump(5);
    EXPECT_THAT(commands.calls, IsEmpty());
    EXPECT_EQ(menus.mnu_Tray_Main()->defaultAction(), nullptr);
}

}  // namespace

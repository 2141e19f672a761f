// A key acts only in the window that saw it pressed: a menu's access key runs
// its own command, and its release reaches no other window.
#include "MainWindowFixture.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cctype>

#include "core/MemoryRegistry.h"
#include "support/QtTestSupport.h"
#include "ui/about/FAbout.h"
#include "ui/bugreport/FBug.h"
#include "ui/dialogs/FAccountEdit.h"
#include "ui/dialogs/FAccounts.h"
#include "ui/dialogs/FInputBox.h"
#include "ui/dialogs/FOptions.h"
#include "ui/main/FMain.h"
#include "ui/main/FMenu.h"
#include "ui/main/FNotify.h"

namespace MainWindowTests {
namespace {

class KeyRelease : public MainWindowTest {
protected:
    // Pops up the tray menu and presses `key` in it, as a user picks an item by
    // its underlined letter; the release is left to the test.
    void PickInTrayMenu(Qt::Key key) {
        QTimer::singleShot(0, [key] {
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_NE(menu, nullptr);
            QTest::keyPress(menu, key);
        });
        main->Menus().PopupTray(QPoint(500, 300));
        TestSupport::Pump(5);  // the chosen command runs once the menu has closed
    }
};

struct MenuKeyCase {
    Qt::Key key;
    bool mainHidden;
    const char* what;
};

class MenuKeys : public KeyRelease, public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKeys, RunOnlyTheMenuCommandAndTheReleaseReachesNoWindow) {
    auto account = AddAccount("a");
    account->NewMessages = 3;
    Load();
    int accounts = 0, options = 0, about = 0;
    main->SetWindows({.accountsManager = [&] { ++accounts; },
                      .options = [&] { ++options; },
                      .about = [&] { ++about; }});
    main->show();
    SelectRow("a");
    if (GetParam().mainHidden) main->hide();

    const bool check = GetParam().key == Qt::Key_C;
    if (check) ScriptCount(2);
    PickInTrayMenu(GetParam().key);
    if (GetParam().key == Qt::Key_O) {
        EXPECT_TRUE(main->isVisible()) << "Open shows the main window";
    } else if (check) {
        EXPECT_EQ(Status("a"), "2 messages ") << "the check ran";
    } else {
        EXPECT_EQ(Status("a"), "No messages ") << "the counts were cleared";
    }
    // The release goes to the main window, which has the keyboard now.
    QTest::keyRelease(main->windowHandle(), GetParam().key);
    TestSupport::Pump(5);
    EXPECT_EQ(options, 0);
    EXPECT_EQ(accounts + about, 0);
    EXPECT_TRUE(platform.messageBoxes.empty()) << "no mail program was started";
    EXPECT_TRUE(platform.shellCalls.empty());
    EXPECT_EQ(socket->connectCalls, check ? 1 : 0) << "one check only";

    // The main window's own keys still work.
    QTest::keyPress(main->windowHandle(), Qt::Key_O);
    QTest::keyRelease(main->windowHandle(), Qt::Key_O);
    EXPECT_EQ(options, 1);
}

INSTANTIATE_TEST_SUITE_P(TrayMenu, MenuKeys,
                         ::testing::Values(MenuKeyCase{Qt::Key_O, true, "Open, main window hidden"},
                                           MenuKeyCase{Qt::Key_M, false, "Clear All Messages"},
                                           MenuKeyCase{Qt::Key_C, false, "Check Now"}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// Records the key releases that reach a window's focus widget.
class ReleaseRecorder final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) releases.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
    std::vector<int> releases;
};

struct WindowCase {
    const char* name;
    std::function<QWidget*()> make;
};

class EveryWindow : public KeyRelease, public ::testing::WithParamInterface<WindowCase> {};

// The same fault wherever a window opens or closes on a key: Esc and Enter
// close an input box or a message box on the press and the window below gets
// the release; a menu letter opens a window that gets it.
TEST_P(EveryWindow, GetsNoReleaseOfAKeyPressedInAnotherWindow) {
    MemoryRegistry registry;  // the account editor lists the mail programs
    platform.registry = &registry;
    Load();
    std::unique_ptr<QWidget> window(GetParam().make());
    window->show();
    QApplication::setActiveWindow(window.get());
    QWidget* focus = window->focusWidget() != nullptr ? window->focusWidget() : window.get();
    ReleaseRecorder recorder;
    focus->installEventFilter(&recorder);

    QWidget other;  // the window where the keys are pressed (a menu, a box)
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_O, Qt::Key_M}) {
        QTest::keyPress(&other, key);
        QTest::keyRelease(focus, key);
    }
    EXPECT_TRUE(recorder.releases.empty()) << GetParam().name;

    // A key of its own reaches it.
    QTest::keyPress(focus, Qt::Key_Left);
    QTest::keyRelease(focus, Qt::Key_Left);
    EXPECT_THAT(recorder.releases, ::testing::ElementsAre(Qt::Key_Left)) << GetParam().name;
    focus->removeEventFilter(&recorder);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, EveryWindow,
    ::testing::Values(WindowCase{"notification", [] { return new FNotify(); }},
                      WindowCase{"accounts manager", [] { return new FAccounts(); }},
                      WindowCase{"account editor", [] { return new FAccountEdit(); }},
                      WindowCase{"input box", [] { return new FInputBox(); }},
                      WindowCase{"options", [] { return new FOptions(); }},
                      WindowCase{"about", [] { return new FAbout(); }},
                      WindowCase{"bug report", [] { return new FBug(); }}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace MainWindowTests

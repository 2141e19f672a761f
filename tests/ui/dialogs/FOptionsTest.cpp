/*
 * Works the options window as a user would: options and the Run value are put in place, a window
 * is opened and driven with mouse and key events, then the option store and the registry are read
 * back. The store is a global shared by the tests, so the fixture empties it on both sides of a
 * test. Windows delete themselves after closing, so they are held by QPointer, and the event loop
 * has to run before one can be expected gone. The last two tests use OpenOptions(), which blocks,
 * so their clicks are queued beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "core/MAccounts.h"
#include "core/MPasswords.h"
#include "core/MRegistry.h"
#include "core/MSettings.h"
#include "core/MemoryRegistry.h"
#include "support/FakePlatform.h"
#include "support/QtTestSupport.h"
#include "support/TempDir.h"
#include "ui/dialogs/FOptions.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Copies the raw names and values in the store's order. A comparison therefore also covers the
// order, the exact text ("07" is not "7") and the absence of further keys.
Entries StoreEntries() {
    Entries entries;
    for (const CSetting& setting : g_OptionStore.Entries())
        entries.emplace_back(setting.SettingName(), setting.SettingValue());
    return entries;
}

// Keeps a missing value (nullopt) apart from one that exists with empty data, so a test can tell
// removing the entry from blanking it.
std::optional<std::string> RunValue(MemoryRegistry& registry) {
    auto value = registry.GetValue(RegRoot::LocalMachine, MRegistry::kRunKey, "Ombrel");
    if (!value) return std::nullopt;
    return value->data;
}

// `button` is the one that changed and `held` those down after the event: a move has NoButton with
// the held button, a release has the button with NoButton held. The event is delivered before the
// call returns. The global position follows from where the widget is at that moment.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

class OptionsTest : public ::testing::Test {
protected:
    OptionsTest() {
        g_OptionStore.ClearSettings();
        fake.registry = &registry;
        fake.executablePath = "/opt/ombrel/bin/ombrel";
        // The key exists from the start but holds no value, so a test begins without autostart.
        registry.CreateKey(RegRoot::LocalMachine, MRegistry::kRunKey);
    }
    // A window's deletion is posted, and a test that ends right after close() does not go back to
    // an event loop. It is carried out here, while the fake platform and the registry still exist.
    ~OptionsTest() override {
        g_OptionStore.ClearSettings();
        // Windows closed by the test itself are unloaded before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A window as each opening makes it; it unloads itself on close.
    QPointer<FOptions> Open() {
        // The pointer turns null by itself when the window is deleted, which is how the tests
        // detect unloading. show() returns at once, so the test goes on while the window is open.
        QPointer<FOptions> window = new FOptions();
        window->show();
        return window;
    }

    TestSupport::FakePlatform fake;
    // Has to be declared after `fake`, since members are built in the order of their declaration.
    PlatformGuard guard{fake};
    MemoryRegistry registry;
};

TEST_F(OptionsTest, LayoutAsDrawn) {
    QPointer<FOptions> window = Open();
    // The keyring box is the last; its caption takes two lines.
    EXPECT_EQ(window->size(), QSize(135, 208));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    struct Part {
        QWidget* widget;
        QRect geometry;
        QString caption;
    };
    const Part parts[] = {
        {window->lbl_Options, QRect(8, 8, 113, 17), "Options:"},
        {window->txt_CheckDelay, QRect(8, 32, 33, 19), QString()},
        {window->lbl_CheckDelay, QRect(44, 34, 91, 17), "check delay (min)"},
        {window->ck_NotifyVisual, QRect(8, 56, 121, 17), "visual notification"},
        {window->ck_NotifyAural, QRect(8, 72, 121, 17), "aural notification"},
        {window->ck_AutoHide, QRect(8, 88, 121, 17), "hide on start"},
        {window->ck_ShowPassword, QRect(8, 104, 121, 17), "show passwords"},
        {window->ck_AutoStart, QRect(8, 120, 121, 17), "start with windows"},
        {window->ck_PasswordKeyring, QRect(8, 136, 121, 30),
         "keep passwords in\nthe desktop keyring"},
        {window->cmd_OK, QRect(16, 181, 49, 17), "ok"},
        {window->cmd_Cancel, QRect(72, 181, 49, 17), "cancel"},
        {window->cmd_Dummy, QRect(144, 165, 41, 17), "dummy"},
    };
    for (const Part& part : parts) {
        // An ASSERT, because the lines after it go through the pointer.
        ASSERT_NE(part.widget, nullptr);
        SCOPED_TRACE(part.widget->objectName().toStdString());
        EXPECT_EQ(part.widget->geometry(), part.geometry);
        // Labels and buttons share no text() in a common base, so each kind is cast separately.
        // The text field is neither, so its empty caption in the table is not compared.
        if (auto* label = qobject_cast<QLabel*>(part.widget)) {
            EXPECT_EQ(label->text(), part.caption);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(part.widget)) {
            EXPECT_EQ(button->text(), part.caption);
        }
    }
    EXPECT_TRUE(window->lbl_Options->alignment().testFlag(Qt::AlignRight));
    EXPECT_TRUE(window->ck_NotifyAural->isEnabled());
    // The field keeps a gap to its label.
    EXPECT_LT(window->txt_CheckDelay->geometry().right() + 3, window->lbl_CheckDelay->x());
    // It starts at x 144 while the window is 135 wide, so it lies wholly past the right edge.
    EXPECT_GE(window->cmd_Dummy->x(), window->width()) << "never seen";
    // In a dialog, an auto-default button can be pressed by Return from another field, so both
    // flags have to be off, not just the default one.
    for (QPushButton* button : {window->cmd_OK, window->cmd_Cancel, window->cmd_Dummy}) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }

    // The rule under "Options:" in #008080.
    const QImage picture = TestSupport::Grab(*window);
    // Row 24 is the last row of lbl_Options (8 + 17 - 1). Three rows further down the background
    // is black again, so the rule is a thin line.
    EXPECT_EQ(picture.pixelColor(60, 24), QColor(0x00, 0x80, 0x80));
    EXPECT_EQ(picture.pixelColor(60, 27), QColor(Qt::black));
    // Both lines of the keyring caption are inside the box's column.
    const QFontMetrics metrics(window->ck_PasswordKeyring->font());
    // The caption breaks at its newline, so the two lines are measured separately and the wider
    // one decides.
    for (const char* line : {"keep passwords in", "the desktop keyring"}) {
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(line)), 121 - 20) << line;
    }
    window->close();
}

TEST_F(OptionsTest, LoadsTheOptionsAndTheRunValue) {
    // The field shows 12, so the fraction is cut off; rounding would give 13.
    MSettings::SetOption(OptionId::CheckDelay, "12.7");
    MSettings::SetOption(OptionId::VisualNotify, "0");
    MSettings::SetOption(OptionId::AuralNotify, "1");
    MSettings::SetOption(OptionId::AutoHide, "1");
    MSettings::SetOption(OptionId::ShowPassword, "yes");  // reads as the default 0
    // This path is not the running program's, yet the box is checked: an entry with some data is
    // enough, whatever it points to.
    registry.Put(RegRoot::LocalMachine, MRegistry::kRunKey, {"Ombrel", RegType::Sz, "/old/ombrel"});
    QPointer<FOptions> window = Open();
    EXPECT_EQ(window->txt_CheckDelay->text(), "12");
    EXPECT_FALSE(window->ck_NotifyVisual->isChecked());
    EXPECT_TRUE(window->ck_NotifyAural->isChecked());
    EXPECT_TRUE(window->ck_AutoHide->isChecked());
    EXPECT_FALSE(window->ck_ShowPassword->isChecked());
    EXPECT_TRUE(window->ck_AutoStart->isChecked());
    window->close();

    // Without options the defaults show; an empty Run value counts as none.
    g_OptionStore.ClearSettings();
    // Written under the same name, so it replaces the earlier entry. The value exists but is
    // empty, which must read as off.
    registry.Put(RegRoot::LocalMachine, MRegistry::kRunKey, {"Ombrel", RegType::Sz, ""});
    window = Open();
    EXPECT_EQ(window->txt_CheckDelay->text(), "5");
    EXPECT_TRUE(window->ck_NotifyVisual->isChecked());
    EXPECT_FALSE(window->ck_NotifyAural->isChecked());
    EXPECT_FALSE(window->ck_AutoHide->isChecked());
    EXPECT_FALSE(window->ck_AutoStart->isChecked());
    window->close();
    // Falling back to a default must not write that default into the store.
    EXPECT_TRUE(g_OptionStore.Entries().empty()) << "loading adds no key";
}

TEST_F(OptionsTest, OkStoresEveryOptionInOrderAndWritesTheRunValue) {
    QPointer<FOptions> window = Open();
    window->txt_CheckDelay->setText("07");
    window->ck_NotifyVisual->setChecked(false);
    window->ck_AutoHide->setChecked(true);
    window->ck_AutoStart->setChecked(true);
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
    // The two boxes left alone are written too, with their defaults, and the delay keeps its
    // leading zero. PasswordStorage is not in the list, because its box was not changed.
    EXPECT_EQ(StoreEntries(), (Entries{{"CheckDelay", "07"},
                                       {"VisualNotify", "0"},
                                       {"AuralNotify", "0"},
                                       {"AutoHide", "1"},
                                       {"ShowPassword", "0"}}));
    EXPECT_EQ(RunValue(registry), "/opt/ombrel/bin/ombrel");
    EXPECT_TRUE(fake.messageBoxes.empty());
    // The window is closed already, but its deletion is a posted event that needs a turn of the
    // event loop.
    TestSupport::Pump(10);
    EXPECT_TRUE(window.isNull()) << "unloaded";
}

TEST_F(OptionsTest, KeyringBoxShowsTheOptionAndOkMovesThePasswords) {
    TestSupport::TempDir dir;
    // The password move saves to disk, so both stores are given files in the temporary folder
    // first.
    g_AccountStore = CSettings();
    g_AccountStore.SetFilename(dir.File("accounts.ini"));
    g_OptionStore.SetFilename(dir.File("settings.ini"));
    const auto account = MAccounts::FindAccount("home", true);
    account->Username = "me";
    account->Password = "pw";
    // The stores are replaced whole and not just emptied, so that they lose the file names set
    // above. It is called by hand at the end, which is reached because the checks in this test are
    // EXPECTs and do not return early.
    const auto restore = [] {
        g_Accounts.clear();
        g_AccountStore = CSettings();
        g_OptionStore = CSettings();
    };
    MSettings::SetOption(OptionId::PasswordStorage, "1");
    QPointer<FOptions> window = Open();
    EXPECT_TRUE(window->ck_PasswordKeyring->isChecked());
    // The account has a password that is not in the keyring, yet "ok" must start no move: a change
    // of the box does that, not its state.
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
    EXPECT_TRUE(fake.keyring.calls.empty()) << "unchanged: nothing moves before the exit";

    // Checking it stores the option and asks the keyring, without waiting for it.
    g_OptionStore.ClearSettings();
    window = Open();
    EXPECT_FALSE(window->ck_PasswordKeyring->isChecked());
    window->ck_PasswordKeyring->setChecked(true);
    // Holds the fake keyring's answers back until AnswerAll(), which makes the time in between
    // visible: the window's work is done, the option is stored, and the request is still open.
    fake.keyring.answerOnEvents = false;
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
    EXPECT_EQ(MSettings::GetOption(OptionId::PasswordStorage), 1);
    EXPECT_EQ(fake.keyring.calls, (std::vector<std::string>{"store home me@"}));
    EXPECT_TRUE(MPasswords::Busy());
    fake.keyring.AnswerAll();
    EXPECT_FALSE(MPasswords::Busy());
    // Looked at after the answer has come. The accounts file below matches it: an empty Password=
    // next to PasswordInKeyring=1, so the password is not left in the file.
    EXPECT_TRUE(account->PasswordInKeyring);
    EXPECT_EQ(fake.keyring.items["home me@"], "pw");
    // The save that moved it wrote both files at once.
    EXPECT_EQ(TestSupport::ReadFileBytes(dir.File("accounts.ini")),
              "Accounts=1\r\nAccount1=home\r\nhome->Username=me\r\nhome->Password=\r\n"
              "home->PasswordInKeyring=1\r\nhome->ServerType=0\r\nhome->ServerHost=\r\n"
              "home->ServerPort=110\r\nhome->MailClient=\r\nhome->MailClientEXE=\r\n");
    // Searched for and not compared whole, because "ok" stores the other options in this file as
    // well.
    EXPECT_NE(TestSupport::ReadFileBytes(dir.File("settings.ini")).find("PasswordStorage=1\r\n"),
              std::string::npos);
    TestSupport::Pump(10);
    EXPECT_TRUE(window.isNull());
    // MPasswords has state of its own that the fixture's destructor does not reset.
    MPasswords::Reset();
    restore();
}

TEST_F(OptionsTest, OkStoresTheCheckDelayAsTyped) {
    QPointer<FOptions> window = Open();
    window->txt_CheckDelay->clear();
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
    // The key must exist with empty text. A missing key would read as 5 as well, so the reading
    // below could not tell the two apart.
    ASSERT_NE(g_OptionStore.FindSetting("CheckDelay"), nullptr);
    EXPECT_EQ(g_OptionStore.FindSetting("CheckDelay")->SettingValue(), "");
    EXPECT_EQ(MSettings::GetOption(OptionId::CheckDelay), 5);
}

TEST_F(OptionsTest, OkRepairsAMovedProgramsEntryAndRemovesItWhenUnchecked) {
    registry.Put(RegRoot::LocalMachine, MRegistry::kRunKey,
                 {"Ombrel", RegType::Sz, "/old/place/ombrel"});
    QPointer<FOptions> window = Open();
    ASSERT_TRUE(window->ck_AutoStart->isChecked());
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);  // nothing changed: written again
    // Compares with the path the fake reports, so "ok" has replaced the stale one although the box
    // was not touched.
    EXPECT_EQ(RunValue(registry), "/opt/ombrel/bin/ombrel");

    window = Open();
    window->ck_AutoStart->setChecked(false);
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
    // The value itself is gone; an empty one would come back as "" and not as nullopt.
    EXPECT_EQ(RunValue(registry), std::nullopt);

    // Unchecked with no entry: nothing to remove, nothing said.
    window = Open();
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
    EXPECT_EQ(RunValue(registry), std::nullopt);
    EXPECT_TRUE(fake.messageBoxes.empty());

    // A write that fails is not reported; the next opening shows the state.
    registry.DenyWrites(RegRoot::LocalMachine, MRegistry::kRunKey);
    window = Open();
    window->ck_AutoStart->setChecked(true);
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
    EXPECT_TRUE(fake.messageBoxes.empty());
    // A new window reads the registry afresh. The refused write left no entry there, so the box is
    // off although it was checked a moment ago.
    window = Open();
    EXPECT_FALSE(window->ck_AutoStart->isChecked());
    window->close();
}

TEST_F(OptionsTest, CancelChangesNothing) {
    MSettings::SetOption(OptionId::CheckDelay, "9");
    MSettings::SetOption(OptionId::ShowPassword, "1");
    registry.Put(RegRoot::LocalMachine, MRegistry::kRunKey, {"Ombrel", RegType::Sz, "/old/ombrel"});
    // Taken before the window opens, so a key added by the opening itself would show up too.
    const Entries before = StoreEntries();
    QPointer<FOptions> window = Open();
    window->txt_CheckDelay->setText("30");
    // Toggling gives each box the opposite of its stored state, whatever that was, so storing one
    // of them would be noticed.
    for (QCheckBox* box : {window->ck_NotifyVisual, window->ck_AutoHide, window->ck_ShowPassword,
                           window->ck_AutoStart})
        box->toggle();
    QTest::mouseClick(window->cmd_Cancel, Qt::LeftButton);
    EXPECT_EQ(StoreEntries(), before);
    // The old path is also proof that nothing was rewritten: "ok" would have put the current path
    // there or, with the box now off, removed the value.
    EXPECT_EQ(RunValue(registry), "/old/ombrel");
    TestSupport::Pump(10);
    EXPECT_TRUE(window.isNull());
}

TEST_F(OptionsTest, CheckDelayTakesOnlyDigitsAndControlKeys) {
    QPointer<FOptions> window = Open();
    QLineEdit* field = window->txt_CheckDelay;
    field->clear();
    field->setFocus();
    // Of the eight characters only 1, 2 and 3 get through. The minus and the point are dropped
    // too, so neither a negative number nor a fraction can be typed.
    QTest::keyClicks(field, "1a2 -x.3");
    EXPECT_EQ(field->text(), "123");
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "12");
    // From the end of "12" the cursor moves between the digits, and Delete then removes the 2.
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "1");
    // If this key were swallowed, nothing would be selected and the 4 would make "14" instead of
    // replacing the 1.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);  // select all: a control key
    QTest::keyClicks(field, "4");
    EXPECT_EQ(field->text(), "4");
    // The key code is 0, so the filter has just the event's text to go by, one letter outside
    // ASCII.
    QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
    QApplication::sendEvent(field, &accented);
    EXPECT_EQ(field->text(), "4");
    // Text put in another way (pasting) is not filtered.
    field->insert("x");
    EXPECT_EQ(field->text(), "4x");
    window->close();
}

TEST_F(OptionsTest, AuralNotificationIsStoredUnderItsKey) {
    MSettings::SetOption(OptionId::AuralNotify, "1");
    QPointer<FOptions> window = Open();
    EXPECT_TRUE(window->ck_NotifyAural->isChecked());
    // Clicked and not set from code, so the box has to be enabled and react to the mouse.
    QTest::mouseClick(window->ck_NotifyAural, Qt::LeftButton);
    EXPECT_FALSE(window->ck_NotifyAural->isChecked());
    QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
    EXPECT_EQ(g_OptionStore.FindSetting("AuralNotify")->SettingValue(), "0");
}

// No default button: Return in a field or on a check box does nothing, Return
// on a focused button presses that button, Escape is "cancel".
TEST_F(OptionsTest, ReturnPressesOnlyAFocusedButtonAndEscapeCancels) {
    QPointer<FOptions> window = Open();
    window->txt_CheckDelay->setFocus();
    // Makes the field differ from what was loaded. If the Return after it worked as "ok", the
    // store would no longer be empty; if it worked as "cancel", the window would be gone.
    QTest::keyClick(window->txt_CheckDelay, Qt::Key_9);
    QTest::keyClick(window->txt_CheckDelay, Qt::Key_Return);
    window->ck_AutoHide->setFocus();
    QTest::keyClick(window->ck_AutoHide, Qt::Key_Return);
    EXPECT_FALSE(window->ck_AutoHide->isChecked()) << "Return toggles no box";
    QTest::keyClick(window->ck_AutoHide, Qt::Key_Space);
    EXPECT_TRUE(window->ck_AutoHide->isChecked()) << "Space does";
    TestSupport::Pump(10);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(g_OptionStore.Entries().empty());
    // The event is sent straight to the button, so it arrives although the button lies outside the
    // window.
    QTest::mouseClick(window->cmd_Dummy, Qt::LeftButton);
    TestSupport::Pump(10);
    ASSERT_FALSE(window.isNull()) << "dummy has no action";
    EXPECT_EQ(window->cmd_Dummy->focusPolicy(), Qt::NoFocus) << "no focus outside the window";
    EXPECT_TRUE(g_OptionStore.Entries().empty());
    QTest::keyClick(window->ck_AutoHide, Qt::Key_Escape);
    TestSupport::Pump(10);
    // Closed counts either way: already deleted, or hidden with the deletion still to come.
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_TRUE(g_OptionStore.Entries().empty()) << "Escape stores nothing";

    window = Open();
    window->txt_CheckDelay->setText(QStringLiteral("7"));
    // The button must have the focus, since without a default button Return is not passed to "ok"
    // from elsewhere.
    window->cmd_OK->setFocus();
    QTest::keyClick(window->cmd_OK, Qt::Key_Return);
    TestSupport::Pump(10);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_EQ(g_OptionStore.FindSetting("CheckDelay")->SettingValue(), "7");
}

// Left drag on the background: the outline follows the pointer, the window
// moves once, at the release, by the pointer's displacement.
TEST_F(OptionsTest, DraggingTheBackgroundShowsAnOutlineAndMovesOnRelease) {
    QPointer<FOptions> window = Open();
    window->move(200, 150);
    // Read after the move, because the expected outlines and positions are offsets from this
    // place.
    const QRect start = window->frameGeometry();
    // At x 3 the press is left of the controls, which begin at x 8, so it lands on the background.
    SendMouse(*window, QEvent::MouseButtonPress, QPoint(3, 140), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(window->DrawnOutline().isEmpty()) << "no outline before the first drag";
    SendMouse(*window, QEvent::MouseMove, QPoint(13, 145), Qt::NoButton, Qt::LeftButton);
    // (13, 145) less the press point (3, 140) gives (10, 5).
    EXPECT_EQ(window->DrawnOutline(), start.translated(10, 5));
    SendMouse(*window, QEvent::MouseMove, QPoint(33, 160), Qt::NoButton, Qt::LeftButton);
    // Measured from the press again and not from the last move: (33, 160) less (3, 140) is (30,
    // 20). Window coordinates serve for this because the window stays put during the drag.
    EXPECT_EQ(window->DrawnOutline(), start.translated(30, 20));
    EXPECT_EQ(window->pos(), start.topLeft()) << "only the outline moves meanwhile";
    SendMouse(*window, QEvent::MouseButtonRelease, QPoint(33, 160), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(window->DrawnOutline().isEmpty());
    EXPECT_EQ(window->pos(), start.topLeft() + QPoint(30, 20));

    // A right-button drag shows the last outline at once, none on the way,
    // and moves the window as well.
    const QRect afterFirst = start.translated(30, 20);
    SendMouse(*window, QEvent::MouseButtonPress, QPoint(3, 140), Qt::RightButton, Qt::RightButton);
    // The last outline of the first drag ended where the window now stands, so it appears around
    // the window itself.
    EXPECT_EQ(window->DrawnOutline(), afterFirst);
    SendMouse(*window, QEvent::MouseMove, QPoint(8, 150), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(window->DrawnOutline(), afterFirst);
    SendMouse(*window, QEvent::MouseButtonRelease, QPoint(8, 150), Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(window->DrawnOutline().isEmpty());
    // (8, 150) less (3, 140) is (5, 10), so the move counts although the outline did not follow.
    EXPECT_EQ(window->pos(), afterFirst.topLeft() + QPoint(5, 10));

    // A press on a label is no press on the background.
    const QPoint before = window->pos();
    // Qt hands a mouse event that a label ignores on to its parent, so the window must tell such a
    // press from one on its own background. Otherwise this drag would move it by (30, 20).
    SendMouse(*window->lbl_Options, QEvent::MouseButtonPress, QPoint(60, 5), Qt::LeftButton,
              Qt::LeftButton);
    SendMouse(*window->lbl_Options, QEvent::MouseMove, QPoint(90, 25), Qt::NoButton,
              Qt::LeftButton);
    SendMouse(*window->lbl_Options, QEvent::MouseButtonRelease, QPoint(90, 25), Qt::LeftButton,
              Qt::NoButton);
    EXPECT_EQ(window->pos(), before);
    window->close();
}

TEST_F(OptionsTest, OpenOptionsReturnsOnceTheWindowHasClosed) {
    bool sawWindow = false;
    QPointer<FOptions> opened;
    // OpenOptions() does not return while the window is open, so the click is queued first and
    // runs inside its loop. The window is looked up by its class, as the call hands out no pointer
    // to it.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<FOptions*>(widget);
            if (window != nullptr && window->isVisible()) {
                opened = window;
                sawWindow = true;
                window->ck_AutoStart->setChecked(true);
                QTest::mouseClick(window->cmd_OK, Qt::LeftButton);
            }
        }
    });
    OpenOptions();
    // Needed for the last check: `opened` would also be null if no window had been found.
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(RunValue(registry), "/opt/ombrel/bin/ombrel");
    // There is no Pump() before this, so the window must be deleted by the time OpenOptions()
    // returns.
    EXPECT_TRUE(opened.isNull()) << "unloaded";
}

TEST_F(OptionsTest, ClosingGivesTheKeyboardBackToTheMainWindow) {
    QWidget main;
    main.setObjectName(QStringLiteral("FMain"));
    main.show();
    QApplication::setActiveWindow(&main);
    for (const char* button : {"ok", "cancel"}) {
        // Captures the loop variable by reference, which holds because OpenOptions() below runs
        // this handler and returns within the same round.
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<FOptions*>(widget);
                if (window == nullptr || !window->isVisible()) continue;
                // Takes the activation away from the main window first. Without this the final
                // check could pass simply because it was never lost.
                QApplication::setActiveWindow(window);
                QPushButton* pressed =
                    std::string(button) == "ok" ? window->cmd_OK : window->cmd_Cancel;
                QTest::mouseClick(pressed, Qt::LeftButton);
            }
        });
        OpenOptions();
        // Lets activation changes that are still pending take effect before the active window is
        // read.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &main) << button;
    }
}

}  // namespace

// The about and options windows as a screen reader reads them and as the
// keyboard works them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "core/MRegistry.h"
#include "core/MSettings.h"
#include "core/MemoryRegistry.h"
#include "support/FakePlatform.h"
#include "support/QtTestSupport.h"
#include "ui/AccessibleTree.h"
#include "ui/about/FAbout.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Hyperlink.h"
#include "ui/dialogs/FOptions.h"

using AccessibleTree::ExpectWindow;

namespace {

// Puts an in-memory registry behind the fake platform and gives each test an emptied
// g_OptionStore, which is shared between tests and so is cleared again at the end.
class AboutOptionsReader : public ::testing::Test {
protected:
    AboutOptionsReader() {
        g_OptionStore.ClearSettings();
        // Members are constructed before this body runs, so the pointer refers to a finished
        // registry.
        fake.registry = &registry;
        fake.executablePath = "/opt/ombrel/bin/ombrel";
        registry.CreateKey(RegRoot::LocalMachine, MRegistry::kRunKey);
    }
    ~AboutOptionsReader() override {
        g_OptionStore.ClearSettings();
        // Objects waiting in deleteLater are deleted now, while the fake platform and the registry
        // still exist; members are destroyed only after this body.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TestSupport::FakePlatform fake;
    PlatformGuard guard{fake};
    MemoryRegistry registry;
};

TEST_F(AboutOptionsReader, TheOptionsAreNamedAndChangedWithTheKeyboard) {
    // The QPointer turns null if the window is deleted on closing, so it can still be tested at
    // the end.
    QPointer<FOptions> window = new FOptions();
    window->show();
    ExpectWindow(*window, "Options", QAccessible::Dialog,
                 {{"check delay (min)", QAccessible::EditableText},
                  {"visual notification", QAccessible::CheckBox},
                  {"aural notification", QAccessible::CheckBox},
                  {"hide on start", QAccessible::CheckBox},
                  {"show passwords", QAccessible::CheckBox},
                  {"start with windows", QAccessible::CheckBox},
                  {"ok", QAccessible::Button},
                  {"cancel", QAccessible::Button}});
    // Tab goes through the window in reading order and never to the unseen button.
    QWidget* expected[] = {window->txt_CheckDelay, window->ck_NotifyVisual, window->ck_NotifyAural,
                           window->ck_AutoHide,    window->ck_ShowPassword, window->ck_AutoStart,
                           window->ck_PasswordKeyring, window->cmd_OK,      window->cmd_Cancel};
    QWidget* at = window->txt_CheckDelay;
    // Starts at 1 because the first entry is where the walk begins: nine entries make eight steps.
    // Each step leaves from the stop actually reached, so one wrong stop can make the later ones
    // fail too.
    for (std::size_t i = 1; i < std::size(expected); ++i) {
        at = AccessibleTree::NextTabStop(at);
        EXPECT_EQ(at, expected[i]) << i;
    }
    // Space ticks "aural notification"; Return on "ok" stores it.
    window->ck_NotifyAural->setFocus();
    // Space toggles the box, so a ticked result also means that it started unticked.
    QTest::keyClick(window->ck_NotifyAural, Qt::Key_Space);
    EXPECT_TRUE(window->ck_NotifyAural->isChecked());
    window->cmd_OK->setFocus();
    QTest::keyClick(window->cmd_OK, Qt::Key_Return);
    TestSupport::Pump(10);
    // Hidden and deleted both count as closed; the null test comes first so that a deleted window
    // is not dereferenced.
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    // Read from the settings and not from the box, which may be gone by now; this shows that "ok"
    // stored the tick as 1.
    EXPECT_EQ(MSettings::GetOption(OptionId::AuralNotify), 1);
}

TEST_F(AboutOptionsReader, TheAboutWindowIsNamedAndEscapeClosesIt) {
    QPointer<FAbout> window = new FAbout();
    window->show();
    ExpectWindow(*window, "About Ombrel", QAccessible::Dialog,
                 {{"website", QAccessible::Link},
                  {"email", QAccessible::Link},
                  {"Close", QAccessible::Button}});
    // The children are looked up by object name, which is separate from the accessible names
    // checked above.
    auto* website = window->findChild<Hyperlink*>("hl_0");
    auto* email = window->findChild<Hyperlink*>("hl_1");
    auto* close = window->findChild<ControlFrame*>("ctl_Close");
    EXPECT_EQ(AccessibleTree::NextTabStop(website), email);
    EXPECT_EQ(AccessibleTree::NextTabStop(email), close);
    // Return on a focused link opens it, as its click does.
    email->setFocus();
    QTest::keyClick(email, Qt::Key_Return);
    // Must stop the test on failure, since the next line indexes the first call.
    ASSERT_EQ(fake.shellCalls.size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, so this tests the prefix.
    EXPECT_EQ(fake.shellCalls[0].first.rfind("mailto:", 0), 0u);
    // Escape is sent to the focused link and not to the window, so closing has to work from a
    // child control.
    QTest::keyClick(email, Qt::Key_Escape);
    TestSupport::Pump(10);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
}

}  // namespace

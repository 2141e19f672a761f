// The bug report window and the offer that opens it.
#include <gmock/gmock.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "BuildConfig.h"
#include "core/MBug.h"
#include "support/FakePlatform.h"
#include "support/QtTestSupport.h"
#include "ui/bugreport/FBug.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Titlebar.h"

using ::testing::ElementsAre;

namespace {

// Fixture for a window whose ReportBug call returns only after it has closed. Report() therefore
// starts a timer first; it fires while the window is up, runs the inspection and closes the
// window. Message boxes, shell calls and offered reports go to the fake platform, which records
// them and gives the scripted answers.
class BugReport : public ::testing::Test {
protected:
    // Runs `inspect` on each bug report window once it is up; then closes it
    // with its close button.
    void WhenShown(std::function<void(FBug&)> inspect) { m_inspect = std::move(inspect); }

    // Hidden top-level widgets are listed too, so the visibility test skips a window that is
    // closed but not yet destroyed. Returns null when none is up.
    static FBug* OpenWindow() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* bug = qobject_cast<FBug*>(w); bug && bug->isVisible()) return bug;
        }
        return nullptr;
    }
    // QPlainTextEdit hands its lines back joined by "\n", so a report passed in with "\r\n" reads
    // here with "\n" alone.
    static std::string Text(FBug& window) {
        return window.findChild<QPlainTextEdit*>("txt_BugReport")->toPlainText().toStdString();
    }
    static void CloseByButton(FBug& window) {
        QTest::mouseClick(window.findChild<ControlFrame*>("ctl_Close"), Qt::LeftButton, {}, QPoint(8, 8));
    }

    void Report(const std::string& text) {
        // Has to precede ReportBug, which blocks until something closes the window.
        Arm();
        FBug::ReportBug(text);
    }
    // Waits for the next report window, one not inspected before (an earlier
    // one may still be up, or closed and not yet gone), then inspects and
    // closes it. Polls rather than trusting one delay: under load the timers
    // of a nested report can fire in any order.
    void Arm(int triesLeft = 1000) {
        // One shot is one look, and a miss arms the next. Starting from 1000 tries left, that is
        // 1001 looks at least 5 ms apart, so about five seconds before the failure is reported.
        QTimer::singleShot(5, [this, triesLeft] {
            QPointer<FBug> window = OpenWindow();
            if (window == nullptr || window->property("inspected").toBool()) {
                if (triesLeft > 0) {
                    Arm(triesLeft - 1);
                } else {
                    ADD_FAILURE() << "no new bug report window came up";
                }
                return;
            }
            // Set before the inspection, which may itself run the event loop: another poll firing
            // there would otherwise take this window a second time. The mark lives on the window,
            // so a new window starts without it.
            window->setProperty("inspected", true);
            ++shown;
            if (m_inspect) m_inspect(*window);
            // The QPointer is null if the inspection led to the window's destruction.
            if (window) CloseByButton(*window);
        });
    }

    int shown = 0;
    TestSupport::FakePlatform platform;
    // Declared after platform, so it is built once the fake exists and is destroyed before it.
    PlatformGuard guard{platform};

private:
    // Stays in place from one Report() to the next until WhenShown replaces it.
    std::function<void(FBug&)> m_inspect;
};

TEST_F(BugReport, TheQuestionIsAskedWithTheExactTextAndNoShowsNothing) {
    platform.answers = {MessageBoxResult::No};
    MBug::OfferBugReport("FMain::UpdateStatus", "Element not found:home");
    // ASSERT, because the next line indexes the first element.
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    const MessageBoxRequest& box = platform.messageBoxes[0];
    EXPECT_EQ(box.text,
              "This program has encountered an unexpected result, which is most likely caused by a "
              "bug.\r\n\r\nI would sincerely appreciate it if you would send the information on "
              "this error to me so I can fix this problem.\r\n\r\nPrivacy Note: Information will "
              "NOT be sent automatically. You will have a chance to view and modify all "
              "information.\r\n\r\n\r\nWould you like to send this information?");
    EXPECT_EQ(box.title, "Internal Error");
    EXPECT_EQ(box.buttons, MessageBoxButtons::YesNo);
    EXPECT_EQ(box.defaultButton, MessageBoxResult::Yes);
    EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
    EXPECT_TRUE(platform.bugReports.empty());

    // "Yes" passes the report text on to the platform. Empty arguments still leave both labels and
    // the line break in it.
    platform.answers = {MessageBoxResult::Yes};
    MBug::OfferBugReport("", "");
    EXPECT_THAT(platform.bugReports, ElementsAre("Source: \r\nDescription: "));
}

TEST_F(BugReport, TheWindowShowsTheReportAndItsLayout) {
    std::string text;
    WhenShown([&](FBug& window) {
        text = Text(window);
        EXPECT_TRUE(window.isModal());
        EXPECT_EQ(window.size(), QSize(314, 259));
        EXPECT_EQ(window.findChild<QLabel*>("Label1")->text().toStdString(),
                  std::string("Please copy and paste the following information into your email client "
                              "and send it to me at ") +
                      BuildConfig::SupportMailAddress + ". Thank you.");
        auto* strip = window.findChild<Titlebar*>("tb");
        EXPECT_EQ(strip->geometry(), QRect(288, 8, 17, 241));
        EXPECT_EQ(strip->Caption(), "Bug Report");
        EXPECT_EQ(window.findChild<QPushButton*>("cmd_Copy")->text(), "copy to clipboard");
        EXPECT_EQ(window.findChild<QPushButton*>("cmd_OpenClient")->text(), "open email client");
        const QImage picture = TestSupport::Grab(window);
        EXPECT_EQ(picture.pixelColor(2, 2), QColor(0, 0, 0));
        // This point lies inside the strip, which covers x 288 to 304 and y 8 to 248; (2, 2) above
        // lies on the window's own background.
        EXPECT_EQ(picture.pixelColor(290, 100), QColor(0x00, 0x40, 0x00));
        // Return on a focused button presses it; Esc closes the window.
        QGuiApplication::clipboard()->setText("old");
        window.findChild<QPushButton*>("cmd_Copy")->setFocus();
        QTest::keyClick(window.findChild<QPushButton*>("cmd_Copy"), Qt::Key_Return);
        ASSERT_NE(QGuiApplication::clipboard()->mimeData(), nullptr);
        // The clipboard held "old" before the key press, so this text can only have come from the
        // button. The match stops before the line break.
        EXPECT_THAT(QGuiApplication::clipboard()->mimeData()->text().toStdString(),
                    testing::HasSubstr("Source: GetSettingName"));
        EXPECT_TRUE(window.isVisible());
        QTest::keyClick(&window, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
    });
    Report(MBug::ReportText("GetSettingName", "Unknown setting requested: 9"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(text, "Source: GetSettingName\nDescription: Unknown setting requested: 9");
}

TEST_F(BugReport, CopyPutsTheEditedTextOnTheClipboardAsPlainText) {
    WhenShown([&](FBug& window) {
        auto* box = window.findChild<QPlainTextEdit*>("txt_BugReport");
        box->moveCursor(QTextCursor::End);
        QTest::keyClicks(box, " and more");
        QTest::mouseClick(window.findChild<QPushButton*>("cmd_Copy"), Qt::LeftButton);
        EXPECT_TRUE(window.isVisible());
    });
    QGuiApplication::clipboard()->setText("old");
    Report("Source: a\r\nDescription: b");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The edit box holds plain "\n" line ends, so this shows that copying turns them back into
    // "\r\n".
    EXPECT_EQ(data->text().toStdString(), "Source: a\r\nDescription: b and more");
    EXPECT_FALSE(data->hasHtml());
}

TEST_F(BugReport, AFailingMailHandlerIsToldAndTheWindowKeepsItsText) {
    // A result of 2 from the shell call brings up the message box; the second half of the test
    // returns 42 and expects none.
    platform.shellResult = 2;
    std::string textAfter;
    WhenShown([&](FBug& window) {
        QTest::mouseClick(window.findChild<QPushButton*>("cmd_OpenClient"), Qt::LeftButton);
        textAfter = Text(window);
        EXPECT_TRUE(window.isVisible());
    });
    Report("Source: a\r\nDescription: b");
    ASSERT_EQ(platform.shellCalls.size(), 1u);
    EXPECT_EQ(platform.shellCalls[0].first, std::string("mailto:") + BuildConfig::SupportMailAddress);
    EXPECT_EQ(platform.shellCalls[0].second, "open");
    ASSERT_EQ(platform.messageBoxes.size(), 1u);
    EXPECT_EQ(platform.messageBoxes[0].text, "Unable to open default email client!");
    EXPECT_EQ(platform.messageBoxes[0].title, "Ombrel");
    EXPECT_EQ(platform.messageBoxes[0].buttons, MessageBoxButtons::OK);
    EXPECT_EQ(platform.messageBoxes[0].icon, MessageBoxIcon::None);
    EXPECT_EQ(textAfter, "Source: a\nDescription: b");

    platform.shellResult = 42;
    // The fake keeps adding to this list, so the box from the first half has to go before the
    // check for none.
    platform.messageBoxes.clear();
    WhenShown([](FBug& window) {
        QTest::mouseClick(window.findChild<QPushButton*>("cmd_OpenClient"), Qt::LeftButton);
    });
    Report("x");
    EXPECT_TRUE(platform.messageBoxes.empty());
}

TEST_F(BugReport, ALaterReportShowsOnlyItsOwnText) {
    std::vector<std::string> texts;
    WhenShown([&](FBug& window) {
        texts.push_back(Text(window));
        // Leaves a trace in the first window: if its text were carried over, the second report
        // would read "edited".
        window.findChild<QPlainTextEdit*>("txt_BugReport")->setPlainText("edited");
    });
    Report("first");
    Report("second");
    EXPECT_THAT(texts, ElementsAre("first", "second"));
}

TEST_F(BugReport, AReportRaisedWhileTheWindowIsOpenGetsItsOwnWindowAfterward) {
    std::vector<std::string> texts;
    bool nestedReturned = false;
    WhenShown([&](FBug& window) {
        texts.push_back(Text(window));
        // The inspection runs for both windows; without this condition the second would start yet
        // another report.
        if (texts.size() == 1) {
            // A second report while the first window is up: it waits for the first.
            QTimer::singleShot(0, [&] {
                // The poll started by Report("first") was used up on the first window, so the
                // nested report needs its own. It passes over the first window, already marked as
                // inspected, and waits for the second.
                Arm();
                FBug::ReportBug("second");
                nestedReturned = true;
            });
            // Closing the first window is what lets the nested ReportBug go on: "second" is then
            // shown, inspected and closed, and only after that is nestedReturned set. The QPointer
            // covers the case that the window is gone when the timer fires.
            QTimer::singleShot(5, [&, w = QPointer<FBug>(&window)] {
                EXPECT_EQ(texts.size(), 1u);  // not yet shown
                if (w) CloseByButton(*w);
            });
            // Keep the first open until the timers above have run.
            TestSupport::Pump(30);
        }
    });
    Report("first");
    EXPECT_TRUE(nestedReturned);
    EXPECT_THAT(texts, ElementsAre("first", "second"));
}

}  // namespace

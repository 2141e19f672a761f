/*
 * Drives the about window on a fake platform whose clock the tests move by hand with AdvanceMs.
 * Once a second has passed, the credits scroll as one long call inside AdvanceMs: each step calls
 * back into onProcessEvents, where a test looks at the picture, closes or deletes the window, and
 * passes the time on with another AdvanceMs. Assertions after the outer AdvanceMs therefore see a
 * finished or aborted scroll. A closed window goes away through Qt's event queue, so those tests
 * pump events before they expect a null pointer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <string>

#include "BuildConfig.h"
#include "support/FakePlatform.h"
#include "support/QtTestSupport.h"
#include "ui/about/CScroller.h"
#include "ui/about/FAbout.h"
#include "ui/about/PictureArea.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Hyperlink.h"

namespace {

// The mask drops the alpha byte, so just red, green and blue count. A null image has no pixels to
// fail on and returns true.
bool AllBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0) return false;
    return true;
}

class AboutTest : public ::testing::Test {
protected:
    // Windows still waiting for deleteLater go here, in the destructor body, while guard and fake
    // still exist.
    ~AboutTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared before guard, which is built from it: members are destroyed in reverse order, so
    // the guard goes first.
    TestSupport::FakePlatform fake;
    PlatformGuard guard{fake};
};

TEST_F(AboutTest, LayoutAsDrawn) {
    FAbout about;
    EXPECT_EQ(about.size(), QSize(267, 181));
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(about.PicDest()->geometry(), QRect(16, 16, 241, 129));
    EXPECT_EQ(about.PicDest()->BackColor(), QColor(Qt::black));
    EXPECT_TRUE(about.PicSrc()->isHidden());
    EXPECT_EQ(about.CloseButton()->geometry(), QRect(248, 0, 17, 17));
    EXPECT_EQ(about.CloseButton()->Style(), 1);
    EXPECT_EQ(about.CloseButton()->CaptionStyle(), 0);
    EXPECT_TRUE(about.CloseButton()->Flat());

    const std::string mail = BuildConfig::SupportMailAddress;
    struct Case {
        int index;
        QRect geometry;
        std::string caption, url, tip;
    };
    // Neighbours share one pixel row: PicDest ends at 16 + 129 = 145 and link 0 starts at 144;
    // link 0 ends at 161 and link 1 starts at 160. The mail link has the mailto: prefix in its URL
    // but not in its tip.
    const Case cases[] = {
        {0, QRect(16, 144, 241, 17), "website", BuildConfig::WebSiteAddress,
         BuildConfig::WebSiteAddress},
        {1, QRect(16, 160, 241, 17), "email", "mailto:" + mail, mail},
    };
    for (const Case& c : cases) {
        const Hyperlink* link = about.Link(c.index);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->geometry(), c.geometry);
        EXPECT_EQ(link->Caption(), c.caption);
        EXPECT_EQ(link->URL(), c.url);
        EXPECT_EQ(link->ToolTipText(), c.tip);
        EXPECT_EQ(link->Alignment(), 2);
        EXPECT_EQ(link->ForeColor(), 0xFFFFFFu);
        EXPECT_EQ(link->BackColor(), 0u);
        EXPECT_EQ(link->BackColorOver(), 0u);
        EXPECT_EQ(link->ForeColorOver(), 0xFF0000u);  // its default, blue
    }
}

TEST_F(AboutTest, CreditsStartOneSecondAfterLoadingAndRunOnce) {
    FAbout about;
    about.show();
    // One millisecond short of the second: no scroller may exist yet and no scroll step may have
    // run.
    fake.AdvanceMs(999);
    EXPECT_EQ(about.Scroller(), nullptr);
    EXPECT_EQ(fake.processEventsCalls, 0);

    std::vector<QImage> frames;
    // The scroll loop keeps control until it is done, so time has to be moved from inside it. The
    // frame is stored first, as a deep copy that later drawing cannot change.
    fake.onProcessEvents = [&](int wait) {
        frames.push_back(about.PicDest()->Surface().copy());
        fake.AdvanceMs(wait);
    };
    // Brings the clock to 1000 ms and returns when the whole scroll is over, which is why scroller
    // and timer are expected to be inactive again.
    fake.AdvanceMs(1);
    ASSERT_NE(about.Scroller(), nullptr);
    EXPECT_FALSE(about.Scroller()->Active());
    EXPECT_FALSE(about.ScrollTimer()->Active());

    // One frame per pixel from the bottom edge until the whole source passed.
    const int sourceHeight = about.PicSrc()->Surface().height();
    EXPECT_EQ(about.PicSrc()->Surface().width(), 241);
    // The source moves from offset 0 to 129 + sourceHeight with both ends counted, hence the + 1:
    // a source 300 pixels high would give 430 frames.
    EXPECT_EQ(frames.size(), static_cast<size_t>(129 + sourceHeight + 1));
    // Ends the test before frames[100] could read past the end.
    ASSERT_GT(frames.size(), 200u);
    EXPECT_TRUE(AllBlack(frames.front()));
    EXPECT_FALSE(AllBlack(frames[100]));  // the logo and "presents" are in view
    EXPECT_TRUE(AllBlack(about.PicDest()->Surface()));

    const size_t count = frames.size();
    // The hook is still installed, so a second run would add frames.
    fake.AdvanceMs(5000);
    EXPECT_EQ(frames.size(), count) << "the credits run once per opening";
}

TEST_F(AboutTest, CreditLinesInTheirColours) {
    FAbout about;
    // The window is not shown in this test: the second runs from construction, not from show().
    fake.AdvanceMs(1000);
    ASSERT_NE(about.Scroller(), nullptr);
    const CScroller& scroller = *about.Scroller();
    EXPECT_EQ(scroller.DefaultTextColor(), 0xFFFFFFu);
    EXPECT_EQ(scroller.DefaultShadowColor(), 0u);
    EXPECT_EQ(scroller.DefaultFontName(), "Arial");
    EXPECT_EQ(scroller.DefaultFontSize(), 8);
    EXPECT_EQ(scroller.DefaultHAlign(), 2);
    EXPECT_EQ(scroller.DefaultShadowDirection(), 4);
    EXPECT_EQ(scroller.DefaultShadowLength(), 0);

    const auto& lines = scroller.Lines();
    // Must hold before the checks below, which index up to lines[31].
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0].LineType, 1);
    EXPECT_EQ(lines[0].Pic.size(), QSize(190, 21));
    EXPECT_EQ(lines[0].HAlign, 2);

    struct Expect {
        size_t number;  // 1-based, as the credits are numbered
        std::string text;
        OleColor colour;
    };
    const Expect fixed[] = {
        {2, "presents", 0xFFFFFF},
        {3, "", 0xFFFFFF},
        {4, "Ombrel 1.0.7", 0x00FF00},
        {11, "a sincere thanks to:", 0x00FFFF},  // #FFFF00 in 0x00BBGGRR
        {19, "shouts out to:", 0x00FFFF},
        {23, "thank you for using this program", 0xFFFFFF},
        {24, "please send any comments to:", 0xFFFFFF},
        {25, BuildConfig::SupportMailAddress, 0x0000FF},  // #FF0000
    };
    for (const Expect& e : fixed) {
        SCOPED_TRACE(e.number);
        EXPECT_EQ(lines[e.number - 1].LineType, 0);
        EXPECT_EQ(lines[e.number - 1].Text, e.text);
        EXPECT_EQ(lines[e.number - 1].Color, e.colour);
    }
    // For these lines the colour is fixed but the wording is left open, as long as there is some.
    for (size_t n : {6, 7, 8}) {
        EXPECT_EQ(lines[n - 1].Color, 0x505050u);
        EXPECT_FALSE(lines[n - 1].Text.empty());
    }
    for (size_t n : {12, 13, 14, 15, 16, 20, 32}) {
        EXPECT_EQ(lines[n - 1].Color, 0xFFFFFFu);
        EXPECT_FALSE(lines[n - 1].Text.empty());
    }
    for (size_t n : {3, 5, 9, 10, 17, 18, 21, 22, 26, 27, 28, 29, 30, 31}) {
        EXPECT_TRUE(lines[n - 1].Text.empty()) << n;
    }
    for (const ScrollerLine& line : lines) {
        if (line.LineType != 0) continue;
        EXPECT_EQ(line.FontSize, 8);
        EXPECT_EQ(line.ShadowLength, 0);
        EXPECT_EQ(line.HAlign, 2);
    }
}

// Closing while the credits scroll: the scroll stops, nothing more is drawn,
// and the window goes once Render has returned.
TEST_F(AboutTest, ClosingDuringTheScrollStopsItWithoutDrawingAgain) {
    // The QPointer turns null when the window is deleted, so the test can tell closed from
    // unloaded.
    QPointer<FAbout> about = new FAbout();
    about->show();
    int calls = 0;
    int callsAtClose = 0;
    QImage atClose;
    fake.onProcessEvents = [&](int wait) {
        // Clicks the close button from within the scroll, so the window closes while Render is
        // still on the call stack.
        if (++calls == 60 && about) {
            QTest::mouseClick(about->CloseButton(), Qt::LeftButton, {}, QPoint(8, 8));
            callsAtClose = calls;
            if (about) atClose = about->PicDest()->Surface().copy();
        }
        // Lets queued Qt events run in the middle of the scroll, where an unload that came too
        // early would show.
        QCoreApplication::processEvents();
        fake.AdvanceMs(wait);
    };
    fake.AdvanceMs(1000);
    EXPECT_EQ(calls, callsAtClose);
    // A null image means that step 60 was not reached or that the click destroyed the window on
    // the spot.
    ASSERT_FALSE(atClose.isNull());
    EXPECT_FALSE(AllBlack(atClose));
    if (about) {
        EXPECT_FALSE(about->isVisible());
        EXPECT_EQ(about->PicDest()->Surface(), atClose);
    }
    TestSupport::Pump(20);
    EXPECT_TRUE(about.isNull()) << "unloaded after the scroll returned";
}

// Whoever destroys the window outright during the scroll (an exit that tears
// every window down) must not leave the scroller drawing into freed memory.
TEST_F(AboutTest, DestroyingTheWindowDuringTheScrollEndsIt) {
    auto* about = new FAbout();
    about->show();
    int calls = 0;
    fake.onProcessEvents = [&](int wait) {
        // The window is deleted under the running scroll. The fake belongs to the fixture and
        // outlives it, so the clock can still be moved afterwards; about must not be used again.
        if (++calls == 30) delete about;
        fake.AdvanceMs(wait);
    };
    fake.AdvanceMs(1000);
    EXPECT_EQ(calls, 30);
}

TEST_F(AboutTest, ClosingBeforeTheCreditsStartUnloadsAtOnce) {
    QPointer<FAbout> about = new FAbout();
    about->show();
    fake.AdvanceMs(500);
    about->close();
    TestSupport::Pump(20);
    EXPECT_TRUE(about.isNull());
    // Takes the clock to 1500 ms, past the moment the credits were due, to show that the start
    // died with the window.
    fake.AdvanceMs(1000);
    EXPECT_EQ(fake.processEventsCalls, 0);
}

TEST_F(AboutTest, LinksOpenTheirAddresses) {
    FAbout about;
    about.show();
    // The caption label inside the link takes the mouse.
    for (int index : {1, 0}) {
        // Roughly the middle of a link of 241 by 17 pixels. The same point is then converted to
        // the label's own coordinates, because mouseClick expects those.
        QWidget* label = about.Link(index)->childAt(120, 8);
        ASSERT_NE(label, nullptr);
        QTest::mouseClick(label, Qt::LeftButton, {},
                          label->mapFrom(about.Link(index), QPoint(120, 8)));
    }
    ASSERT_EQ(fake.shellCalls.size(), 2u);
    EXPECT_EQ(fake.shellCalls[0].first, std::string("mailto:") + BuildConfig::SupportMailAddress);
    EXPECT_EQ(fake.shellCalls[1].first, BuildConfig::WebSiteAddress);
}

TEST_F(AboutTest, OpenAboutReturnsOnceTheWindowHasClosed) {
    bool sawWindow = false;
    // OpenAbout blocks until the window has closed, so the test's work is queued beforehand and
    // runs from the event loop inside that call.
    QTimer::singleShot(0, [&] {
        FAbout* about = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<FAbout*>(widget)) about = candidate;
        ASSERT_NE(about, nullptr);
        sawWindow = about->isVisible();
        int frames = 0;
        // The hook refers to the local frames, so it may run only during the AdvanceMs call below;
        // about is captured by value.
        fake.onProcessEvents = [&, about](int wait) {
            if (++frames == 10) about->close();
            fake.AdvanceMs(wait);
        };
        fake.AdvanceMs(1000);
    });
    OpenAbout();
    EXPECT_TRUE(sawWindow);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<FAbout*>(widget), nullptr) << "unloaded";
}

}  // namespace

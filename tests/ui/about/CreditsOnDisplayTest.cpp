// The about window's credits on an X display of the test's own (Xvfb), drawn
// as the program draws them: pictures over the X connection, not in shared
// memory. A frame moves what the display already shows and paints only the
// lines that came into view or lie under another control, so the display
// must show, frame after frame, what painting the whole window shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/desktop/FontSubstitution.h"
#include "support/FakePlatform.h"
#include "support/Peers.h"
#include "support/TestWatchdog.h"
#include "support/XServer.h"
#include "ui/about/CScroller.h"
#include "ui/about/FAbout.h"
#include "ui/about/PictureArea.h"

namespace {

// Why the display could not be had; empty when the tests run on it.
std::string g_noDisplay;

// What the X server shows of the window.
QImage Shown(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The whole window painted anew.
QImage Painted(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool AllBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0) return false;
    return true;
}

// Lets Qt paint what is due and hand it to the X server.
void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class CreditsOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_noDisplay.empty()) OMBREL_SKIP_MISSING_PEER() << g_noDisplay;
        about = new FAbout();
        about->move(40, 40);
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        Settle();
    }
    void TearDown() override {
        delete about;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TestSupport::FakePlatform fake;
    PlatformGuard guard{fake};
    FAbout* about = nullptr;
};

// The whole scroll: the first frames bring the credits in from below, later
// ones carry lines out at the top, under the close button, the link overlaps
// the last line throughout, and the last frames wipe the area clean.
TEST_F(CreditsOnDisplay, EveryFrameShowsWhatPaintingTheWholeWindowShows) {
    int frames = 0;
    int differing = 0;
    int firstDiffering = 0;
    int withCredits = 0;
    QImage firstShown, firstPainted;
    const QRect credits = about->PicDest()->geometry();
    // Within the credits' area, clear of the close button (its first two
    // lines) and the link below (its last line), which have their own drawing.
    const QRect clear = credits.adjusted(0, 2, 0, -1);
    fake.onProcessEvents = [&](int wait) {
        Settle();
        ++frames;
        const QImage shown = Shown(*about);
        const QImage painted = Painted(*about);
        if (shown != painted && differing++ == 0) {
            firstDiffering = frames;
            firstShown = shown;
            firstPainted = painted;
        }
        if (!AllBlack(shown.copy(clear))) ++withCredits;
        fake.AdvanceMs(wait);
    };
    fake.AdvanceMs(1000);  // the credits start a second after the window

    // One frame a line, from just below the area until the credits and the
    // blank half behind them have passed its top.
    const int sourceHeight = about->PicSrc()->Surface().height();
    EXPECT_EQ(frames, credits.height() + sourceHeight + 1);
    EXPECT_GT(withCredits, sourceHeight / 3) << "the credits were on the display";
    EXPECT_TRUE(AllBlack(Shown(*about).copy(clear))) << "the area ends clean";
    EXPECT_EQ(differing, 0) << "first at frame " << firstDiffering;
    if (differing != 0) {
        // Where the first differing frame differs, for the log.
        QRect where;
        for (int y = 0; y < firstShown.height(); ++y)
            for (int x = 0; x < firstShown.width(); ++x)
                if (firstShown.pixel(x, y) != firstPainted.pixel(x, y)) where |= QRect(x, y, 1, 1);
        ADD_FAILURE() << "differing pixels within " << where.x() << "," << where.y() << " "
                      << where.width() << "x" << where.height();
    }
}

// Records the area of each paint a widget gets.
class PaintRecorder final : public QObject {
public:
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

int Lines(const QRegion& region) {
    int lines = 0;
    for (const QRect& rect : region) lines += rect.height();
    return lines;
}

// The frames are shown by moving what the display shows: a frame paints the
// line that came into view and the lines under the other controls, not the
// whole area (129 lines).
TEST_F(CreditsOnDisplay, AFramePaintsOnlyTheLinesTheMoveDoesNotBring) {
    constexpr int kFrames = 200;
    PaintRecorder recorder(*about->PicDest());
    int frames = 0;
    int mostLines = 0;
    fake.onProcessEvents = [&](int wait) {
        Settle();
        // The first frames repaint what the window's showing left to paint.
        if (++frames > 2) mostLines = std::max(mostLines, Lines(recorder.painted));
        recorder.painted = QRegion();
        if (frames == kFrames) about->Scroller()->Cancel();
        fake.AdvanceMs(wait);
    };
    fake.AdvanceMs(1000);
    ASSERT_EQ(frames, kFrames);
    EXPECT_GT(mostLines, 0);
    // One line come into view, two under the close button, one under the link.
    EXPECT_LE(mostLines, 4);
}

}  // namespace

// The display is started before the application, which connects to it on
// construction; without Xvfb the cases skip (or fail where peers are
// required) on the offscreen platform.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TestSupport::XServer display(QSize(400, 300));
    std::string why;
    if (!TestSupport::XServer::Installed()) {
        g_noDisplay = "Xvfb is not installed";
    } else if (!display.Start(&why)) {
        g_noDisplay = why;
    }
    if (g_noDisplay.empty()) {
        setenv("DISPLAY", display.Display().toLocal8Bit().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("QT_XCB_NO_MITSHM", "1", 1);  // as the program opens its display
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int rc = 1;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        InstallFontSubstitutions();
        using std::chrono::seconds;
        ::testing::UnitTest::GetInstance()->listeners().Append(
            new TestWatchdog(TestWatchdog::LimitFromEnvironment(seconds(90)), seconds(15)));
        rc = RUN_ALL_TESTS();
    }
    return rc;
}

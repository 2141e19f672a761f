/*
 * Exercises the Titlebar strip from four sides: where the caption's origin lands, what gets
 * painted, how a drag moves the window, and what is saved and loaded. Placement cases set margins
 * and a rotation and read the origin back, while paint cases grab the widget and look at its
 * pixels. Drag cases send mouse events to a strip in a DragHost and compare the window's place
 * with the outline, which is a top-level window of its own. A pump of the event loop follows a
 * show or a resize wherever the recorded size matters, because the strip takes its size from the
 * resize event.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include "ControlTestUtil.h"
#include "support/QtTestSupport.h"
#include "ui/controls/ControlError.h"
#include "ui/controls/PropertyBag.h"
#include "ui/controls/Titlebar.h"

using namespace ControlTest;

namespace {

// Searches the application's top-level windows by object name, since the strip hands out no
// pointer to its outline. With none visible the result is a null rectangle, which fails a
// comparison with a real one. It stops at the first match, so tests that care about leftovers
// count them with VisibleOutlines.
QRect OutlineGeometry() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("ScreenOutline") && w->isVisible())
            return w->geometry();
    }
    return QRect();
}

struct PlacementCase {
    // Becomes the last part of the test's name, where gtest takes letters, digits and underscores;
    // hence MinusNinety in words.
    const char* name;
    QSize size;
    float rotation;
    int marginX;
    int marginY;
    QPoint origin;  // expected; for rotations that keep the origin, (marginX, marginY)
};

class TitlebarPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Margins go in while the rotation is still 0, so the origin first sits at the margins and the
// rotation setter has to derive it anew. The pump comes first because the turned cases need the
// recorded width and height.
TEST_P(TitlebarPlacement, OriginFollowsRotationMarginsAndSize) {
    const PlacementCase& c = GetParam();
    Titlebar bar;
    bar.resize(c.size);
    bar.show();
    TestSupport::Pump();
    bar.SetCaptionMarginX(c.marginX);
    bar.SetCaptionMarginY(c.marginY);  // rotation 0: origin at the margins
    bar.SetFontRotation(c.rotation);
    EXPECT_EQ(QPoint(bar.CaptionBeginX(), bar.CaptionBeginY()), c.origin);
    EXPECT_EQ(bar.CaptionBegin(), 0) << "automatic placement never switches to fixed";
}

// At 90 the origin is (marginX, height - marginY): 268 - 10 = 258. At 270 it is (width - marginX,
// marginY): (17, 5). At 180 both are subtracted: (100 - 4, 40 - 6) = (96, 34). Whole turns drop
// out, so 450 acts as 90. Halves round to the even number: 89.5 gives 90, and 270.5 gives 270,
// where rounding up would give 271 and leave the origin at (0, 5). Negative angles are not brought
// into the positive range: -90 is not treated as 270 and keeps the margins.
INSTANTIATE_TEST_SUITE_P(
    Rotations, TitlebarPlacement,
    ::testing::Values(PlacementCase{"LeftStrip90", {17, 268}, 90, 0, 10, {0, 258}},
                      PlacementCase{"RightStrip270", {17, 200}, 270, 0, 5, {17, 5}},
                      PlacementCase{"Horizontal", {200, 20}, 0, 3, 2, {3, 2}},
                      PlacementCase{"UpsideDown180", {100, 40}, 180, 4, 6, {96, 34}},
                      PlacementCase{"FullTurnPlus90", {17, 268}, 450, 0, 10, {0, 258}},
                      PlacementCase{"HalfRoundsToEven90", {17, 268}, 89.5f, 0, 10, {0, 258}},
                      PlacementCase{"HalfRoundsToEven270", {17, 200}, 270.5f, 0, 5, {17, 5}},
                      PlacementCase{"MinusNinetyKeeps", {17, 268}, -90, 0, 10, {0, 10}},
                      PlacementCase{"MinusTwoSeventyKeeps", {17, 268}, -270, 0, 10, {0, 10}},
                      PlacementCase{"ObliqueKeeps", {100, 100}, 45, 7, 8, {7, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

// These values are also what saving compares with: a property that still has its default is left
// out of the bag, so a changed default changes what a stored form means.
TEST(Titlebar, DefaultsOfANewStrip) {
    Titlebar bar;
    EXPECT_EQ(bar.BackColor(), 0x8000000Fu);
    EXPECT_TRUE(bar.Enabled());
    EXPECT_EQ(bar.BackStyle(), 1);
    EXPECT_EQ(bar.BorderStyle(), 0);
    EXPECT_EQ(bar.Caption(), "");
    EXPECT_EQ(bar.FontName(), "Arial");
    EXPECT_EQ(bar.FontWeight(), 400);
    EXPECT_EQ(bar.FontSize(), 10);
    EXPECT_EQ(bar.FontColor(), 0u);
    EXPECT_EQ(bar.CaptionBegin(), 0);
    EXPECT_FLOAT_EQ(bar.FontRotation(), 0.0f);
}

TEST(Titlebar, SettingAnOriginSwitchesToFixedPlacement) {
    Titlebar bar;
    bar.resize(17, 268);
    bar.show();
    TestSupport::Pump();
    bar.SetFontRotation(90);
    bar.SetCaptionMarginY(10);
    ASSERT_EQ(bar.CaptionBeginY(), 258);

    // Setting X alone freezes both coordinates: Y keeps the 268 - 10 = 258 it had at that moment.
    bar.SetCaptionBeginX(3);
    EXPECT_EQ(bar.CaptionBegin(), 1);
    // Automatic placement would now give 300 - 10 = 290 for Y.
    bar.resize(17, 300);
    TestSupport::Pump();
    EXPECT_EQ(bar.PixelHeight(), 300);
    EXPECT_EQ(QPoint(bar.CaptionBeginX(), bar.CaptionBeginY()), QPoint(3, 258))
        << "a fixed origin survives resizes";
    bar.SetCaptionMarginY(20);
    EXPECT_EQ(bar.CaptionBeginY(), 258) << "margins do not move a fixed origin";

    // Returning to automatic placement recomputes at once, from the current height and the margin
    // stored while the origin was fixed: 300 - 20 = 280. X falls back from 3 to the margin 0.
    bar.SetCaptionBegin(0);
    EXPECT_EQ(QPoint(bar.CaptionBeginX(), bar.CaptionBeginY()), QPoint(0, 280));
}

TEST(Titlebar, ResizeRaisesEventThenUpdatesSizeAndPlacement) {
    Titlebar bar;
    // With 270 degrees the origin's X follows the width, so a placement done with the old size
    // would show.
    bar.SetFontRotation(270);
    bar.SetCaptionMarginY(5);
    bar.show();
    int resizes = 0;
    int widthSeen = -1;
    // Connected after show(), so that a resize delivered by showing is not counted. The handler
    // reads PixelWidth during the signal to pin the order: signal first, then the recorded size,
    // then the placement.
    QObject::connect(&bar, &Titlebar::Resize, &bar, [&] {
        ++resizes;
        widthSeen = bar.PixelWidth();
    });
    bar.resize(23, 150);
    TestSupport::Pump();
    // This count also backs the next check, since widthSeen would still be -1, and so differ from
    // 23, if the signal had never come.
    EXPECT_EQ(resizes, 1) << "the size setters inside a resize cause no second one";
    EXPECT_NE(widthSeen, 23) << "Resize comes before the size is recorded";
    EXPECT_EQ(bar.PixelWidth(), 23);
    EXPECT_EQ(bar.PixelHeight(), 150);
    EXPECT_EQ(QPoint(bar.CaptionBeginX(), bar.CaptionBeginY()), QPoint(23, 5));

    // The other direction: the setter resizes the widget itself, which raises one more Resize and
    // moves the origin to 40 - 0 = 40.
    bar.SetPixelWidth(40);
    TestSupport::Pump();
    EXPECT_EQ(bar.width(), 40);
    EXPECT_EQ(resizes, 2);
    EXPECT_EQ(bar.CaptionBeginX(), 40);
}

TEST(Titlebar, FontHeightFollowsSizeAndRefusesARunTimeSet) {
    Titlebar bar;
    // The heights below hold at 96 dots per inch: points * 96 / 72, rounded to the nearest. 10
    // gives 13.33, so 13; 8 gives 10.67, so 11; 12 gives exactly 16.
    ASSERT_EQ(bar.logicalDpiY(), 96);
    EXPECT_EQ(bar.FontHeight(), 13);
    bar.SetFontSize(8);
    EXPECT_EQ(bar.FontHeight(), 11);
    bar.SetFontSize(12);
    EXPECT_EQ(bar.FontHeight(), 16);
    try {
        bar.SetFontHeight(40);
        // Reached only when nothing was thrown; without it a setter that quietly accepts 40 would
        // get past the try block.
        FAIL() << "a run-time set must be refused";
    } catch (const ControlError& error) {
        EXPECT_EQ(error.Number(), 382);
    }
    EXPECT_EQ(bar.FontHeight(), 16);
    // Outside user mode the same call neither throws nor changes the height, which stays derived
    // from the font size.
    bar.SetUserMode(false);
    EXPECT_NO_THROW(bar.SetFontHeight(40)) << "a layout editor ignores the attempt";
    EXPECT_EQ(bar.FontHeight(), 16);
}

// The caption's ink, for a strip in black on white.
QRect CaptionInk(QSize size, float rotation, int marginX, int marginY) {
    Titlebar bar;
    bar.SetBackColor(0xFFFFFF);
    bar.SetFontColor(0x000000);
    bar.SetCaption("Ombrel");
    bar.resize(size);
    bar.show();
    TestSupport::Pump();
    // Set after the pump, as in the placement cases, so the origin is worked out from the real
    // size when the rotation arrives.
    bar.SetCaptionMarginX(marginX);
    bar.SetCaptionMarginY(marginY);
    bar.SetFontRotation(rotation);
    return InkBox(TestSupport::Grab(bar), Qt::white);
}

TEST(Titlebar, CaptionIsDrawnAtTheOriginAndTurnsWithTheText) {
    const QRect flat = CaptionInk({200, 20}, 0, 4, 2);
    // Asserted before the bounds, which say nothing about position if no ink was found.
    ASSERT_FALSE(flat.isEmpty());
    // The bounds leave a few pixels of play, because a glyph's ink does not start exactly at its
    // cell's edge and the amount depends on the font.
    EXPECT_GE(flat.left(), 4);
    EXPECT_LE(flat.left(), 6);
    EXPECT_GE(flat.top(), 2);
    EXPECT_GT(flat.width(), flat.height()) << "runs left to right";

    // 90: bottom to top from (0, 258); the cell's top lies on the left edge.
    const QRect up = CaptionInk({17, 268}, 90, 0, 10);
    ASSERT_FALSE(up.isEmpty());
    EXPECT_GT(up.height(), up.width());
    // The origin's Y is 268 - 10 = 258, and the text climbs from there, so its lowest ink lies at
    // or a little above that row.
    EXPECT_LE(up.bottom(), 258);
    EXPECT_GE(up.bottom(), 252);
    EXPECT_GE(up.left(), 0);
    // QRect::right() is the last column inside the box, so 16 is the limit in a strip 17 wide.
    EXPECT_LE(up.right(), 16);

    // 270: top to bottom from (17, 5); the cell's top lies on the right edge.
    const QRect down = CaptionInk({17, 200}, 270, 0, 5);
    ASSERT_FALSE(down.isEmpty());
    EXPECT_GT(down.height(), down.width());
    // The text starts at the top margin of 5 and runs down, the mirror of the 90 degree case.
    EXPECT_GE(down.top(), 5);
    EXPECT_LE(down.top(), 11);
    EXPECT_LE(down.right(), 16);
}

// The origin is (200 - 6, 30 - 4) = (194, 26), and the ink extends left and up from it, hence
// upper limits on right() and bottom().
TEST(Titlebar, UpsideDownCaptionRunsLeftFromTheBottomRight) {
    const QRect ink = CaptionInk({200, 30}, 180, 6, 4);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.right(), 194);
    EXPECT_GE(ink.right(), 188);
    EXPECT_LE(ink.bottom(), 26);
    EXPECT_GT(ink.width(), ink.height());
}

TEST(Titlebar, TransparentStripShowsItsHostAndBorderDrawsALine) {
    QWidget host;
    // Without this the host would not paint its palette's window colour, and there would be no
    // blue to see through the strip.
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 255));
    host.setPalette(palette);
    host.resize(100, 40);
    // Owned by the host as its child, so the test does not delete it.
    auto* bar = new Titlebar(&host);
    bar->setGeometry(0, 0, 100, 20);
    bar->SetBackColor(0x00FF00);
    host.show();
    TestSupport::Pump();
    EXPECT_EQ(TestSupport::Grab(*bar).pixelColor(50, 10), QColor(0, 255, 0));
    bar->SetBackStyle(0);
    bar->Refresh();
    // Grabs the host rather than the strip, so the picture holds the strip as laid over what is
    // behind it.
    EXPECT_EQ(TestSupport::Grab(host).pixelColor(50, 10), QColor(0, 0, 255))
        << "the host shows through";
    bar->SetBackStyle(1);
    bar->SetBorderStyle(1);
    bar->Refresh();
    const QImage image = TestSupport::Grab(*bar);
    // The first and last pixels of the 100 x 20 strip. The border's own colour is left open; it
    // just has to differ from the background, while the middle stays green.
    EXPECT_NE(image.pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_NE(image.pixelColor(99, 19), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(50, 10), QColor(0, 255, 0));
}

TEST(Titlebar, EmptyCaptionDrawsTheBackgroundOnly) {
    Titlebar bar;
    bar.SetBackColor(0x00FF00);  // green
    bar.resize(60, 18);
    bar.show();
    TestSupport::Pump();
    const QImage image = TestSupport::Grab(bar);
    // Every pixel has to match, 60 * 18 = 1080, so a stray border or glyph fails here. One letter
    // must then lower the count.
    EXPECT_EQ(CountColour(image, QColor(0, 255, 0)), 60 * 18);
    bar.SetCaption("x");
    EXPECT_LT(CountColour(TestSupport::Grab(bar), QColor(0, 255, 0)), 60 * 18);
}

TEST(Titlebar, FontColorAndBackColorReachThePicture) {
    Titlebar bar;
    bar.SetBackColor(0x000080);  // #800000, dark red
    bar.SetFontColor(0xFFFF00);  // #00FFFF, cyan
    bar.SetCaption("MMMM");
    bar.SetFontWeight(700);
    bar.resize(120, 20);
    bar.show();
    TestSupport::Pump();
    const QImage image = TestSupport::Grab(bar);
    // The bottom right corner, away from the caption, which starts at the top left with margins of
    // 0. The colour numbers hold red in the lowest byte, so a swap of red and blue would give dark
    // blue here.
    EXPECT_EQ(image.pixelColor(119, 19), QColor(128, 0, 0));
    // Counts exact cyan. Smoothed glyphs would blend their edges with the red, and the heavy
    // weight gives strokes wide enough to pass 20 pixels.
    EXPECT_GT(CountColour(image, QColor(0, 255, 255)), 20)
        << "glyphs in the font colour, not anti-aliased";
}

// A window with a strip across its top, placed on the screen.
struct DragHost {
    // Declared before bar because the constructor passes its address as the strip's parent; the
    // window then deletes the strip.
    QWidget window;
    Titlebar* bar;
    DragHost() : bar(new Titlebar(&window)) {
        // With no frame, pos() and the geometry's top left corner agree, so outlines can be
        // compared with pos() plus an offset.
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.setGeometry(100, 100, 300, 100);
        bar->setGeometry(0, 0, 300, 20);
        window.show();
        TestSupport::Pump();
    }
};

// Offsets count from the press at (10, 10), not from the previous move: (30, 25) gives (20, 15),
// then (40, 5) gives (30, -5). Strip coordinates stay comparable between moves because the window
// does not move until the release.
TEST(TitlebarDrag, OutlineFollowsThePointerAndTheWindowMovesAtTheRelease) {
    DragHost host;
    const QPoint start = host.window.pos();
    Press(*host.bar, {10, 10});
    EXPECT_EQ(VisibleOutlines(), 0) << "before the first drag the outline is empty";
    Move(*host.bar, {30, 25}, Qt::LeftButton);
    EXPECT_EQ(host.window.pos(), start) << "the window stays while dragging";
    EXPECT_EQ(VisibleOutlines(), 1);
    EXPECT_EQ(OutlineGeometry(), QRect(start + QPoint(20, 15), QSize(300, 100)));
    Move(*host.bar, {40, 5}, Qt::LeftButton);
    EXPECT_EQ(VisibleOutlines(), 1) << "the old outline is removed as the new one shows";
    EXPECT_EQ(OutlineGeometry(), QRect(start + QPoint(30, -5), QSize(300, 100)));
    Release(*host.bar, {40, 5});
    EXPECT_EQ(VisibleOutlines(), 0);
    EXPECT_EQ(host.window.pos(), start + QPoint(30, -5));
    EXPECT_EQ(host.window.size(), QSize(300, 100));
}

TEST(TitlebarDrag, PressAndReleaseWithoutMovingLeavesWindowAndNoOutline) {
    DragHost host;
    Press(*host.bar, {10, 10});
    Move(*host.bar, {15, 12}, Qt::LeftButton);
    Release(*host.bar, {15, 12});
    // Read back rather than computed: the first drag has shifted the window by (15 - 10, 12 - 10)
    // = (5, 2), and the second has to leave it there.
    const QPoint after = host.window.pos();

    // The second drag shows the first one's last outline at its begin.
    Press(*host.bar, {50, 10});
    // Beginning a drag shows the outline with its last geometry, which is where the window now
    // stands. In a fresh strip that geometry is empty, so nothing shows at the first press.
    EXPECT_EQ(VisibleOutlines(), 1);
    EXPECT_EQ(OutlineGeometry(), QRect(after, QSize(300, 100)));
    Release(*host.bar, {50, 10});
    EXPECT_EQ(VisibleOutlines(), 0);
    EXPECT_EQ(host.window.pos(), after);
}

// The signals pass their arguments by reference and the strip reads them back after the handlers
// ran. With Button at 0 no drag begins, so the later move and release, which carry the left button
// unchanged, have nothing to continue.
TEST(TitlebarDrag, ButtonZeroFromMouseDownKeepsTheDragFromBeginning) {
    DragHost host;
    const QPoint start = host.window.pos();
    auto connection = QObject::connect(host.bar, &Titlebar::MouseDown, host.bar,
                                       [](short& Button, short&, float&, float&) { Button = 0; });
    Press(*host.bar, {10, 10});
    Move(*host.bar, {60, 40}, Qt::LeftButton);
    EXPECT_EQ(VisibleOutlines(), 0);
    Release(*host.bar, {60, 40});
    EXPECT_EQ(host.window.pos(), start);
    QObject::disconnect(connection);
}

TEST(TitlebarDrag, HandlerChangesToXAndYAreReadBack) {
    DragHost host;
    const QPoint start = host.window.pos();
    auto connection = QObject::connect(host.bar, &Titlebar::MouseUp, host.bar,
                                       [](short&, short&, float& X, float& Y) {
                                           X = 110;
                                           Y = 10;
                                       });
    Press(*host.bar, {10, 10});
    Move(*host.bar, {20, 20}, Qt::LeftButton);
    Release(*host.bar, {20, 20});
    // The drag ends at the handler's point: (110 - 10, 10 - 10) = (100, 0). The event's own point
    // would have given (10, 10).
    EXPECT_EQ(host.window.pos(), start + QPoint(100, 0));
    QObject::disconnect(connection);
}

TEST(TitlebarDrag, ASuppressedEndKeepsTheOutlineButGivesThePointerBack) {
    DragHost host;
    const QPoint start = host.window.pos();
    auto connection = QObject::connect(host.bar, &Titlebar::MouseUp, host.bar,
                                       [](short& Button, short&, float&, float&) { Button = 0; });
    Press(*host.bar, {10, 10});
    Move(*host.bar, {40, 30}, Qt::LeftButton);
    // The grab and the outline are separate state: clearing Button skips the step that moves the
    // window and hides the outline, but the grab must still end, or the strip would go on
    // receiving the mouse.
    EXPECT_EQ(QWidget::mouseGrabber(), host.bar) << "held for the drag";
    Release(*host.bar, {40, 30});
    EXPECT_EQ(host.window.pos(), start) << "the end step was suppressed";
    EXPECT_EQ(VisibleOutlines(), 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "no button is down any more";
    // Needed before the next drag, whose release would otherwise be suppressed too.
    QObject::disconnect(connection);

    // The next drag takes the old outline away and ends normally.
    Press(*host.bar, {10, 10});
    Release(*host.bar, {10, 10});
    EXPECT_EQ(VisibleOutlines(), 0);
    // The second drag has an offset of 0, so the window does not jump to the abandoned outline 30
    // right and 20 down.
    EXPECT_EQ(host.window.pos(), start);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(TitlebarDrag, OtherButtonsAndSuppressedMovesLeaveTheOutline) {
    DragHost host;
    const QPoint start = host.window.pos();
    Press(*host.bar, {10, 10});
    Move(*host.bar, {20, 20}, Qt::LeftButton);
    const QRect outline = OutlineGeometry();
    // Left and right together add up to 1 + 2, and a drag continues only while Button is exactly
    // 1.
    Move(*host.bar, {80, 60}, Qt::LeftButton | Qt::RightButton);  // Button 3
    EXPECT_EQ(OutlineGeometry(), outline);
    auto connection = QObject::connect(host.bar, &Titlebar::MouseMove, host.bar,
                                       [](short& Button, short&, float&, float&) { Button = 0; });
    Move(*host.bar, {90, 70}, Qt::LeftButton);
    EXPECT_EQ(OutlineGeometry(), outline);
    QObject::disconnect(connection);
    // Lets go where the last accepted move was, so the window lands on the outline: (20 - 10, 20 -
    // 10) = (10, 10).
    Release(*host.bar, {20, 20});
    EXPECT_EQ(host.window.pos(), start + QPoint(10, 10));
    EXPECT_EQ(VisibleOutlines(), 0);
}

TEST(TitlebarDrag, DoubleClickLeavesNoOutline) {
    DragHost host;
    int clicks = 0, doubles = 0;
    QObject::connect(host.bar, &Titlebar::Click, host.bar, [&] { ++clicks; });
    QObject::connect(host.bar, &Titlebar::DblClick, host.bar, [&] { ++doubles; });
    Press(*host.bar, {10, 10});
    Move(*host.bar, {12, 10}, Qt::LeftButton);
    Release(*host.bar, {12, 10});
    // Qt reports the second press of a double click as this event in place of an ordinary press.
    // The release after it must neither raise a second Click nor leave an outline behind.
    SendMouse(*host.bar, QEvent::MouseButtonDblClick, {12, 10}, Qt::LeftButton, Qt::LeftButton);
    Release(*host.bar, {12, 10});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(VisibleOutlines(), 0);
}

TEST(TitlebarDrag, MethodsDragAtThePointerOnTheScreen) {
    DragHost host;
    const QPoint start = host.window.pos();
    QCursor::setPos(200, 200);
    // Some platforms ignore setPos, and then the offsets below would mean nothing.
    if (QCursor::pos() != QPoint(200, 200))
        GTEST_SKIP() << "this platform cannot place the pointer";
    // These methods take the pointer's place on the screen, and only the difference counts: (260 -
    // 200, 170 - 200) = (60, -30). The pointer need not be over the strip; here it starts just
    // below the window.
    host.bar->BeginDrag();
    QCursor::setPos(260, 170);
    host.bar->DoDrag();
    EXPECT_EQ(OutlineGeometry(), QRect(start + QPoint(60, -30), QSize(300, 100)));
    host.bar->EndDrag();
    EXPECT_EQ(host.window.pos(), start + QPoint(60, -30));
    EXPECT_EQ(VisibleOutlines(), 0);
}

TEST(TitlebarDrag, HidingTheWindowMidDragRemovesTheOutline) {
    DragHost host;
    const QPoint start = host.window.pos();
    Press(*host.bar, {10, 10});
    Move(*host.bar, {60, 40}, Qt::LeftButton);
    ASSERT_EQ(VisibleOutlines(), 1);
    host.window.hide();  // a release that never comes
    EXPECT_EQ(VisibleOutlines(), 0);
    host.window.show();
    // The late release finds no drag to end, so the offset of (50, 30) is not applied.
    Release(*host.bar, {60, 40});
    EXPECT_EQ(host.window.pos(), start);
    EXPECT_EQ(VisibleOutlines(), 0);
}

TEST(TitlebarDrag, DisabledStripDoesNotDrag) {
    DragHost host;
    host.bar->SetEnabled(false);
    const QPoint start = host.window.pos();
    int downs = 0;
    QObject::connect(host.bar, &Titlebar::MouseDown, host.bar, [&] { ++downs; });
    Press(*host.bar, {10, 10});
    Move(*host.bar, {60, 40}, Qt::LeftButton);
    Release(*host.bar, {60, 40});
    // Neither the signal nor the drag gets through, so a handler cannot start one on a disabled
    // strip.
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(host.window.pos(), start);
}

TEST(TitlebarProperties, SavesInTableOrderWithoutDefaults) {
    Titlebar bar;
    PropertyBag empty;
    bar.WriteProperties(empty);
    EXPECT_TRUE(empty.Keys().empty()) << "a new strip writes nothing";

    // Set in a different order from the one expected, so the keys show the order of the property
    // table and not that of the calls.
    bar.SetCaptionMarginY(10);
    bar.SetFontColor(0xFFFF00);
    bar.SetCaption("Ombrel");
    // Written although it is 0, because the default background is another value. For FontColor 0
    // is the default, and would be left out.
    bar.SetBackColor(0);
    bar.SetFontRotation(90);
    PropertyBag bag;
    bar.WriteProperties(bag);
    // CaptionBeginY appears without having been set: a margin of 10 at 90 degrees derives an
    // origin other than 0. CaptionBeginX stays at 0 and is left out, as is FontHeight, which
    // follows from the font size.
    const std::vector<std::string> expected = {"BackColor",     "Caption",   "FontRotation",
                                               "CaptionBeginY", "FontColor", "CaptionMarginY"};
    EXPECT_EQ(bag.Keys(), expected);
    EXPECT_FALSE(bag.Contains("FontHeight"));
}

TEST(TitlebarProperties, LoadingStoresValuesWithoutSideEffects) {
    PropertyBag bag;
    bag.WriteProperty("FontRotation", 90.0f, 0.0f);
    bag.WriteProperty("CaptionBeginX", 4, 0);
    bag.WriteProperty("CaptionBeginY", 77, 0);
    bag.WriteProperty("PixelWidth", 17, 0);
    bag.WriteProperty("PixelHeight", 268, 0);
    bag.WriteProperty("CaptionMarginY", 10, 0);
    bag.WriteProperty("Caption", QStringLiteral("Mail ✓"), QString());
    bag.WriteProperty("Enabled", false, true);

    Titlebar bar;
    // A size unlike the stored 17 x 268, so that a resize during loading would be noticed.
    bar.resize(50, 50);
    bar.ReadProperties(bag);
    EXPECT_EQ(bar.CaptionBegin(), 0) << "loading an origin does not switch to fixed placement";
    // Placement would have replaced the stored origin with (0, 268 - 10) = (0, 258).
    EXPECT_EQ(QPoint(bar.CaptionBeginX(), bar.CaptionBeginY()), QPoint(4, 77))
        << "no placement at load";
    // After loading, the recorded size and the widget's real size differ until the next resize.
    EXPECT_EQ(bar.PixelWidth(), 17);
    EXPECT_EQ(bar.size(), QSize(50, 50)) << "no resize at load";
    // The accessor returns UTF-8, in which the check mark takes three bytes.
    EXPECT_EQ(bar.Caption(), "Mail \xE2\x9C\x93");
    EXPECT_FALSE(bar.Enabled()) << "Enabled is applied to the surface";
    EXPECT_FALSE(bar.isEnabled());

    // Saving straight after loading gives back the loaded origin, not a recomputed one, so a form
    // opened and saved does not drift.
    PropertyBag again;
    bar.WriteProperties(again);
    EXPECT_EQ(again.ReadProperty("CaptionBeginY", 0).toInt(), 77);
    EXPECT_EQ(again.ReadProperty("FontRotation", 0.0f).toFloat(), 90.0f);
}

}  // namespace

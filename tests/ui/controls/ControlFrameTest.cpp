/*
 * Tests a control that draws system frame glyphs, on two levels: the type and bit values computed
 * from its style properties, and the pixels it paints. For the pixel tests a frame is shown,
 * pumped and grabbed as an image, which is then compared with another state or with a reference
 * frame. The mouse and focus tests combine both, grabbing the picture inside signal handlers to
 * prove that the new look is there before the host is told.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "platform/desktop/FrameGlyph.h"
#include "support/QtTestSupport.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/PropertyBag.h"

using namespace ControlTest;

namespace {

// One row of the mapping: Style and the sub-style of that family, then the frame type and glyph
// bits they must give.
struct StyleCase {
    int style;
    int subStyle;
    unsigned type;
    unsigned glyph;
};

// Applies sub to the family that style selects and resets the other three to 0, so nothing carries
// over when a frame is reused. A style outside 0 to 3 leaves all four at 0. Returns the same
// frame.
ControlFrame& Configure(ControlFrame& frame, int style, int sub) {
    frame.SetStyle(style);
    frame.SetButtonStyle(style == 0 ? sub : 0);
    frame.SetCaptionStyle(style == 1 ? sub : 0);
    frame.SetMenuStyle(style == 2 ? sub : 0);
    frame.SetScrollStyle(style == 3 ? sub : 0);
    return frame;
}

TEST(ControlFrame, StyleAndSubStyleSelectTypeAndGlyphBits) {
    // Sub-styles outside their table, such as 9 or -1 for a button, give glyph bits 0, and an
    // unknown Style gives type 0. Button style 0 is not the zero glyph but 0x10.
    const std::vector<StyleCase> cases = {
        {0, 0, 4, 0x10}, {0, 1, 4, 0x0}, {0, 2, 4, 0x8},  {0, 3, 4, 0x4}, {0, 4, 4, 0x1},
        {0, 5, 4, 0x2},  {0, 9, 4, 0x0}, {0, -1, 4, 0x0}, {1, 0, 1, 0x0}, {1, 1, 1, 0x4},
        {1, 2, 1, 0x1},  {1, 3, 1, 0x2}, {1, 4, 1, 0x3},  {1, 5, 1, 0x0}, {2, 0, 2, 0x0},
        {2, 1, 2, 0x4},  {2, 2, 2, 0x2}, {2, 3, 2, 0x1},  {2, 4, 2, 0x0}, {3, 0, 3, 0x0},
        {3, 1, 3, 0x1},  {3, 2, 3, 0x2}, {3, 3, 3, 0x3},  {3, 4, 3, 0x5}, {3, 5, 3, 0x8},
        {3, 6, 3, 0x10}, {3, 7, 3, 0x0}, {7, 0, 0, 0x0},  {-1, 0, 0, 0x0}};
    ControlFrame frame;
    for (const StyleCase& c : cases) {
        Configure(frame, c.style, c.subStyle);
        EXPECT_EQ(frame.FrameType(), c.type) << "Style " << c.style << " sub " << c.subStyle;
        // 0x2000 is set in all these states, so style 1 with sub-style 2 gives 0x1 | 0x2000 =
        // 0x2001.
        EXPECT_EQ(frame.FrameBits(), c.glyph | 0x2000u)
            << "Style " << c.style << " sub " << c.subStyle;
    }
}

TEST(ControlFrame, OnlyTheSelectedSubStyleCounts) {
    ControlFrame frame;
    frame.SetButtonStyle(3);
    frame.SetCaptionStyle(2);
    frame.SetMenuStyle(1);
    frame.SetScrollStyle(4);
    frame.SetStyle(1);
    // The mask keeps the glyph bits. Caption style 2 gives 0x1, and after the switch scroll style
    // 4 gives 0x5; the button and menu values set above do not mix in.
    EXPECT_EQ(frame.FrameBits() & 0xFF, 0x1u);
    frame.SetStyle(3);
    EXPECT_EQ(frame.FrameBits() & 0xFF, 0x5u);
    EXPECT_EQ(frame.ButtonStyle(), 3) << "all four keep their values";
}

TEST(ControlFrame, StateBitsAddUp) {
    struct Case {
        // A pointer to the setter lets one loop go through all the flags.
        void (ControlFrame::*set)(bool);
        unsigned bit;
    };
    const std::vector<Case> cases = {{&ControlFrame::SetFlat, 0x4000},
                                     {&ControlFrame::SetInactive, 0x100},
                                     {&ControlFrame::SetMono, 0x8000},
                                     {&ControlFrame::SetPushed, 0x200},
                                     {&ControlFrame::SetChecked, 0x400}};
    ControlFrame frame;
    // Caption style 0 has no glyph bits, so the sum starts from 0x2000 alone.
    frame.SetStyle(1);
    unsigned expected = 0x2000;
    EXPECT_EQ(frame.FrameBits(), expected);
    for (const Case& c : cases) {
        (frame.*c.set)(true);
        // Flags are not cleared between rounds, so the value grows from 0x2000 over 0x6000,
        // 0x6100, 0xE100 and 0xE300 to 0xE700. A setter that disturbed another's bit would fail
        // here.
        expected |= c.bit;
        EXPECT_EQ(frame.FrameBits(), expected);
    }
}

// Paints a new frame each time, so the image depends on the arguments alone and two calls can be
// compared.
QImage Picture(int style, int sub, bool flat = false, QSize size = {16, 14}) {
    ControlFrame frame;
    frame.resize(size);
    Configure(frame, style, sub);
    frame.SetFlat(flat);
    frame.show();
    TestSupport::Pump();
    return TestSupport::Grab(frame);
}

TEST(ControlFrame, EveryGlyphOfTheTablesLooksDifferent) {
    // One picture per glyph; no two alike, within and across families.
    const std::vector<std::pair<int, int>> glyphs = {
        {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4},
        {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}};
    std::vector<QImage> pictures;
    for (auto [style, sub] : glyphs) {
        // Checked, so that the check and option marks show.
        ControlFrame frame;
        frame.resize(16, 16);
        Configure(frame, style, sub);
        // The push button, sub-style 0, is left unchecked.
        frame.SetChecked(style == 0 && sub != 0);
        frame.show();
        TestSupport::Pump();
        pictures.push_back(TestSupport::Grab(frame));
    }
    // Compares each pair once, 231 for the 22 glyphs. Families reuse bit values, as with 0x4 for
    // both caption 1 and menu 1, so the type has to change the picture too.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_NE(pictures[i], pictures[j])
                << "Style " << glyphs[i].first << "/" << glyphs[i].second << " looks like Style "
                << glyphs[j].first << "/" << glyphs[j].second;
        }
    }
}

TEST(ControlFrame, OutOfRangeButtonStyleDrawsACheckBox) {
    // Both have glyph bits 0, while the push button has 0x10.
    EXPECT_EQ(Picture(0, 9), Picture(0, 1));
    EXPECT_NE(Picture(0, 9), Picture(0, 0));
    EXPECT_EQ(Picture(1, 7), Picture(1, 0)) << "caption glyph bits 0: the close glyph";
}

TEST(ControlFrame, FlatCloseAndMinimiseAreTheWindowButtons) {
    const QImage flatClose = Picture(1, 0, true);
    const QImage raisedClose = Picture(1, 0, false);
    const QImage flatMin = Picture(1, 2, true);
    EXPECT_NE(flatClose, raisedClose);
    EXPECT_NE(flatClose, flatMin);
    // The minimise glyph sits low; the close cross reaches the upper half.
    const QColor text = QApplication::palette().color(QPalette::ButtonText);
    // Collects the rows that contain text-coloured pixels, leaving out a 2-pixel border so that
    // the frame's edge is not counted. In a picture 14 pixels high this looks at rows 2 to 11.
    auto inkRows = [&](const QImage& image) {
        std::set<int> rows;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x)
                if (image.pixelColor(x, y) == text) rows.insert(y);
        return rows;
    };
    const auto closeRows = inkRows(flatClose);
    const auto minRows = inkRows(flatMin);
    // An empty set has no first element, so begin() below could not be read.
    ASSERT_FALSE(closeRows.empty());
    ASSERT_FALSE(minRows.empty());
    // The set is sorted, so begin() is the topmost row with ink: above row 7 for the cross, row 7
    // or lower for the minimise glyph.
    EXPECT_LT(*closeRows.begin(), flatClose.height() / 2);
    EXPECT_GE(*minRows.begin(), flatMin.height() / 2);
}

TEST(ControlFrame, UnknownStyleClearsAndDrawsOnlyTheFocusRectangle) {
    ControlFrame frame;
    frame.resize(16, 14);
    frame.SetStyle(7);
    frame.show();
    TestSupport::Pump();
    const QColor face = ToQColor(SystemColor::ButtonFace);
    // All 224 pixels have the button face colour, so nothing but the background is painted.
    EXPECT_EQ(CountColour(TestSupport::Grab(frame), face), 16 * 14);
    frame.SetFocusRect(true);
    const QImage image = TestSupport::Grab(frame);
    // Two pixels come off each side: 16 - 4 = 12 wide and 14 - 4 = 10 high.
    EXPECT_EQ(InkBox(image, face), QRect(2, 2, 12, 10)) << "2 pixels inside the control";
    EXPECT_NE(image.pixelColor(2, 2), face);
    EXPECT_EQ(image.pixelColor(3, 2), face) << "dotted";
}

TEST(ControlFrame, FocusRectangleSitsTwoPixelsInsideTheEdge) {
    ControlFrame frame;
    frame.resize(20, 20);
    frame.show();
    TestSupport::Pump();
    const QImage plain = TestSupport::Grab(frame);
    frame.SetFocusRect(true);
    const QImage focused = TestSupport::Grab(frame);
    // A 3-D push button has a 2-pixel edge: the dots start at 2 + 2.
    QRect changed;
    // Grows a rectangle around each pixel that differs. It starts as a null rectangle, which adds
    // nothing to the union, and so ends as the bounds of the dots: 20 - 2 * 4 = 12 each way.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (plain.pixel(x, y) != focused.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    EXPECT_EQ(changed, QRect(4, 4, 12, 12));
}

TEST(ControlFrame, AutoPushDrawsPressedBeforeMouseDownAndReleasedBeforeMouseUpAndClick) {
    QImage pressed, released;
    {
        // A frame without AutoPush supplies both looks through SetPushed, to compare with what the
        // mouse produces below.
        ControlFrame reference;
        reference.resize(16, 14);
        reference.SetStyle(1);
        reference.show();
        TestSupport::Pump();
        released = TestSupport::Grab(reference);
        reference.SetPushed(true);
        pressed = TestSupport::Grab(reference);
    }
    // If the two looks were the same, the comparisons in the handlers would prove nothing.
    ASSERT_NE(pressed, released);

    ControlFrame frame;
    frame.resize(16, 14);
    frame.SetStyle(1);
    frame.SetAutoPush(true);
    frame.show();
    TestSupport::Pump();
    std::vector<std::string> order;
    // Grabs the picture within the signal: the frame must already look pressed when the host hears
    // of the press.
    QObject::connect(&frame, &ControlFrame::MouseDown, &frame,
                     [&](short& Button, short&, float&, float&) {
                         order.push_back("MouseDown " + std::to_string(Button));
                         EXPECT_TRUE(frame.Pushed());
                         EXPECT_EQ(TestSupport::Grab(frame), pressed);
                     });
    // By the same rule the raised look is back before MouseUp, and Click comes last.
    QObject::connect(&frame, &ControlFrame::MouseUp, &frame, [&](short&, short&, float&, float&) {
        order.push_back("MouseUp");
        EXPECT_EQ(TestSupport::Grab(frame), released);
    });
    QObject::connect(&frame, &ControlFrame::Click, &frame, [&] {
        order.push_back("Click");
        EXPECT_FALSE(frame.Pushed());
    });
    Press(frame, {5, 5});
    Release(frame, {5, 5});
    EXPECT_EQ(order, (std::vector<std::string>{"MouseDown 1", "MouseUp", "Click"}));
}

TEST(ControlFrame, WithoutAutoPushTheLookOnlyChangesThroughPushed) {
    ControlFrame frame;
    frame.resize(16, 14);
    frame.SetStyle(1);
    frame.show();
    TestSupport::Pump();
    const QImage before = TestSupport::Grab(frame);
    Press(frame, {5, 5});
    EXPECT_EQ(TestSupport::Grab(frame), before);
    Release(frame, {5, 5});
    // The host sets the state itself, and a full press and release after it must not undo it.
    frame.SetPushed(true);
    const QImage pushed = TestSupport::Grab(frame);
    EXPECT_NE(pushed, before);
    Press(frame, {5, 5});
    Release(frame, {5, 5});
    EXPECT_EQ(TestSupport::Grab(frame), pushed) << "stays pressed until the host clears it";
}

TEST(ControlFrame, ReleaseOutsideGivesNoClickAndLeavesPressedLookUntilRelease) {
    ControlFrame frame;
    frame.resize(16, 14);
    frame.SetAutoPush(true);
    frame.show();
    TestSupport::Pump();
    int clicks = 0;
    QObject::connect(&frame, &ControlFrame::Click, &frame, [&] { ++clicks; });
    Press(frame, {5, 5});
    // (40, 40) lies outside the frame of 16 by 14, with the button still held.
    Move(frame, {40, 40}, Qt::LeftButton);
    EXPECT_TRUE(frame.Pushed()) << "leaving with the button held keeps the pressed look";
    Release(frame, {40, 40});
    // The release ends the pressed look wherever it happens; Click needs the pointer to be over
    // the control.
    EXPECT_FALSE(frame.Pushed());
    EXPECT_EQ(clicks, 0);
}

TEST(ControlFrame, AutoFocusRectFollowsTheKeyboardFocus) {
    QWidget window;
    // A second widget that takes the focus, so it can be moved off the frame again.
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, 0, 10, 10);
    auto* frame = new ControlFrame(&window);
    frame->setGeometry(20, 0, 16, 14);
    frame->SetAutoFocusRect(true);
    window.show();
    window.activateWindow();
    TestSupport::Pump(20);
    // Keyboard focus needs an active window, which some platforms do not grant to a test.
    if (QApplication::activeWindow() != &window) GTEST_SKIP() << "no window activation here";
    other->setFocus(Qt::TabFocusReason);
    TestSupport::Pump();
    const QImage unfocused = TestSupport::Grab(*frame);
    frame->setFocus(Qt::TabFocusReason);
    TestSupport::Pump();
    // The FocusRect property itself is switched by the focus change, not just the drawing.
    EXPECT_TRUE(frame->FocusRect());
    EXPECT_NE(TestSupport::Grab(*frame), unfocused);
    other->setFocus(Qt::TabFocusReason);
    TestSupport::Pump();
    EXPECT_FALSE(frame->FocusRect());
    EXPECT_EQ(TestSupport::Grab(*frame), unfocused);

    // The focus is on the other widget and FocusRect is false at this point, so gaining the focus
    // must leave it false.
    frame->SetAutoFocusRect(false);
    frame->setFocus(Qt::TabFocusReason);
    TestSupport::Pump();
    EXPECT_FALSE(frame->FocusRect()) << "without AutoFocusRect focus changes only redraw";
}

TEST(ControlFrameProperties, SaveAndLoadInTableOrderWithoutDefaults) {
    ControlFrame frame;
    PropertyBag empty;
    frame.WriteProperties(empty);
    // A new frame has nothing but defaults, and defaults are not written.
    EXPECT_TRUE(empty.Keys().empty());

    frame.SetAutoPush(true);
    frame.SetCaptionStyle(2);
    frame.SetStyle(1);
    frame.SetFlat(true);
    PropertyBag bag;
    frame.WriteProperties(bag);
    // The setters ran in the reverse of this order, so the sequence comes from the control's own
    // table.
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"Flat", "Style", "CaptionStyle", "AutoPush"}));

    ControlFrame loaded;
    loaded.ReadProperties(bag);
    EXPECT_TRUE(loaded.Flat());
    EXPECT_EQ(loaded.Style(), 1);
    EXPECT_EQ(loaded.CaptionStyle(), 2);
    EXPECT_TRUE(loaded.AutoPush());
    // Compares the computed result as well as the properties: caption style 2 gives 0x1, which
    // with Flat and the constant bit makes 0x6001 on both sides.
    EXPECT_EQ(loaded.FrameBits(), frame.FrameBits());
}

}  // namespace

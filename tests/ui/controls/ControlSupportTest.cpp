/*
 * Checks how 32-bit colour values turn into Qt colours and back, how a property bag leaves out
 * values equal to their defaults, and whether a window's style sheet leaks into the controls
 * placed on it. The first two tests compare plain values, while the last one shows real widgets
 * and counts pixels in the grabbed pictures.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <vector>

#include "ControlTestUtil.h"
#include "support/QtTestSupport.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/controls/Hyperlink.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/PropertyBag.h"

using namespace ControlTest;

namespace {

TEST(OleColor, ByteOrderAndSystemColours) {
    struct Case {
        OleColor value;
        QColor expected;
    };
    const QPalette palette = QApplication::palette();
    // The lowest byte is red, so RGBColor(0x12, 0x34, 0x56) packs as 0x00563412. With the top bit
    // set the low byte is an index instead: 0x80000005 has index 5 and takes the palette's Base
    // colour, and an index without an entry falls back to Button.
    const std::vector<Case> cases = {
        {0x000000FF, QColor(255, 0, 0)},
        {0x0000FF00, QColor(0, 255, 0)},
        {0x00FF0000, QColor(0, 0, 255)},
        {0x00404040, QColor(0x40, 0x40, 0x40)},
        {RGBColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56)},
        {0x8000000F, palette.color(QPalette::Button)},
        {0x80000005, palette.color(QPalette::Base)},
        {0x80000008, palette.color(QPalette::Text)},
        {0x800000FF, palette.color(QPalette::Button)},  // unknown index
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToQColor(c.value), c.expected) << std::hex << c.value;
    }
    EXPECT_EQ(FromQColor(QColor(0x12, 0x34, 0x56)), 0x00563412u);
}

TEST(PropertyBag, DefaultsAreLeftOutAndMissingKeysReadAsDefault) {
    PropertyBag bag;
    bag.WriteProperty("A", 1, 0);
    bag.WriteProperty("B", 0, 0);
    bag.WriteProperty("C", QStringLiteral("x"), QString());
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"A", "C"}));
    // Writing the default over a stored value has to erase the entry rather than skip the write,
    // or the old 1 would be read back later.
    bag.WriteProperty("A", 0, 0);
    EXPECT_EQ(bag.Keys(), (std::vector<std::string>{"C"}))
        << "a value back at its default is dropped";
    bag.WriteProperty("C", QStringLiteral("y"), QString());
    EXPECT_EQ(bag.ReadProperty("C", QString()).toString(), QStringLiteral("y"));
    EXPECT_EQ(bag.ReadProperty("Missing", 42).toInt(), 42);
}

// A window whose style sheet colours every label cyan and every text box white,
// as the program's dialogs do for their own labels and fields.
TEST(ControlColours, AWindowsStyleSheetDoesNotReachTheControlsParts) {
    QWidget window;
    window.setStyleSheet(
        QStringLiteral("QLabel { color: #00FFFF; background: transparent; }"
                       " QLineEdit { color: black; background: white; }"));
    window.resize(300, 100);
    auto* link = new Hyperlink(&window);
    QFont font(QStringLiteral("Liberation Sans"));
    // Large bold strokes have cores that antialiasing does not blend, so counting exact colours
    // can find the text.
    font.setPixelSize(20);
    font.setBold(true);
    link->SetFont(font);
    link->setGeometry(0, 0, 150, 30);
    link->SetCaption("WWWW");
    link->SetBackColor(RGBColor(0, 0, 0));
    link->SetForeColor(RGBColor(0xC0, 0xC0, 0xC0));
    auto* combo = new ComboBoxEx(&window);
    combo->setGeometry(0, 40, 150, 20);
    combo->SetBackColor(RGBColor(0x40, 0x40, 0x40));
    combo->SetForeColor(RGBColor(255, 255, 255));
    combo->SetBorderStyle(0);
    combo->SetText("WWWW");
    window.show();
    TestSupport::Pump();

    const QImage linkImage = TestSupport::Grab(*link);
    EXPECT_GT(CountColour(linkImage, QColor(0xC0, 0xC0, 0xC0)), 10);
    EXPECT_EQ(CountColour(linkImage, QColor(0, 255, 255)), 0);
    // The link is 150 by 30, so this is its bottom right pixel, which shows the background.
    EXPECT_EQ(linkImage.pixelColor(149, 29), QColor(0, 0, 0));
    const QImage comboImage = TestSupport::Grab(*combo);
    // One pixel in from the bottom right corner of the 150 by 20 combo box.
    EXPECT_EQ(comboImage.pixelColor(148, 18), QColor(0x40, 0x40, 0x40));
    EXPECT_GT(CountColour(comboImage, QColor(255, 255, 255)), 5);
}

}  // namespace

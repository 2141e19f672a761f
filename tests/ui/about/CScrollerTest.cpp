#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <vector>

#include "support/FakePlatform.h"
#include "ui/about/CScroller.h"
#include "ui/about/PictureArea.h"

namespace {

constexpr OleColor kRed = 0x0000FF;  // 0x00BBGGRR
constexpr OleColor kGreen = 0x00FF00;
constexpr OleColor kBlue = 0xFF0000;
const QRgb kBlack = qRgb(0, 0, 0);

QImage Solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Pixels of one colour: their bounding box (empty when none).
QRect Box(const QImage& image, QRgb colour) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour) box |= QRect(x, y, 1, 1);
    return box;
}

class ScrollerTest : public ::testing::Test {
protected:
    ScrollerTest() {
        dest = std::make_unique<PictureArea>();
        source = std::make_unique<PictureArea>();
        dest->resize(100, 20);
        scroller.AttachPicDest(dest.get());
        scroller.AttachPicSrc(source.get());
    }

    // Composes the lines and stops after the first frame; the composition
    // stays in the source.
    QImage Compose() {
        fake.onProcessEvents = [this](int) { scroller.Cancel(); };
        scroller.Render(40);
        return source->Surface().copy();
    }

    TestSupport::FakePlatform fake;
    PlatformGuard guard{fake};
    std::unique_ptr<PictureArea> dest;
    std::unique_ptr<PictureArea> source;
    CScroller scroller;
};

TEST_F(ScrollerTest, StartsWithTheDocumentedDefaults) {
    EXPECT_FALSE(scroller.Active());
    EXPECT_EQ(scroller.DefaultTextColor(), 0x000000u);
    EXPECT_EQ(scroller.DefaultFontName(), "Arial");
    EXPECT_EQ(scroller.DefaultFontSize(), 12);
    EXPECT_FALSE(scroller.DefaultFontBold());
    EXPECT_FALSE(scroller.DefaultFontItalic());
    EXPECT_FALSE(scroller.DefaultFontUnderline());
    EXPECT_EQ(scroller.DefaultHAlign(), 2);
    EXPECT_EQ(scroller.DefaultShadowColor(), 0x808080u);
    EXPECT_EQ(scroller.DefaultShadowDirection(), 8);
    EXPECT_EQ(scroller.DefaultShadowLength(), 3);
}

TEST_F(ScrollerTest, DefaultsAreThoseInForceWhenTheLineIsAdded) {
    scroller.AddLineText("first");
    scroller.AddLineImage(Solid(4, 4, Qt::red));
    scroller.SetDefaultTextColor(kRed);
    scroller.SetDefaultFontName("Liberation Serif");
    scroller.SetDefaultFontSize(20);
    scroller.SetDefaultFontItalic(true);
    scroller.SetDefaultHAlign(1);
    scroller.SetDefaultShadowColor(kBlue);
    scroller.SetDefaultShadowDirection(4);
    scroller.SetDefaultShadowLength(0);
    scroller.AddLineText("second");
    scroller.AddLineText("third", kGreen, "DejaVu Sans", 7, 1, 0, 1, 0, kRed, 8, 2);

    const auto& lines = scroller.Lines();
    ASSERT_EQ(lines.size(), 4u);
    const ScrollerLine& first = lines[0];
    EXPECT_EQ(first.LineType, 0);
    EXPECT_EQ(first.Text, "first");
    EXPECT_EQ(first.Color, 0x000000u);
    EXPECT_EQ(first.FontName, "Arial");
    EXPECT_EQ(first.FontSize, 12);
    EXPECT_FALSE(first.FontItalic);
    EXPECT_EQ(first.HAlign, 2);
    EXPECT_EQ(first.ShadowColor, 0x808080u);
    EXPECT_EQ(first.ShadowDirection, 8);
    EXPECT_EQ(first.ShadowLength, 3);
    EXPECT_EQ(lines[1].LineType, 1);
    EXPECT_EQ(lines[1].HAlign, 2);
    EXPECT_EQ(lines[1].Pic.size(), QSize(4, 4));

    const ScrollerLine& second = lines[2];
    EXPECT_EQ(second.Color, kRed);
    EXPECT_EQ(second.FontName, "Liberation Serif");
    EXPECT_EQ(second.FontSize, 20);
    EXPECT_TRUE(second.FontItalic);
    EXPECT_EQ(second.HAlign, 1);
    EXPECT_EQ(second.ShadowColor, kBlue);
    EXPECT_EQ(second.ShadowDirection, 4);
    EXPECT_EQ(second.ShadowLength, 0);

    // Explicit values are kept; 0 is false even where the default is true.
    const ScrollerLine& third = lines[3];
    EXPECT_EQ(third.Color, kGreen);
    EXPECT_EQ(third.FontName, "DejaVu Sans");
    EXPECT_EQ(third.FontSize, 7);
    EXPECT_FALSE(third.FontItalic);
    EXPECT_EQ(third.HAlign, 0);
    EXPECT_EQ(third.ShadowColor, kRed);
    EXPECT_EQ(third.ShadowDirection, 8);
    EXPECT_EQ(third.ShadowLength, 2);

    scroller.ClearLines();
    EXPECT_TRUE(scroller.Lines().empty());
}

TEST_F(ScrollerTest, FontFlagsTakeTheDefaultOnlyForOne) {
    struct Case {
        int value;
        bool defaultValue;
        bool expected;
    };
    const Case cases[] = {{1, false, false}, {1, true, true},  {-1, false, true},
                          {2, false, true},  {0, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        scroller.ClearLines();
        scroller.SetDefaultFontBold(c.defaultValue);
        scroller.SetDefaultFontItalic(c.defaultValue);
        scroller.SetDefaultFontUnderline(c.defaultValue);
        scroller.AddLineText("x", -1, "", -1, c.value, c.value, c.value);
        const ScrollerLine& line = scroller.Lines().at(0);
        SCOPED_TRACE(testing::Message() << "value " << c.value << " default " << c.defaultValue);
        EXPECT_EQ(line.FontBold, c.expected);
        EXPECT_EQ(line.FontItalic, c.expected);
        EXPECT_EQ(line.FontUnderline, c.expected);
    }
}

// The shadow copies lie at (k*dx, k) and the text at (n*dx, n), n the shadow
// length; the composition without shadow is the reference.
TEST_F(ScrollerTest, ShadowCopiesAndTextLieOnePixelApart) {
    struct Case {
        int direction;
        int dx;
    };
    const Case cases[] = {{8, -1}, {4, 1}, {12, -1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction);
        scroller.ClearLines();
        scroller.AddLineText("IH", kGreen, "", 10, 0, 0, 0, 2, kRed, c.direction, 0);
        scroller.AddLineText("IH", kBlue, "", 10, 0, 0, 0, 2, kRed, c.direction, 0);
        const QImage plain = Compose();

        scroller.ClearLines();
        scroller.AddLineText("IH", kGreen, "", 10, 0, 0, 0, 2, kRed, c.direction, 3);
        scroller.AddLineText("IH", kBlue, "", 10, 0, 0, 0, 2, kRed, c.direction, 0);
        const QImage shadowed = Compose();

        const QRect greenBox = Box(plain, qRgb(0, 255, 0));
        const QRect blueBox = Box(plain, qRgb(0, 0, 255));
        ASSERT_FALSE(greenBox.isEmpty());
        ASSERT_FALSE(blueBox.isEmpty());
        EXPECT_TRUE(Box(plain, qRgb(255, 0, 0)).isEmpty()) << "no shadow drawn with length 0";

        // Expected first line: three red copies, then the green text on top.
        QImage expected(shadowed.size(), QImage::Format_RGB32);
        expected.fill(kBlack);
        for (int k = 0; k <= 3; ++k) {
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x)
                    if (plain.pixel(x, y) == qRgb(0, 255, 0))
                        expected.setPixel(x + k * c.dx, y + k,
                                          k < 3 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
        }
        // The second line starts three pixels lower than without the shadow.
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) == qRgb(0, 0, 255))
                    expected.setPixel(x, y + 3, qRgb(0, 0, 255));
        const QRect area(0, 0, shadowed.width(), blueBox.bottom() + 4);
        EXPECT_EQ(shadowed.copy(area), expected.copy(area));
        EXPECT_EQ(Box(shadowed, qRgb(0, 0, 255)), blueBox.translated(0, 3));
    }
}

TEST_F(ScrollerTest, AlignmentPlacesLinesAndOtherValuesKeepThePosition) {
    scroller.AddLineImage(Solid(10, 2, Qt::red), 0);
    scroller.AddLineImage(Solid(10, 2, Qt::green), 1);
    scroller.AddLineImage(Solid(10, 2, Qt::blue), 3);   // stays where the last picture was
    scroller.AddLineImage(Solid(11, 2, Qt::white), 2);  // (100 - 11) / 2, rounded
    const QImage composed = Compose();
    EXPECT_EQ(Box(composed, qRgb(255, 0, 0)), QRect(0, 0, 10, 2));
    EXPECT_EQ(Box(composed, qRgb(0, 255, 0)), QRect(90, 2, 10, 2));
    EXPECT_EQ(Box(composed, qRgb(0, 0, 255)), QRect(90, 4, 10, 2));
    const QRect white = Box(composed, qRgb(255, 255, 255));
    EXPECT_EQ(white.size(), QSize(11, 2));
    EXPECT_NEAR(white.left(), 44.5, 0.5);
    EXPECT_EQ(white.top(), 6);

    // After a text line the position is back at the left edge: alignment 3
    // then draws exactly where a left-aligned line would.
    scroller.ClearLines();
    scroller.AddLineText("first", kGreen, "", 10, 0, 0, 0, 1, 0, 0, 0);
    scroller.AddLineText("Wide", kBlue, "", 10, 0, 0, 0, 3, 0, 0, 0);
    const QImage kept = Compose();
    scroller.ClearLines();
    scroller.AddLineText("first", kGreen, "", 10, 0, 0, 0, 1, 0, 0, 0);
    scroller.AddLineText("Wide", kBlue, "", 10, 0, 0, 0, 0, 0, 0, 0);
    const QImage left = Compose();
    EXPECT_FALSE(Box(left, qRgb(0, 0, 255)).isEmpty());
    EXPECT_EQ(kept, left);
    // and right alignment ends the text at the right edge
    EXPECT_GE(Box(kept, qRgb(0, 255, 0)).right(), 90);
}

TEST_F(ScrollerTest, SourceIsTwiceTheLinesAndAsWideAsTheDestination) {
    scroller.AddLineImage(Solid(5, 3, Qt::red));
    scroller.AddLineImage(Solid(5, 4, Qt::green));
    const QImage composed = Compose();
    EXPECT_EQ(composed.size(), QSize(100, 14));
    EXPECT_TRUE(Box(composed.copy(0, 7, 100, 7), qRgb(255, 0, 0)).isEmpty());
    EXPECT_TRUE(Box(composed.copy(0, 7, 100, 7), qRgb(0, 255, 0)).isEmpty());

    // An empty text line still takes one line of its font.
    scroller.ClearLines();
    scroller.AddLineText("", -1, "", 10, 0, 0, 0, -1, -1, -1, 0);
    const int oneLine = Compose().height() / 2;
    EXPECT_GT(oneLine, 5);
    scroller.ClearLines();
    scroller.AddLineText("Test", -1, "", 10, 0, 0, 0, -1, -1, -1, 0);
    EXPECT_EQ(Compose().height() / 2, oneLine);
}

// Each text line fills its own cell from its top, and an empty line still
// moves the next one down by a line of the empty line's own font.
TEST_F(ScrollerTest, TextLinesStackAndAnEmptyLineTakesALineOfItsFont) {
    const auto lineHeight = [this](int size) {
        scroller.ClearLines();
        scroller.AddLineText("", -1, "", size, 0, 0, 0, 2, -1, 0, 0);
        return Compose().height() / 2;
    };
    const int small = lineHeight(10);
    const int large = lineHeight(20);
    ASSERT_GT(large, small);

    scroller.ClearLines();
    scroller.AddLineText("IH", kGreen, "", 10, 0, 0, 0, 2, 0, 0, 0);
    scroller.AddLineText("IH", kBlue, "", 10, 0, 0, 0, 2, 0, 0, 0);
    const QImage stacked = Compose();
    const QRect green = Box(stacked, qRgb(0, 255, 0));
    const QRect blue = Box(stacked, qRgb(0, 0, 255));
    // Drawn from the top of the cell down, not from a baseline at its top.
    ASSERT_FALSE(green.isEmpty());
    EXPECT_GE(green.top(), 0);
    EXPECT_LT(green.bottom(), small);
    EXPECT_GE(green.height(), small / 2);
    EXPECT_EQ(blue, green.translated(0, small));

    scroller.ClearLines();
    scroller.AddLineText("IH", kGreen, "", 10, 0, 0, 0, 2, 0, 0, 0);
    scroller.AddLineText("", kGreen, "", 20, 0, 0, 0, 2, 0, 0, 0);
    scroller.AddLineText("IH", kBlue, "", 10, 0, 0, 0, 2, 0, 0, 0);
    const QImage spaced = Compose();
    EXPECT_EQ(spaced.height(), 2 * (2 * small + large));
    EXPECT_EQ(Box(spaced, qRgb(0, 255, 0)), green);
    EXPECT_EQ(Box(spaced, qRgb(0, 0, 255)), blue.translated(0, large));
}

// Frame i copies the source to y = destination height - i: the first frame
// lies wholly below the visible area, then it rises a pixel a frame until the
// source has passed the top; the destination ends as background.
TEST_F(ScrollerTest, ScrollsOnePixelPerFrameFromBelowTheVisibleArea) {
    dest->resize(30, 129);
    scroller.AddLineImage(Solid(10, 3, Qt::red));
    scroller.AddLineImage(Solid(10, 2, Qt::green));
    std::vector<QImage> frames;
    std::vector<bool> active;
    fake.onProcessEvents = [&](int wait) {
        frames.push_back(dest->Surface().copy());
        active.push_back(scroller.Active());
        fake.AdvanceMs(wait);
    };
    scroller.Render(40);

    const int sourceHeight = 10;
    ASSERT_EQ(frames.size(), static_cast<size_t>(129 + sourceHeight + 1));
    EXPECT_TRUE(Box(frames[0], qRgb(255, 0, 0)).isEmpty());
    EXPECT_TRUE(Box(frames[0], qRgb(0, 255, 0)).isEmpty());
    for (size_t i = 1; i < frames.size(); ++i) {
        const int top = 129 - static_cast<int>(i);
        const QRect expected = QRect(10, top, 10, 3) & QRect(0, 0, 30, 129);
        ASSERT_EQ(Box(frames[i], qRgb(255, 0, 0)), expected) << "frame " << i;
    }
    EXPECT_EQ(Box(frames[128], qRgb(0, 255, 0)), QRect(10, 4, 10, 2));
    EXPECT_EQ(frames.back(), Solid(30, 129, Qt::black));
    EXPECT_TRUE(std::all_of(active.begin(), active.end(), [](bool a) { return a; }));
    EXPECT_FALSE(scroller.Active());
    EXPECT_EQ(dest->Surface(), Solid(30, 129, Qt::black));

    // The lines stay: a second Render composes them again.
    frames.clear();
    scroller.Render(40);
    EXPECT_EQ(frames.size(), static_cast<size_t>(129 + sourceHeight + 1));
}

// Each frame waits until its time has passed since the frame began,
// processing events in between, asking only for the time that is left.
TEST_F(ScrollerTest, WaitsTheFrameTimeFromTheStartOfEachFrame) {
    dest->resize(10, 3);
    scroller.AddLineImage(Solid(2, 1, Qt::red));
    std::vector<int> waits;
    fake.onProcessEvents = [&](int wait) {
        waits.push_back(wait);
        fake.AdvanceMs(15);
    };
    scroller.Render(40);
    // 3 + 2 + 1 = 6 frames, three waits each: 40, then 25 and 10 left
    ASSERT_EQ(waits.size(), 18u);
    for (size_t i = 0; i < waits.size(); i += 3) {
        EXPECT_EQ(waits[i], 40);
        EXPECT_EQ(waits[i + 1], 25);
        EXPECT_EQ(waits[i + 2], 10);
    }
}

TEST_F(ScrollerTest, CancelStopsAfterTheFrameInProgress) {
    dest->resize(30, 50);
    scroller.AddLineImage(Solid(10, 3, Qt::red));
    int calls = 0;
    int callsAtCancel = 0;
    fake.onProcessEvents = [&](int wait) {
        ++calls;
        if (calls == 10) {
            scroller.Cancel();
            callsAtCancel = calls;
        }
        fake.AdvanceMs(std::min(wait, 5));
    };
    scroller.Render(40);
    EXPECT_FALSE(scroller.Active());
    EXPECT_EQ(calls, callsAtCancel) << "Render returned without waiting further";
    // 10 calls of 5 ms: the cancel came during the second frame (y = 49), the
    // last one drawn.
    EXPECT_EQ(Box(dest->Surface(), qRgb(255, 0, 0)), QRect(10, 49, 10, 1));
}

TEST_F(ScrollerTest, StopsWithoutDrawingWhenTheDestinationIsDestroyed) {
    scroller.AddLineImage(Solid(10, 3, Qt::red));
    int calls = 0;
    fake.onProcessEvents = [&](int wait) {
        if (++calls == 3) dest.reset();  // the window closed while a frame waited
        fake.AdvanceMs(wait);
    };
    scroller.Render(40);
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(scroller.Active());
    EXPECT_EQ(scroller.PicDest(), nullptr);
}

TEST_F(ScrollerTest, EmptyListClearsTheDestinationAndReturns) {
    dest->Surface().fill(Qt::red);
    scroller.Render(40);
    EXPECT_FALSE(scroller.Active());
    EXPECT_EQ(fake.processEventsCalls, 0);
    EXPECT_EQ(Box(dest->Surface(), qRgb(255, 0, 0)), QRect());
}

}  // namespace

namespace {

// The visible picture shows every line of its surface, also where an opaque
// sibling overlaps it (as the about window's close button does) and across the
// bands it is painted in.
TEST(PictureArea, ShowsEveryLineOfItsSurfaceBesideAnOverlappingSibling) {
    QWidget window;
    window.resize(267, 181);
    auto* area = new PictureArea(&window);
    area->setGeometry(16, 16, 241, 129);
    area->Clear();
    auto* sibling = new QWidget(&window);
    sibling->setAttribute(Qt::WA_OpaquePaintEvent);
    sibling->setGeometry(248, 0, 17, 17);
    sibling->raise();
    const auto rowColour = [](int y) { return qRgb(y, 255 - y, (3 * y) % 256); };
    for (int y = 0; y < 129; ++y)
        for (int x = 0; x < 241; ++x) area->Surface().setPixel(x, y, rowColour(y));

    const QImage shown = window.grab(QRect(16, 16, 241, 129)).toImage();
    for (int y = 0; y < 129; ++y) {
        EXPECT_EQ(shown.pixel(0, y), rowColour(y)) << "line " << y;
        EXPECT_EQ(shown.pixel(120, y), rowColour(y)) << "line " << y;
        // The sibling covers the first line's right end.
        if (y > 0) {
            EXPECT_EQ(shown.pixel(240, y), rowColour(y)) << "line " << y;
        }
    }
}

}  // namespace

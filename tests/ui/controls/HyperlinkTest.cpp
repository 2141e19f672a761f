/*
 * Drives a link control through its child label with simulated mouse input and checks its events,
 * colours, sizes and saved properties. LinkHost shows a window with one link, and its Hover and
 * Leave pair a move of the real cursor with an event sent by hand. A hover can also end without a
 * leave event, through the control's poll, so several tests pump the event loop for a while before
 * they look. Tests that open a URL put a fake platform in place first and read the recorded shell
 * calls from it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "support/FakePlatform.h"
#include "support/QtTestSupport.h"
#include "ui/controls/Hyperlink.h"
#include "ui/controls/PropertyBag.h"

using namespace ControlTest;

namespace {

// The hover text colour of a new link; the hover tests rely on this default and never set it
// themselves.
const QColor kBlue(0, 0, 255);
const QColor kSilver(0xC0, 0xC0, 0xC0);

// A window holding one link in a large bold font, so that glyph cores carry
// the pure text colour.
struct LinkHost {
    // Declared before the link, which takes it as parent in the constructor. Destroying the window
    // deletes the link and its label, so the two raw pointers need no delete.
    QWidget window;
    Hyperlink* link;
    QLabel* label;
    LinkHost() : link(new Hyperlink(&window)) {
        window.setGeometry(50, 50, 300, 120);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(20);
        font.setBold(true);
        link->SetFont(font);
        link->setGeometry(10, 10, 200, 30);
        link->SetCaption("WWW link");
        // Mouse input goes to this child, because it fills the link and so lies under the pointer
        // in its place.
        label = link->findChild<QLabel*>();
        window.show();
        TestSupport::Pump();
    }
    QPoint LabelCentre() const { return label->rect().center(); }
    // Hovers the way the desktop does: the pointer over the label, then a move.
    // (Where the platform moves the pointer itself, its own move and leave
    // events are delivered as well.)
    void Hover() {
        // The real cursor moves too, because the poll looks for the pointer itself; with a sent
        // move alone it could report a leave straight away.
        QCursor::setPos(label->mapToGlobal(LabelCentre()));
        TestSupport::Pump();
        Move(*label, LabelCentre(), Qt::NoButton);
    }
    void Leave() {
        // This point is inside the 300 by 120 window but clear of the link, which covers x 10 to
        // 209 and y 10 to 39.
        QCursor::setPos(window.mapToGlobal(QPoint(280, 110)));
        TestSupport::Pump();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(label, &leave);
    }
};

TEST(Hyperlink, DefaultsOfANewLink) {
    Hyperlink link;
    EXPECT_EQ(link.BackColor(), 0x8000000Fu);
    EXPECT_EQ(link.ForeColor(), 0u);
    EXPECT_EQ(link.BackColorOver(), 0x8000000Fu);
    EXPECT_EQ(link.ForeColorOver(), 0xFF0000u) << "blue in 0x00BBGGRR";
    EXPECT_EQ(link.Appearance(), 1);
    EXPECT_TRUE(link.Enabled());
    EXPECT_FALSE(link.Hovering());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

TEST(Hyperlink, HoverShowsTheSecondColourPair) {
    LinkHost host;
    host.link->SetBackColor(0x000000);
    host.link->SetForeColor(0xC0C0C0);
    // The hover background defaults to a system colour, so it is set to black as well. Then only
    // the text colour differs between the two states.
    host.link->SetBackColorOver(0x000000);
    const QImage normal = TestSupport::Grab(*host.link);
    EXPECT_EQ(normal.pixelColor(199, 29), QColor(0, 0, 0));
    EXPECT_GT(CountColour(normal, kSilver), 10);
    EXPECT_EQ(CountColour(normal, kBlue), 0);

    host.Hover();
    EXPECT_TRUE(host.link->Hovering());
    const QImage hovered = TestSupport::Grab(*host.link);
    EXPECT_EQ(hovered.pixelColor(199, 29), QColor(0, 0, 0));
    EXPECT_GT(CountColour(hovered, kBlue), 10);
    EXPECT_EQ(CountColour(hovered, kSilver), 0);
    host.Leave();
}

TEST(Hyperlink, LeavingRaisesOneMouseOutBeforeTheColoursReturn) {
    LinkHost host;
    host.link->SetBackColor(0x000000);
    host.link->SetForeColor(0xC0C0C0);
    host.link->SetBackColorOver(0x000000);
    std::vector<std::string> events;
    QObject::connect(
        host.link, &Hyperlink::MouseMove, host.link, [&](short&, short&, float&, float&) {
            // A move that starts a hover is either the first event of all or directly follows a
            // MouseOut. Later moves of the same hover skip the check, since Hovering is true by
            // then.
            if (events.empty() || events.back() == "MouseOut") {
                EXPECT_FALSE(host.link->Hovering()) << "MouseMove comes before the hover colours";
            }
            events.push_back("MouseMove");
        });
    QObject::connect(host.link, &Hyperlink::MouseOut, host.link, [&] {
        events.push_back("MouseOut");
        // The link is drawn from inside the handler, which catches the colours at the moment the
        // signal is raised rather than after it.
        EXPECT_GT(CountColour(TestSupport::Grab(*host.link), kBlue), 10)
            << "hover colours still shown while MouseOut runs";
    });
    host.Hover();
    host.Leave();
    TestSupport::Pump(60);  // the poll must not report the same leave again
    // The number of moves is left open, because the platform may deliver pointer moves of its own
    // besides the one sent by Hover.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "MouseOut"), 1);
    EXPECT_EQ(events.back(), "MouseOut");
    EXPECT_FALSE(host.link->Hovering());
    EXPECT_GT(CountColour(TestSupport::Grab(*host.link), kSilver), 10);

    // A second hover shows that reporting a leave does not stop the control from tracking the
    // pointer again.
    host.Hover();
    EXPECT_EQ(events.back(), "MouseMove");
    EXPECT_GT(CountColour(TestSupport::Grab(*host.link), kBlue), 10) << "hover colours return";
    host.Leave();
}

TEST(Hyperlink, DraggingOffTheLinkWithTheButtonHeldIsOneLeave) {
    LinkHost host;
    host.link->SetBackColor(0x000000);
    host.link->SetForeColor(0xC0C0C0);
    host.link->SetBackColorOver(0x000000);
    int outs = 0, clicks = 0;
    QObject::connect(host.link, &Hyperlink::MouseOut, host.link, [&] { ++outs; });
    QObject::connect(host.link, &Hyperlink::Click, host.link, [&] { ++clicks; });
    host.Hover();
    Press(*host.label, host.LabelCentre());
    // Off the link with the button held: the label still gets every move, and
    // no leave notice comes before the release.
    const QPoint outside(host.label->width() + 40, host.label->height() + 40);
    // The point is in label coordinates: for the 200 by 30 label it is (240, 70), beyond both
    // edges.
    QCursor::setPos(host.label->mapToGlobal(outside));
    for (int i = 0; i < 4; ++i) {
        TestSupport::Pump(40);
        // Moves and polls alternate here, and both can notice that the pointer is outside.
        // Together they must still report a single leave.
        Move(*host.label, outside + QPoint(i, 0), Qt::LeftButton);
    }
    TestSupport::Pump(40);
    EXPECT_EQ(outs, 1);
    EXPECT_FALSE(host.link->Hovering());
    EXPECT_GT(CountColour(TestSupport::Grab(*host.link), kSilver), 10) << "normal colours stay";
    Release(*host.label, outside);
    // The press was on the label but the release was not, so the pair does not count as a click.
    EXPECT_EQ(clicks, 0);

    // Back over the link with the button held: hovered again.
    Press(*host.label, host.LabelCentre());
    Move(*host.label, host.LabelCentre() + QPoint(1, 0), Qt::LeftButton);
    EXPECT_TRUE(host.link->Hovering());
    Release(*host.label, host.LabelCentre());
    host.Leave();
    // The first leave was counted during the drag and the second comes from this Leave, so coming
    // back with the button held had started a new hover.
    EXPECT_EQ(outs, 2);
}

TEST(Hyperlink, AChildPlacedOverTheLinkCountsAsOutside) {
    LinkHost host;
    int outs = 0;
    QObject::connect(host.link, &Hyperlink::MouseOut, host.link, [&] { ++outs; });
    host.Hover();
    // The poll gets time to run while nothing covers the link. Without this check, a leave counted
    // below could have come from a poll that misses the pointer.
    TestSupport::Pump(40);
    ASSERT_EQ(outs, 0) << "the poll finds the pointer over the link";
    // A window of the host covers the pointer; no leave notice arrives.
    auto* cover = new QWidget(&host.window);
    // The cover is a sibling of the link with the same rectangle in window coordinates. It needs
    // its own show, since a child added to a visible window starts hidden, and raise puts it above
    // the link.
    cover->setGeometry(host.link->geometry());
    cover->show();
    cover->raise();
    TestSupport::Pump(60);
    EXPECT_EQ(outs, 1);
    EXPECT_FALSE(host.link->Hovering());
    // The link is still covered, so further polls see the same situation and must not count it
    // again.
    TestSupport::Pump(40);
    EXPECT_EQ(outs, 1);
}

TEST(Hyperlink, ClickOpensTheUrlThroughTheShellFirst) {
    TestSupport::FakePlatform platform;
    // The order of these locals matters: they are destroyed in reverse, so the link goes first,
    // then the guard, and last the fake platform they use.
    PlatformGuard guard(platform);
    LinkHost host;
    host.link->SetURL("mailto:support@ombrel.example");
    // The handler overwrites 99 with the number of shell calls made so far. A 1 shows that the URL
    // was opened before Click was raised, and a 0 would show the opposite order.
    std::size_t shellCallsAtClick = 99;
    int clicks = 0;
    QObject::connect(host.link, &Hyperlink::Click, host.link, [&] {
        ++clicks;
        shellCallsAtClick = platform.shellCalls.size();
    });
    Press(*host.label, host.LabelCentre());
    Release(*host.label, host.LabelCentre());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(shellCallsAtClick, 1u);
    ASSERT_EQ(platform.shellCalls.size(), 1u);
    EXPECT_EQ(platform.shellCalls[0].first, "mailto:support@ombrel.example");
    EXPECT_EQ(platform.shellCalls[0].second, "open");
}

TEST(Hyperlink, EmptyUrlOpensNothingAndAFailingShellStillClicks) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    LinkHost host;
    int clicks = 0;
    QObject::connect(host.link, &Hyperlink::Click, host.link, [&] { ++clicks; });
    // No URL has been set yet, so this click raises its event without a shell call.
    Press(*host.label, host.LabelCentre());
    Release(*host.label, host.LabelCentre());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(platform.shellCalls.empty());

    // The shell call below is made and recorded but reports failure; the click count must rise to
    // 2 all the same.
    platform.shellResult = 2;  // file not found
    host.link->SetURL("no such thing");
    Press(*host.label, host.LabelCentre());
    Release(*host.label, host.LabelCentre());
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(platform.shellCalls.size(), 1u);
    EXPECT_TRUE(platform.messageBoxes.empty()) << "a failure shows nothing";
}

TEST(Hyperlink, DisabledLinkIsInert) {
    TestSupport::FakePlatform platform;
    PlatformGuard guard(platform);
    LinkHost host;
    host.link->SetURL("https://ombrel.example/");
    host.link->SetEnabled(false);
    int events = 0;
    // The list in a range loop needs elements of one type, so signals with different signatures
    // are connected in two separate loops.
    for (auto signal : {&Hyperlink::Click, &Hyperlink::DblClick, &Hyperlink::MouseOut}) {
        QObject::connect(host.link, signal, host.link, [&] { ++events; });
    }
    for (auto signal : {&Hyperlink::MouseDown, &Hyperlink::MouseMove, &Hyperlink::MouseUp}) {
        QObject::connect(host.link, signal, host.link, [&] { ++events; });
    }
    // Comparing whole pictures catches any visible change, not just the hover colours.
    const QImage before = TestSupport::Grab(*host.link);
    host.Hover();
    Press(*host.label, host.LabelCentre());
    Release(*host.label, host.LabelCentre());
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(host.link->Hovering());
    EXPECT_EQ(TestSupport::Grab(*host.link), before);
    EXPECT_TRUE(platform.shellCalls.empty());
}

TEST(Hyperlink, AutoSizeGrowsSidewaysOrDownwardsWithWordWrap) {
    LinkHost host;
    host.link->SetCaption("ok");
    host.link->SetAutoSize(true);
    const QSize small = host.link->size();
    host.link->SetCaption("a much longer caption than before");
    EXPECT_GT(host.link->width(), small.width());
    EXPECT_EQ(host.label->size(), host.link->size()) << "the hover area grows with it";

    // The short caption returns before the wrap test, so that the height taken below is that of a
    // single line.
    host.link->SetCaption("ok");
    host.link->SetWordWrap(true);
    // With word wrap on, the width stays as given and the height follows the text, so the narrow
    // width is set before the long caption.
    host.link->resize(60, host.link->height());
    const int oneLine = host.link->height();
    host.link->SetCaption("several words that cannot fit on one line");
    EXPECT_EQ(host.link->width(), 60);
    EXPECT_GT(host.link->height(), oneLine);
}

TEST(Hyperlink, WithoutAutoSizeTheLabelFillsTheControl) {
    LinkHost host;
    host.link->resize(150, 40);
    TestSupport::Pump();
    EXPECT_EQ(host.label->size(), QSize(150, 40));
    // Auto size is off in this host, so a caption that does not fit leaves the size alone.
    host.link->SetCaption("a caption far longer than one hundred and fifty pixels");
    EXPECT_EQ(host.link->size(), QSize(150, 40));
}

TEST(Hyperlink, ToolTipIsTheLabels) {
    Hyperlink link;
    link.SetToolTipText("Visit the web site");
    // The link has no parent and is never shown, so the text must reach the label when it is set,
    // not at a later show.
    EXPECT_EQ(link.findChild<QLabel*>()->toolTip(), QStringLiteral("Visit the web site"));
}

TEST(HyperlinkProperties, SaveAndLoadInTableOrderWithoutDefaults) {
    QWidget window;
    auto* link = new Hyperlink(&window);
    PropertyBag empty;
    link->WriteProperties(empty);
    // A new link writes nothing, so each key found further down comes from one of the setters in
    // between.
    EXPECT_TRUE(empty.Keys().empty());

    link->SetForeColorOver(0x00FFFF);
    link->SetURL("https://ombrel.example/");
    link->SetCaption("web site");
    link->SetAutoSize(true);
    QFont bold = window.font();
    bold.setBold(true);
    link->SetFont(bold);
    PropertyBag bag;
    link->WriteProperties(bag);
    // ForeColorOver was set first but comes last here, and Font was set last but comes first: the
    // order is that of WriteProperties, not of the setters.
    EXPECT_EQ(bag.Keys(),
              (std::vector<std::string>{"Font", "AutoSize", "Caption", "URL", "ForeColorOver"}));

    auto* loaded = new Hyperlink(&window);
    loaded->ReadProperties(bag);
    EXPECT_EQ(loaded->Caption(), "web site");
    EXPECT_EQ(loaded->URL(), "https://ombrel.example/");
    EXPECT_TRUE(loaded->Font().bold());
    EXPECT_EQ(loaded->ForeColorOver(), 0x00FFFFu);
    EXPECT_TRUE(loaded->AutoSize());
}

}  // namespace

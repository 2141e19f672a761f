// The program's own controls in their main looks, for a person to look at:
// title strips at 0, 90 and 270 degrees with their close and hide buttons,
// every frame-glyph family and state, links (one hovered), flat drop-downs
// (one open with --drop) and a tray icon. Run it on a desktop or under Xvfb with
// a tray host; the close glyph ends it.
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <string>

#include "platform/desktop/IconHandle.h"
#include "ui/controls/ComboBoxEx.h"
#include "ui/controls/ControlFrame.h"
#include "ui/controls/Hyperlink.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/Systray.h"
#include "ui/controls/Titlebar.h"

namespace {

constexpr OleColor kBlack = RGBColor(0, 0, 0);
constexpr OleColor kCyan = RGBColor(0, 255, 255);
constexpr OleColor kDarkGrey = RGBColor(0x40, 0x40, 0x40);
constexpr OleColor kWhite = RGBColor(255, 255, 255);
constexpr OleColor kSilver = RGBColor(0xC0, 0xC0, 0xC0);
constexpr OleColor kStrip = RGBColor(0x00, 0x30, 0x60);

QLabel* Heading(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #00FFFF; background: transparent;"));
    label->move(x, y);
    label->adjustSize();
    return label;
}

// Makes one frame whose `style` picks the glyph family and `sub` the glyph within it. The parent
// owns the frame, and `x` and `y` are relative to that parent.
ControlFrame* Glyph(QWidget* parent, int style, int sub, int x, int y, int size = 16) {
    auto* frame = new ControlFrame(parent);
    frame->setGeometry(x, y, size, size);
    frame->SetStyle(style);
    // Each family has its own setter, so `sub` must go to the one that matches `style`. Styles
    // without a case, such as 3 and 7, take the scroll setter.
    switch (style) {
        case 0:
            frame->SetButtonStyle(sub);
            break;
        case 1:
            frame->SetCaptionStyle(sub);
            break;
        case 2:
            frame->SetMenuStyle(sub);
            break;
        default:
            frame->SetScrollStyle(sub);
            break;
    }
    return frame;
}

// Gives the strips one common look of bold white text on `kStrip`; callers change the returned bar
// where a sample should differ. `rotation` is in degrees, and the parent owns the bar.
Titlebar* Strip(QWidget* parent, const QRect& place, float rotation, const std::string& caption,
                int marginX, int marginY) {
    auto* bar = new Titlebar(parent);
    bar->setGeometry(place);
    bar->SetBackColor(kStrip);
    bar->SetFontColor(kWhite);
    bar->SetFontWeight(700);
    bar->SetFontSize(8);
    bar->SetCaption(caption);
    bar->SetCaptionMarginX(marginX);
    bar->SetCaptionMarginY(marginY);
    bar->SetFontRotation(rotation);
    return bar;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Ombrel controls"));
    // The selector matches the object name set below, so the black background applies to this
    // window and is not inherited by the labels and controls inside it.
    window.setStyleSheet(QStringLiteral("QWidget#gallery { background: black; }"));
    window.setObjectName(QStringLiteral("gallery"));
    window.setAutoFillBackground(true);
    QPalette black = window.palette();
    black.setColor(QPalette::Window, Qt::black);
    window.setPalette(black);
    window.setGeometry(10, 40, 1000, 600);

    // Title strips: across the top (0 degrees) with hide and close buttons;
    // down the left (90) and the right (270) edges.
    Titlebar* top = Strip(&window, QRect(17, 0, 966, 17), 0, "Ombrel controls (drag me)", 4, 2);
    // The buttons are children of the strip, so they are placed from its left edge: 966 - 34 = 932
    // and 966 - 17 = 949. At 15 pixels wide, they have 2 pixels between them and 2 before the
    // strip's end.
    ControlFrame* hide = Glyph(top, 1, 2, 966 - 34, 1, 15);
    hide->SetFlat(true);
    hide->SetAutoPush(true);
    ControlFrame* close = Glyph(top, 1, 0, 966 - 17, 1, 15);
    close->SetFlat(true);
    close->SetAutoPush(true);
    // Quitting ends `app.exec()` at the bottom of `main`, and with it the program.
    QObject::connect(close, &ControlFrame::Click, &app, &QApplication::quit);
    QObject::connect(hide, &ControlFrame::Click, &window, &QWidget::showMinimized);
    // The side strips are 17 wide and fill the full height. The top strip starts at 17 and ends at
    // 983, so 17 + 966 + 17 covers the window's 1000 pixels without overlap.
    Strip(&window, QRect(0, 0, 17, 600), 90, "Ombrel at 90 degrees", 0, 10);
    Strip(&window, QRect(983, 0, 17, 600), 270, "Ombrel at 270 degrees", 0, 5);
    Titlebar* plain =
        Strip(&window, QRect(40, 540, 300, 22), 0, "Anti-aliased italic, fixed origin", 0, 0);
    plain->SetFontAntiAliased(true);
    plain->SetFontItalic(true);
    plain->SetFontSize(10);
    plain->SetCaptionBeginX(10);
    plain->SetCaptionBeginY(3);
    // This strip replaces the common colours with a system colour and black text, so both kinds of
    // colour value are on show.
    Titlebar* upside = Strip(&window, QRect(360, 540, 200, 22), 180, "Upside down (180)", 6, 3);
    upside->SetBackColor(SystemColor::ButtonFace);
    upside->SetFontColor(kBlack);

    // Every glyph of every family, then the states of a few.
    Heading(&window, QStringLiteral("ControlFrame: button 0-5, caption 0-4, menu 0-3, scroll 0-6"),
            40, 30);
    int x = 40;
    // `x` runs on through all four loops in steps of 24, with 12 more between families. The
    // buttons start at 40, the captions at 40 + 144 + 12 = 196, the menus at 328 and the scroll
    // glyphs at 436. Button 0 is the only one left unchecked.
    for (int sub = 0; sub < 6; ++sub, x += 24)
        Glyph(&window, 0, sub, x, 52, 18)->SetChecked(sub != 0);
    x += 12;
    for (int sub = 0; sub < 5; ++sub, x += 24) Glyph(&window, 1, sub, x, 52, 18);
    x += 12;
    for (int sub = 0; sub < 4; ++sub, x += 24) Glyph(&window, 2, sub, x, 52, 18);
    x += 12;
    for (int sub = 0; sub < 7; ++sub, x += 24) Glyph(&window, 3, sub, x, 52, 18);

    Heading(
        &window,
        QStringLiteral(
            "States: plain, flat, inactive, mono, pushed, checked, focus rect, Style 7 + focus"),
        40, 84);
    // Holds a pointer to the `ControlFrame` setter that switches one state on; null stands for the
    // plain look.
    struct State {
        void (ControlFrame::*set)(bool);
    };
    // The order must follow the heading above, since the columns have no labels of their own.
    const State states[] = {{nullptr},
                            {&ControlFrame::SetFlat},
                            {&ControlFrame::SetInactive},
                            {&ControlFrame::SetMono},
                            {&ControlFrame::SetPushed},
                            {&ControlFrame::SetChecked},
                            {&ControlFrame::SetFocusRect}};
    int row = 106;
    // One row each for the button, caption and scroll families, at y 106, 136 and 166. Menu glyphs
    // have no row here.
    for (int style : {0, 1, 3}) {
        x = 40;
        for (const State& state : states) {
            // Buttons and captions show their glyph 0, the scroll row its glyph 1.
            const int sub = style == 0 ? 0 : (style == 1 ? 0 : 1);
            ControlFrame* frame = Glyph(&window, style, sub, x, row, 22);
            if (state.set) (frame->*state.set)(true);
            x += 30;
        }
        // After seven states, 30 pixels apart, `x` is 250, so this last column ends at 272 and
        // stays clear of the large frame at 300.
        ControlFrame* none = Glyph(&window, 7, 0, x, row, 22);
        none->SetFocusRect(true);
        row += 30;
    }
    // Large and left in its normal state, so that a person can press it and watch the automatic
    // push and focus rectangle.
    ControlFrame* big = Glyph(&window, 0, 0, 300, 106, 60);
    big->SetAutoPush(true);
    big->SetAutoFocusRect(true);
    Heading(&window, QStringLiteral("AutoPush + AutoFocusRect"), 300, 170);

    // Links: the notification window's "ok" and the about window's two.
    Heading(&window, QStringLiteral("Hyperlink: normal, hovered, disabled, word-wrapped"), 40, 205);
    // The hover background equals the normal one, so pointing at a link does not change the colour
    // behind its text.
    auto makeLink = [&](const std::string& caption, int lx, int ly) {
        auto* link = new Hyperlink(&window);
        link->SetBackColor(kBlack);
        link->SetForeColor(kSilver);
        link->SetBackColorOver(kBlack);
        link->SetCaption(caption);
        link->SetAutoSize(true);
        link->move(lx, ly);
        return link;
    };
    Hyperlink* ok = makeLink("ok", 40, 228);
    Hyperlink* web = makeLink("https://ombrel.example/", 80, 228);
    web->SetToolTipText("Visit the web site");
    Hyperlink* mail = makeLink("support@ombrel.example", 260, 228);
    mail->SetEnabled(false);
    Hyperlink* wrapped = makeLink("a longer caption that wraps onto more lines", 440, 228);
    wrapped->SetWordWrap(true);
    wrapped->resize(120, wrapped->height());
    // The same caption is set again now that word wrap is on and the width is 120; the first call
    // in `makeLink` came before both.
    wrapped->SetCaption("a longer caption that wraps onto more lines");
    wrapped->SetBorderStyle(1);
    wrapped->SetAppearance(0);
    (void)ok;

    // Drop-downs, flat and white on dark grey as the account editor has them.
    Heading(&window, QStringLiteral("ComboBoxEx: flat, locked (one dropped); 3-D with a border"),
            40, 300);
    // With `flat` false the colours, border and lock keep the control's defaults, which gives the
    // contrasting sample at the end of the row.
    auto makeCombo = [&](int cx, int cy, bool flat) {
        auto* combo = new ComboBoxEx(&window);
        combo->setGeometry(cx, cy, 140, 17);
        if (flat) {
            combo->SetBackColor(kDarkGrey);
            combo->SetForeColor(kWhite);
            combo->SetBorderStyle(0);
            combo->SetLocked(true);
        }
        combo->SetText("");
        combo->AddItem("Hotmail");
        combo->AddItem("POP3");
        combo->SetListIndex(1);
        return combo;
    };
    makeCombo(40, 322, true);
    ComboBoxEx* open = makeCombo(200, 322, true);
    ComboBoxEx* framed = makeCombo(360, 322, false);
    // Only the size changes, from a height of 17 to 22; the position given in `makeCombo` stays.
    framed->resize(140, 22);

    // The tray icon, with the program's checking icon.
    Systray tray;
    // The icon is set before the tray entry is enabled, so the entry does not start without a
    // picture.
    tray.SethIcon(IconHandles::FromResource(QStringLiteral(":/ICO-CHECK")));
    tray.SetEnabled(true);
    tray.SetTip("Ombrel gallery");
    Heading(&window,
            QStringLiteral("Systray: the ICO-CHECK icon in the tray (top right of the screen)"), 40,
            420);
    QLabel* trayEvents = Heading(&window, QStringLiteral("tray events: none yet"), 40, 442);
    // `Heading` fitted the label to its first text, and the event texts that replace it are
    // longer; without the extra width they would be cut off.
    trayEvents->setMinimumWidth(500);
    // Both signals have the same signature, so one loop can connect them to one handler. The
    // handler keeps its own copy of `signal` to tell which of them fired.
    for (auto signal : {&Systray::LButtonDblClick, &Systray::RButtonUp}) {
        // The label is the context object, so the connection ends with it and the handler cannot
        // write to a deleted label.
        QObject::connect(&tray, signal, trayEvents,
                         [trayEvents, signal](short&, short&, float& X, float&) {
                             trayEvents->setText(QStringLiteral("tray events: last %1 (%2)")
                                                     .arg(signal == &Systray::RButtonUp
                                                              ? QStringLiteral("RButtonUp")
                                                              : QStringLiteral("LButtonDblClick"))
                                                     .arg(static_cast<int>(X)));
                         });
    }

    window.show();
    // Once shown: hover the web link, or with --drop open one list (an open
    // list holds the pointer, so the two looks are shown one at a time).
    const bool drop = QCoreApplication::arguments().contains(QStringLiteral("--drop"));
    // The references stay valid because `main` does not leave its scope before `app.exec()`
    // returns. The delay gives the window time to appear, as the pointer positions are worked out
    // from its place on the screen.
    QTimer::singleShot(400, &window, [&, drop] {
        if (drop) {
            open->SetDropped(true);
        } else {
            // A move onto the link (a pointer already resting there sends none).
            QCursor::setPos(web->mapToGlobal(QPoint(-30, -30)));
            // The second move waits for its own timer so that the event loop can handle the first
            // one. The pointer goes from 30 pixels outside the link's top left corner to 5 pixels
            // inside it, which counts as entering.
            QTimer::singleShot(100, web,
                               [web] { QCursor::setPos(web->mapToGlobal(QPoint(5, 5))); });
        }
    });
    // On return the locals go in reverse order: the tray before the window, which deletes its
    // child controls, and the application last, as widgets need it while they exist.
    return app.exec();
}

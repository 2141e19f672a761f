/*
 * Paints one frame glyph chosen by a style and a sub-style, and turns mouse, key and focus events
 * into signals. Setters for whatever shows store the value and repaint at once; paintEvent then
 * rebuilds the glyph from the fields through FrameType and FrameBits, so no drawing state is
 * cached. A left press sets m_leftPressed, and the release turns it into a Click when the pointer
 * is still inside. AutoPush and AutoFocusRect let the mouse and the focus drive the same m_pushed
 * and m_focusRect fields that a host can set.
 */
#include "ui/controls/ControlFrame.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <array>

#include "platform/desktop/FrameGlyph.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/MouseArgs.h"
#include "ui/controls/OleColor.h"
#include "ui/controls/PropertyBag.h"

namespace {

// Looks up a glyph by a style number that may come unchecked from a setter or a layout. The sign
// is tested before the cast, since -1 as size_t would be a huge index. With the four menu glyphs,
// index 3 gives MenuCheck and index 4 gives 0.
template <std::size_t N>
unsigned Pick(const std::array<unsigned, N>& table, int index) {
    return (index >= 0 && static_cast<std::size_t>(index) < N)
               ? table[static_cast<std::size_t>(index)]
               : 0u;
}

// In this table and the next three the position is the saved sub-style number, so reordering
// entries would change the look of existing layouts.
constexpr std::array<unsigned, 6> kButtonGlyphs = {
    FrameGlyph::ButtonPush,  FrameGlyph::ButtonCheck,      FrameGlyph::Button3State,
    FrameGlyph::ButtonRadio, FrameGlyph::ButtonRadioImage, FrameGlyph::ButtonRadioMask};
constexpr std::array<unsigned, 5> kCaptionGlyphs = {
    FrameGlyph::CaptionClose, FrameGlyph::CaptionHelp, FrameGlyph::CaptionMin,
    FrameGlyph::CaptionMax, FrameGlyph::CaptionRestore};
constexpr std::array<unsigned, 4> kMenuGlyphs = {FrameGlyph::MenuArrow, FrameGlyph::MenuArrowRight,
                                                 FrameGlyph::MenuBullet, FrameGlyph::MenuCheck};
constexpr std::array<unsigned, 7> kScrollGlyphs = {
    FrameGlyph::ScrollUp,           FrameGlyph::ScrollDown,     FrameGlyph::ScrollLeft,
    FrameGlyph::ScrollRight,        FrameGlyph::ScrollComboBox, FrameGlyph::ScrollSizeGrip,
    FrameGlyph::ScrollSizeGripRight};

}  // namespace

ControlFrame::ControlFrame(QWidget* parent) : QWidget(parent) {
    // Qt does not clear the background of an opaque widget, so paintEvent must cover the whole
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, MouseMove would be raised only while a button is held.
    setMouseTracking(true);
    Accessible::Install();
}

ControlFrame::~ControlFrame() = default;

void ControlFrame::SetFlat(bool value) {
    m_flat = value;
    repaint();
}
void ControlFrame::SetInactive(bool value) {
    m_inactive = value;
    repaint();
}
void ControlFrame::SetChecked(bool value) {
    m_checked = value;
    repaint();
}
void ControlFrame::SetMono(bool value) {
    m_mono = value;
    repaint();
}
// repaint() draws before it returns, where update() would wait for the event loop. The mouse
// handlers rely on this to show the new look before they raise their signals.
void ControlFrame::SetPushed(bool value) {
    m_pushed = value;
    repaint();
}
void ControlFrame::SetStyle(int value) {
    m_style = value;
    repaint();
}
void ControlFrame::SetButtonStyle(int value) {
    m_buttonStyle = value;
    repaint();
}
void ControlFrame::SetMenuStyle(int value) {
    m_menuStyle = value;
    repaint();
}
void ControlFrame::SetCaptionStyle(int value) {
    m_captionStyle = value;
    repaint();
}
void ControlFrame::SetScrollStyle(int value) {
    m_scrollStyle = value;
    repaint();
}
// Changes no pixel, so there is no repaint; a Pushed value already set stays until the next press
// or release.
void ControlFrame::SetAutoPush(bool value) { m_autoPush = value; }
void ControlFrame::SetFocusRect(bool value) {
    m_focusRect = value;
    repaint();
}
// Takes effect at the next focus change; a rectangle showing now stays as it is.
void ControlFrame::SetAutoFocusRect(bool value) { m_autoFocusRect = value; }

unsigned ControlFrame::FrameType() const {
    switch (m_style) {
        case 0:
            return FrameGlyph::TypeButton;
        case 1:
            return FrameGlyph::TypeCaption;
        case 2:
            return FrameGlyph::TypeMenu;
        case 3:
            return FrameGlyph::TypeScroll;
        default:
            // A style outside 0 to 3 is kept as it was set and yields no type here and no glyph
            // bits in FrameBits.
            return 0;
    }
}

// Takes the glyph from the table of the current family and adds the state bits. Style 2 with
// MenuStyle 3 and Flat gives MenuCheck | Flat | AdjustRect; the other three sub-styles are ignored
// until Style selects them.
unsigned ControlFrame::FrameBits() const {
    unsigned bits = 0;
    switch (m_style) {
        case 0:
            bits = Pick(kButtonGlyphs, m_buttonStyle);
            break;
        case 1:
            bits = Pick(kCaptionGlyphs, m_captionStyle);
            break;
        case 2:
            bits = Pick(kMenuGlyphs, m_menuStyle);
            break;
        case 3:
            bits = Pick(kScrollGlyphs, m_scrollStyle);
            break;
        default:
            break;
    }
    if (m_flat) bits |= FrameGlyph::Flat;
    if (m_inactive) bits |= FrameGlyph::Inactive;
    if (m_mono) bits |= FrameGlyph::Mono;
    if (m_pushed) bits |= FrameGlyph::Pushed;
    if (m_checked) bits |= FrameGlyph::Checked;
    return bits | FrameGlyph::AdjustRect;
}

void ControlFrame::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QRect area = rect();
    painter.fillRect(area, ToQColor(SystemColor::ButtonFace));
    FrameGlyph::DrawFrameControl(painter, area, FrameType(), FrameBits(), palette());
    // Drawn last so that the glyph cannot cover it, two pixels in from each side: an area of 16 by
    // 16 gives a rectangle of 12 by 12.
    if (m_focusRect) FrameGlyph::DrawFocusRect(painter, area.adjusted(2, 2, -2, -2));
}

void ControlFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_leftPressed = true;
    // Any button pushes the look in, but only the left one can lead to a Click.
    if (m_autoPush) SetPushed(true);
    // The arguments are local copies passed by reference; what a handler writes into them is
    // dropped here.
    MouseArgs args = PressArgs(*event);
    emit MouseDown(args.Button, args.Shift, args.X, args.Y);
}

void ControlFrame::mouseMoveEvent(QMouseEvent* event) {
    MouseArgs args = MoveArgs(*event);
    emit MouseMove(args.Button, args.Shift, args.X, args.Y);
}

void ControlFrame::mouseReleaseEvent(QMouseEvent* event) {
    // Taken before any handler runs, since one may resize the button.
    const bool inside = rect().contains(event->position().toPoint());
    if (m_autoPush) SetPushed(false);
    MouseArgs args = PressArgs(*event);
    QPointer<ControlFrame> self(this);  // a handler may close and delete the window
    emit MouseUp(args.Button, args.Shift, args.X, args.Y);
    if (!self) return;
    // Releasing another button leaves m_leftPressed alone, so a left press still held can click
    // later. A left release outside clears the flag without a Click.
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        m_leftPressed = false;
        if (inside) emit Click();
    }
}

void ControlFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click raises no MouseDown and gives no Click.
    Q_UNUSED(event);
    // The base handler is not called because QWidget forwards a double-click to mousePressEvent.
    // With the flag cleared, the release that follows raises MouseUp alone.
    m_leftPressed = false;
}

void ControlFrame::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        // A held key clicks once; its repeats are swallowed here and do not reach the parent.
        if (!event->isAutoRepeat()) emit Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ControlFrame::focusInEvent(QFocusEvent* /*event*/) {
    // Sets the field directly, as the repaint below serves both cases. With AutoFocusRect off, the
    // host's own FocusRect value survives focus changes.
    if (m_autoFocusRect) m_focusRect = true;
    repaint();
}

void ControlFrame::focusOutEvent(QFocusEvent* /*event*/) {
    if (m_autoFocusRect) m_focusRect = false;
    repaint();
}

// Bypasses the setters so that thirteen values do not cause a string of repaints. Style numbers
// are stored unchecked; Pick and FrameType deal with those out of range.
void ControlFrame::ReadProperties(const PropertyBag& bag) {
    m_flat = bag.ReadProperty("Flat", false).toBool();
    m_inactive = bag.ReadProperty("Inactive", false).toBool();
    m_checked = bag.ReadProperty("Checked", false).toBool();
    m_mono = bag.ReadProperty("Mono", false).toBool();
    m_pushed = bag.ReadProperty("Pushed", false).toBool();
    m_style = bag.ReadProperty("Style", 0).toInt();
    m_buttonStyle = bag.ReadProperty("ButtonStyle", 0).toInt();
    m_menuStyle = bag.ReadProperty("MenuStyle", 0).toInt();
    m_captionStyle = bag.ReadProperty("CaptionStyle", 0).toInt();
    m_scrollStyle = bag.ReadProperty("ScrollStyle", 0).toInt();
    m_autoPush = bag.ReadProperty("AutoPush", false).toBool();
    m_focusRect = bag.ReadProperty("FocusRect", false).toBool();
    m_autoFocusRect = bag.ReadProperty("AutoFocusRect", false).toBool();
}

// The last argument must match the fallback in ReadProperties, so that a value absent from the bag
// reads back the same.
void ControlFrame::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("Flat", m_flat, false);
    bag.WriteProperty("Inactive", m_inactive, false);
    bag.WriteProperty("Checked", m_checked, false);
    bag.WriteProperty("Mono", m_mono, false);
    bag.WriteProperty("Pushed", m_pushed, false);
    bag.WriteProperty("Style", m_style, 0);
    bag.WriteProperty("ButtonStyle", m_buttonStyle, 0);
    bag.WriteProperty("MenuStyle", m_menuStyle, 0);
    bag.WriteProperty("CaptionStyle", m_captionStyle, 0);
    bag.WriteProperty("ScrollStyle", m_scrollStyle, 0);
    bag.WriteProperty("AutoPush", m_autoPush, false);
    bag.WriteProperty("FocusRect", m_focusRect, false);
    bag.WriteProperty("AutoFocusRect", m_autoFocusRect, false);
}

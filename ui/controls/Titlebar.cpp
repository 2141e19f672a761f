/*
 * Paints a caption strip and lets the pointer drag its window by an outline. While m_captionBegin
 * is 0, PlaceCaption derives the caption's origin from margins, size and rotation. Mouse events
 * are raised first, and their arguments as the handlers leave them decide whether a drag begins,
 * goes on or ends. A drag starts in DragBegin and finishes in DragEnd or CancelDrag; these share
 * the start point, the window's starting frame and the last outline drawn. A second DrawFocusRect
 * with the same rectangle removes an outline, so m_drawnOutline must match what is on the screen.
 */
#include "ui/controls/Titlebar.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>
#include <cmath>

#include "platform/desktop/ScreenOutline.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/ControlError.h"
#include "ui/controls/MouseArgs.h"
#include "ui/controls/PropertyBag.h"

namespace {

// Multiplies and divides, rounding halves away from zero.
int MulDiv(int number, int numerator, int denominator) {
    // The product is formed in 64 bits so that it can't overflow before the division. Size 10 at
    // 96 dots per inch gives (960 + 36) / 72 = 13; the mirrored branch gives -13 for -10.
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

}  // namespace

Titlebar::Titlebar(QWidget* parent)
    : QWidget(parent),
      m_backColor(SystemColor::ButtonFace),
      m_screen(std::make_unique<ScreenOutline>()) {
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Without tracking, Qt sends moves only while a button is down, and MouseMove would not be
    // raised for a hovering pointer.
    setMouseTracking(true);
    Accessible::Install();
}

Titlebar::~Titlebar() = default;

void Titlebar::SetBackColor(OleColor value) {
    m_backColor = value;
    Refresh();
}

bool Titlebar::Enabled() const { return isEnabled(); }

void Titlebar::SetEnabled(bool value) { setEnabled(value); }

void Titlebar::SetBackStyle(short value) {
    m_backStyle = value;
    ApplySurface();
}

void Titlebar::SetBorderStyle(short value) { m_borderStyle = value; }

void Titlebar::SetCaption(const std::string& value) {
    m_caption = value;
    Refresh();
}

void Titlebar::SetFontName(const std::string& value) {
    m_fontName = value;
    Refresh();
}

void Titlebar::SetFontItalic(bool value) {
    m_fontItalic = value;
    Refresh();
}

void Titlebar::SetFontUnderline(bool value) {
    m_fontUnderline = value;
    Refresh();
}

void Titlebar::SetFontStrikeOut(bool value) {
    m_fontStrikeOut = value;
    Refresh();
}

void Titlebar::SetFontRotation(float degrees) {
    m_fontRotation = degrees;
    // The rotation decides which corner the text starts from, so an automatic origin must be
    // worked out again.
    if (m_captionBegin == 0) PlaceCaption();
    Refresh();
}

void Titlebar::SetFontWeight(int value) {
    m_fontWeight = value;
    Refresh();
}

void Titlebar::SetFontAntiAliased(bool value) {
    m_fontAntiAliased = value;
    Refresh();
}

void Titlebar::SetCaptionBeginX(int value) {
    m_captionBeginX = value;
    // A coordinate set by hand ends automatic placement; otherwise the next resize would overwrite
    // it through PlaceCaption.
    if (m_captionBegin == 0) m_captionBegin = 1;
    Refresh();
}

void Titlebar::SetCaptionBeginY(int value) {
    m_captionBeginY = value;
    if (m_captionBegin == 0) m_captionBegin = 1;
    Refresh();
}

void Titlebar::SetFontSize(int points) {
    m_fontSize = points;
    Refresh();
}

void Titlebar::SetPixelHeight(int value) {
    m_pixelHeight = value;
    // The comparison ends the loop with resizeEvent, which calls this setter back once the height
    // is already in place.
    if (height() != value) resize(width(), value);
}

void Titlebar::SetPixelWidth(int value) {
    m_pixelWidth = value;
    if (width() != value) resize(value, height());
}

void Titlebar::SetFontColor(OleColor value) {
    m_fontColor = value;
    Refresh();
}

void Titlebar::SetCaptionBegin(int value) {
    m_captionBegin = value;
    // Only 0 moves the caption; another value keeps the present origin and just stops later
    // automatic placement.
    if (value == 0) PlaceCaption();
}

void Titlebar::SetCaptionMarginX(int value) {
    m_captionMarginX = value;
    if (m_captionBegin == 0) PlaceCaption();
}

void Titlebar::SetCaptionMarginY(int value) {
    m_captionMarginY = value;
    if (m_captionBegin == 0) PlaceCaption();
}

// A point is 1/72 inch: size 12 at 96 dots per inch gives 16 pixels.
int Titlebar::FontHeight() const { return MulDiv(m_fontSize, logicalDpiY(), 72); }

// The height follows from the font size, so the value is ignored: the write throws in user mode
// and has no effect otherwise.
void Titlebar::SetFontHeight(int /*value*/) {
    if (m_userMode) {
        throw ControlError(ControlError::CannotSetAtRunTime, "Can't set property at run time");
    }
}

// repaint draws a visible strip before returning, where update would wait for the event loop.
void Titlebar::Refresh() { repaint(); }

// With back style 0 paintEvent fills no background, so Qt must prepare the area first; with the
// attribute left on, old pixels could stay behind the caption.
void Titlebar::ApplySurface() { setAttribute(Qt::WA_OpaquePaintEvent, m_backStyle != 0); }

// Chooses the corner from which the turned text runs into the strip. At 90 degrees it reads
// upwards from the bottom left: height 200 with margins 5 and 4 gives the origin (5, 196).
void Titlebar::PlaceCaption() {
    const double rounded = std::nearbyint(static_cast<double>(m_fontRotation));
    // Whole degrees, reduced to one turn: 89.6 and 450 both give 90. fmod keeps the sign, so -90
    // stays -90 and, like 45, leaves the origin unchanged.
    const int angle = static_cast<int>(std::fmod(rounded, 360.0));
    switch (angle) {
        case 0:
            m_captionBeginX = m_captionMarginX;
            m_captionBeginY = m_captionMarginY;
            break;
        case 90:
            m_captionBeginX = m_captionMarginX;
            m_captionBeginY = m_pixelHeight - m_captionMarginY;
            break;
        case 180:
            m_captionBeginX = m_pixelWidth - m_captionMarginX;
            m_captionBeginY = m_pixelHeight - m_captionMarginY;
            break;
        case 270:
            m_captionBeginX = m_pixelWidth - m_captionMarginX;
            m_captionBeginY = m_captionMarginY;
            break;
        default:
            break;
    }
    Refresh();
}

void Titlebar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (m_backStyle != 0) painter.fillRect(rect(), ToQColor(m_backColor));

    if (!m_caption.empty()) {
        QFont font(QString::fromStdString(m_fontName));
        // QFont needs a pixel size above 0, so a zero or negative font size is drawn one pixel
        // high.
        font.setPixelSize(std::max(1, FontHeight()));
        // A weight of 0 means normal, 400; the rest are held within the range QFont accepts.
        font.setWeight(static_cast<QFont::Weight>(
            std::clamp(m_fontWeight == 0 ? 400 : m_fontWeight, 1, 1000)));
        font.setItalic(m_fontItalic);
        font.setUnderline(m_fontUnderline);
        font.setStrikeOut(m_fontStrikeOut);
        font.setStyleStrategy(m_fontAntiAliased ? QFont::PreferAntialias : QFont::NoAntialias);
        painter.setFont(font);
        painter.setPen(ToQColor(m_fontColor));
        painter.setRenderHint(QPainter::TextAntialiasing, m_fontAntiAliased);
        // The origin is the top-left corner of the text cell and turns with it;
        // the angle is kept to tenths of a degree.
        const double tenths = std::nearbyint(static_cast<double>(m_fontRotation) * 10.0);
        // Moved before turning, so that the text rotates about its own origin and not about the
        // strip's corner.
        painter.translate(m_captionBeginX, m_captionBeginY);
        // QPainter turns clockwise for positive angles while the rotation property counts the
        // other way, hence the minus: 45.26 becomes 453 tenths and a turn of -45.3.
        painter.rotate(-tenths / 10.0);
        // drawText expects the baseline; the ascent lowers it so that the top of the cell lies on
        // the origin.
        painter.drawText(QPointF(0, QFontMetrics(font).ascent()),
                         QString::fromStdString(m_caption));
        // Without this the border below would be moved and turned along with the caption.
        painter.resetTransform();
    }

    if (m_borderStyle == 1) {
        painter.setPen(ToQColor(SystemColor::WindowFrame));
        painter.setBrush(Qt::NoBrush);
        // drawRect puts its right and bottom lines one pixel past the given size; the reduction
        // keeps a 100 by 20 strip's lines at x 99 and y 19.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void Titlebar::resizeEvent(QResizeEvent* /*event*/) {
    emit Resize();
    // Both sizes are stored before PlaceCaption runs, since it measures from them at 90, 180 and
    // 270 degrees.
    SetPixelHeight(height());
    SetPixelWidth(width());
    if (m_captionBegin == 0) PlaceCaption();
}

void Titlebar::mousePressEvent(QMouseEvent* event) {
    MouseArgs args = PressArgs(*event);
    // Taken from the event itself, so a handler that changes Button affects the drag but not the
    // Click raised on release.
    if (event->button() == Qt::LeftButton) m_pressed = true;
    QPointer<Titlebar> self(this);  // a handler may close and delete the window
    emit MouseDown(args.Button, args.Shift, args.X, args.Y);
    // Tested after the handlers: one that sets Button to 0 prevents the drag, and changed X and Y
    // shift its starting point.
    if (self && args.Button == 1)
        DragBegin(QPoint(static_cast<int>(std::nearbyint(args.X)),
                         static_cast<int>(std::nearbyint(args.Y))),
                  true);
}

void Titlebar::mouseMoveEvent(QMouseEvent* event) {
    MouseArgs args = MoveArgs(*event);
    QPointer<Titlebar> self(this);
    emit MouseMove(args.Button, args.Shift, args.X, args.Y);
    if (self && args.Button == 1 && m_dragging)
        DragContinue(QPoint(static_cast<int>(std::nearbyint(args.X)),
                            static_cast<int>(std::nearbyint(args.Y))));
}

void Titlebar::mouseReleaseEvent(QMouseEvent* event) {
    MouseArgs args = PressArgs(*event);
    // Measured before MouseUp, so a handler that resizes the strip can't change whether this
    // release counts as a click.
    const bool inside = rect().contains(event->position().toPoint());
    QPointer<Titlebar> self(this);
    emit MouseUp(args.Button, args.Shift, args.X, args.Y);
    if (!self) return;
    if (args.Button == 1 && m_dragging)
        DragEnd(QPoint(static_cast<int>(std::nearbyint(args.X)),
                       static_cast<int>(std::nearbyint(args.Y))));
    // The pointer is held only while a button is down: a handler that kept the
    // drag from ending must not leave every other window without the mouse.
    if (event->buttons() == Qt::NoButton) ReleaseDragMouse();
    // The flag is cleared even for a release outside, which gives no Click. Click comes last and
    // no member is used after it, so its handler may delete the strip.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        if (inside) emit Click();
    }
}

// Qt sends the second press here instead of to mousePressEvent, so it starts no drag; its release
// still raises MouseUp but finds m_pressed false.
void Titlebar::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is reported as DblClick alone.
    m_pressed = false;
    if (event->button() == Qt::LeftButton) emit DblClick();
}

void Titlebar::hideEvent(QHideEvent* event) {
    // A hidden strip can't count on receiving the release, which would leave the outline up and
    // the pointer held.
    CancelDrag();
    QWidget::hideEvent(event);
}

void Titlebar::changeEvent(QEvent* event) {
    // The same event also comes when the window gains activation, which must not end a drag.
    if (event->type() == QEvent::ActivationChange && !window()->isActiveWindow()) CancelDrag();
    QWidget::changeEvent(event);
}

// Ends a drag with the window left where it was. The flag test lets hide and activation changes
// call this when no drag is running.
void Titlebar::CancelDrag() {
    if (!m_dragging) return;
    m_dragging = false;
    ReleaseDragMouse();
    m_screen->DrawFocusRect(m_drawnOutline);
    m_drawnOutline = QRect();
}

// Uses screen positions, where the mouse handlers use strip positions. Only the distance from m_p0
// counts, so either works as long as one drag keeps to one kind. The caller drives the drag, so
// the mouse isn't grabbed.
void Titlebar::BeginDrag() { DragBegin(QCursor::pos(), false); }

void Titlebar::DoDrag() {
    if (m_dragging) DragContinue(QCursor::pos());
}

void Titlebar::EndDrag() {
    if (m_dragging) DragEnd(QCursor::pos());
}

void Titlebar::DragBegin(QPoint p, bool ownMouse) {
    if (!ScreenOutline::CanPlaceWindows()) {
        // The desktop places windows itself: let its own move follow the pointer.
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
        return;
    }
    if (m_dragging) m_screen->DrawFocusRect(m_drawnOutline);  // a begin without an end
    m_dragging = true;
    m_p0 = p;
    // The outer frame is used because move in DragEnd places the frame's corner, not that of the
    // client area.
    m_r0 = window()->frameGeometry();
    m_screen->DrawFocusRect(m_outline);
    // Remembered exactly as drawn, since the next step must pass the same rectangle to remove it.
    m_drawnOutline = m_outline;
    // Showing the outline windows while a modal window is up can take the
    // pointer's events away from the strip; hold them for the drag.
    if (ownMouse) grabMouse();
}

void Titlebar::ReleaseDragMouse() {
    // A drag begun by BeginDrag holds no grab, and another widget may have one; only the strip's
    // own is released.
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

void Titlebar::DragContinue(QPoint p) {
    const QPoint d = p - m_p0;
    // Counted from the starting frame, so missed moves add no error: from (10, 10) to (25, 14), a
    // window at (100, 100) is outlined at (115, 104). The window stays still meanwhile, which
    // keeps strip positions comparable.
    m_outline = m_r0.translated(d);
    m_screen->DrawFocusRect(m_drawnOutline);
    m_screen->DrawFocusRect(m_outline);
    m_drawnOutline = m_outline;
}

void Titlebar::DragEnd(QPoint p) {
    m_dragging = false;
    ReleaseDragMouse();
    // The outline is removed before the window moves, and the record emptied so that it no longer
    // names a drawn rectangle.
    m_screen->DrawFocusRect(m_drawnOutline);
    m_drawnOutline = QRect();
    const QPoint d = p - m_p0;
    // The release point alone sets the distance, so the window lands correctly even if no move
    // came just before.
    window()->move(m_r0.topLeft() + d);
}

// Most values go straight to the fields, with no resize and no PlaceCaption: the saved origin
// holds until a resize or a setter places the caption again.
void Titlebar::ReadProperties(const PropertyBag& bag) {
    m_backColor = bag.ReadProperty("BackColor", SystemColor::ButtonFace).toUInt();
    setEnabled(bag.ReadProperty("Enabled", true).toBool());
    m_backStyle = static_cast<short>(bag.ReadProperty("BackStyle", 1).toInt());
    ApplySurface();
    m_borderStyle = static_cast<short>(bag.ReadProperty("BorderStyle", 0).toInt());
    m_caption = bag.ReadProperty("Caption", QString()).toString().toStdString();
    m_fontName = bag.ReadProperty("FontName", QStringLiteral("Arial")).toString().toStdString();
    m_fontItalic = bag.ReadProperty("FontItalic", false).toBool();
    m_fontUnderline = bag.ReadProperty("FontUnderline", false).toBool();
    m_fontStrikeOut = bag.ReadProperty("FontStrikeOut", false).toBool();
    m_fontRotation = bag.ReadProperty("FontRotation", 0.0f).toFloat();
    m_fontWeight = bag.ReadProperty("FontWeight", 400).toInt();
    m_fontAntiAliased = bag.ReadProperty("FontAntiAliased", false).toBool();
    m_captionBeginX = bag.ReadProperty("CaptionBeginX", 0).toInt();
    m_captionBeginY = bag.ReadProperty("CaptionBeginY", 0).toInt();
    m_fontSize = bag.ReadProperty("FontSize", 10).toInt();
    m_pixelHeight = bag.ReadProperty("PixelHeight", 0).toInt();
    m_pixelWidth = bag.ReadProperty("PixelWidth", 0).toInt();
    m_fontColor = bag.ReadProperty("FontColor", 0u).toUInt();
    m_captionBegin = bag.ReadProperty("CaptionBegin", 0).toInt();
    m_captionMarginX = bag.ReadProperty("CaptionMarginX", 0).toInt();
    m_captionMarginY = bag.ReadProperty("CaptionMarginY", 0).toInt();
}

// Each default must equal the one in ReadProperties, since equal values are left out: weight 400
// isn't stored and reads back as 400.
void Titlebar::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("BackColor", m_backColor, SystemColor::ButtonFace);
    bag.WriteProperty("Enabled", isEnabled(), true);
    // The short fields are widened to int, the type of their defaults and the one ReadProperties
    // converts from.
    bag.WriteProperty("BackStyle", static_cast<int>(m_backStyle), 1);
    bag.WriteProperty("BorderStyle", static_cast<int>(m_borderStyle), 0);
    bag.WriteProperty("Caption", QString::fromStdString(m_caption), QString());
    bag.WriteProperty("FontName", QString::fromStdString(m_fontName), QStringLiteral("Arial"));
    bag.WriteProperty("FontItalic", m_fontItalic, false);
    bag.WriteProperty("FontUnderline", m_fontUnderline, false);
    bag.WriteProperty("FontStrikeOut", m_fontStrikeOut, false);
    bag.WriteProperty("FontRotation", m_fontRotation, 0.0f);
    bag.WriteProperty("FontWeight", m_fontWeight, 400);
    bag.WriteProperty("FontAntiAliased", m_fontAntiAliased, false);
    bag.WriteProperty("CaptionBeginX", m_captionBeginX, 0);
    bag.WriteProperty("CaptionBeginY", m_captionBeginY, 0);
    bag.WriteProperty("FontSize", m_fontSize, 10);
    bag.WriteProperty("PixelHeight", m_pixelHeight, 0);
    bag.WriteProperty("PixelWidth", m_pixelWidth, 0);
    bag.WriteProperty("FontColor", m_fontColor, 0u);
    bag.WriteProperty("CaptionBegin", m_captionBegin, 0);
    bag.WriteProperty("CaptionMarginX", m_captionMarginX, 0);
    bag.WriteProperty("CaptionMarginY", m_captionMarginY, 0);
}

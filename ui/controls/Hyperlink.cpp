/*
 * Shows a caption that changes colours under the pointer and opens a URL when clicked or activated
 * by key. The label fills an inner widget and receives the mouse; its events pass through
 * eventFilter, which raises the signals and calls Activate, while focus and keys belong to the
 * outer widget. A move over the label sets m_hover, and Refresh then switches the colours and
 * starts the poll timer. A leave notice or the poll ends the hover through PointerOut. Changes to
 * text, font or frame go through FitToLabel, which resizes the control only when AutoSize is on.
 */
#include "ui/controls/Hyperlink.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "core/MFileSystem.h"
#include "core/DesktopPlatform.h"
#include "ui/controls/Accessible.h"
#include "ui/controls/MouseArgs.h"
#include "ui/controls/PropertyBag.h"

namespace {

// The leave notice of the label does the work; the poll only catches a pointer
// that left without one (a window put over the link, a hidden label).
constexpr int kPollMs = 15;

// Text always starts at the top; 0 and any unknown value mean left.
Qt::Alignment AlignmentOf(short value) {
    switch (value) {
        case 1:
            return Qt::AlignRight | Qt::AlignTop;
        case 2:
            return Qt::AlignHCenter | Qt::AlignTop;
        default:
            return Qt::AlignLeft | Qt::AlignTop;
    }
}

}  // namespace

Hyperlink::Hyperlink(QWidget* parent)
    : QWidget(parent),
      m_inner(new QWidget(this)),
      m_label(new QLabel(m_inner)),
      m_timer(new QTimer(this)),
      m_backColor(SystemColor::ButtonFace),
      m_backColorOver(SystemColor::ButtonFace) {
    // Keeps markup in a caption visible as typed; by default a label guesses whether its text is
    // rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(AlignmentOf(m_alignment));
    m_label->setAutoFillBackground(true);
    // Hovering is detected from moves with no button held, which Qt sends only to a tracking
    // widget.
    m_label->setMouseTracking(true);
    m_label->installEventFilter(this);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab (a click acts at once and needs no focus).
    setFocusPolicy(Qt::TabFocus);
    Accessible::Install();
    m_timer->setInterval(kPollMs);
    // The timer is only set up here; Refresh starts it when a hover begins and stops it when the
    // hover ends.
    connect(m_timer, &QTimer::timeout, this, [this] { CheckPointer(false); });
    ApplyFrame();
    ApplyColours();
}

Hyperlink::~Hyperlink() = default;

bool Hyperlink::Enabled() const { return m_label->isEnabled(); }

// Disables the label alone. The outer widget can still take the focus and keys, which is why
// Activate tests the label again.
void Hyperlink::SetEnabled(bool value) { m_label->setEnabled(value); }

QFont Hyperlink::Font() const { return m_label->font(); }

// A new font changes the text's measure, so the control is fitted before it is redrawn.
void Hyperlink::SetFont(const QFont& value) {
    m_label->setFont(value);
    m_fontSet = true;
    FitToLabel();
    Refresh();
}

// The font a link has when none was chosen for it: the parent's, or the application's for a link
// without a parent. WriteProperties compares against it.
QFont Hyperlink::AmbientFont() const {
    return parentWidget() != nullptr ? parentWidget()->font() : QApplication::font();
}

void Hyperlink::SetBorderStyle(short value) {
    m_borderStyle = value;
    ApplyFrame();
}

// Turning this off keeps the current size; turning it on fits at once.
void Hyperlink::SetAutoSize(bool value) {
    m_autoSize = value;
    FitToLabel();
}

void Hyperlink::SetAlignment(short value) {
    m_alignment = value;
    m_label->setAlignment(AlignmentOf(value));
}

void Hyperlink::SetAppearance(short value) {
    m_appearance = value;
    ApplyFrame();
}

void Hyperlink::SetToolTipText(const std::string& value) {
    m_toolTipText = value;
    m_label->setToolTip(QString::fromStdString(value));
}

bool Hyperlink::WordWrap() const { return m_label->wordWrap(); }

void Hyperlink::SetWordWrap(bool value) {
    m_label->setWordWrap(value);
    FitToLabel();
}

void Hyperlink::SetCaption(const std::string& value) {
    m_caption = value;
    m_label->setText(QString::fromStdString(value));
    FitToLabel();
}

// Only stored; the address is first used when the link is activated.
void Hyperlink::SetURL(const std::string& value) { m_url = value; }

void Hyperlink::SetBackColor(OleColor value) {
    m_backColor = value;
    Refresh();
}

void Hyperlink::SetForeColor(OleColor value) {
    m_foreColor = value;
    Refresh();
}

void Hyperlink::SetBackColorOver(OleColor value) {
    m_backColorOver = value;
    Refresh();
}

void Hyperlink::SetForeColorOver(OleColor value) {
    m_foreColorOver = value;
    Refresh();
}

// Brings the label's look and the timer in line with m_hover. It runs on each move over the label,
// so the timer is started only when idle: start() on a running timer would begin its interval
// again and put off the poll as long as the pointer moves.
void Hyperlink::Refresh() {
    m_label->repaint();
    ApplyColours();
    if (m_hover) {
        if (!m_timer->isActive()) m_timer->start();
    } else {
        m_timer->stop();
    }
}

void Hyperlink::ApplyColours() {
    // The label's own style sheet, so that a window's rules for its labels
    // (cyan captions, say) never reach the link's text.
    const QColor back = ToQColor(m_hover ? m_backColorOver : m_backColor);
    const QColor fore = ToQColor(m_hover ? m_foreColorOver : m_foreColor);
    // The style sheet overrides the palette, so the grey of a disabled label has to be written
    // into the sheet as its own rule.
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    QString border = QStringLiteral("none");
    // BorderStyle 1 with Appearance 1 gives the two-pixel inset edge, with any other Appearance a
    // one-pixel line. Any other BorderStyle gives no border, whatever Appearance says.
    if (m_borderStyle == 1) {
        border =
            m_appearance == 1
                ? QStringLiteral("2px inset %1").arg(ToQColor(SystemColor::ButtonShadow).name())
                : QStringLiteral("1px solid %1").arg(ToQColor(SystemColor::WindowFrame).name());
    }
    // The keyboard focus shows as a dotted line in the text's colour.
    if (hasFocus()) border = QStringLiteral("1px dotted %1").arg(fore.name());
    const QString sheet = QStringLiteral(
                              "QLabel { background: %1; color: %2; border: %3; padding: 0px; }"
                              " QLabel:disabled { color: %4; }")
                              .arg(back.name(), fore.name(), border, grey.name());
    // Setting a style sheet makes Qt restyle the label even when the text is the same, and this
    // runs on each mouse move, so an unchanged sheet is skipped.
    if (sheet != m_label->styleSheet()) m_label->setStyleSheet(sheet);
}

// The common end of a mouse click and a key press. The enabled test matters for both: keys reach
// the outer widget even when the label is disabled, and a MouseUp handler may have disabled the
// link just before. With an empty URL nothing is opened, but Click is still raised. The guarded
// pointer keeps Click from being raised on a link deleted in the meantime.
void Hyperlink::Activate() {
    if (!m_label->isEnabled()) return;
    QPointer<Hyperlink> self(this);
    // The shell's answer is not looked at: a link that cannot open still clicks.
    if (!m_url.empty() && HasDesktopPlatform()) MFileSystem::ShellOpen(m_url, "open");
    if (self) emit Click();
}

void Hyperlink::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        // Key repeats are swallowed, so holding the key down opens the link once and not again and
        // again.
        if (!event->isAutoRepeat()) Activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Hyperlink::focusInEvent(QFocusEvent* event) {
    // The focus state has already changed when this handler runs, so hasFocus() in ApplyColours
    // gives the new one; the same holds in focusOutEvent.
    ApplyColours();
    QWidget::focusInEvent(event);
}

void Hyperlink::focusOutEvent(QFocusEvent* event) {
    ApplyColours();
    QWidget::focusOutEvent(event);
}

// The border is part of the style sheet, so the sheet must be set before FitToLabel measures the
// label.
void Hyperlink::ApplyFrame() {
    ApplyColours();
    FitToLabel();
}

// Sizes the control to its label. With word wrap the present width is kept and only the height
// follows the text; without it both come from the label's size hint. resize() can lead back here
// through resizeEvent, and the size comparison ends that loop: the second pass finds the size
// already right.
void Hyperlink::FitToLabel() {
    if (!m_autoSize) return;
    QSize size;
    if (m_label->wordWrap()) {
        // heightForWidth needs a usable width, so a control of width 0 is measured as 1 pixel
        // wide.
        const int w = std::max(1, width());
        size = QSize(w, m_label->heightForWidth(w));
    } else {
        size = m_label->sizeHint();
    }
    if (size != this->size()) resize(size);
    // A hidden widget gets its resize event only when shown: lay out now.
    m_inner->setGeometry(QRect(QPoint(0, 0), size));
    m_label->setGeometry(m_inner->rect());
}

void Hyperlink::resizeEvent(QResizeEvent* /*event*/) {
    // With AutoSize on, a size given from outside does not last: the fit overrides it, except that
    // a wrapped label keeps the new width and works out its height from it.
    if (m_autoSize) {
        FitToLabel();
        return;
    }
    m_inner->setGeometry(rect());
    m_label->setGeometry(m_inner->rect());
}

// Ends a hover if the pointer is gone. A leave notice passes true and is believed; the poll passes
// false and looks at what lies under the pointer. Without a hover nothing happens, so a leave
// notice that follows a successful poll raises no second MouseOut.
void Hyperlink::CheckPointer(bool left) {
    if (!m_hover) return;
    if (!left) {
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        // Either widget counts as still inside. Anything else, including no widget of this program
        // at all, ends the hover.
        if (under == m_inner || under == m_label) return;
    }
    PointerOut();
}

void Hyperlink::PointerOut() {
    QPointer<Hyperlink> self(this);
    // Raised before the colours go back, so a handler runs while the link still shows its hover
    // look. It may also delete the link, hence the check before any member is touched.
    emit MouseOut();
    if (!self) return;
    m_hover = false;
    Refresh();
}

// Sees the label's events before the label does. Returning true ends the event here; false lets
// the label have it, as happens with mouse events while it is disabled. Each signal may delete the
// link, so members are used after one only once `self` has been checked.
bool Hyperlink::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_label) return QWidget::eventFilter(watched, event);
    QPointer<Hyperlink> self(this);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (!m_label->isEnabled()) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) m_leftPressed = true;
            MouseArgs args = PressArgs(*mouse);
            emit MouseDown(args.Button, args.Shift, args.X, args.Y);
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            if (!m_label->isEnabled()) return false;
            // The first release of a double-click has already activated the link. Clearing the
            // flag makes the second release raise MouseUp only, so the address opens once.
            m_leftPressed = false;
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) emit DblClick();
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_label->isEnabled()) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            MouseArgs args = MoveArgs(*mouse);
            emit MouseMove(args.Button, args.Shift, args.X, args.Y);
            // The event belongs to the caller and outlives the link, but m_label does not, so this
            // check must come before the next line.
            if (!self) return true;
            // A held button keeps sending the label its moves outside it too:
            // those do not hover it, or each poll would report a new leave.
            if (!m_label->rect().contains(mouse->position().toPoint())) return true;
            m_hover = true;
            Refresh();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!m_label->isEnabled()) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Decided before MouseUp is raised, because the flag is cleared next and a handler may
            // move or resize the label. A press dragged off the label and released outside gives
            // MouseUp but no Click.
            const bool click = mouse->button() == Qt::LeftButton && m_leftPressed &&
                               m_label->rect().contains(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton) m_leftPressed = false;
            MouseArgs args = PressArgs(*mouse);
            emit MouseUp(args.Button, args.Shift, args.X, args.Y);
            if (!self || !click) return true;
            Activate();
            return true;
        }
        case QEvent::Leave:
            CheckPointer(true);
            return false;
        default:
            return false;
    }
}

// Values go straight to the label and the fields rather than through the setters, which would
// measure or restyle at each step. The order matters at two points: the fit after the caption is
// the one that counts, as ApplyFrame still measured the old text, and ApplyColours comes last
// because its earlier run used the old colours.
void Hyperlink::ReadProperties(const PropertyBag& bag) {
    m_label->setEnabled(bag.ReadProperty("Enabled", true).toBool());
    // A bag without a font leaves the label's present font untouched instead of setting a default
    // one.
    if (bag.Contains("Font")) {
        m_label->setFont(bag.ReadProperty("Font", QFont()).value<QFont>());
        m_fontSet = true;
    }
    m_borderStyle = static_cast<short>(bag.ReadProperty("BorderStyle", 0).toInt());
    m_autoSize = bag.ReadProperty("AutoSize", false).toBool();
    m_alignment = static_cast<short>(bag.ReadProperty("Alignment", 0).toInt());
    m_label->setAlignment(AlignmentOf(m_alignment));
    m_appearance = static_cast<short>(bag.ReadProperty("Appearance", 1).toInt());
    ApplyFrame();
    SetToolTipText(bag.ReadProperty("ToolTipText", QString()).toString().toStdString());
    m_label->setWordWrap(bag.ReadProperty("WordWrap", false).toBool());
    m_caption = bag.ReadProperty("Caption", QString()).toString().toStdString();
    m_label->setText(QString::fromStdString(m_caption));
    // Needs the wrap mode, caption, font and border, all set above.
    FitToLabel();
    m_url = bag.ReadProperty("URL", QString()).toString().toStdString();
    m_backColor = bag.ReadProperty("BackColor", SystemColor::ButtonFace).toUInt();
    m_foreColor = bag.ReadProperty("ForeColor", 0u).toUInt();
    m_backColorOver = bag.ReadProperty("BackColorOver", SystemColor::ButtonFace).toUInt();
    m_foreColorOver = bag.ReadProperty("ForeColorOver", 0xFF0000u).toUInt();
    ApplyColours();
}

void Hyperlink::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("Enabled", m_label->isEnabled(), true);
    // A font equal to the surrounding one is left out, so after loading the link can take its font
    // from the window it sits in. The empty default is there because no fixed font could serve as
    // one.
    if (m_label->font() != AmbientFont()) bag.WriteProperty("Font", m_label->font(), QVariant());
    bag.WriteProperty("BorderStyle", static_cast<int>(m_borderStyle), 0);
    bag.WriteProperty("AutoSize", m_autoSize, false);
    bag.WriteProperty("Alignment", static_cast<int>(m_alignment), 0);
    bag.WriteProperty("Appearance", static_cast<int>(m_appearance), 1);
    bag.WriteProperty("ToolTipText", QString::fromStdString(m_toolTipText), QString());
    bag.WriteProperty("WordWrap", m_label->wordWrap(), false);
    bag.WriteProperty("Caption", QString::fromStdString(m_caption), QString());
    bag.WriteProperty("URL", QString::fromStdString(m_url), QString());
    // These four defaults repeat the fallbacks in ReadProperties; change them in both places or a
    // colour absent from the bag loads as a different one.
    bag.WriteProperty("BackColor", m_backColor, SystemColor::ButtonFace);
    bag.WriteProperty("ForeColor", m_foreColor, 0u);
    bag.WriteProperty("BackColorOver", m_backColorOver, SystemColor::ButtonFace);
    bag.WriteProperty("ForeColorOver", m_foreColorOver, 0xFF0000u);
}

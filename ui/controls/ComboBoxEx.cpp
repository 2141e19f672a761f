/*
 * Joins an editable text field and a combo box into one control: the field covers the combo box,
 * which holds the items and supplies the popup list. Keys and mouse events of the field pass
 * through eventFilter first, which turns them into signals for the host and opens or closes the
 * list. A picked item goes the other way, through ChooseItem into the field, so Change comes
 * before ItemSelect. Host handlers can alter key arguments or destroy the control, so the input
 * code reads the arguments back and checks a QPointer after emitting. Opening or closing the list
 * needs m_userMode, or SetDropped throws.
 */
#include "ui/controls/ComboBoxEx.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <functional>
#include <limits>

#include "ui/controls/Accessible.h"
#include "ui/controls/ControlError.h"
#include "ui/controls/MouseArgs.h"
#include "ui/controls/PropertyBag.h"

namespace {

// The error number AddItem throws for a position outside 0 to ListCount; the other errors take
// theirs from ControlError.
constexpr int kInvalidCall = 5;

// Values other than 1 and 2 align left. The vertical flag is part of each result because
// setAlignment replaces both directions at once.
Qt::Alignment AlignmentOf(short value) {
    switch (value) {
        case 1:
            return Qt::AlignRight | Qt::AlignVCenter;
        case 2:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The key code that KeyDown reports for a Qt key (letters and digits as their
// upper-case ASCII codes, F1 as 112, ...); 0 for keys without one.
short VirtualKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<short>(key);  // 65-90 alike
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<short>(key);  // 48-57 alike
    // Qt numbers its function keys consecutively, so the distance from F1 is enough: F5 gives 112
    // + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<short>(112 + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as a key of its own. Both give 9, and the shift argument tells them
        // apart.
        case Qt::Key_Backtab:
            return 9;
        case Qt::Key_Clear:
            return 12;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Pause:
            return 19;
        case Qt::Key_CapsLock:
            return 20;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_PageUp:
            return 33;
        case Qt::Key_PageDown:
            return 34;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Print:
            return 44;
        case Qt::Key_Insert:
            return 45;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Help:
            return 47;
        case Qt::Key_Menu:
            return 93;
        case Qt::Key_NumLock:
            return 144;
        case Qt::Key_ScrollLock:
            return 145;
        case Qt::Key_Semicolon:
            return 186;
        case Qt::Key_Equal:
            return 187;
        case Qt::Key_Comma:
            return 188;
        case Qt::Key_Minus:
            return 189;
        case Qt::Key_Period:
            return 190;
        case Qt::Key_Slash:
            return 191;
        case Qt::Key_QuoteLeft:
            return 192;
        case Qt::Key_BracketLeft:
            return 219;
        case Qt::Key_Backslash:
            return 220;
        case Qt::Key_BracketRight:
            return 221;
        case Qt::Key_Apostrophe:
            return 222;
        default:
            return 0;
    }
}

// The character a key types, as the 16-bit code the key events carry; 0 for none.
short CharacterCode(const QKeyEvent& event) {
    // Arrows and modifier keys have an empty text, and a character outside the 16-bit range has
    // two units; neither fits one code, so both give 0.
    const QString text = event.text();
    if (text.size() != 1) return 0;
    const char16_t code = text.at(0).unicode();
    if (code == 0x7F) return 0;  // Delete types nothing
    // Codes above 0x7FFF come out negative: 0xAC00 becomes -21504. TxtKeyPress goes back through
    // unsigned short, which restores the same character.
    return static_cast<short>(code);
}

}  // namespace

// The combo box part; it tells when its list is about to open.
class ComboBoxEx::DropList final : public QComboBox {
public:
    explicit DropList(QWidget* parent) : QComboBox(parent) {}
    std::function<void()> aboutToOpen;
    // Runs the callback before the base class shows the list, so items that a DropDown handler
    // adds are already there when it opens.
    void showPopup() override {
        if (aboutToOpen) aboutToOpen();
        QComboBox::showPopup();
    }
};

ComboBoxEx::ComboBoxEx(QWidget* parent)
    : QWidget(parent), m_cmb(new DropList(this)), m_txt(new QLineEdit(this)) {
    m_cmb->setObjectName(QStringLiteral("cmb"));
    m_txt->setObjectName(QStringLiteral("txt"));
    m_cmb->setInsertPolicy(QComboBox::NoInsert);
    // Keeps the covered combo box out of the Tab order, so Tab stops at the text part only.
    m_cmb->setFocusPolicy(Qt::ClickFocus);
    // The same text is the default in ReadProperties and WriteProperties. It is set before
    // textChanged is connected, so construction emits no Change.
    m_txt->setText(QStringLiteral("Text1"));
    m_txt->setCursorPosition(0);
    m_txt->raise();  // over cmb, hiding it completely
    // The filter sees the text part's events before the text part does, which lets TxtKeyPress
    // swallow or replace a key.
    m_txt->installEventFilter(this);
    // Lets moves arrive with no button held, so MouseMove follows a plain hover too.
    m_txt->setMouseTracking(true);
    setFocusProxy(m_txt);
    Accessible::Install();

    // textChanged, unlike textEdited, also fires for text set by code, so SetText and a picked
    // item emit Change as well. Setting an equal text emits nothing.
    connect(m_txt, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(this, text);
            QAccessible::updateAccessibility(&changed);
        }
        emit Change();
    });
    // activated comes from a pick by the user, even of the item already current, but not from
    // setCurrentIndex. That is why SetListIndex calls ChooseItem itself.
    connect(m_cmb, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { ChooseItem(index); });
    m_cmb->aboutToOpen = [this] { emit DropDown(); };
    connect(m_cmb->view()->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { emit Scroll(); });
    ApplyFrame();
    // Fixes the combo box's height once, after ApplyFrame, because the style sheet can change the
    // size hint. Layout reads this height back and changes only the position and width.
    m_cmb->resize(m_cmb->width(), m_cmb->sizeHint().height());
}

// The combo box is a child and is deleted later, by the QWidget destructor, when this class's part
// is already gone. Clearing the callback keeps it from reaching the destroyed object.
ComboBoxEx::~ComboBoxEx() { m_cmb->aboutToOpen = nullptr; }

// --- layout -----------------------------------------------------------------

void ComboBoxEx::resizeEvent(QResizeEvent* /*event*/) { Layout(); }

void ComboBoxEx::Layout() {
    m_txt->setGeometry(0, 0, width(), height());
    // The combo keeps its own height; its bottom meets the control's, so a low
    // control cuts off its upper part (a negative top).
    const int own = m_cmb->height();
    // With a combo box 25 high, a control 20 high gives a top of -5 and one 40 high a top of 15.
    // Either way the bottom edges meet, so the list opens right below the control.
    m_cmb->setGeometry(0, m_txt->height() - own, width(), own);
}

// --- colours, font, frame -----------------------------------------------------

void ComboBoxEx::ApplyColours() { ApplyFrame(); }

// Builds both style sheets anew from the stored colours, border style and appearance. Setters of
// these values store first and then come here, so the order in which they are called does not
// matter.
void ComboBoxEx::ApplyFrame() {
    // Own style sheets on both parts, so that a window's rules for its text
    // boxes and lists never override the control's colours.
    QString border = QStringLiteral("none");
    // Border styles other than 1 draw no border, and the appearance then has no effect. With a
    // border, appearance 1 is sunken and every other value a flat line.
    if (m_borderStyle == 1) {
        border =
            m_appearance == 1
                ? QStringLiteral("2px inset %1").arg(ToQColor(SystemColor::ButtonShadow).name())
                : QStringLiteral("1px solid %1").arg(ToQColor(SystemColor::WindowFrame).name());
    }
    // Disabled text takes the application's grey, not m_foreColor.
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    const QString text =
        QStringLiteral(
            "QLineEdit { background: %1; color: %2; border: %3; padding: 0px; }"
            " QLineEdit:disabled { color: %4; }")
            .arg(ToQColor(m_backColor).name(), ToQColor(m_foreColor).name(), border, grey.name());
    // Setting a style sheet makes Qt restyle the widget, so an unchanged one is skipped. A change
    // of list colours alone leaves the text part untouched.
    if (text != m_txt->styleSheet()) m_txt->setStyleSheet(text);
    // The list opens below the combo box, with its width, as a plain list.
    const QString list =
        QStringLiteral(
            "QComboBox { combobox-popup: 0; }"
            " QComboBox QAbstractItemView { background: %1; color: %2; }")
            .arg(ToQColor(m_backColorCombo).name(), ToQColor(m_foreColorCombo).name());
    if (list != m_cmb->styleSheet()) m_cmb->setStyleSheet(list);
}

void ComboBoxEx::SetBackColor(OleColor value) {
    m_backColor = value;
    ApplyColours();
}

void ComboBoxEx::SetForeColor(OleColor value) {
    m_foreColor = value;
    ApplyColours();
}

void ComboBoxEx::SetBackColorCombo(OleColor value) {
    m_backColorCombo = value;
    ApplyColours();
}

void ComboBoxEx::SetForeColorCombo(OleColor value) {
    m_foreColorCombo = value;
    ApplyColours();
}

bool ComboBoxEx::Enabled() const { return m_txt->isEnabled(); }
// Acts on the text part alone. eventFilter tests the same flag, so a disabled control emits no key
// or mouse signals.
void ComboBoxEx::SetEnabled(bool value) { m_txt->setEnabled(value); }

QFont ComboBoxEx::Font() const { return m_txt->font(); }
// Sets the font of the text part only; the list keeps its own.
void ComboBoxEx::SetFont(const QFont& value) { m_txt->setFont(value); }

// The font the control would have without one of its own. WriteProperties compares with it to
// decide whether Font needs storing.
QFont ComboBoxEx::AmbientFont() const {
    return parentWidget() != nullptr ? parentWidget()->font() : QApplication::font();
}

void ComboBoxEx::SetBorderStyle(short value) {
    m_borderStyle = value;
    ApplyFrame();
}

void ComboBoxEx::SetAlignment(short value) {
    m_alignment = value;
    m_txt->setAlignment(AlignmentOf(value));
}

void ComboBoxEx::SetAppearance(short value) {
    m_appearance = value;
    ApplyFrame();
}

bool ComboBoxEx::FontBold() const { return m_txt->font().bold(); }
bool ComboBoxEx::FontItalic() const { return m_txt->font().italic(); }
bool ComboBoxEx::FontStrikethru() const { return m_txt->font().strikeOut(); }
bool ComboBoxEx::FontUnderline() const { return m_txt->font().underline(); }

// Changes one attribute in a copy of the current font, so family, size and the other attributes
// stay. The three setters below work the same way.
void ComboBoxEx::SetFontBold(bool value) {
    QFont font = m_txt->font();
    font.setBold(value);
    m_txt->setFont(font);
}

void ComboBoxEx::SetFontItalic(bool value) {
    QFont font = m_txt->font();
    font.setItalic(value);
    m_txt->setFont(font);
}

void ComboBoxEx::SetFontStrikethru(bool value) {
    QFont font = m_txt->font();
    font.setStrikeOut(value);
    m_txt->setFont(font);
}

void ComboBoxEx::SetFontUnderline(bool value) {
    QFont font = m_txt->font();
    font.setUnderline(value);
    m_txt->setFont(font);
}

// --- text -------------------------------------------------------------------

bool ComboBoxEx::Locked() const { return m_txt->isReadOnly(); }
void ComboBoxEx::SetLocked(bool value) { m_txt->setReadOnly(value); }

int ComboBoxEx::SelStart() const {
    // With a selection the start is its first character, whichever end the caret is at. Without
    // one selectionStart() would return -1, so the caret position stands in.
    return m_txt->hasSelectedText() ? m_txt->selectionStart() : m_txt->cursorPosition();
}

void ComboBoxEx::SetSelStart(int value) {
    if (value < 0) throw ControlError(ControlError::InvalidPropertyValue, "Invalid property value");
    // A position past the end becomes the end: 9 in a text of 5 characters gives 5. Moving the
    // caret also drops any selection.
    m_txt->setCursorPosition(std::min<int>(value, static_cast<int>(m_txt->text().size())));
}

int ComboBoxEx::SelLength() const { return static_cast<int>(m_txt->selectedText().size()); }

void ComboBoxEx::SetSelLength(int value) {
    if (value < 0) throw ControlError(ControlError::InvalidPropertyValue, "Invalid property value");
    const int start = SelStart();
    // Cuts the length at the end of the text: in 6 characters with the start at 4, a value of 10
    // selects 2.
    const int length = std::min<int>(value, static_cast<int>(m_txt->text().size()) - start);
    if (length <= 0) {
        // Nothing to select, either because the value is 0 or because the start is at the end.
        // Placing the caret clears an earlier selection.
        m_txt->setCursorPosition(start);
    } else {
        m_txt->setSelection(start, length);
    }
}

std::string ComboBoxEx::SelText() const { return m_txt->selectedText().toStdString(); }

void ComboBoxEx::SetSelText(const std::string& value) {
    // insert() honours read-only; the host may replace a locked text all the same.
    QString text = m_txt->text();
    // Read before setText, which moves the caret and drops the selection. With nothing selected
    // the length is 0 and the value is inserted at the caret. Replacing 2 characters from 1 in
    // "abcd" by "X" gives "aXd" with the caret at 2.
    const int start = SelStart();
    text.replace(start, SelLength(), QString::fromStdString(value));
    m_txt->setText(text);
    // Counts the converted QString, not the bytes of the std::string: an accented letter may take
    // two bytes in UTF-8 but moves the caret by one.
    m_txt->setCursorPosition(start + static_cast<int>(QString::fromStdString(value).size()));
}

std::string ComboBoxEx::Text() const { return m_txt->text().toStdString(); }
void ComboBoxEx::SetText(const std::string& value) {
    m_txt->setText(QString::fromStdString(value));
    m_txt->setCursorPosition(0);  // a text set from outside starts with the caret in front
}

void ComboBoxEx::SetToolTipText(const std::string& value) {
    m_toolTipText = value;
    m_txt->setToolTip(QString::fromStdString(value));
}

// --- list -------------------------------------------------------------------

int ComboBoxEx::CheckedIndex(int index) const {
    // Two different errors: 40000 does not fit 16 bits and is an overflow, while 5 in a list of 5
    // items fits but names no item. The range test has to come first, or the second error would
    // hide it.
    if (index < std::numeric_limits<short>::min() || index > std::numeric_limits<short>::max()) {
        throw ControlError(ControlError::Overflow, "Overflow");
    }
    if (index < 0 || index >= m_cmb->count()) {
        throw ControlError(ControlError::InvalidPropertyValue, "Invalid property value");
    }
    return index;
}

std::string ComboBoxEx::List(int index) const {
    return m_cmb->itemText(CheckedIndex(index)).toStdString();
}

void ComboBoxEx::SetList(int index, const std::string& value) {
    m_cmb->setItemText(CheckedIndex(index), QString::fromStdString(value));
}

std::int32_t ComboBoxEx::ItemData(int index) const {
    return m_cmb->itemData(CheckedIndex(index)).toInt();
}

void ComboBoxEx::SetItemData(int index, std::int32_t value) {
    m_cmb->setItemData(CheckedIndex(index), value);
}

int ComboBoxEx::ListCount() const { return m_cmb->count(); }

int ComboBoxEx::ListIndex() const { return m_cmb->currentIndex(); }

void ComboBoxEx::SetListIndex(int value) {
    // Takes the selection off the list but leaves the text as it is, and emits neither Change nor
    // ItemSelect.
    if (value == -1) {
        m_cmb->setCurrentIndex(-1);
        return;
    }
    CheckedIndex(value);
    m_cmb->setCurrentIndex(value);
    ChooseItem(value);
}

void ComboBoxEx::ChooseItem(int index) {
    // Ignores an index without an item instead of throwing, unlike CheckedIndex. ItemSelect
    // follows every valid pick, but Change only when the item's text differs from the present one.
    if (index < 0 || index >= m_cmb->count()) return;
    QPointer<ComboBoxEx> self(this);
    SetText(m_cmb->itemText(index).toStdString());  // Change comes first
    if (self) emit ItemSelect();
}

void ComboBoxEx::AddItem(const std::string& item, std::optional<int> index) {
    int at = m_cmb->count();
    if (index) {
        if (*index < std::numeric_limits<short>::min() ||
            *index > std::numeric_limits<short>::max()) {
            throw ControlError(ControlError::Overflow, "Overflow");
        }
        // An index equal to the count is allowed here, unlike in CheckedIndex, and appends: with 3
        // items, 0 to 3 are valid.
        if (*index < 0 || *index > m_cmb->count()) {
            throw ControlError(kInvalidCall, "Invalid procedure call or argument");
        }
        at = *index;
    }
    // Adding an item selects nothing (Qt would select the first item of an
    // empty list); an existing selection stays on its item.
    const bool noneSelected = m_cmb->currentIndex() == -1;
    // The last argument is the item's data, so ItemData returns 0 until SetItemData stores another
    // value.
    m_cmb->insertItem(at, QString::fromStdString(item), 0);
    if (noneSelected) m_cmb->setCurrentIndex(-1);
    m_newIndex = at;
}

// Empties the list only; the text part keeps its text and no Change is emitted.
void ComboBoxEx::Clear() {
    m_cmb->clear();
    m_newIndex = -1;
}

void ComboBoxEx::Refresh() {
    // repaint() draws before it returns, where update() would wait for the event loop.
    repaint();
    m_txt->repaint();
}

// --- dropping -----------------------------------------------------------------

bool ComboBoxEx::Dropped() const { return m_cmb->view()->isVisible(); }

void ComboBoxEx::SetDropped(bool value) {
    // Applies to closing as well as opening, so a caller outside user mode gets the error for
    // either value.
    if (!m_userMode) throw ControlError(ControlError::SettingNotPermitted, "Setting not permitted");
    if (value) {
        // A second showPopup() would run the callback again and emit DropDown for a list that is
        // already open.
        if (Dropped()) return;
        m_cmb->setFocus(Qt::OtherFocusReason);
        m_cmb->showPopup();
    } else {
        m_cmb->hidePopup();
    }
}

// --- input of txt ---------------------------------------------------------------

bool ComboBoxEx::TxtKeyPress(QKeyEvent& event) {
    QPointer<ComboBoxEx> self(this);
    // These are plain variables because the handlers of KeyDown and KeyPress can write to them,
    // and the code below reads them back. Returning true keeps the key from the text part, false
    // lets it through.
    short keyCode = VirtualKey(event.key());
    short shift = ShiftOf(event.modifiers());
    emit KeyDown(keyCode, shift);
    // A handler destroyed the control, and the text part with it; true stops the event from
    // travelling on to it.
    if (!self) return true;
    // A code of 0 counts as the host's doing only if the key had one to begin with. Without the
    // second test, keys that VirtualKey does not know, such as accented letters, could not be
    // typed.
    if (keyCode == 0 && VirtualKey(event.key()) != 0) return true;  // the host took the key
    short ascii = CharacterCode(event);
    // Keys that type nothing, such as the arrows, get no KeyPress and go straight to the text
    // part.
    if (ascii == 0) return false;
    const short typed = ascii;
    emit KeyPress(ascii);
    if (!self) return true;
    if (ascii == 0) return true;  // cancelled
    if (ascii != typed) {
        // The host typed another character in place of this one.
        const QString text(QChar(static_cast<char16_t>(static_cast<unsigned short>(ascii))));
        // If a handler turns 97 into 65, the text part receives "A" and the original "a" is
        // swallowed. The event has key 0, so only its text matters.
        QKeyEvent replaced(QEvent::KeyPress, 0, event.modifiers(), text);
        // Lets the replacement pass eventFilter untouched; otherwise it would emit KeyDown and
        // KeyPress again and could be replaced without end. sendEvent delivers before it returns,
        // so the flag can be reset right after.
        m_retyping = true;
        QApplication::sendEvent(m_txt, &replaced);
        m_retyping = false;
        return true;
    }
    return false;
}

void ComboBoxEx::TxtKeyRelease(QKeyEvent& event) {
    short keyCode = VirtualKey(event.key());
    short shift = ShiftOf(event.modifiers());
    // Down opens the list and Escape closes it, before KeyUp is emitted. The code is taken afresh
    // from the event, so a host that zeroed it in KeyDown does not prevent this.
    if (keyCode == 40) {
        SetDropped(true);
    } else if (keyCode == 27) {
        SetDropped(false);
    }
    emit KeyUp(keyCode, shift);
}

bool ComboBoxEx::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_txt || !m_txt->isEnabled()) return QWidget::eventFilter(watched, event);
    QPointer<ComboBoxEx> self(this);
    switch (event->type()) {
        case QEvent::FocusIn:
            // The text part has the focus, the control as a whole is what a reader names.
            if (QAccessible::isActive()) {
                // The event names the whole control as its source, to match the accessible
                // interface, which reports no children.
                QAccessibleEvent focus(this, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            }
            return false;
        case QEvent::KeyPress:
            if (m_retyping) return false;
            return TxtKeyPress(*static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // A held key sends repeated releases. Skipping them gives one KeyUp, at the real
            // release, while KeyDown still repeats.
            if (key->isAutoRepeat()) return false;
            TxtKeyRelease(*key);
            return false;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) m_leftPressed = true;
            MouseArgs args = PressArgs(*mouse);
            emit MouseDown(args.Button, args.Shift, args.X, args.Y);
            return false;
        }
        case QEvent::MouseMove: {
            MouseArgs args = MoveArgs(*static_cast<QMouseEvent*>(event));
            emit MouseMove(args.Button, args.Shift, args.X, args.Y);
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A click needs the left button pressed and released over the text part. Qt sends the
            // release here even after a drag outside, so the position has to be tested.
            const bool click = mouse->button() == Qt::LeftButton && m_leftPressed &&
                               m_txt->rect().contains(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton) m_leftPressed = false;
            MouseArgs args = PressArgs(*mouse);
            emit MouseUp(args.Button, args.Shift, args.X, args.Y);
            if (!self || !click) return false;
            emit Click();
            // The Click handler may have destroyed the control or opened the list itself, so both
            // are checked before opening it.
            if (self && !Dropped()) SetDropped(true);
            return false;
        }
        case QEvent::MouseButtonDblClick: {
            // Qt sends the second press of a double click as this event instead of
            // MouseButtonPress. With the flag off, the release that follows emits MouseUp but no
            // Click.
            m_leftPressed = false;
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) emit DblClick();
            return false;
        }
        default:
            return false;
    }
}

// --- layout data ----------------------------------------------------------------

void ComboBoxEx::ReadProperties(const PropertyBag& bag) {
    // Apart from Font, each default here equals the one in WriteProperties. Change them in pairs,
    // or a property left at its default could read back as another value.
    SetBackColor(bag.ReadProperty("BackColor", SystemColor::Window).toUInt());
    SetForeColor(bag.ReadProperty("ForeColor", SystemColor::WindowText).toUInt());
    SetEnabled(bag.ReadProperty("Enabled", true).toBool());
    // Without a stored font the control goes on using the one it inherits.
    if (bag.Contains("Font")) SetFont(bag.ReadProperty("Font", QFont()).value<QFont>());
    SetBorderStyle(static_cast<short>(bag.ReadProperty("BorderStyle", 1).toInt()));
    SetAlignment(static_cast<short>(bag.ReadProperty("Alignment", 0).toInt()));
    SetAppearance(static_cast<short>(bag.ReadProperty("Appearance", 1).toInt()));
    // The four attributes come after Font because they are applied on top of it: one that is
    // missing reads as false and turns that attribute off.
    SetFontBold(bag.ReadProperty("FontBold", false).toBool());
    SetFontItalic(bag.ReadProperty("FontItalic", false).toBool());
    SetFontStrikethru(bag.ReadProperty("FontStrikethru", false).toBool());
    SetFontUnderline(bag.ReadProperty("FontUnderline", false).toBool());
    // The default 0 names no item in an empty list, and SetListIndex would throw for it, so the
    // test below lets such a value pass unused.
    const int listIndex = bag.ReadProperty("ListIndex", 0).toInt();
    // The list is still empty: only -1 (or nothing) is meaningful here.
    if (listIndex == -1 || (listIndex >= 0 && listIndex < ListCount())) SetListIndex(listIndex);
    SetLocked(bag.ReadProperty("Locked", false).toBool());
    // Negative stored values become 0 here, since both setters throw for them.
    SetSelLength(std::max(0, bag.ReadProperty("SelLength", 0).toInt()));
    SetSelStart(std::max(0, bag.ReadProperty("SelStart", 0).toInt()));
    SetSelText(bag.ReadProperty("SelText", QString()).toString().toStdString());
    // Has to follow SelText: that one inserts at the caret, while this replaces the whole text, so
    // the stored Text is what remains.
    SetText(bag.ReadProperty("Text", QStringLiteral("Text1")).toString().toStdString());
    SetToolTipText(bag.ReadProperty("ToolTipText", QString()).toString().toStdString());
    SetBackColorCombo(bag.ReadProperty("BackColorCombo", SystemColor::Window).toUInt());
    SetForeColorCombo(bag.ReadProperty("ForeColorCombo", SystemColor::WindowText).toUInt());
}

void ComboBoxEx::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("BackColor", m_backColor, SystemColor::Window);
    bag.WriteProperty("ForeColor", m_foreColor, SystemColor::WindowText);
    bag.WriteProperty("Enabled", Enabled(), true);
    // Stored only if it differs from the parent's font, so a control without a font of its own
    // follows its parent after loading.
    if (m_txt->font() != AmbientFont()) bag.WriteProperty("Font", m_txt->font(), QVariant());
    bag.WriteProperty("BorderStyle", static_cast<int>(m_borderStyle), 1);
    bag.WriteProperty("Alignment", static_cast<int>(m_alignment), 0);
    bag.WriteProperty("Appearance", static_cast<int>(m_appearance), 1);
    bag.WriteProperty("FontBold", FontBold(), false);
    bag.WriteProperty("FontItalic", FontItalic(), false);
    bag.WriteProperty("FontStrikethru", FontStrikethru(), false);
    bag.WriteProperty("FontUnderline", FontUnderline(), false);
    // With nothing selected this is -1, which differs from the default 0; ReadProperties accepts
    // -1 even while the list is empty.
    bag.WriteProperty("ListIndex", ListIndex(), 0);
    bag.WriteProperty("Locked", Locked(), false);
    bag.WriteProperty("SelLength", SelLength(), 0);
    bag.WriteProperty("SelStart", SelStart(), 0);
    bag.WriteProperty("SelText", QString::fromStdString(SelText()), QString());
    bag.WriteProperty("Text", m_txt->text(), QStringLiteral("Text1"));
    bag.WriteProperty("ToolTipText", QString::fromStdString(m_toolTipText), QString());
    bag.WriteProperty("BackColorCombo", m_backColorCombo, SystemColor::Window);
    bag.WriteProperty("ForeColorCombo", m_foreColorCombo, SystemColor::WindowText);
}

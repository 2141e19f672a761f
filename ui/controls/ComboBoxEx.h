#pragma once

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "ui/controls/OleColor.h"

class PropertyBag;
class QComboBox;
class QLineEdit;

// A drop-down list that looks like a plain text box: the text box `txt` (flat,
// borderless and coloured at will) covers a combo box `cmb` whose only visible
// part is its list. A click on the text, or Down in it, drops the list below
// the control; Esc closes it. Choosing an item, by the user or through
// ListIndex, copies its text into the box (Change) and raises ItemSelect.
//
// Events are Qt signals raised synchronously; connect them directly. Key and
// mouse arguments are passed by reference and written back: KeyAscii 0 in
// KeyPress cancels the character, another value types that one instead;
// KeyCode 0 in KeyDown keeps the key from the text box. KeyCode is a
// virtual-key code (Down 40, Esc 27, Enter 13, letters 65-90, ...).
//
// Refusals throw ControlError: Dropped set in a layout editor (387), an index
// that names no item (380), an index beyond 16 bits (6), AddItem at a position
// past the end (5). Text is UTF-8; colours are OleColor values.
class ComboBoxEx final : public QWidget {
    Q_OBJECT

public:
    explicit ComboBoxEx(QWidget* parent = nullptr);
    ~ComboBoxEx() override;

    // Saved properties, in the order they are saved.
    OleColor BackColor() const { return m_backColor; }
    void SetBackColor(OleColor value);  // default the window colour
    OleColor ForeColor() const { return m_foreColor; }
    void SetForeColor(OleColor value);  // default the window-text colour
    bool Enabled() const;
    void SetEnabled(bool value);  // the text box only: a host can still choose items
    QFont Font() const;
    void SetFont(const QFont& value);  // the text box only; default the host window's font
    short BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(short value);  // 0 none, 1 single line (default)
    short Alignment() const { return m_alignment; }
    void SetAlignment(short value);  // 0 left, 1 right, 2 centred
    short Appearance() const { return m_appearance; }
    void SetAppearance(short value);  // 0 flat, 1 3-D (default)
    bool FontBold() const;
    void SetFontBold(bool value);
    bool FontItalic() const;
    void SetFontItalic(bool value);
    bool FontStrikethru() const;
    void SetFontStrikethru(bool value);
    bool FontUnderline() const;
    void SetFontUnderline(bool value);
    int ListIndex() const;         // -1: none
    void SetListIndex(int value);  // -1 clears the selection; else copies the item, ItemSelect
    bool Locked() const;
    void SetLocked(bool value);  // read-only text; clicks, keys and choosing still work
    int SelLength() const;
    void SetSelLength(int value);
    int SelStart() const;
    void SetSelStart(int value);
    std::string SelText() const;
    void SetSelText(const std::string& value);  // replaces the selected text
    std::string Text() const;
    void SetText(const std::string& value);  // default "Text1"
    const std::string& ToolTipText() const { return m_toolTipText; }
    void SetToolTipText(const std::string& value);
    OleColor BackColorCombo() const { return m_backColorCombo; }
    void SetBackColorCombo(OleColor value);  // background of the list
    OleColor ForeColorCombo() const { return m_foreColorCombo; }
    void SetForeColorCombo(OleColor value);  // text of the list

    // Properties that are not saved.
    std::string List(int index) const;
    void SetList(int index, const std::string& value);
    std::int32_t ItemData(int index) const;
    void SetItemData(int index, std::int32_t value);
    int ListCount() const;
    int NewIndex() const { return m_newIndex; }  // the item added last; -1 none
    bool Sorted() const { return false; }
    bool HideSelection() const { return true; }
    short ScrollBars() const { return 0; }
    bool Dropped() const;
    void SetDropped(bool value);  // run time only: 387 in a layout editor

    // False while a layout editor holds the control (default true: the program runs).
    bool UserMode() const { return m_userMode; }
    void SetUserMode(bool value) { m_userMode = value; }

    // Adds an item at `index` (0..ListCount) or at the end; the text stays.
    void AddItem(const std::string& item, std::optional<int> index = std::nullopt);
    // Empties the list; the text stays.
    void Clear();
    void Refresh();

    // Layout data. Reading passes every value to its part at once.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

signals:
    void ItemSelect();
    void Click();
    void DblClick();
    void KeyDown(short& KeyCode, short& Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short& Shift);
    void MouseDown(short& Button, short& Shift, float& X, float& Y);
    void MouseMove(short& Button, short& Shift, float& X, float& Y);
    void MouseUp(short& Button, short& Shift, float& X, float& Y);
    void Change();
    void DropDown();
    void Scroll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class DropList;
    void Layout();
    void ApplyColours();
    void ApplyFrame();
    void ChooseItem(int index);
    int CheckedIndex(int index) const;
    QFont AmbientFont() const;
    bool TxtKeyPress(QKeyEvent& event);
    void TxtKeyRelease(QKeyEvent& event);

    DropList* m_cmb;
    QLineEdit* m_txt;
    OleColor m_backColor = SystemColor::Window;
    OleColor m_foreColor = SystemColor::WindowText;
    OleColor m_backColorCombo = SystemColor::Window;
    OleColor m_foreColorCombo = SystemColor::WindowText;
    short m_borderStyle = 1;
    short m_alignment = 0;
    short m_appearance = 1;
    std::string m_toolTipText;
    int m_newIndex = -1;
    bool m_userMode = true;
    bool m_leftPressed = false;
    bool m_retyping = false;
};

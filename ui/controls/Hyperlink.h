#pragma once

#include <QFont>
#include <QWidget>
#include <string>

#include "ui/controls/OleColor.h"

class PropertyBag;
class QLabel;
class QTimer;

// A text label that acts as a link or a flat text button: one pair of colours
// normally, a second pair while the pointer is over it, a pointing-hand cursor
// over its whole area. A click opens URL, when it has one, through the desktop
// shell and then raises Click. MouseOut comes once per leave, before the normal
// colours return; a window or child placed over the link counts as outside.
//
// Events are Qt signals raised synchronously; connect them directly. The mouse
// events pass Button, Shift, X and Y (pixels of the label) by reference.
// Text is UTF-8; colours are OleColor values.
class Hyperlink final : public QWidget {
    Q_OBJECT

public:
    explicit Hyperlink(QWidget* parent = nullptr);
    ~Hyperlink() override;

    // Properties, in the order they are saved.
    bool Enabled() const;
    void SetEnabled(bool value);  // a disabled link is greyed and inert
    QFont Font() const;
    void SetFont(const QFont& value);  // default: the host window's font
    short BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(short value);  // 0 none, 1 single line
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);  // the control takes the label's size
    short Alignment() const { return m_alignment; }
    void SetAlignment(short value);  // 0 left, 1 right, 2 centred
    short Appearance() const { return m_appearance; }
    void SetAppearance(short value);  // 0 flat, 1 3-D (default)
    const std::string& ToolTipText() const { return m_toolTipText; }
    void SetToolTipText(const std::string& value);
    bool WordWrap() const;
    void SetWordWrap(bool value);  // with AutoSize: grows downwards instead of sideways
    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& value);
    const std::string& URL() const { return m_url; }
    void SetURL(const std::string& value);  // "" opens nothing
    OleColor BackColor() const { return m_backColor; }
    void SetBackColor(OleColor value);
    OleColor ForeColor() const { return m_foreColor; }
    void SetForeColor(OleColor value);
    OleColor BackColorOver() const { return m_backColorOver; }
    void SetBackColorOver(OleColor value);
    OleColor ForeColorOver() const { return m_foreColorOver; }
    void SetForeColorOver(OleColor value);

    // True from a pointer move over the label until the pointer is found elsewhere.
    bool Hovering() const { return m_hover; }

    // Repaints the label and applies the colours of the hover state.
    void Refresh();

    // What a click does: opens URL (when it has one), then raises Click. Return
    // or Space on the focused link, and a reader's press action, do the same.
    void Activate();

    // Layout data. Reading passes the label's values on and stores the rest.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

signals:
    void Click();
    void DblClick();
    void MouseDown(short& Button, short& Shift, float& X, float& Y);
    void MouseMove(short& Button, short& Shift, float& X, float& Y);
    void MouseUp(short& Button, short& Shift, float& X, float& Y);
    void MouseOut();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ApplyColours();
    void ApplyFrame();
    void FitToLabel();
    void CheckPointer(bool left);
    void PointerOut();
    QFont AmbientFont() const;

    QWidget* m_inner;
    QLabel* m_label;
    QTimer* m_timer;
    bool m_hover = false;
    bool m_leftPressed = false;
    bool m_fontSet = false;

    short m_borderStyle = 0;
    bool m_autoSize = false;
    short m_alignment = 0;
    short m_appearance = 1;
    std::string m_toolTipText;
    std::string m_caption;
    std::string m_url;
    OleColor m_backColor;
    OleColor m_foreColor = 0;
    OleColor m_backColorOver;
    OleColor m_foreColorOver = 0xFF0000;
};

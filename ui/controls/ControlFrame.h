#pragma once

#include <QWidget>

class PropertyBag;

// A small button that draws one of the desktop's standard frame glyphs (push
// button, check or option box, title-bar button, menu mark, scroll-bar arrow)
// in any of its states; the close and hide buttons of the borderless windows.
// Style picks the family (0 button, 1 caption, 2 menu, 3 scroll bar) and the
// matching sub-style the glyph; all four sub-styles are kept at once.
//
// Events are Qt signals raised synchronously; connect them directly. The mouse
// events pass Button, Shift, X and Y by reference (see Titlebar). MouseDown and
// MouseUp come after AutoPush has drawn the new look; Click after the release.
// Return or Space on the focused button clicks it too.
class ControlFrame final : public QWidget {
    Q_OBJECT

public:
    explicit ControlFrame(QWidget* parent = nullptr);
    ~ControlFrame() override;

    // Properties, in the order they are saved. Every setter but AutoPush and
    // AutoFocusRect redraws at once.
    bool Flat() const { return m_flat; }
    void SetFlat(bool value);
    bool Inactive() const { return m_inactive; }
    void SetInactive(bool value);
    bool Checked() const { return m_checked; }
    void SetChecked(bool value);
    bool Mono() const { return m_mono; }
    void SetMono(bool value);
    bool Pushed() const { return m_pushed; }
    void SetPushed(bool value);
    int Style() const { return m_style; }
    void SetStyle(int value);
    int ButtonStyle() const { return m_buttonStyle; }
    void SetButtonStyle(int value);  // 0 push, 1 check, 2 three-state, 3 option, 4 image, 5 mask
    int MenuStyle() const { return m_menuStyle; }
    void SetMenuStyle(int value);  // 0 submenu arrow, 1 right arrow, 2 bullet, 3 check mark
    int CaptionStyle() const { return m_captionStyle; }
    void SetCaptionStyle(int value);  // 0 close, 1 help, 2 minimise, 3 maximise, 4 restore
    int ScrollStyle() const { return m_scrollStyle; }
    void SetScrollStyle(int value);  // 0 up, 1 down, 2 left, 3 right, 4 combo, 5 grip, 6 right grip
    bool AutoPush() const { return m_autoPush; }
    void SetAutoPush(bool value);  // Pushed follows the mouse buttons
    bool FocusRect() const { return m_focusRect; }
    void SetFocusRect(bool value);
    bool AutoFocusRect() const { return m_autoFocusRect; }
    void SetAutoFocusRect(bool value);  // FocusRect follows the keyboard focus

    // The frame type and the glyph and state bits the current properties draw.
    unsigned FrameType() const;
    unsigned FrameBits() const;

    // Layout data. Reading stores the values without redrawing.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

signals:
    void Click();
    void MouseDown(short& Button, short& Shift, float& X, float& Y);
    void MouseUp(short& Button, short& Shift, float& X, float& Y);
    void MouseMove(short& Button, short& Shift, float& X, float& Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_flat = false;
    bool m_inactive = false;
    bool m_checked = false;
    bool m_mono = false;
    bool m_pushed = false;
    int m_style = 0;
    int m_buttonStyle = 0;
    int m_menuStyle = 0;
    int m_captionStyle = 0;
    int m_scrollStyle = 0;
    bool m_autoPush = false;
    bool m_focusRect = false;
    bool m_autoFocusRect = false;
    bool m_leftPressed = false;
};

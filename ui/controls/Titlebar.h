#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "ui/controls/OleColor.h"

class PropertyBag;
class ScreenOutline;

// The title strip of the program's borderless windows: a background, one
// caption line at any angle in a font of its own, and a window drag with a
// dotted outline that follows the pointer; the window moves once, at the
// release. It is a container: the close and hide buttons sit on it.
//
// Events are Qt signals raised synchronously; connect them directly (the
// default for objects of one thread). The mouse events pass Button (1 left,
// 2 right, 4 middle; MouseMove: the sum held), Shift (1 Shift, 2 Ctrl, 4 Alt),
// X and Y (pixels of the control) by reference: the drag reads Button, X and Y
// back after every handler has run, so a handler that sets Button to 0 stops
// that drag step.
//
// Text is UTF-8. Colours are OleColor values (0x00BBGGRR or 0x800000nn).
class Titlebar final : public QWidget {
    Q_OBJECT

public:
    explicit Titlebar(QWidget* parent = nullptr);
    ~Titlebar() override;

    // Properties, in the order they are saved.
    OleColor BackColor() const { return m_backColor; }
    void SetBackColor(OleColor value);  // default the button face
    bool Enabled() const;
    void SetEnabled(bool value);  // a disabled strip gets no mouse events, so no drag
    short BackStyle() const { return m_backStyle; }
    void SetBackStyle(short value);  // 1 opaque (default), 0 transparent
    short BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(short value);  // 0 none (default), 1 single line
    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& value);
    const std::string& FontName() const { return m_fontName; }
    void SetFontName(const std::string& value);  // default "Arial"
    bool FontItalic() const { return m_fontItalic; }
    void SetFontItalic(bool value);
    bool FontUnderline() const { return m_fontUnderline; }
    void SetFontUnderline(bool value);
    bool FontStrikeOut() const { return m_fontStrikeOut; }
    void SetFontStrikeOut(bool value);
    float FontRotation() const { return m_fontRotation; }
    void SetFontRotation(float degrees);  // counter-clockwise; re-places an automatic caption
    int FontWeight() const { return m_fontWeight; }
    void SetFontWeight(int value);  // 0-1000, 400 normal, 700 bold
    bool FontAntiAliased() const { return m_fontAntiAliased; }
    void SetFontAntiAliased(bool value);
    int CaptionBeginX() const { return m_captionBeginX; }
    void SetCaptionBeginX(int value);  // switches to fixed placement
    int CaptionBeginY() const { return m_captionBeginY; }
    void SetCaptionBeginY(int value);  // switches to fixed placement
    int FontSize() const { return m_fontSize; }
    void SetFontSize(int points);  // default 10
    int PixelHeight() const { return m_pixelHeight; }
    void SetPixelHeight(int value);  // resizes the control
    int PixelWidth() const { return m_pixelWidth; }
    void SetPixelWidth(int value);  // resizes the control
    OleColor FontColor() const { return m_fontColor; }
    void SetFontColor(OleColor value);  // default black
    int CaptionBegin() const { return m_captionBegin; }
    void SetCaptionBegin(int value);  // 0: automatic placement, at once
    int CaptionMarginX() const { return m_captionMarginX; }
    void SetCaptionMarginX(int value);
    int CaptionMarginY() const { return m_captionMarginY; }
    void SetCaptionMarginY(int value);
    // Caption height in pixels: FontSize at the surface's logical dpi.
    int FontHeight() const;
    // Read-only: throws ControlError 382 at run time; ignored in a layout editor.
    void SetFontHeight(int value);

    // False while a layout editor holds the control (default true: the program runs).
    bool UserMode() const { return m_userMode; }
    void SetUserMode(bool value) { m_userMode = value; }

    // Repaints at once.
    void Refresh();
    // A window drag at the pointer's screen position, for hosts that drag from elsewhere.
    void BeginDrag();
    void DoDrag();
    void EndDrag();

    // Layout data. Reading stores the values without placement, resize or redraw.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

signals:
    void Resize();
    void Click();
    void DblClick();
    void MouseDown(short& Button, short& Shift, float& X, float& Y);
    void MouseMove(short& Button, short& Shift, float& X, float& Y);
    void MouseUp(short& Button, short& Shift, float& X, float& Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Ends a drag whose release will not come (the strip was hidden, another
    // window took the pointer): the outline goes, the window stays.
    void CancelDrag();
    void PlaceCaption();
    void ApplySurface();
    void DragBegin(QPoint p, bool ownMouse);
    void ReleaseDragMouse();
    void DragContinue(QPoint p);
    void DragEnd(QPoint p);

    OleColor m_backColor;
    short m_backStyle = 1;
    short m_borderStyle = 0;
    std::string m_caption;
    std::string m_fontName = "Arial";
    bool m_fontItalic = false;
    bool m_fontUnderline = false;
    bool m_fontStrikeOut = false;
    float m_fontRotation = 0;
    int m_fontWeight = 400;
    bool m_fontAntiAliased = false;
    int m_captionBeginX = 0;
    int m_captionBeginY = 0;
    int m_fontSize = 10;
    int m_pixelHeight = 0;
    int m_pixelWidth = 0;
    OleColor m_fontColor = 0;
    int m_captionBegin = 0;
    int m_captionMarginX = 0;
    int m_captionMarginY = 0;
    bool m_userMode = true;

    // Drag state: start point, window rectangle at the start, the outline
    // last computed (kept from one drag to the next) and the one on screen.
    bool m_dragging = false;
    bool m_pressed = false;
    QPoint m_p0;
    QRect m_r0;
    QRect m_outline;
    QRect m_drawnOutline;
    std::unique_ptr<ScreenOutline> m_screen;
};

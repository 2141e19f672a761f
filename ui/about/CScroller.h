#pragma once

#include <QImage>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/about/PictureArea.h"
#include "ui/controls/OleColor.h"

// One line of the credits, with every default already resolved.
struct ScrollerLine {
    int LineType = 0;  // 0 text line, 1 picture line
    std::string Text;
    QImage Pic;
    OleColor Color = 0;
    std::string FontName;
    int FontSize = 0;  // points
    bool FontBold = false;
    bool FontItalic = false;
    bool FontUnderline = false;
    int HAlign = 0;  // 0 left, 1 right, 2 centred; anything else keeps the drawing position
    OleColor ShadowColor = 0;
    int ShadowDirection = 0;  // bit 4 to the right, bit 8 to the left (8 wins)
    int ShadowLength = 0;     // shadow copies, one pixel apart
};

// Composes a list of lines once into a hidden source picture and scrolls it up
// through a visible destination picture, one pixel per frame.
class CScroller final {
public:
    static constexpr int kLineText = 0;
    static constexpr int kLinePicture = 1;
    static constexpr int kAlignLeft = 0;
    static constexpr int kAlignRight = 1;
    static constexpr int kAlignCenter = 2;
    static constexpr int kShadowRight = 4;
    static constexpr int kShadowLeft = 8;

    CScroller() = default;
    CScroller(const CScroller&) = delete;
    CScroller& operator=(const CScroller&) = delete;
    ~CScroller() = default;

    // The composition surface and the visible area; the scroller does not own
    // them and stops drawing when either is destroyed.
    PictureArea* PicSrc() const { return m_picSrc.data(); }
    void SetPicSrc(PictureArea* picture) { m_picSrc = picture; }
    void AttachPicSrc(PictureArea* picture) { SetPicSrc(picture); }
    PictureArea* PicDest() const { return m_picDest.data(); }
    void SetPicDest(PictureArea* picture) { m_picDest = picture; }
    void AttachPicDest(PictureArea* picture) { SetPicDest(picture); }

    // True while Render runs.
    bool Active() const { return m_active; }

    OleColor DefaultTextColor() const { return m_defaultTextColor; }
    void SetDefaultTextColor(OleColor value) { m_defaultTextColor = value; }
    const std::string& DefaultFontName() const { return m_defaultFontName; }
    void SetDefaultFontName(const std::string& value) { m_defaultFontName = value; }
    int DefaultFontSize() const { return m_defaultFontSize; }
    void SetDefaultFontSize(int value) { m_defaultFontSize = value; }
    bool DefaultFontBold() const { return m_defaultFontBold; }
    void SetDefaultFontBold(bool value) { m_defaultFontBold = value; }
    bool DefaultFontItalic() const { return m_defaultFontItalic; }
    void SetDefaultFontItalic(bool value) { m_defaultFontItalic = value; }
    bool DefaultFontUnderline() const { return m_defaultFontUnderline; }
    void SetDefaultFontUnderline(bool value) { m_defaultFontUnderline = value; }
    int DefaultHAlign() const { return m_defaultHAlign; }
    void SetDefaultHAlign(int value) { m_defaultHAlign = value; }
    OleColor DefaultShadowColor() const { return m_defaultShadowColor; }
    void SetDefaultShadowColor(OleColor value) { m_defaultShadowColor = value; }
    int DefaultShadowDirection() const { return m_defaultShadowDirection; }
    void SetDefaultShadowDirection(int value) { m_defaultShadowDirection = value; }
    int DefaultShadowLength() const { return m_defaultShadowLength; }
    void SetDefaultShadowLength(int value) { m_defaultShadowLength = value; }

    const std::vector<ScrollerLine>& Lines() const { return m_lines; }
    void ClearLines();

    // Appends a text line. -1 (colours, size, alignment, shadow), the empty font
    // name and 1 (bold, italic, underline: 0 false, any other value true) ask
    // for the default in force now.
    void AddLineText(const std::string& text, std::int64_t color = -1,
                     const std::string& fontName = std::string(), int fontSize = -1,
                     int fontBold = 1, int fontItalic = 1, int fontUnderline = 1, int hAlign = -1,
                     std::int64_t shadowColor = -1, int shadowDirection = -1,
                     int shadowLength = -1);
    // Appends a picture line; hAlign -1 asks for the default alignment.
    void AddLineImage(const QImage& pic, int hAlign = -1);

    // Composes every line and scrolls them through the destination, each frame
    // lasting at least frameLapse milliseconds, processing pending events while
    // it waits. Returns at the end of the scroll or after a Cancel. The caller
    // keeps the scroller alive until Render has returned.
    void Render(int frameLapse);
    // Ends a running Render after the frame in progress.
    void Cancel() { m_active = false; }

private:
    void Compose(PictureArea& source, int width);

    QPointer<PictureArea> m_picSrc;
    QPointer<PictureArea> m_picDest;
    bool m_active = false;

    OleColor m_defaultTextColor = 0x000000;
    std::string m_defaultFontName = "Arial";
    int m_defaultFontSize = 12;
    bool m_defaultFontBold = false;
    bool m_defaultFontItalic = false;
    bool m_defaultFontUnderline = false;
    int m_defaultHAlign = kAlignCenter;
    OleColor m_defaultShadowColor = 0x808080;
    int m_defaultShadowDirection = kShadowLeft;
    int m_defaultShadowLength = 3;

    std::vector<ScrollerLine> m_lines;
};

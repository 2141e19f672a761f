#include "ui/about/CScroller.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>

#include "core/Platform.h"

namespace {

// The layouts assume 96 logical pixels per inch, whatever the screen says.
constexpr int kLogicalDpi = 96;

int PointsToPixels(int points) {
    return std::max(
        1, static_cast<int>(std::lround(points * static_cast<double>(kLogicalDpi) / 72.0)));
}

// The source's font, changed part by part as the lines ask (as a device
// context's selected font would be).
void SetFontFace(QFont& font, const std::string& name, int points) {
    font.setFamily(QString::fromStdString(name));
    font.setPixelSize(PointsToPixels(points));
}

void SetFontStyle(QFont& font, const ScrollerLine& line) {
    SetFontFace(font, line.FontName, line.FontSize);
    font.setBold(line.FontBold);
    font.setItalic(line.FontItalic);
    font.setUnderline(line.FontUnderline);
}

QFont SourceFont(const PictureArea& source) {
    QFont font = source.font();
    // Crisp pixels as the credits were designed; full hinting keeps the
    // letters of unsmoothed text evenly spaced.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

int LineHeight(const ScrollerLine& line, QFont& font) {
    if (line.LineType == CScroller::kLinePicture) return line.Pic.height();
    // The height of "Test": a line of the font, whatever the letters.
    SetFontFace(font, line.FontName, line.FontSize);
    return QFontMetrics(font).height();
}

}  // namespace

void CScroller::ClearLines() { m_lines.clear(); }

void CScroller::AddLineText(const std::string& text, std::int64_t color,
                            const std::string& fontName, int fontSize, int fontBold, int fontItalic,
                            int fontUnderline, int hAlign, std::int64_t shadowColor,
                            int shadowDirection, int shadowLength) {
    // 0 false, 1 the default, anything else true.
    auto flag = [](int value, bool fallback) { return value == 1 ? fallback : value != 0; };

    ScrollerLine line;
    line.LineType = kLineText;
    line.Text = text;
    line.Color = color == -1 ? m_defaultTextColor : static_cast<OleColor>(color);
    line.FontName = fontName.empty() ? m_defaultFontName : fontName;
    line.FontSize = fontSize == -1 ? m_defaultFontSize : fontSize;
    line.FontBold = flag(fontBold, m_defaultFontBold);
    line.FontItalic = flag(fontItalic, m_defaultFontItalic);
    line.FontUnderline = flag(fontUnderline, m_defaultFontUnderline);
    line.HAlign = hAlign == -1 ? m_defaultHAlign : hAlign;
    line.ShadowColor =
        shadowColor == -1 ? m_defaultShadowColor : static_cast<OleColor>(shadowColor);
    line.ShadowDirection = shadowDirection == -1 ? m_defaultShadowDirection : shadowDirection;
    line.ShadowLength = shadowLength == -1 ? m_defaultShadowLength : shadowLength;
    m_lines.push_back(std::move(line));
}

void CScroller::AddLineImage(const QImage& pic, int hAlign) {
    ScrollerLine line;
    line.LineType = kLinePicture;
    line.Pic = pic;
    line.HAlign = hAlign == -1 ? m_defaultHAlign : hAlign;
    m_lines.push_back(std::move(line));
}

void CScroller::Compose(PictureArea& source, int width) {
    QFont font = SourceFont(source);
    int total = 0;
    for (const ScrollerLine& line : m_lines) total += LineHeight(line, font);

    // Twice the height: the lower, empty half wipes the destination clean
    // behind the last line as it scrolls up.
    source.SetPixelSize(width, 2 * total);
    QImage& surface = source.Surface();

    QPainter painter(&surface);
    int x = 0;
    int y = 0;
    for (const ScrollerLine& line : m_lines) {
        if (line.LineType == kLinePicture) {
            const int w = line.Pic.width();
            switch (line.HAlign) {
                case kAlignCenter:
                    x = static_cast<int>(std::lround((width - w) / 2.0));
                    break;
                case kAlignLeft:
                    x = 0;
                    break;
                case kAlignRight:
                    x = width - w;
                    break;
                default:
                    break;  // keeps the drawing position
            }
            painter.drawImage(x, y, line.Pic);
            y += line.Pic.height();
            continue;
        }

        SetFontStyle(font, line);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        const QString text = QString::fromStdString(line.Text);
        const int textWidth = metrics.horizontalAdvance(text);
        switch (line.HAlign) {
            case kAlignCenter:
                x = static_cast<int>(std::lround(width / 2.0 - textWidth / 2.0));
                break;
            case kAlignLeft:
                x = 0;
                break;
            case kAlignRight:
                x = width - textWidth;
                break;
            default:
                break;  // keeps the drawing position
        }
        const int dx = (line.ShadowDirection & kShadowLeft) != 0    ? -1
                       : (line.ShadowDirection & kShadowRight) != 0 ? 1
                                                                    : 0;
        const int n = std::max(line.ShadowLength, 0);
        // Positions are the top left of the text cell; Qt draws on the baseline.
        const int ascent = metrics.ascent();
        if (!text.isEmpty()) {
            painter.setPen(ToQColor(line.ShadowColor));
            for (int k = 0; k < n; ++k) painter.drawText(x + k * dx, y + k + ascent, text);
            painter.setPen(ToQColor(line.Color));
            painter.drawText(x + n * dx, y + n + ascent, text);
        }
        // A line feed after the text: back to the left edge, one line lower.
        x = 0;
        y += n + metrics.height();
    }
}

void CScroller::Render(int frameLapse) {
    m_active = true;
    // Local guards: a window that closes while a frame waits destroys its
    // pictures, and no frame may be drawn after that.
    const QPointer<PictureArea> dest = m_picDest;
    const QPointer<PictureArea> source = m_picSrc;
    if (dest.isNull() || source.isNull() || m_lines.empty()) {
        if (!dest.isNull()) dest->Clear();
        m_active = false;
        return;
    }

    dest->Clear();
    source->hide();
    source->SetBackColor(dest->BackColor());
    Compose(*source, dest->width());

    Platform& platform = GetPlatform();
    const int sourceHeight = source->Surface().height();
    int y = dest->height();  // the first frame lies just below the visible area
    bool firstFrame = true;
    while (y >= -sourceHeight) {
        // Cancelled, or the window closed, while the last frame waited.
        if (!m_active || dest.isNull() || source.isNull()) break;
        const std::int64_t frameStart = platform.TickCount();
        {
            QPainter painter(&dest->Surface());
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, y, source->Surface());
        }
        // Each frame is the one before it, a line higher, with one new line.
        if (firstFrame)
            dest->update();
        else
            dest->ShowScrolled(-1);
        firstFrame = false;
        --y;
        if (!m_active) break;
        // The wait counts from the frame's start, so a slow copy shortens it.
        for (;;) {
            const std::int64_t elapsed = platform.TickCount() - frameStart;
            if (elapsed >= frameLapse || !m_active || dest.isNull()) break;
            platform.ProcessEvents(static_cast<int>(frameLapse - elapsed));
        }
    }
    m_active = false;
}

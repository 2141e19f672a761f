/*
 * Shows and hides one-pixel dotted rectangles on the screen, each in a top-level window of its
 * own. DrawFocusRect looks the rectangle up in m_pieces: a match is erased, which destroys its
 * window, and anything else becomes a new Piece that is sized, shown and appended. Sizing the
 * window leads to resizeEvent, which cuts the mask, and paintEvent then fills the ring that the
 * mask leaves.
 */
#include "platform/desktop/ScreenOutline.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace {

// The window of one rectangle: its mask keeps only the border ring, so no
// compositor is needed for the inside to stay see-through.
class OutlineWindow final : public QWidget {
public:
    OutlineWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint |
                               Qt::WindowDoesNotAcceptFocus) {
        setObjectName(QStringLiteral("ScreenOutline"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The offscreen test platform has no masks; nothing shows there anyway.
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
        const QRegion outer(rect());
        // A window of at most 2 pixels in either direction has no inside, so it stays whole. A 10
        // by 6 window loses the 8 by 4 area that starts at (1, 1).
        const QRegion inner =
            width() > 2 && height() > 2 ? QRegion(rect().adjusted(1, 1, -1, -1)) : QRegion();
        setMask(outer.subtracted(inner));
    }

    void paintEvent(QPaintEvent*) override {
        // Alternate black and white dots, visible on any background.
        QPainter painter(this);
        const int w = width();
        const int h = height();
        // The colour follows from the position alone, so a corner that both loops paint keeps its
        // colour: with w = 5, (4, 0) is black both times.
        auto dot = [&](int x, int y) {
            painter.fillRect(x, y, 1, 1, ((x + y) % 2 == 0) ? Qt::black : Qt::white);
        };
        for (int x = 0; x < w; ++x) {
            dot(x, 0);
            dot(x, h - 1);
        }
        for (int y = 0; y < h; ++y) {
            dot(0, y);
            dot(w - 1, y);
        }
    }
};

}  // namespace

// The rectangle is stored as it was asked for, since DrawFocusRect compares it on the next call;
// the window's own geometry is not consulted.
struct ScreenOutline::Piece {
    QRect rect;
    OutlineWindow window;
};

// Defined here, where Piece is complete: destroying the unique_ptr elements needs the full type.
ScreenOutline::ScreenOutline() = default;
ScreenOutline::~ScreenOutline() = default;

void ScreenOutline::DrawFocusRect(const QRect& rect) {
    if (rect.isEmpty()) return;
    for (auto it = m_pieces.begin(); it != m_pieces.end(); ++it) {
        if ((*it)->rect == rect) {
            m_pieces.erase(it);
            return;
        }
    }
    auto piece = std::make_unique<Piece>();
    piece->rect = rect;
    piece->window.setGeometry(rect);
    piece->window.show();
    m_pieces.push_back(std::move(piece));
}

std::vector<QRect> ScreenOutline::Shown() const {
    std::vector<QRect> shown;
    shown.reserve(m_pieces.size());
    for (const auto& piece : m_pieces) shown.push_back(piece->rect);
    return shown;
}

bool ScreenOutline::CanPlaceWindows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

#include "ui/about/PictureArea.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <algorithm>
#include <cstdlib>
#include <vector>

PictureArea::PictureArea(QWidget* parent) : QWidget(parent) {
    // The surface covers the whole area, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_surface = QImage(1, 1, QImage::Format_RGB32);
    m_surface.fill(m_backColor);
}

void PictureArea::SetBackColor(const QColor& colour) {
    m_backColor = colour;
    update();
}

void PictureArea::SetPixelSize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (size() != QSize(width, height)) resize(width, height);
    Clear();
}

void PictureArea::Clear() {
    // A hidden area gets no resize events, so the surface catches up here.
    const QSize wanted(std::max(width(), 1), std::max(height(), 1));
    if (m_surface.size() != wanted) m_surface = QImage(wanted, QImage::Format_RGB32);
    m_surface.fill(m_backColor);
    update();
}

void PictureArea::ShowScrolled(int dy) {
    if (dy == 0) return;
    const QRect band = UncoveredBand();
    if (band.height() <= std::abs(dy)) {
        update();
        return;
    }
    // Qt paints what the move brings into the band; the rest is painted here.
    scroll(0, dy, band);
    for (const QRect& rest : QRegion(rect()).subtracted(band)) update(rest);
}

QRect PictureArea::UncoveredBand() const {
    // Lines of this area that a visible widget stacked above it, or above one
    // of its parents, covers.
    std::vector<bool> covered(static_cast<std::size_t>(std::max(height(), 0)), false);
    const QWidget* widget = this;
    QPoint offset;  // from the widget's parent to this area
    while (!widget->isWindow() && widget->parentWidget() != nullptr) {
        const QWidget* parent = widget->parentWidget();
        offset -= widget->pos();
        bool above = false;
        for (const QObject* child : parent->children()) {
            const auto* sibling = qobject_cast<const QWidget*>(child);
            if (sibling == nullptr || sibling->isWindow() || !sibling->isVisible()) continue;
            if (!above) {
                above = sibling == widget;
                continue;
            }
            const QRect over = sibling->geometry().translated(offset) & rect();
            for (int y = over.top(); y <= over.bottom(); ++y)
                covered[static_cast<std::size_t>(y)] = true;
        }
        widget = parent;
    }
    QRect widest;
    for (int top = 0; top < height();) {
        if (covered[static_cast<std::size_t>(top)]) {
            ++top;
            continue;
        }
        int bottom = top;
        while (bottom + 1 < height() && !covered[static_cast<std::size_t>(bottom + 1)]) ++bottom;
        if (bottom + 1 - top > widest.height()) widest = QRect(0, top, width(), bottom + 1 - top);
        top = bottom + 1;
    }
    return widest;
}

void PictureArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        const QRect covered = area & m_surface.rect();
        // Only what the surface does not cover (between a resize and the next Clear).
        for (const QRect& bare : QRegion(area).subtracted(covered))
            painter.fillRect(bare, m_backColor);
        // In bands of a few dozen lines: Qt blends a taller area that a sibling
        // overlaps (the about window's close button) on its thread pool, which
        // woke two helper threads for every frame of the credits.
        constexpr int kBandLines = 48;
        for (int top = covered.top(); top <= covered.bottom(); top += kBandLines) {
            const QRect band(covered.left(), top, covered.width(),
                             std::min(kBandLines, covered.bottom() + 1 - top));
            painter.drawImage(band.topLeft(), m_surface, band);
        }
    }
}

void PictureArea::resizeEvent(QResizeEvent* event) {
    // A layout that resizes the area gets a fresh surface of the new size.
    if (m_surface.size() != event->size()) {
        m_surface = QImage(std::max(event->size().width(), 1), std::max(event->size().height(), 1),
                           QImage::Format_RGB32);
        m_surface.fill(m_backColor);
    }
    QWidget::resizeEvent(event);
}

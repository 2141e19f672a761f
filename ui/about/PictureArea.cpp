#include "ui/about/PictureArea.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <algorithm>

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

void PictureArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    const QRect covered = area & m_surface.rect();
    // Only what the surface does not cover (between a resize and the next Clear).
    for (const QRect& bare : QRegion(area).subtracted(covered)) painter.fillRect(bare, m_backColor);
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

void PictureArea::resizeEvent(QResizeEvent* event) {
    // A layout that resizes the area gets a fresh surface of the new size.
    if (m_surface.size() != event->size()) {
        m_surface = QImage(std::max(event->size().width(), 1), std::max(event->size().height(), 1),
                           QImage::Format_RGB32);
        m_surface.fill(m_backColor);
    }
    QWidget::resizeEvent(event);
}

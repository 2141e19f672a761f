#include "ui/about/PictureArea.h"

#include <QPaintEvent>
#include <QPainter>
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
    painter.fillRect(event->rect(), m_backColor);
    painter.drawImage(event->rect().topLeft(), m_surface, event->rect());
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

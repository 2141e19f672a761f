#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// A picture area that keeps its drawing between paints: everything is drawn
// into an image of the area's size, and painting shows that image. The
// scroller composes into a hidden one and copies frames into a visible one.
class PictureArea final : public QWidget {
    Q_OBJECT

public:
    explicit PictureArea(QWidget* parent = nullptr);

    QColor BackColor() const { return m_backColor; }
    void SetBackColor(const QColor& colour);

    // The drawing surface; its size follows SetPixelSize.
    QImage& Surface() { return m_surface; }
    const QImage& Surface() const { return m_surface; }

    // Sets the area's and its surface's size in pixels; the surface is cleared.
    void SetPixelSize(int width, int height);
    // Fills the surface with the background colour and schedules a repaint.
    void Clear();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor m_backColor = Qt::black;
    QImage m_surface;
};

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
    // Schedules the showing of a surface whose picture has moved dy lines
    // (up when negative) since it was last shown, and changed nowhere else.
    // The lines still in view are moved where they are shown (on an X
    // display, a copy inside the X server) and only the lines that came into
    // view, or that a widget above this one covers, are painted: a frame of
    // the credits sends a few lines instead of the whole picture.
    void ShowScrolled(int dy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The widest band of whole lines that no widget above this one covers.
    QRect UncoveredBand() const;

    QColor m_backColor = Qt::black;
    QImage m_surface;
};

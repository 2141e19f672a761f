/*
 * Paints the frames and glyphs of classic window controls from a palette, with plain painter
 * calls. DrawFrameControl is the entry: the type selects a drawing routine, the low byte of bits
 * names the glyph, and state flags such as Pushed and Checked are tested on the whole value. Where
 * a control has an edge, DrawEdge goes first and returns the area inside it, which is filled
 * before the glyph goes on top. DrawFocusRect stands apart and inverts pixels instead of using the
 * palette.
 */
#include "platform/desktop/FrameGlyph.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

namespace FrameGlyph {
namespace {

// Raised and Sunken take two pixels on each side, Flat and Mono one, None nothing.
enum class Edge { Raised, Sunken, Flat, Mono, None };

struct Colours {
    QColor face, light, midlight, shadow, darkShadow, window, text, frame;
};

// The values follow the field order of Colours, so both must change together. The palette's Dark
// fills shadow and its Shadow fills darkShadow.
Colours ColoursOf(const QPalette& palette) {
    return {palette.color(QPalette::Button),     palette.color(QPalette::Light),
            palette.color(QPalette::Midlight),   palette.color(QPalette::Dark),
            palette.color(QPalette::Shadow),     palette.color(QPalette::Base),
            palette.color(QPalette::ButtonText), QColor(Qt::black)};
}

// Draws a one-pixel frame with the top-left and bottom-right in two colours;
// returns the rectangle inside it.
QRect Bevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    // An empty rectangle comes back unchanged, so nested calls end quietly on tiny controls.
    if (r.width() <= 0 || r.height() <= 0) return r;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    return r.adjusted(1, 1, -1, -1);
}

// The inner call runs first and draws the outer ring; its result is the rectangle for the second
// ring. A raised edge on 20 by 20 pixels leaves 16 by 16 inside.
QRect DrawEdge(QPainter& p, const QRect& r, Edge edge, const Colours& c) {
    switch (edge) {
        case Edge::Raised:
            return Bevel(p, Bevel(p, r, c.midlight, c.darkShadow), c.light, c.shadow);
        case Edge::Sunken:
            return Bevel(p, Bevel(p, r, c.shadow, c.light), c.darkShadow, c.midlight);
        case Edge::Flat:
            return Bevel(p, r, c.shadow, c.shadow);
        case Edge::Mono:
            return Bevel(p, r, c.frame, c.frame);
        case Edge::None:
            return r;
    }
    return r;
}

// Mono wins over Flat, and with either a pressed control keeps the same edge.
Edge EdgeFor(unsigned bits, bool pressed) {
    if (bits & Mono) return Edge::Mono;
    if (bits & Flat) return Edge::Flat;
    return pressed ? Edge::Sunken : Edge::Raised;
}

// The dither of a checked push button or three-state box.
void Dither(QPainter& p, const QRect& r, const Colours& c) {
    p.fillRect(r, c.face);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Every second row starts one pixel further right, which gives the checkerboard. Counting
        // from the rectangle's own top keeps the pattern fixed to the control.
        for (int x = r.left() + ((y - r.top()) % 2); x <= r.right(); x += 2) {
            p.fillRect(x, y, 1, 1, c.light);
        }
    }
}

// The centred square on the shorter side: 21 by 13 pixels with 0.6 gives 7.8, cut to 7, placed 7
// from the left and 3 from the top. The side is at least 1 even for an empty rectangle.
QRect Square(const QRect& r, double fraction) {
    const int side = std::max(1, static_cast<int>(std::min(r.width(), r.height()) * fraction));
    return QRect(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
}

// A sixth of the width, rounded down: one pixel up to 11, two from 12 to 17.
int Stroke(const QRect& box) { return std::max(1, box.width() / 6); }

// Every glyph is drawn through this, so inactive glyphs can be embossed and
// pressed ones offset by one pixel.
template <typename Draw>
void Glyph(QPainter& p, unsigned bits, const Colours& c, Draw&& draw) {
    const QPoint offset = (bits & Pushed) ? QPoint(1, 1) : QPoint(0, 0);
    // The light copy goes down first, one pixel lower and to the right, and the shadow copy covers
    // it, which leaves a light rim. The callback therefore runs twice and must take its colour
    // from the argument. Inactive also wins over Mono here.
    if (bits & Inactive) {
        p.save();
        p.translate(offset + QPoint(1, 1));
        draw(c.light);
        p.restore();
        p.save();
        p.translate(offset);
        draw(c.shadow);
        p.restore();
        return;
    }
    p.save();
    p.translate(offset);
    draw((bits & Mono) ? c.frame : c.text);
    p.restore();
}

void Triangle(QPainter& p, const QRect& box, int direction, const QColor& colour) {
    // direction: 0 up, 1 down, 2 left, 3 right
    const QRectF b(box);
    // QRectF's right and bottom are one past the last pixel, unlike QRect's, so the points lie on
    // the outer border of the box.
    QPolygonF poly;
    switch (direction) {
        case 0:
            poly << QPointF(b.left(), b.bottom()) << QPointF(b.right(), b.bottom())
                 << QPointF(b.center().x(), b.top());
            break;
        case 1:
            poly << QPointF(b.left(), b.top()) << QPointF(b.right(), b.top())
                 << QPointF(b.center().x(), b.bottom());
            break;
        case 2:
            poly << QPointF(b.right(), b.top()) << QPointF(b.right(), b.bottom())
                 << QPointF(b.left(), b.center().y());
            break;
        default:
            poly << QPointF(b.left(), b.top()) << QPointF(b.left(), b.bottom())
                 << QPointF(b.right(), b.center().y());
            break;
    }
    // Without this a pen left by earlier drawing would outline the shape and enlarge it.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(poly);
}

void Tick(QPainter& p, const QRect& box, const QColor& colour) {
    QPen pen(colour, std::max(2, box.width() / 4), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF b(box);
    QPolygonF line;
    line << QPointF(b.left() + b.width() * 0.1, b.top() + b.height() * 0.5)
         << QPointF(b.left() + b.width() * 0.4, b.top() + b.height() * 0.8)
         << QPointF(b.right() - b.width() * 0.05, b.top() + b.height() * 0.15);
    p.drawPolyline(line);
}

void DrawCaptionGlyph(QPainter& p, const QRect& in, unsigned glyph, unsigned bits,
                      const Colours& c) {
    const QRect box = Square(in, 0.6);
    Glyph(p, bits, c, [&](const QColor& colour) {
        const int t = Stroke(box) + 1;
        switch (glyph) {
            case CaptionClose: {
                p.setPen(QPen(colour, t, Qt::SolidLine, Qt::FlatCap));
                p.drawLine(QPointF(box.left(), box.top()),
                           QPointF(box.right() + 1, box.bottom() + 1));
                p.drawLine(QPointF(box.right() + 1, box.top()),
                           QPointF(box.left(), box.bottom() + 1));
                break;
            }
            case CaptionMin:
                p.fillRect(QRect(box.left(), box.bottom() - t + 1, box.width() * 2 / 3 + 1, t),
                           colour);
                break;
            case CaptionMax:
                p.fillRect(QRect(box.left(), box.top(), box.width(), t), colour);
                p.fillRect(QRect(box.left(), box.top(), 1, box.height()), colour);
                p.fillRect(QRect(box.right(), box.top(), 1, box.height()), colour);
                p.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), colour);
                break;
            case CaptionRestore: {
                // Two overlapping windows: a 12 pixel box gives squares of 8, one at the top right
                // and one at the bottom left. The minimum of 3 leaves an interior of one pixel.
                const int s = std::max(3, box.width() * 2 / 3);
                const QRect back(box.right() - s + 1, box.top(), s, s);
                const QRect front(box.left(), box.bottom() - s + 1, s, s);
                for (const QRect& r : {back, front}) {
                    // Clears the front window's interior, which hides the back one's lines there;
                    // the back must come first in the loop.
                    if (r == front) p.fillRect(r.adjusted(1, 1, -1, -1), c.face);
                    p.fillRect(QRect(r.left(), r.top(), r.width(), 2), colour);
                    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), colour);
                    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), colour);
                    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colour);
                }
                break;
            }
            case CaptionHelp: {
                // Sized from the whole area and not from box; the minimum keeps the pixel size
                // positive for tiny buttons.
                QFont font(QStringLiteral("Liberation Sans"));
                font.setBold(true);
                font.setPixelSize(std::max(6, in.height() - 2));
                p.setFont(font);
                p.setPen(colour);
                p.drawText(in, Qt::AlignCenter, QStringLiteral("?"));
                break;
            }
            default:
                break;
        }
    });
}

void DrawCheckBox(QPainter& p, const QRect& r, unsigned glyph, unsigned bits, const Colours& c,
                  QRect& inside) {
    const QRect box = Square(r, 1.0);
    // EdgeFor is not used, as a box stays sunken whether pressed or not; a press shows in the
    // filling below.
    const Edge edge = (bits & Mono) ? Edge::Mono : (bits & Flat) ? Edge::Flat : Edge::Sunken;
    inside = DrawEdge(p, box, edge, c);
    const bool greyed = (bits & (Inactive | Pushed)) != 0;
    // A checked three-state box is dithered and gets a tick in the shadow colour, which sets it
    // apart from a plain checked box.
    if (glyph == Button3State && (bits & Checked)) {
        Dither(p, inside, c);
    } else {
        p.fillRect(inside, greyed ? c.face : c.window);
    }
    if (bits & Checked) {
        const QColor colour = (glyph == Button3State || (bits & Inactive)) ? c.shadow : c.text;
        Tick(p, inside.adjusted(1, 1, -1, -1), colour);
    }
}

// The mask form returns early; the other forms draw a ring, a filling and, when checked, a dot.
// All report an inside two pixels in from the box, whatever the ring's width.
void DrawRadio(QPainter& p, const QRect& r, unsigned glyph, unsigned bits, const Colours& c,
               QRect& inside) {
    const QRect box = Square(r, 1.0);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (glyph == ButtonRadioMask) {
        // The mask: the circle's shape in black on white.
        p.fillRect(box, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
        inside = box.adjusted(2, 2, -2, -2);
        p.setRenderHint(QPainter::Antialiasing, false);
        return;
    }
    const QRectF outer = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool plain = (bits & (Mono | Flat)) != 0;
    if (plain) {
        p.setPen(QPen((bits & Mono) ? c.frame : c.shadow, 1));
        p.setBrush((bits & (Inactive | Pushed)) ? c.face : c.window);
        p.drawEllipse(outer);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(c.shadow);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. This half
        // runs from 45 to 225 degrees, the upper left; the next covers the lower right.
        p.drawPie(outer, 45 * 16, 180 * 16);
        p.setBrush(c.light);
        p.drawPie(outer, 225 * 16, 180 * 16);
        p.setBrush(glyph == ButtonRadioImage ? c.face
                                             : ((bits & (Inactive | Pushed)) ? c.face : c.window));
        // Covers the middle of both pies, so only a ring two pixels wide is left of them.
        p.drawEllipse(outer.adjusted(2, 2, -2, -2));
    }
    if (bits & Checked) {
        p.setPen(Qt::NoPen);
        p.setBrush((bits & Inactive) ? c.shadow : c.text);
        const double d = outer.width() * 0.3;
        p.drawEllipse(QRectF(outer.center().x() - d / 2, outer.center().y() - d / 2, d, d));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    inside = box.adjusted(2, 2, -2, -2);
}

void DrawMenuGlyph(QPainter& p, const QRect& r, unsigned glyph, unsigned bits, const Colours& c) {
    // Menu marks are masks: the glyph in black on white.
    p.fillRect(r, Qt::white);
    // Glyph picks frame for Mono and text otherwise, so both are made black.
    Colours mask = c;
    mask.text = Qt::black;
    mask.frame = Qt::black;
    const QRect box = Square(r, 0.6);
    Glyph(p, bits, mask, [&](const QColor& colour) {
        switch (glyph) {
            case MenuArrow:
                Triangle(p,
                         QRect(box.left() + box.width() / 4, box.top(), box.width() / 2 + 1,
                               box.height()),
                         3, colour);
                break;
            case MenuArrowRight: {
                const int t = std::max(1, box.height() / 6);
                // The shaft covers two thirds of the width and the head starts at the half, so
                // they overlap without a gap.
                p.fillRect(QRect(box.left(), box.center().y() - t / 2, box.width() * 2 / 3, t),
                           colour);
                Triangle(
                    p,
                    QRect(box.left() + box.width() / 2, box.top(), box.width() / 2, box.height()),
                    3, colour);
                break;
            }
            case MenuBullet: {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawEllipse(QRectF(Square(box, 0.6)));
                p.setRenderHint(QPainter::Antialiasing, false);
                break;
            }
            case MenuCheck:
                Tick(p, box, colour);
                break;
            default:
                break;
        }
    });
}

// Draws up to three diagonal pairs, each a light line with a shadow line one pixel nearer the
// corner. With 16 pixels the step is 4, so k is 15, 11 and 7. With rightHand set the corner is at
// the lower left, otherwise at the lower right.
void DrawSizeGrip(QPainter& p, const QRect& r, bool rightHand, const Colours& c) {
    p.fillRect(r, c.face);
    const int s = std::min(r.width(), r.height());
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < 3; ++i) {
        const int k = s - 1 - i * std::max(3, s / 4);
        if (k < 1) break;
        for (int j = 0; j < 2; ++j) {
            p.setPen(j == 0 ? c.light : c.shadow);
            const int kk = k - j;
            if (!rightHand) {
                p.drawLine(r.right() - kk, r.bottom(), r.right(), r.bottom() - kk);
            } else {
                p.drawLine(r.left() + kk, r.bottom(), r.left(), r.bottom() - kk);
            }
        }
    }
}

}  // namespace

// An unknown type returns false with nothing painted and rect unchanged. Otherwise the painter's
// state is restored at the end, and rect is replaced by the inner area only when AdjustRect is
// set.
bool DrawFrameControl(QPainter& painter, QRect& rect, unsigned type, unsigned bits,
                      const QPalette& palette) {
    if (type < TypeCaption || type > TypeButton) return false;
    const Colours colours = ColoursOf(palette);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect bounds = rect;
    QRect inside = bounds;
    const unsigned glyph = bits & 0xFF;
    const bool pushed = (bits & Pushed) != 0;

    switch (type) {
        case TypeButton:
            if (glyph & ButtonPush) {
                // A checked push button keeps the pressed edge when released; the dither tells it
                // from one that is merely held down.
                const bool sunk = pushed || (bits & Checked);
                inside = DrawEdge(painter, bounds, EdgeFor(bits, sunk), colours);
                if (bits & Checked) {
                    Dither(painter, inside, colours);
                } else {
                    painter.fillRect(inside, colours.face);
                }
            } else if ((glyph & ButtonRadio) != 0 || glyph == ButtonRadioImage ||
                       glyph == ButtonRadioMask) {
                DrawRadio(painter, bounds, glyph, bits, colours, inside);
            } else {
                DrawCheckBox(painter, bounds, glyph, bits, colours, inside);
            }
            break;
        case TypeCaption:
            inside = DrawEdge(painter, bounds, EdgeFor(bits, pushed), colours);
            painter.fillRect(inside, colours.face);
            // Glyphs keep one size whatever the edge, so flat and 3-D buttons match.
            DrawCaptionGlyph(painter, bounds.adjusted(2, 2, -2, -2), glyph, bits, colours);
            break;
        case TypeMenu:
            // Menu marks have no edge, so inside stays equal to the bounds and AdjustRect changes
            // nothing.
            DrawMenuGlyph(painter, bounds, glyph, bits, colours);
            break;
        case TypeScroll:
            if (glyph == ScrollSizeGrip || glyph == ScrollSizeGripRight) {
                DrawSizeGrip(painter, bounds, glyph == ScrollSizeGripRight, colours);
                break;
            }
            inside = DrawEdge(painter, bounds, EdgeFor(bits, pushed), colours);
            painter.fillRect(inside, colours.face);
            Glyph(painter, bits, colours, [&](const QColor& colour) {
                const QRect box = Square(bounds.adjusted(2, 2, -2, -2), 0.5);
                switch (glyph) {
                    case ScrollUp:
                        // Taking a quarter off the top and bottom makes the arrow twice as wide as
                        // high: an 8 pixel box gives 8 by 4. The sideways arrows lose their width
                        // in the same way.
                        Triangle(painter, box.adjusted(0, box.height() / 4, 0, -box.height() / 4),
                                 0, colour);
                        break;
                    case ScrollDown:
                        Triangle(painter, box.adjusted(0, box.height() / 4, 0, -box.height() / 4),
                                 1, colour);
                        break;
                    case ScrollLeft:
                        Triangle(painter, box.adjusted(box.width() / 4, 0, -box.width() / 4, 0), 2,
                                 colour);
                        break;
                    case ScrollRight:
                        Triangle(painter, box.adjusted(box.width() / 4, 0, -box.width() / 4, 0), 3,
                                 colour);
                        break;
                    case ScrollComboBox: {
                        // The drop-down arrow: a smaller arrow over a bar.
                        const QRect tri =
                            box.adjusted(box.width() / 8, 0, -box.width() / 8, -box.height() / 2);
                        // An 8 pixel box gives an arrow of 6 by 4 and, after one free row, a bar
                        // one pixel high.
                        Triangle(painter, tri, 1, colour);
                        painter.fillRect(QRect(tri.left(), tri.bottom() + 2, tri.width(), 1),
                                         colour);
                        break;
                    }
                    default:
                        break;
                }
            });
            break;
        default:
            break;
    }
    painter.restore();
    if (bits & AdjustRect) rect = inside;
    return true;
}

void DrawFocusRect(QPainter& painter, const QRect& rect) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    painter.save();
    // Difference with white inverts what lies below, so drawing the same rectangle again removes
    // it.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    const QColor white(Qt::white);
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.left() + rect.width() - 1;
    const int b = rect.top() + rect.height() - 1;
    auto dot = [&](int x, int y) {
        // Counted from the rectangle's own corner, so a second call with the same rectangle hits
        // the same pixels.
        if (((x - l) + (y - t)) % 2 == 0) painter.fillRect(x, y, 1, 1, white);
    };
    for (int x = l; x <= r; ++x) {
        dot(x, t);
        // In a rectangle one row high a second dot on the same pixel would undo the first.
        if (b != t) dot(x, b);
    }
    // Leaves out the top and bottom rows, already drawn above; a second dot in a corner would
    // invert it back.
    for (int y = t + 1; y < b; ++y) {
        dot(l, y);
        if (r != l) dot(r, y);
    }
    painter.restore();
}

}  // namespace FrameGlyph

/*
 * Converts between the controls' 32-bit colour values and QColor. ToQColor splits on the top byte:
 * system values go through the application palette, others are taken apart as plain bytes.
 * FromQColor returns plain values only, so a system colour sent both ways is fixed at the shade it
 * had then.
 */
#include "ui/controls/OleColor.h"

#include <QApplication>
#include <QPalette>

namespace {

QColor SystemColour(unsigned index) {
    // Fetched on every call, so a changed palette takes effect at the next conversion.
    const QPalette palette = QApplication::palette();
    switch (index) {
        case 0:
            return palette.color(QPalette::Mid);  // scroll bar
        case 1:
            return palette.color(QPalette::Dark);  // desktop
        case 2:
            return palette.color(QPalette::Active, QPalette::Highlight);  // active caption
        case 3:
            return palette.color(QPalette::Inactive, QPalette::Mid);  // inactive caption
        case 4:
            return palette.color(QPalette::Window);  // menu
        case 5:
            return palette.color(QPalette::Base);  // window
        case 6:
            return palette.color(QPalette::Shadow);  // window frame
        case 7:
            return palette.color(QPalette::WindowText);  // menu text
        case 8:
            return palette.color(QPalette::Text);  // window text
        case 9:
            return palette.color(QPalette::Active, QPalette::HighlightedText);  // caption text
        case 10:
        case 11:
            return palette.color(QPalette::Button);  // borders
        case 12:
            return palette.color(QPalette::Dark);  // app workspace
        case 13:
            return palette.color(QPalette::Highlight);
        case 14:
            return palette.color(QPalette::HighlightedText);
        case 15:
            return palette.color(QPalette::Button);  // button face
        case 16:
            return palette.color(QPalette::Dark);  // button shadow
        case 17:
            return palette.color(QPalette::Disabled, QPalette::Text);  // grey text
        case 18:
            return palette.color(QPalette::ButtonText);
        case 19:
            return palette.color(QPalette::Inactive, QPalette::WindowText);
        case 20:
            return palette.color(QPalette::Light);  // button highlight
        case 21:
            return palette.color(QPalette::Shadow);  // 3-D dark shadow
        case 22:
            return palette.color(QPalette::Midlight);  // 3-D light
        case 23:
            return palette.color(QPalette::ToolTipText);
        case 24:
            return palette.color(QPalette::ToolTipBase);
        default:
            return palette.color(QPalette::Button);
    }
}

}  // namespace

QColor ToQColor(OleColor colour) {
    // The whole top byte must be 0x80, while only the low byte is the index: 0x8000000F and
    // 0x8000120F both give 15.
    if ((colour & 0xFF000000u) == 0x80000000u) return SystemColour(colour & 0xFFu);
    // Red is the low byte: 0x00FF0000 gives red 0, green 0, blue 255. A top byte other than 0x80
    // is dropped.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

OleColor FromQColor(const QColor& colour) {
    // A QColor may be held in another model, such as HSV; this converts it once before its parts
    // are read.
    const QColor rgb = colour.toRgb();
    return RGBColor(rgb.red(), rgb.green(), rgb.blue());
}

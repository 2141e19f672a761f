#pragma once

#include <QColor>
#include <cstdint>

// Colours of the program's own controls are 32-bit values in the 0x00BBGGRR
// byte order of the layouts; a value 0x800000nn names the desktop colour with
// index nn (15 button face, 5 window, 8 window text, ...), resolved through the
// application palette when the colour is drawn.
using OleColor = std::uint32_t;

namespace SystemColor {
inline constexpr OleColor ScrollBar = 0x80000000;
inline constexpr OleColor Window = 0x80000005;
inline constexpr OleColor WindowFrame = 0x80000006;
inline constexpr OleColor WindowText = 0x80000008;
inline constexpr OleColor Highlight = 0x8000000D;
inline constexpr OleColor HighlightText = 0x8000000E;
inline constexpr OleColor ButtonFace = 0x8000000F;
inline constexpr OleColor ButtonShadow = 0x80000010;
inline constexpr OleColor GrayText = 0x80000011;
inline constexpr OleColor ButtonText = 0x80000012;
inline constexpr OleColor ButtonHighlight = 0x80000014;
}  // namespace SystemColor

// A plain colour from its red, green and blue parts.
constexpr OleColor RGBColor(int r, int g, int b) {
    return static_cast<OleColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// The colour to draw with. An unknown system colour index gives the button face.
QColor ToQColor(OleColor colour);

// The plain 0x00BBGGRR value of a colour (alpha is dropped).
OleColor FromQColor(const QColor& colour);

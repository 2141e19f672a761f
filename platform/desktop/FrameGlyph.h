#pragma once

#include <QPalette>
#include <QRect>

class QPainter;

// The desktop's standard frame glyphs (push button, check and option boxes,
// title-bar buttons, menu marks, scroll-bar arrows) in their states, drawn by
// our own painter. The controls' styles map onto these numbers.
namespace FrameGlyph {

// Frame types.
inline constexpr unsigned TypeCaption = 1;
inline constexpr unsigned TypeMenu = 2;
inline constexpr unsigned TypeScroll = 3;
inline constexpr unsigned TypeButton = 4;

// Glyphs of TypeButton.
inline constexpr unsigned ButtonCheck = 0x0;
inline constexpr unsigned ButtonRadioImage = 0x1;
inline constexpr unsigned ButtonRadioMask = 0x2;
inline constexpr unsigned ButtonRadio = 0x4;
inline constexpr unsigned Button3State = 0x8;
inline constexpr unsigned ButtonPush = 0x10;
// Glyphs of TypeCaption.
inline constexpr unsigned CaptionClose = 0x0;
inline constexpr unsigned CaptionMin = 0x1;
inline constexpr unsigned CaptionMax = 0x2;
inline constexpr unsigned CaptionRestore = 0x3;
inline constexpr unsigned CaptionHelp = 0x4;
// Glyphs of TypeMenu.
inline constexpr unsigned MenuArrow = 0x0;
inline constexpr unsigned MenuCheck = 0x1;
inline constexpr unsigned MenuBullet = 0x2;
inline constexpr unsigned MenuArrowRight = 0x4;
// Glyphs of TypeScroll.
inline constexpr unsigned ScrollUp = 0x0;
inline constexpr unsigned ScrollDown = 0x1;
inline constexpr unsigned ScrollLeft = 0x2;
inline constexpr unsigned ScrollRight = 0x3;
inline constexpr unsigned ScrollComboBox = 0x5;
inline constexpr unsigned ScrollSizeGrip = 0x8;
inline constexpr unsigned ScrollSizeGripRight = 0x10;

// State bits, added to the glyph bits.
inline constexpr unsigned Inactive = 0x100;
inline constexpr unsigned Pushed = 0x200;
inline constexpr unsigned Checked = 0x400;
inline constexpr unsigned AdjustRect = 0x2000;
inline constexpr unsigned Flat = 0x4000;
inline constexpr unsigned Mono = 0x8000;

// Draws the frame control of `type` with glyph and state `bits` over `rect`,
// in the colours of `palette`. Returns false, drawing nothing, for a type that
// is none of the four. With AdjustRect, `rect` becomes the inside of the edge
// that was drawn (unchanged for glyphs without an edge).
bool DrawFrameControl(QPainter& painter, QRect& rect, unsigned type, unsigned bits,
                      const QPalette& palette);

// The dotted focus rectangle on `rect` (right and bottom exclusive), drawn by
// inverting every other pixel of its border, so that drawing it twice removes it.
void DrawFocusRect(QPainter& painter, const QRect& rect);

}  // namespace FrameGlyph

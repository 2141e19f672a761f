#pragma once

#include <QRect>
#include <memory>
#include <vector>

class QWidget;

// A dotted rectangle on the screen that appears and disappears in pairs, in
// place of an inverting focus rectangle drawn on the whole screen: drawing a
// rectangle that is shown removes it, drawing any other shows it. Each shown
// rectangle is a frameless, input-transparent top-level window whose only
// pixels are its one-pixel dotted border. An empty rectangle draws nothing.
// Owned by the control that drags; the windows go with it.
class ScreenOutline final {
public:
    ScreenOutline();
    ScreenOutline(const ScreenOutline&) = delete;
    ScreenOutline& operator=(const ScreenOutline&) = delete;
    ~ScreenOutline();

    // Toggles `rect` (screen coordinates, right and bottom exclusive).
    void DrawFocusRect(const QRect& rect);
    // The rectangles on the screen now, in the order they were shown.
    std::vector<QRect> Shown() const;

    // False where the desktop does not let a program place its own windows
    // (Wayland); there a drag is handed to the window manager instead.
    static bool CanPlaceWindows();

private:
    struct Piece;
    std::vector<std::unique_ptr<Piece>> m_pieces;
};

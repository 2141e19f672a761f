#pragma once

#include <functional>

class QWidget;

// The keys of a dialog of the program, on their press, whichever control has
// the focus:
// - Return (or Enter) presses the focused push button; elsewhere (a field, a
//   check box, a list) it runs `enter`, the window's default, if it has one;
// - Escape runs `escape`, the window's cancel or close, if it has one.
// A key a control uses itself (Return in an open drop-down list, Escape in a
// menu) never gets here. The helper lives as long as the window.
void InstallWindowKeys(QWidget& window, std::function<void()> enter, std::function<void()> escape);

class QAbstractItemView;

// A list the keyboard can use: when the focus comes with Tab (or, with
// `onAnyFocus`, in any way) or an arrow key is pressed while no row is
// current, the first row becomes current and selected; the current row stays
// selected and in view.
void KeepCurrentRow(QAbstractItemView& list, bool onAnyFocus);

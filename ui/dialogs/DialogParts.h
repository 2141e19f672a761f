#pragma once

#include <QString>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The common make-up of the program's small dialogs: borderless black windows
// that stay out of the task bar, cyan labels, white-on-dark-grey fields without
// a border, small push buttons with lower-case captions. Positions are the
// layouts' pixels at 96 dpi.
namespace DialogParts {

// Borderless, black, fixed size, no task-bar entry; with `deleteOnClose` the
// window is unloaded (deleted) when it closes.
void PrepareWindow(QWidget& window, int width, int height, const std::string& title,
                   bool deleteOnClose = true);

// Shows the window modally in the middle of the screen (CentreOnScreen of
// ui/main/ModalWindow.h) and returns once it has closed or gone; events go on
// being processed meanwhile (timers, sockets).
void ShowModal(QWidget& window);
// After a message box over the window: the keyboard comes back to it when no
// window of the program has it.
void TakeKeyboardBack(QWidget& window);

// A cyan label on a transparent background; "&" marks its access key.
QLabel* AddLabel(QWidget& parent, const std::string& text, int x, int y, int w, int h);
// A single-line field, white on #404040, without a border.
QLineEdit* AddField(QWidget& parent, int x, int y, int w, int h);
// A push button that is never a default button by itself.
QPushButton* AddButton(QWidget& parent, const std::string& caption, int x, int y, int w, int h);

// Sets whether a field shows "*" for every character.
void SetMasked(QLineEdit& field, bool masked);

}  // namespace DialogParts

#pragma once

#include <QString>

class QModelIndex;
class QAbstractItemView;
class QWidget;

// What assistive technology (a screen reader, through AT-SPI) learns of the
// program's painted controls and windows: Qt knows its own widgets, but a
// Titlebar, a ControlFrame, a Hyperlink or a ComboBoxEx would otherwise read
// as an unnamed filler, and a borderless window as a filler named after the
// program.
namespace Accessible {

// Installs, once, the interfaces of the painted controls and of the windows
// named with NameWindow. Every control calls it when it is made.
void Install();

// Gives a top-level window its own name and the role of a window (the main
// window) or a dialog (every other), whatever its title or painted caption say.
void NameWindow(QWidget& window, const QString& name, bool dialog = true);

// A row of buttons reads as a tool bar; a divider in it as a separator.
void MarkToolbar(QWidget& toolbar);
void MarkSeparator(QWidget& divider);

// Tells assistive technology that the text of a list row changed: a screen
// reader speaks the new text of the row that has the focus.
void RowChanged(QAbstractItemView& list, const QModelIndex& index);

}  // namespace Accessible

#pragma once

#include <QAccessible>
#include <QString>
#include <utility>
#include <vector>

class QWidget;

// What a screen reader finds in a window, read through Qt's accessibility
// interfaces (the same ones the AT-SPI bridge serves).
namespace AccessibleTree {

struct Control {
    QString name;
    QAccessible::Role role;
};

// Checks the window's own name and role, that every control a reader can
// reach (the focusable ones, and every button) has a name and lies inside
// the window, and that each expected control is there with its role.
void ExpectWindow(QWidget& window, const QString& name, QAccessible::Role role,
                  const std::vector<Control>& expected);

// The next control after `from` that Tab reaches (enabled, shown, taking Tab).
QWidget* NextTabStop(QWidget* from);

// The window's controls, depth first, without the rows of its lists.
std::vector<std::pair<Control, QAccessible::State>> Controls(QWidget& window);

}  // namespace AccessibleTree

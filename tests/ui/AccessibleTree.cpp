/*
 * Flattens a window's accessibility tree into a list that tests can check, and finds where Tab
 * goes next. Controls and ExpectWindow both start at the window's root interface and pass it to
 * Walk, which appends the valid descendants depth first; the root itself is not in the list.
 * ExpectWindow also has Walk collect rectangles, pushed in step with the controls so that one
 * index serves both. NextTabStop uses none of this and follows the widgets' focus chain.
 */
#include "AccessibleTree.h"

#include <gtest/gtest.h>

#include <QAccessibleInterface>
#include <QWidget>
#include <algorithm>

namespace AccessibleTree {

namespace {

bool IsList(QAccessible::Role role) {
    return role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table;
}

bool IsButton(QAccessible::Role role) {
    return role == QAccessible::Button || role == QAccessible::CheckBox ||
           role == QAccessible::RadioButton || role == QAccessible::Link ||
           role == QAccessible::ComboBox;
}

void Walk(QAccessibleInterface* node, std::vector<std::pair<Control, QAccessible::State>>& out,
          std::vector<QRect>* places) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child == nullptr || !child->isValid()) continue;
        out.push_back({{child->text(QAccessible::Name), child->role()}, child->state()});
        if (places != nullptr) places->push_back(child->rect());
        // A list is recorded but not entered, so a table of 500 rows adds one entry.
        if (!IsList(child->role())) Walk(child, out, places);
    }
}

}  // namespace

QWidget* NextTabStop(QWidget* from) {
    QWidget* at = from->nextInFocusChain();
    // The focus chain is a ring: coming back to `from` ends the search, and `from` is then the
    // result. A widget with a focus proxy is passed over because the proxy takes its focus.
    while (at != from && (!(at->focusPolicy() & Qt::TabFocus) || !at->isEnabled() ||
                          !at->isVisibleTo(from->window()) || at->focusProxy() != nullptr)) {
        at = at->nextInFocusChain();
    }
    return at;
}

std::vector<std::pair<Control, QAccessible::State>> Controls(QWidget& window) {
    std::vector<std::pair<Control, QAccessible::State>> out;
    if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window)) {
        Walk(root, out, nullptr);
    }
    return out;
}

void ExpectWindow(QWidget& window, const QString& name, QAccessible::Role role,
                  const std::vector<Control>& expected) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    // A failure here returns from this function only; the calling test goes on.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(QAccessible::Name).toStdString(), name.toStdString());
    EXPECT_EQ(root->role(), role);
    std::vector<std::pair<Control, QAccessible::State>> controls;
    std::vector<QRect> places;
    Walk(root, controls, &places);
    const QRect inside = root->rect();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& [control, state] = controls[i];
        if (state.invisible) continue;
        // Buttons count even when they report themselves as not focusable.
        const bool reachable = state.focusable || IsButton(control.role);
        if (!reachable) continue;
        SCOPED_TRACE("role " + std::to_string(control.role) + " named \"" +
                     control.name.toStdString() + "\"");
        EXPECT_FALSE(control.name.trimmed().isEmpty()) << "a control without a name";
        EXPECT_TRUE(inside.contains(places[i])) << "a control outside its window";
    }
    for (const Control& want : expected) {
        // Order does not matter, and controls missing from `expected` cause no failure.
        const bool found = std::any_of(controls.begin(), controls.end(), [&](const auto& entry) {
            return entry.first.name == want.name && entry.first.role == want.role;
        });
        EXPECT_TRUE(found) << "no control \"" << want.name.toStdString() << "\" of role "
                           << want.role;
    }
}

}  // namespace AccessibleTree

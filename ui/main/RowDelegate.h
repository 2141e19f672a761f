#pragma once

#include <QStyledItemDelegate>

// Draws list rows without the focus mark. On the program's dark lists the mark
// looks like a selection, yet only a row the user selected is one that the
// commands act on.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

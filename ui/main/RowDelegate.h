#pragma once

#include <QStyledItemDelegate>

// Draws list rows without the focus mark. On the program's dark lists the mark
// looks like a selection, yet only a row the user selected is one that the
// commands act on. A row marked with WrapRole (a hint, not an account) wraps
// its text over two lines instead of cutting it.
class RowDelegate final : public QStyledItemDelegate {
public:
    static constexpr int WrapRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

/*
 * Adjusts a copy of the style options before the stock delegate paints a row, and gives rows
 * flagged with WrapRole room for two lines.
 */
#include "ui/main/RowDelegate.h"

#include <QStyle>

namespace {

bool Wraps(const QModelIndex& index) { return index.data(RowDelegate::WrapRole).toBool(); }

}  // namespace

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    if (Wraps(index)) plain.features |= QStyleOptionViewItem::WrapText;
    QStyledItemDelegate::paint(painter, plain, index);
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Replaces the base height: a line spacing of 15 gives 15 * 2 + 4 = 34.
    if (Wraps(index)) size.setHeight(option.fontMetrics.lineSpacing() * 2 + 4);
    return size;
}

#pragma once

#include <QStyledItemDelegate>

namespace qor::pd {

// Sizes and paints the navigation rows: bold section headers with their
// arrow, indented page labels and the network-enable dot.
class nav_list_delegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit nav_list_delegate(QObject* parent = nullptr);

    QSize sizeHint(QStyleOptionViewItem const& option, QModelIndex const& index) const override;
    void paint(QPainter* painter, QStyleOptionViewItem const& option,
               QModelIndex const& index) const override;

    // Where a row's own label goes inside the row's rectangle.
    static QRect label_rect(QRect const& row, bool is_section, bool is_child);
    // The 10 by 10 dot at the right end of a page row.
    static QRect dot_rect(QRect const& row);
};

} // namespace qor::pd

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
    // A label cut short shows its whole text as the row's tool tip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, QStyleOptionViewItem const& option,
                   QModelIndex const& index) override;

    // Where a row's own label goes inside the row's rectangle: a section's
    // stops short of its arrow.
    static QRect label_rect(QRect const& row, bool is_section, bool is_child);
    // The label as the row shows it: elided where it would not fit.
    static QString shown_label(QRect const& row, QModelIndex const& index);
    // The 10 by 10 dot at the right end of a page row.
    static QRect dot_rect(QRect const& row);
};

} // namespace qor::pd

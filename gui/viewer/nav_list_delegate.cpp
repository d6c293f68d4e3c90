/*
 * Draws the rows of a navigation list: section headings with a collapse arrow, and items with an
 * optional indent and a status dot. What a row is comes from the model's roles at each call.
 * label_rect sets the label's room and shown_label cuts the text to it; paint and helpEvent share
 * both, so the tool tip can tell whether the painted label was cut.
 */
#include "gui/viewer/nav_list_delegate.h"

#include "gui/settings/net_enable_setting.h"
#include "gui/theme/theme.h"
#include "gui/viewer/nav_list_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>
#include <algorithm>
#include <cstdint>

namespace qor::pd {

namespace {

QString arrow(bool collapsed) {
    return collapsed ? QStringLiteral("\u25B6") : QStringLiteral("\u25BC");
}

} // namespace

nav_list_delegate::nav_list_delegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize nav_list_delegate::sizeHint(QStyleOptionViewItem const&, QModelIndex const& index) const {
    bool const section = index.data(nav_list_model::section_role).toBool();
    int const line = QFontMetrics(theme::fonts::label_font(section)).height();
    // The width of 0 asks for no room across, so a long label is cut instead of widening the row.
    // A section's 20 extra pixels hold the 10 above its text that label_rect and paint both leave;
    // an item's 10 are shared out by vertical centring.
    return {0, line + (section ? 20 : 10)};
}

QRect nav_list_delegate::label_rect(QRect const& row, bool is_section, bool is_child) {
    if (is_section) {
        // The arrow's room, 8 pixels from the right edge, and a gap before it.
        QFontMetrics const metrics(theme::fonts::label_font(true));
        // The wider arrow is reserved, so the label is cut alike whether the section is open or
        // collapsed.
        int const arrow_room = 8 + std::max(metrics.horizontalAdvance(arrow(true)),
                                            metrics.horizontalAdvance(arrow(false)));
        // With a 12 pixel arrow, arrow_room is 20 and a 200 pixel row leaves the label 200 - 8 -
        // 26 = 166.
        return row.adjusted(8, 10, -(arrow_room + 6), 0);
    }
    // The 18 pixels on the right clear the dot, which starts 14 from the edge. They are kept
    // without a dot too.
    return row.adjusted(is_child ? 22 : 8, 0, -18, 0);
}

QString nav_list_delegate::shown_label(QRect const& row, QModelIndex const& index) {
    bool const section = index.data(nav_list_model::section_role).toBool();
    bool const child = index.data(nav_list_model::child_role).toBool();
    QFontMetrics const metrics(theme::fonts::label_font(section));
    // Cut in the middle: names that share a long start ("... K-Line 01",
    // "... K-Line 02") keep the end that tells them apart.
    return metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                              label_rect(row, section, child).width());
}

bool nav_list_delegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  QStyleOptionViewItem const& option, QModelIndex const& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString const label = index.data(Qt::DisplayRole).toString();
    // elidedText returns a label that fits unchanged, so a difference means it was cut. Otherwise
    // a tip still showing from another row is taken down.
    if (shown_label(option.rect, index) != label)
        QToolTip::showText(event->globalPos(), label, view, option.rect);
    else
        QToolTip::hideText();
    return true;
}

QRect nav_list_delegate::dot_rect(QRect const& row) {
    int const right = row.right();
    int const c = (row.top() + row.bottom()) / 2;
    // A QRect made from two points includes both corners, so this is 10 by 10: for a row from 0 to
    // 29, c is 14 and the dot runs from 9 to 18.
    return QRect(QPoint(right - 14, c - 5), QPoint(right - 5, c + 4));
}

void nav_list_delegate::paint(QPainter* painter, QStyleOptionViewItem const& option,
                              QModelIndex const& index) const {
    // The painter is shared with the other rows, so font, pen, brush and render hint must be
    // restored on both ways out.
    painter->save();
    bool const section = index.data(nav_list_model::section_role).toBool();
    QPalette::ColorGroup const group = option.palette.currentColorGroup();
    // A section returns before the style pass and so gets no hover or selection background.
    if (section) {
        painter->setFont(theme::fonts::label_font(true));
        painter->setPen(option.palette.color(group, QPalette::BrightText));
        painter->drawText(label_rect(option.rect, true, false), Qt::AlignLeft | Qt::AlignTop,
                          shown_label(option.rect, index));
        bool const collapsed = index.data(nav_list_model::collapsed_role).toBool();
        painter->drawText(option.rect.adjusted(0, 10, -8, 0), Qt::AlignRight | Qt::AlignTop,
                          arrow(collapsed));
        painter->restore();
        return;
    }

    // The style pass gives the hover and selection background; the label is
    // drawn below with its own font and indent, so the pass gets no text.
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    // Spreads the selection over the whole row, not just the text.
    background.showDecorationSelected = true;
    background.text.clear();
    QStyle const* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    bool const child = index.data(nav_list_model::child_role).toBool();
    painter->setFont(theme::fonts::label_font(false));
    painter->setPen(option.palette.color(group, (option.state & QStyle::State_Selected)
                                                    ? QPalette::HighlightedText
                                                    : QPalette::Text));
    painter->drawText(label_rect(option.rect, false, child), Qt::AlignLeft | Qt::AlignVCenter,
                      shown_label(option.rect, index));

    auto const address =
        static_cast<std::uintptr_t>(index.data(nav_list_model::net_enable_role).toULongLong());
    // The role carries a pointer as an integer; a row without one reads as 0 and gets no dot.
    if (address != 0) {
        // The model must supply the address of a net_enable_setting itself, and that object must
        // live as long as the row can be painted.
        auto const* net_enable = reinterpret_cast<net_enable_setting const*>(address);
        painter->setRenderHint(QPainter::Antialiasing, true);
        QRect const dot = dot_rect(option.rect);
        // Asked at each paint, so a change shows only once the row is repainted: a filled disc
        // when enabled, an empty ring otherwise.
        if (net_enable->is_enabled()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.color(group, QPalette::Link));
        } else {
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(option.palette.color(QPalette::Disabled, QPalette::WindowText),
                                 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        }
        painter->drawEllipse(dot);
    }
    painter->restore();
}

} // namespace qor::pd

/*
 * Keeps the navigation rows in one flat vector and serves them to a view through Qt's model
 * interface. A section owns its pages by position alone, so the order of the add calls is what
 * builds the hierarchy. Row changes are announced with the matching reset, insert or dataChanged
 * signal, which is how an attached view learns of them. A page's net_enable setting reports back
 * through a callback that announces the page's row as changed.
 */
#include "gui/viewer/nav_list_model.h"

#include "gui/settings/net_enable_setting.h"

#include <QPointer>
#include <cstdint>

namespace qor::pd {

nav_list_model::nav_list_model(QObject* parent) : QAbstractListModel(parent) {}

void nav_list_model::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void nav_list_model::add_section(QString const& label) {
    // The new row's number is the size before the push, and beginInsertRows() must be given it
    // before the vector grows.
    int const r = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), r, r);
    rows_.push_back(row{label, true, false, false, nullptr});
    endInsertRows();
}

void nav_list_model::add_page(QString const& label, bool is_child, net_enable_setting* net_enable) {
    int const r = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), r, r);
    rows_.push_back(row{label, false, is_child, false, net_enable});
    endInsertRows();
    if (net_enable)
        bind(r, net_enable);
}

void nav_list_model::set_net_enable(QString const& label, net_enable_setting* net_enable) {
    // Sections are passed over, so a page is found even when a section above it has the same
    // label. The first match wins, and an unknown label changes nothing.
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        if (rows_[r].is_section || rows_[r].label != label)
            continue;
        rows_[r].net_enable = net_enable;
        if (net_enable)
            bind(r, net_enable);
        QModelIndex const at = index(r);
        emit dataChanged(at, at);
        return;
    }
}

// The callback stays with the setting for its whole life, so it must notice
// when this model has gone.
void nav_list_model::bind(int r, net_enable_setting* net_enable) {
    QPointer<nav_list_model> self(this);
    net_enable->add_callback([self, r](core::value const&) {
        if (!self)
            return;
        QModelIndex const at = self->index(r);
        emit self->dataChanged(at, at, {net_enable_role});
    });
}

void nav_list_model::toggle_section(int r) {
    if (!has_row(r) || !rows_[r].is_section)
        return;
    // Just the flag changes here: the child rows stay in the model, and hiding them is left to the
    // view.
    rows_[r].collapsed = !rows_[r].collapsed;
    QModelIndex const at = index(r);
    emit dataChanged(at, at, {collapsed_role});
}

QString nav_list_model::label_at(int r) const {
    return has_row(r) ? rows_[r].label : QString();
}

bool nav_list_model::is_section_at(int r) const {
    return has_row(r) && rows_[r].is_section;
}

bool nav_list_model::is_child_at(int r) const {
    return has_row(r) && rows_[r].is_child;
}

bool nav_list_model::is_collapsed_at(int r) const {
    return has_row(r) && rows_[r].collapsed;
}

int nav_list_model::rowCount(QModelIndex const& parent) const {
    // A flat list has nothing below a row, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant nav_list_model::data(QModelIndex const& at, int role) const {
    if (!at.isValid() || !has_row(at.row()))
        return {};
    row const& r = rows_[at.row()];
    switch (role) {
    case Qt::DisplayRole:
        return r.label;
    case section_role:
        return r.is_section;
    case child_role:
        return r.is_child;
    case net_enable_role:
        // The pointer travels as an integer, 0 when the page has none, so a reader has to cast it
        // back.
        return QVariant::fromValue(
            static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(r.net_enable)));
    case collapsed_role:
        return r.collapsed;
    default:
        return {};
    }
}

Qt::ItemFlags nav_list_model::flags(QModelIndex const& at) const {
    if (!at.isValid() || !has_row(at.row()))
        return Qt::NoItemFlags;
    // A header is enabled but not selectable, so selection is left to the page rows.
    if (rows_[at.row()].is_section)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

} // namespace qor::pd

/*
 * Shows the navigation rows and turns a change of the current row into page_selected with the
 * page's label. The view owns its model and delegate and passes the add calls straight to the
 * model. Folding has two halves that must agree: the model holds a section's collapsed flag, while
 * the view hides the child rows. Both are changed together on a click on a header and by the two
 * context menu entries. Keyboard moves are corrected so that they land on a visible page where
 * there is one in that direction.
 */
#include "gui/viewer/nav_list_view.h"

#include "gui/dialogs/modal_call.h"
#include "gui/viewer/nav_list_delegate.h"
#include "gui/viewer/nav_list_model.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace qor::pd {

nav_list_view::nav_list_view(QWidget* parent)
    : QListView(parent), model_(new nav_list_model(this)), delegate_(new nav_list_delegate(this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, move events come only while a button is held, and the cursor set in
    // mouseMoveEvent() would not follow a plain hover.
    setAttribute(Qt::WA_MouseTracking);
    connect(this, &QAbstractItemView::clicked, this, &nav_list_view::on_clicked);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &nav_list_view::on_current_changed);
}

void nav_list_view::clear() {
    model_->clear();
}

void nav_list_view::add_section(QString const& label) {
    model_->add_section(label);
}

void nav_list_view::add_page(QString const& label, bool is_child, net_enable_setting* net_enable) {
    model_->add_page(label, is_child, net_enable);
}

void nav_list_view::set_net_enable(QString const& label, net_enable_setting* net_enable) {
    model_->set_net_enable(label, net_enable);
}

QString nav_list_view::page_label_at(QModelIndex const& index) const {
    // The index is checked first because an invalid one has row -1.
    if (!index.isValid() || model_->is_section_at(index.row()))
        return QString();
    return model_->label_at(index.row());
}

void nav_list_view::select_page(QString const& label) {
    for (int r = 0; r < model_->rowCount(); ++r) {
        if (model_->is_section_at(r) || model_->label_at(r) != label)
            continue;
        QModelIndex const at = model_->index(r);
        // When this changes the current row, on_current_changed() runs and page_selected goes out,
        // unless the caller has blocked this view's signals.
        setCurrentIndex(at);
        scrollTo(at, QAbstractItemView::EnsureVisible);
        return;
    }
}

void nav_list_view::set_children_hidden(int section_row, bool hidden) {
    // The first row that is not a child ends the section. With a section at 0, children at 1 and 2
    // and a top-level page at 3, only 1 and 2 are touched.
    for (int r = section_row + 1; r < model_->rowCount() && model_->is_child_at(r); ++r)
        setRowHidden(r, hidden);
}

void nav_list_view::expand_all() {
    for (int r = 0; r < model_->rowCount(); ++r) {
        if (!model_->is_section_at(r))
            continue;
        // The model can only toggle, so the flag is tested first; the rows are then shown whatever
        // the flag was.
        if (model_->is_collapsed_at(r))
            model_->toggle_section(r);
        set_children_hidden(r, false);
    }
}

void nav_list_view::collapse_all() {
    for (int r = 0; r < model_->rowCount(); ++r) {
        if (!model_->is_section_at(r))
            continue;
        if (!model_->is_collapsed_at(r))
            model_->toggle_section(r);
        set_children_hidden(r, true);
    }
}

void nav_list_view::on_clicked(QModelIndex const& index) {
    if (!index.isValid() || !model_->is_section_at(index.row()))
        return;
    model_->toggle_section(index.row());
    // The flag is read after the toggle, so it already holds the new state.
    set_children_hidden(index.row(), model_->is_collapsed_at(index.row()));
}

void nav_list_view::on_current_changed(QModelIndex const& current) {
    // A section or an invalid index gives a null label, so the page shown last stays reported.
    QString const label = page_label_at(current);
    if (!label.isEmpty())
        emit page_selected(label);
}

void nav_list_view::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    connect(menu.addAction("Expand all"), &QAction::triggered, this, &nav_list_view::expand_all);
    connect(menu.addAction("Collapse all"), &QAction::triggered, this,
            &nav_list_view::collapse_all);
    modal_call::run(this, [&] { menu.exec(event->globalPos()); });
}

void nav_list_view::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    QModelIndex const at = indexAt(event->position().toPoint());
    bool const over_section = at.isValid() && model_->is_section_at(at.row());
    // The viewport covers the rows, so the cursor has to be set there.
    viewport()->setCursor(over_section ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Sections and hidden pages are stepped over in the direction of the move.
QModelIndex nav_list_view::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // The base class picks a target first; the loop below only moves on from it when it is a
    // header or hidden.
    QModelIndex const standard = QListView::moveCursor(action, modifiers);
    if (!standard.isValid())
        return standard;
    int step = 0;
    switch (action) {
    // Home searches downwards, since row 0 may be a header, and End upwards, since the last rows
    // may be hidden. For example, Home with a header at 0 and a visible page at 1 gives row 1.
    case MoveDown:
    case MoveHome:
    case MovePageDown:
    case MoveNext:
        step = 1;
        break;
    case MoveUp:
    case MoveEnd:
    case MovePageUp:
    case MovePrevious:
        step = -1;
        break;
    default:
        return standard;
    }
    for (int r = standard.row(); r >= 0 && r < model_->rowCount(); r += step) {
        if (!model_->is_section_at(r) && !isRowHidden(r))
            return model_->index(r);
    }
    // With no visible page in that direction the base class's target stands.
    return standard;
}

} // namespace qor::pd

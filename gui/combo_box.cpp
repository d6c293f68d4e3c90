#include "gui/combo_box.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFrame>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

namespace qor::pd {

combo_box::combo_box(QWidget* parent) : QComboBox(parent) {
    // Sized to its widest item, again whenever the items change. Qt's policy
    // for that makes the popup with the first item added; a box takes it
    // only when its items change after it was sized, so the many boxes
    // filled before they are laid out make no popup.
    auto const follow_items = [this] {
        if (hinted && sizeAdjustPolicy() != AdjustToContents)
            setSizeAdjustPolicy(AdjustToContents);
    };
    QAbstractItemModel* items = model();
    connect(items, &QAbstractItemModel::rowsInserted, this, follow_items);
    connect(items, &QAbstractItemModel::rowsRemoved, this, follow_items);
    connect(items, &QAbstractItemModel::dataChanged, this, follow_items);
    connect(items, &QAbstractItemModel::modelReset, this, follow_items);
}

QListView* combo_box::list() {
    if (!list_) {
        list_ = new QListView(this);
        setView(list_);
        // The style's menu-item delegate draws an icon column apart from the
        // selection; the styled delegate selects the whole row, dot included.
        setItemDelegate(new QStyledItemDelegate(this));
    }
    return list_;
}

void combo_box::showPopup() {
    list();
    QComboBox::showPopup();
    // Styles that centre the list on the current item would cover the box.
    if (QWidget* popup = view()->window())
        popup->move(mapToGlobal(QPoint(0, height())));
}

QSize combo_box::sizeHint() const {
    hinted = true;
    return QComboBox::sizeHint();
}

QSize combo_box::minimumSizeHint() const {
    hinted = true;
    return QComboBox::minimumSizeHint();
}

void combo_box::changeEvent(QEvent* event) {
    // The popup, once made, is a framed window among the box's children.
    auto const popup_made = [this] {
        return list_ || findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    };
    if (event->type() == QEvent::FontChange && !hinted && !isEditable() && !popup_made()) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

} // namespace qor::pd

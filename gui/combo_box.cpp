#include "gui/combo_box.h"

#include <QListView>
#include <QStyledItemDelegate>

namespace qor::pd {

combo_box::combo_box(QWidget* parent) : QComboBox(parent) {
    setView(new QListView(this));
    // The style's menu-item delegate draws an icon column apart from the
    // selection; the styled delegate selects the whole row, dot included.
    setItemDelegate(new QStyledItemDelegate(this));
}

} // namespace qor::pd

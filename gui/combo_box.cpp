#include "gui/combo_box.h"

#include <QListView>

namespace qor::pd {

combo_box::combo_box(QWidget* parent) : QComboBox(parent) {
    setView(new QListView(this));
}

} // namespace qor::pd

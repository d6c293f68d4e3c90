#pragma once

#include <QComboBox>

namespace qor::pd {

// A combo box whose popup is a plain list, so the style sheet styles it alike
// on every platform style, and opens right below the box.
class combo_box : public QComboBox {
    Q_OBJECT
public:
    explicit combo_box(QWidget* parent = nullptr);
    void showPopup() override;
};

} // namespace qor::pd

#pragma once

#include <QComboBox>

class QListView;

namespace qor::pd {

// A combo box whose popup is a plain list, so the style sheet styles it alike
// on every platform style, and opens right below the box.
class combo_box : public QComboBox {
    Q_OBJECT
public:
    explicit combo_box(QWidget* parent = nullptr);
    void showPopup() override;
    // The drop-down list, made on first use: a page holds hundreds of boxes
    // whose lists are never opened, and each list is a window of its own.
    QListView* list();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    QListView* list_ = nullptr;
    // QComboBox answers a font change by making its popup to hand the font
    // on; while no popup and no size hint exist there is nothing to update,
    // and the popup inherits the box's font when it is made.
    mutable bool hinted = false;
};

} // namespace qor::pd

/*
 * Makes a label act as its button's own text: a left press arms it, and a left release within its
 * bounds focuses and clicks the button.
 */
#include "gui/settings/check_label.h"

#include <QCheckBox>
#include <QMouseEvent>

namespace qor::pd {

check_label::check_label(QString const& text, QAbstractButton* box, QWidget* parent)
    : QLabel(text, parent), box_(box) {
    setBuddy(box);
}

void check_label::mousePressEvent(QMouseEvent* event) {
    pressed = event->button() == Qt::LeftButton;
    if (!pressed) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
}

void check_label::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the label before releasing cancels the click.
    bool const clicked = pressed && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    pressed = false;
    if (!clicked) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The guarded pointer reads null once the button is destroyed.
    if (!box_ || !box_->isEnabled())
        return;
    box_->setFocus(Qt::MouseFocusReason);
    box_->click();
}

QCheckBox* check_box_of(QWidget* editor) {
    if (auto* box = qobject_cast<QCheckBox*>(editor))
        return box;
    // Direct children only, so a box nested deeper is not taken for the editor's own.
    return editor ? editor->findChild<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace qor::pd

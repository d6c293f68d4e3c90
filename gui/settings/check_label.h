#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>

namespace qor::pd {

// The name shown beside a check box that has no text of its own: a click on
// it toggles the box, as a click on a check box's own text does, and the box
// takes the focus. A disabled box stays as it is.
class check_label : public QLabel {
    Q_OBJECT
public:
    check_label(QString const& text, QAbstractButton* box, QWidget* parent);

    QAbstractButton* box() const { return box_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QAbstractButton> box_;
    bool pressed = false;
};

// The check box an editor is or holds (one with its help button), or null.
QCheckBox* check_box_of(QWidget* editor);

} // namespace qor::pd

#pragma once

#include <QObject>
#include <QString>

namespace qor::pd {

// Carries a spin box's changes of value: the spin box is a template, which
// cannot declare signals itself.
class spin_box_model : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void text_changed(QString const& text);
};

} // namespace qor::pd

#pragma once

#include <QWidget>

namespace qor::pd {

// A fixed page of a device view (information, firmware, ...).
class page : public QWidget {
    Q_OBJECT

public:
    explicit page(QWidget* parent = nullptr);

    // Called once after construction.
    virtual void init() {}
    // Called each time the page is shown or refreshed.
    virtual void update() {}
    virtual char const* display_name() const { return ""; }
};

} // namespace qor::pd

#pragma once

#include "gui/settings/margined_page.h"

namespace qor::pd {

class generic_setting;

// The page that shows one setting of the tree as a titled form; a network
// page gets its enable check box as the form's first row.
class settings_page : public margined_page {
    Q_OBJECT

public:
    settings_page(generic_setting* setting, QWidget* parent);

    // Shows the tree and re-evaluates the write conditions.
    void update() override;
    generic_setting* get_setting() const { return setting; }

protected:
    void on_outer_form_set(form* f) override;

private:
    generic_setting* setting;
    generic_setting* net_enable = nullptr;
};

} // namespace qor::pd

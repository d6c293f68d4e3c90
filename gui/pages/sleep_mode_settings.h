#pragma once

#include "gui/settings/form_settings.h"

namespace qor::pd {

class list_setting;
template <class T> class spin_box_setting;

// The page "Sleep Mode": the power-management mode and the time in
// milliseconds before the device sleeps, which means nothing while the mode
// is "Disabled".
class sleep_mode_settings : public form_settings {
public:
    sleep_mode_settings(core::value* mode, core::value* timeout);

    QWidget* init_ui(QWidget* parent) override;

    core::value* const mode_node;
    core::value* const timeout_node;
    list_setting* mode = nullptr;
    spin_box_setting<unsigned int>* timeout = nullptr;

protected:
    void declare() override;
};

} // namespace qor::pd

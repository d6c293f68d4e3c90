#pragma once

#include "gui/settings/generic_setting.h"

#include <string>
#include <vector>

namespace qor::pd {

class check_box_setting;
class list_setting;

// The "Port Function" of the VEL-Tessel 2's AE and 10G ports, stored as
// the AE mode and the first 10G port's two tap flags. A refresh derives the
// choice from them and writes nothing; what a choice implies for the mode
// and the flags is written when the user makes it. A mode this program does
// not know is shown as no choice.
class veltessel2_tap : public group_settings {
public:
    veltessel2_tap(std::string const& name, core::value* general, core::value* eth10g_1,
                   core::value* eth10g_2);

    value_type get_value_type() const override { return value_type::object; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    // Writes the mode and flags the shown choice implies; run by the user's
    // edits only.
    void read_mode();

    static std::vector<std::string> const& mode_options();

    core::value* eth10g_1;
    core::value* eth10g_2;
    list_setting* port_function = nullptr;
    check_box_setting* cut_through_ae = nullptr;
    check_box_setting* cut_through_10g = nullptr;
    std::vector<check_box_setting*> tap_boxes;
};

// The tap of the AE ports of the VEL-Tessel and VEL-Kite 2: "Tap" or
// "Independent", and on the VEL-Tessel the switch mode it may be found in.
class tap_settings : public group_settings {
public:
    // Without the switch mode and its "Show TX Messages".
    static constexpr unsigned short no_switch_mode = 1;

    tap_settings(std::string const& name, core::value* general, unsigned short options);

    value_type get_value_type() const override { return value_type::object; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    void read_mode();

    unsigned short options;
    list_setting* port_function = nullptr;
    check_box_setting* cut_through_box = nullptr;
    check_box_setting* show_tx_box = nullptr;
};

} // namespace qor::pd

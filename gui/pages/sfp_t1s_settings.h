#pragma once

#include "gui/settings/generic_setting.h"

// "T1S Config": the 10BASE-T1S (PLCA) parameters of an SFP module's `t1s`
// object and its "Multi ID" table of seven boxes.
class sfp_t1s_settings : public qor::pd::group_settings {
public:
    explicit sfp_t1s_settings(qor::core::value* t1s);

    value_type get_value_type() const override { return value_type::object; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
};

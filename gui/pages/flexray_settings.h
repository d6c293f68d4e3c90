#pragma once

#include "core/device/net_enables.h"
#include "gui/settings/generic_setting.h"

#include <QString>
#include <cstdint>

class QComboBox;

namespace qor::pd {

// The page "FlexRay": the controller's configuration mode, whose choice
// enables the FlexRay networks it runs, and the split terminations of the
// channels the mode uses. A refresh shows the stored mode and writes nothing.
class flexray_settings : public group_settings {
public:
    flexray_settings(std::uint32_t component_info, core::net_enables* enables, core::value* mode,
                     core::value* termination);

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    void apply_mode_visibility(QString const& mode);
    void apply_mode_net_enables(QString const& mode);

    // Above 1 when the controller also offers the two-single-channel and
    // cold-start modes.
    std::uint32_t component_info;
    core::net_enables* enables;
    core::value* mode_node;
    core::value* termination_node;

    QComboBox* mode_combo = nullptr;
    QWidget* split_termination = nullptr;
    generic_setting* channel_1b = nullptr;
    generic_setting* channel_2a = nullptr;

private:
    void on_mode_chosen(QString const& text);
};

} // namespace qor::pd

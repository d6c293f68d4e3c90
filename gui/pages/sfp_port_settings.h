#pragma once

#include "gui/pages/ethernet2_settings.h"

#include <cstdint>

namespace qor::core {
class settings;
} // namespace qor::core

namespace qor::pd {

// The Ethernet page of a port that takes a plug-in SFP module. It asks the
// device which module sits in the port and offers only that module's speeds,
// locks itself while the device reports the port as not configurable, and
// warns about speeds that do not fit.
class sfp_port_settings : public ethernet2_settings {
public:
    sfp_port_settings(std::string const& name, core::settings* device_settings,
                      std::string port_key, QList<QString> device_options, core::value* node);

    QWidget* init(QWidget* parent) override;
    void update() override;
    bool is_editable() override { return editable; }
    // Reads the device afresh and takes the module, the configurable state
    // and the option list from it; shows the status row when `show`.
    void refresh_state(bool show);

    // The speeds of a module of the given type; empty for none we know.
    static QList<QString> module_options(std::uint8_t type);
    static QString not_found_text() {
        return "Could not find SFP device (SFP either unsupported or disconnected)";
    }
    static QString invalid_speed_text() {
        return "Ethernet port speed invalid for current SFP module.";
    }
    static QString sfp_only_text() {
        return "Selected link speed is only supported for SFP configuration on this device.";
    }

    std::uint8_t module_type = 0;
    bool editable = false;
    core::settings* device_settings;
    std::string port_key;
    QList<QString> device_options;

private:
    bool view_busy() const;
    void check_speed(core::value const& speed);
};

} // namespace qor::pd

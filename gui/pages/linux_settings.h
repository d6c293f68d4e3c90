#pragma once

#include "gui/settings/form_settings.h"

#include <QPointer>
#include <QString>

class QLabel;

namespace qor::core {
class software_updater;
}

namespace qor::pd {

// The page "Linux Settings" of the devices with an embedded Linux system:
// boot, WiFi antenna, configuration port and network time sync, with the
// system's version and boot device read from the "Linux Flash" chip.
class onyx3_linux : public form_settings {
public:
    onyx3_linux(core::value* node, core::software_updater* updater, core::value* network_time_sync);

    void update() override;
    void refresh_details();
    // The boot device of a "component_info" property, or "Unknown".
    static QString boot_device(core::value const* component_info);

    core::value* const network_time_sync;
    core::software_updater* const updater;
    QPointer<QLabel> details_label;
    QPointer<QLabel> warning;

protected:
    void declare() override;
    void fill(form* f) override;

private:
    generic_setting* config_port = nullptr;
};

} // namespace qor::pd

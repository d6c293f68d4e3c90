#pragma once

#include "core/device/zentra/generic_api_link.h"
#include "core/wbms/wil_client.h"
#include "gui/models/model_settings.h"

#include <vector>

namespace qor::core {
class event_manager;
}

namespace qor::pd {

// The settings root of a VEL-wBMS gateway: its network pages, the logger
// switch and the four wBMS pages. The wBMS pages reach the gateway only
// through callables bound to its WIL client, made afresh for each operation
// over the library device and the window's event manager.
class velwbms_settings : public model_settings {
public:
    static std::vector<core::cm_net> const networks;

    explicit velwbms_settings(core::device* device);

    // The gateway link on the library device behind the communication
    // component; one without a device when there is none.
    core::generic_api_link library_device() const;

    // The WIL client over the library device, reporting to `reporter()`.
    core::wil_client client() const;

    // Whether the window's port flags of the two networks differ from the
    // device's; false when they cannot be compared.
    bool is_wbms_network_mode_changed();

    // The window's event manager; the device's own without a window.
    core::event_manager* reporter() const;

private:
    // The four wBMS pages, each only when the tree holds the nodes it binds.
    void add_wbms_pages();
    void add_port_pages(core::generic_api_link const& library, core::value* spi_config);
};

} // namespace qor::pd

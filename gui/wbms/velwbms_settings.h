#pragma once

#include "core/device/zentra/generic_api_link.h"
#include "gui/models/model_settings.h"
#include "gui/wbms/wil_protocol.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace qor::core {
class event_manager;
}

namespace qor::pd {

// The settings root of a VEL-wBMS gateway: its network pages, the logger
// switch and the four wBMS pages. Beyond its settings tree it drives the
// gateway's two WIL managers itself: every operation here sends its requests
// straight to the library device, waits for each reply on the caller's
// thread, reports every step as an event (info for progress and success,
// error for failure) and returns its result at the end. The wBMS pages reach
// the gateway only through callables bound to these operations.
class velwbms_settings : public model_settings {
public:
    static std::vector<core::cm_net> const networks;

    // The waits and pauses of the exchange; tests shorten them.
    struct timing {
        std::chrono::milliseconds reply{500};
        std::chrono::milliseconds settle{100}; // after connect, standby, a request
        std::chrono::milliseconds poll_interval{25};
        std::chrono::milliseconds poll_window{50};
        std::chrono::milliseconds before_fetch{10};
    };
    static void set_timing(timing const& t);
    static timing get_timing();

    using spi_key = std::array<std::uint8_t, 16>;

    explicit velwbms_settings(core::device* device);

    // The gateway link on the library device behind the communication
    // component; one without a device when there is none.
    core::generic_api_link library_device() const;

    // 0 or 1 from the gateway's WIL version (component 119), none without one.
    std::optional<std::uint8_t> get_wil_command_modifier();

    // Shared steps of the operations below; each true when acknowledged.
    bool connect_wil_manager(std::uint8_t manager_index, std::uint16_t value, std::uint8_t modifier,
                             wil_instance instance);
    bool disconnect_wil_managers(std::uint8_t modifier, wil_instance instance);
    // True when the network is in standby at the end.
    bool set_to_standby(std::uint8_t modifier, wil_instance instance);
    bool send_reset_manager_msg(std::uint8_t port, std::uint8_t modifier, wil_instance instance);

    // Manager operations by SPI port index (0 SPI port 1, 1 SPI port 2).
    bool reset_wil_manager(std::uint8_t port);
    bool erase_wil_manager_config(std::uint8_t port);
    bool load_wil_manager_config(std::uint8_t port, QString const& path);
    std::optional<adi_wil_configuration_1_x_t> query_wil_manager_info(std::uint8_t port);

    // Node lists; empty on any failure. At most 64 nodes are written.
    node_list refresh_acl(std::uint8_t manager_index, wil_instance instance);
    bool update_acl(std::uint8_t manager_index, wil_instance instance, node_list const& nodes);

    // Whether the window's port flags of the two networks differ from the
    // device's; false when they cannot be compared.
    bool is_wbms_network_mode_changed();

    // The SPI port key operations, on a library device the caller holds.
    // Set and clear say whether the command was sent (an error event when
    // not); the key goes into the request and nowhere else, and the copy
    // taken here is wiped once sent.
    // `events` is where they report, normally `reporter()` of the page.
    static bool set_key(core::generic_api_link const& device, core::event_manager* events,
                        std::uint8_t port, spi_key key);
    static bool clear_key(core::generic_api_link const& device, core::event_manager* events,
                          std::uint8_t port);
    // Waits for the reply; false without one.
    static bool check_key(core::generic_api_link const& device, core::event_manager* events,
                          std::uint8_t port);

    // The window's event manager; the device's own without a window.
    core::event_manager* reporter() const;

private:
    // The four wBMS pages, each only when the tree holds the nodes it binds.
    void add_wbms_pages();
    void add_port_pages(core::generic_api_link const& library, core::value* spi_config);

    // Connects, pauses and puts the network into standby; disconnects again
    // when a step fails.
    bool connect_in_standby(std::uint8_t manager_index, std::uint8_t modifier,
                            wil_instance instance);
    // Erase (no path) or load, with the connect, standby, reset and
    // disconnect around it.
    bool rewrite_manager_config(std::uint8_t port, QString const* path);
};

} // namespace qor::pd

#pragma once

#include "core/device/zentra/generic_api_link.h"
#include "core/wbms/wil_protocol.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qor::core {

class event_manager;

// The client of a VEL-wBMS gateway's two WIL managers: every operation sends
// its requests over the gateway link, waits for each reply on the caller's
// thread, reports every step as an event (info for progress and success,
// error for failure) and returns its result at the end. A client is one
// operation's hold on the gateway: the link keeps the library device alive
// for as long as the client lives.
class wil_client {
public:
    // The waits and pauses of the exchange; tests shorten them.
    struct timing {
        using clock = std::chrono::steady_clock;
        // Resumed for the rest when a signal cuts it short.
        static void resumed_sleep(std::chrono::nanoseconds length);

        std::chrono::milliseconds reply{500};
        std::chrono::milliseconds settle{100}; // after connect, standby, a request
        std::chrono::milliseconds poll_interval{25};
        std::chrono::milliseconds poll_window{50};
        std::chrono::milliseconds before_fetch{10};
        // The clock the poll's window is measured on and the sleep of every
        // pause; a test puts a clock of its own in their place.
        std::function<clock::time_point()> now = &clock::now;
        std::function<void(std::chrono::nanoseconds)> sleep = &resumed_sleep;
    };
    static void set_timing(timing const& t);
    static timing get_timing();

    using spi_key = std::array<std::uint8_t, 16>;

    // `events` is where the steps report; none reports nothing.
    wil_client(generic_api_link device, event_manager* events);

    // 0 or 1 from the gateway's WIL version (component 119), none without one.
    std::optional<std::uint8_t> get_wil_command_modifier() const;

    // Shared steps of the operations below; each true when acknowledged.
    bool connect_wil_manager(std::uint8_t manager_index, std::uint16_t value, std::uint8_t modifier,
                             wil_instance instance) const;
    bool disconnect_wil_managers(std::uint8_t modifier, wil_instance instance) const;
    // True when the network is in standby at the end.
    bool set_to_standby(std::uint8_t modifier, wil_instance instance) const;
    bool send_reset_manager_msg(std::uint8_t port, std::uint8_t modifier,
                                wil_instance instance) const;

    // Manager operations by SPI port index (0 SPI port 1, 1 SPI port 2).
    bool reset_wil_manager(std::uint8_t port) const;
    bool erase_wil_manager_config(std::uint8_t port) const;
    bool load_wil_manager_config(std::uint8_t port, std::string const& path) const;
    std::optional<adi_wil_configuration_1_x_t> query_wil_manager_info(std::uint8_t port) const;

    // Node lists; empty on any failure. At most 64 nodes are written.
    node_list refresh_acl(std::uint8_t manager_index, wil_instance instance) const;
    bool update_acl(std::uint8_t manager_index, wil_instance instance,
                    node_list const& nodes) const;

    // The SPI port key operations. Set and clear say whether the command was
    // sent (an error event when not); the key goes into the request and
    // nowhere else, and the copy taken here is wiped once sent.
    bool set_key(std::uint8_t port, spi_key key) const;
    bool clear_key(std::uint8_t port) const;
    // Waits for the reply; false without one.
    bool check_key(std::uint8_t port) const;

private:
    void info(std::string const& text) const;
    void error(std::string const& text) const;

    // Sends the function and takes the status report on it: only one whose
    // function code is this request's, so a stray report on another function
    // is passed over. `data` gives the bytes after the header, or none to
    // send nothing.
    std::optional<generic_api_link::status>
    request(wil_function function, std::uint8_t target, std::uint8_t modifier,
            std::function<std::optional<generic_api_link::bytes>()> const& data) const;
    std::optional<generic_api_link::status> request(wil_function function, std::uint8_t target,
                                                    std::uint8_t modifier,
                                                    generic_api_link::bytes const& data = {}) const;
    // The next status report of the configuration query, whatever its function.
    std::optional<generic_api_link::status> poll() const;
    // The bytes of the next result report of the target.
    std::optional<generic_api_link::bytes> fetch(std::uint8_t target) const;

    // The current mode of a network, or none after the failing step's text.
    std::optional<std::uint8_t> read_mode(std::uint8_t modifier, wil_instance instance) const;
    // Where the refresh buffer keeps its count; the last WIL version entry decides.
    std::size_t acl_count_offset() const;
    // Connects, pauses and puts the network into standby; disconnects again
    // when a step fails.
    bool connect_in_standby(std::uint8_t manager_index, std::uint8_t modifier,
                            wil_instance instance) const;
    // Erase (no path) or load, with the connect, standby, reset and
    // disconnect around it.
    bool rewrite_manager_config(std::uint8_t port, std::string const* path) const;

    generic_api_link device_;
    event_manager* events_;
};

} // namespace qor::core

#include "gui/wbms/velwbms_settings.h"

#include "core/device/components/settings.h"
#include "core/device/device.h"
#include "core/device/zentra/zentra_communication.h"
#include "core/event_manager.h"
#include "core/value.h"
#include "gui/dialogs/window_host.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/wbms/wbms_acl_settings.h"
#include "gui/wbms/wbms_manager_settings.h"
#include "gui/wbms/wbms_network_settings.h"
#include "gui/wbms/wbms_spi_settings.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qor::pd {

namespace {

using namespace std::chrono_literals;
using api = core::generic_api_link;
using status_message = api::status;
using bytes = api::bytes;
using level = core::event_level;

// The gateway's WIL stack among the component versions.
constexpr std::uint32_t wil_component = 119;
// Versions above this one shift every function code by one.
constexpr std::uint32_t last_unshifted_wil_version = 0x03010008;
// Every caller connects with this value.
constexpr std::uint16_t connect_value = 512;

velwbms_settings::timing& current_timing() {
    static velwbms_settings::timing t;
    return t;
}

std::uint8_t target_of(wil_instance instance) {
    return static_cast<std::uint8_t>(instance);
}

std::uint8_t function_byte(wil_function function, std::uint8_t modifier) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(function) + modifier);
}

// A text with the port shown counted from 1.
std::string on_port(char const* prefix, std::uint8_t port, char const* ending) {
    return prefix + std::to_string(unsigned{port} + 1) + ending;
}

// Clears a secret so the compiler cannot drop the stores as dead.
void wipe(void* data, std::size_t size) {
    ::explicit_bzero(data, size);
}

// One operation's hold on the gateway: the link to the library device, kept
// alive for the operation's whole run, and where its steps report.
class wil_link {
public:
    wil_link(api device, core::event_manager* events)
        : device_(std::move(device)), events_(events) {}

    void info(std::string const& text) const { report(text, level::info); }
    void error(std::string const& text) const { report(text, level::error); }

    api const& device() const { return device_; }

    // Sends the function and takes the status report on it: only one whose
    // function code is this request's, so a stray report on another function
    // is passed over. `data` gives the bytes after the header, or none to
    // send nothing.
    std::optional<status_message> request(wil_function function, std::uint8_t target,
                                          std::uint8_t modifier,
                                          std::function<std::optional<bytes>()> const& data) {
        return device_.request(
            api::command::function_request, function_byte(function, modifier),
            [&]() -> std::optional<bytes> {
                auto const body = data();
                if (!body)
                    return std::nullopt;
                return wil_request(function, target, modifier, *body);
            },
            current_timing().reply);
    }
    std::optional<status_message> request(wil_function function, std::uint8_t target,
                                          std::uint8_t modifier, bytes const& data = {}) {
        return request(function, target, modifier, [&] { return std::optional<bytes>(data); });
    }

    // The next status report of the configuration query, whatever its function.
    std::optional<status_message> poll() {
        return device_.next_status(api::command::function_status, {0x01, wil_query_target, 0x00},
                                   current_timing().reply);
    }

    // The bytes of the next result report of the target.
    std::optional<bytes> fetch(std::uint8_t target) {
        return device_.next_data(api::command::function_result, {0x01, target, 0x00},
                                 current_timing().reply);
    }

private:
    void report(std::string const& text, level lvl) const {
        if (events_)
            events_->add_event(text, lvl);
    }

    api device_;
    core::event_manager* events_;
};

void pause(std::chrono::milliseconds length) {
    // Resumed for the rest when a signal cuts it short.
    std::this_thread::sleep_for(length);
}

// Where the refresh buffer keeps its count; the last WIL version entry decides.
std::size_t acl_count_offset(wil_link const& link) {
    std::optional<std::uint32_t> version;
    for (auto const& component : link.device().component_versions()) {
        if (component.identifier == wil_component) {
            link.info("Successfully got MAC address offset.");
            version = component.dot_version;
        }
    }
    if (!version || *version == 0) {
        link.error("Failed to get MAC address offset.");
        return wil_acl_count_offset(0);
    }
    return wil_acl_count_offset(*version);
}

// The current mode of a network, or none after the failing step's text.
std::optional<std::uint8_t> read_mode(wil_link& link, std::uint8_t modifier,
                                      wil_instance instance) {
    link.info("Getting current mode...");
    if (!link.request(wil_function::get_mode, target_of(instance), modifier)) {
        link.error("Failed to send get mode command.");
        return std::nullopt;
    }
    link.info("Accessing get mode function result...");
    auto const result = link.fetch(target_of(instance));
    if (!result) {
        link.error("Failed to get mode data.");
        return std::nullopt;
    }
    link.info("Successfully got mode data.");
    if (result->empty()) {
        link.error("Insufficient data in mode message.");
        return std::nullopt;
    }
    return result->front();
}

// The four port flags of the two networks in a tree; none when one is missing.
std::optional<std::array<bool, 4>> port_flags(core::value const* tree) {
    if (!tree || !tree->is_object())
        return std::nullopt;
    std::array<bool, 4> flags{};
    std::size_t i = 0;
    for (char const* network : {"wil_1", "wil_2"}) {
        auto const* node = tree->getp(network);
        if (!node || !node->is_object())
            return std::nullopt;
        for (char const* port : {"using_port_a", "using_port_b"}) {
            auto const* flag = node->getp(port);
            if (!flag || !flag->is_bool())
                return std::nullopt;
            flags[i++] = flag->get_bool();
        }
    }
    return flags;
}

} // namespace

void velwbms_settings::set_timing(timing const& t) {
    current_timing() = t;
}

velwbms_settings::timing velwbms_settings::get_timing() {
    return current_timing();
}

namespace {

using namespace core::nets;

} // namespace

std::vector<core::cm_net> const velwbms_settings::networks = {dwcan_1, dwcan_2, ethernet_1};

velwbms_settings::velwbms_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3", "net_enables_4"},
                 core::net_enable_size::bits_16);
    bind_enables({"net_enables_5"}, core::net_enable_size::bits_64);
    maybe_add<dwcan_settings>(dwcan_1, "dwcan_1");
    maybe_add<dwcan_settings>(dwcan_2, "dwcan_2");
    if (auto* node = getv("ethernet_2"))
        emplace<ethernet2_settings>(core::network_to_string(ethernet_1),
                                    QList<QString>{"Auto Negotiation", "10Mbps, Full Duplex",
                                                   "10Mbps, Half Duplex", "100Mbps, Full Duplex",
                                                   "100Mbps, Half Duplex"},
                                    node, 0);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, 2);
    if (hasv("flags"))
        emplace<logger_settings>(logger_params{flag("disable_usb_check_on_boot")});
    add_wbms_pages();
}

void velwbms_settings::add_port_pages(core::generic_api_link const& library,
                                      core::value* spi_config) {
    // The key callables keep the library device for as long as the SPI page
    // lives; whether the last set or clear went out is kept beside them.
    auto* events = reporter();
    auto sent = std::make_shared<std::array<bool, 2>>();
    auto* spi = emplace<wbms_spi_settings>(
        "SPI Configuration", spi_config,
        wbms_spi_settings::encryption_lambdas{
            [library, events, sent](std::uint8_t port, wbms_spi_settings::key const& k) {
                sent->at(port) = set_key(library, events, port, k);
            },
            [library, events, sent](std::uint8_t port) {
                sent->at(port) = clear_key(library, events, port);
            },
            [library, events](std::uint8_t port) { return check_key(library, events, port); },
            [sent](std::uint8_t port) {
                return sent->at(port);
            }});
    auto* manager = emplace<wbms_manager_settings>(
        "Manager Configuration", [this](std::uint8_t port) { return query_wil_manager_info(port); },
        [this](std::uint8_t port) { return reset_wil_manager(port); },
        [this](std::uint8_t port) { return erase_wil_manager_config(port); },
        [this](std::uint8_t port, QString const& path) {
            return load_wil_manager_config(port, path);
        },
        spi_config);
    spi->set_manager_settings(manager);
}

void velwbms_settings::add_wbms_pages() {
    // Without the library device there is no gateway to hand the pages.
    auto library = library_device();
    if (!library)
        return;
    core::value* spi_config = getv("spi_config");
    if (spi_config)
        add_port_pages(library, spi_config);

    core::value* wil_1 = getv("wil_1");
    core::value* wil_2 = getv("wil_2");
    if (!wil_1 || !wil_2)
        return;
    auto* acl = emplace<wbms_acl_settings>(
        "wBMS ACL", wil_1, wil_2,
        [this](std::uint8_t index, wil_instance network) { return refresh_acl(index, network); },
        [this](std::uint8_t index, wil_instance network, node_list const& nodes) {
            return update_acl(index, network, nodes);
        },
        [this] { return is_wbms_network_mode_changed(); }, reporter());

    core::value* wil_1_metadata = getv("wil_1_network_metadata_buff_count");
    core::value* wil_2_metadata = getv("wil_2_network_metadata_buff_count");
    core::value* gateway = getv("gateway");
    if (spi_config && wil_1_metadata && wil_2_metadata && gateway)
        emplace<wbms_network_settings>("wBMS Network Settings", wil_1, wil_1_metadata, wil_2,
                                       wil_2_metadata, gateway, spi_config, acl);
}

core::generic_api_link velwbms_settings::library_device() const {
    auto* component = dynamic_cast<core::zentra_communication*>(
        device->get(core::device_component::type::communication));
    return core::generic_api_link(component ? component->get_device() : nullptr);
}

core::event_manager* velwbms_settings::reporter() const {
    auto* window = host();
    auto* events = window ? window->events() : nullptr;
    return events ? events : device->em();
}

std::optional<std::uint8_t> velwbms_settings::get_wil_command_modifier() {
    wil_link const link(library_device(), reporter());
    link.info("Getting current WIL version...");
    for (auto const& component : link.device().component_versions()) {
        if (component.identifier == wil_component) {
            link.info("Successfully got current WIL version.");
            return component.dot_version > last_unshifted_wil_version ? 1 : 0;
        }
    }
    link.error("Failed to get current WIL version.");
    return std::nullopt;
}

bool velwbms_settings::connect_wil_manager(std::uint8_t manager_index, std::uint16_t value,
                                           std::uint8_t modifier, wil_instance instance) {
    wil_link link(library_device(), reporter());
    link.info("Connecting to WIL managers...");
    auto const data = wil_connect_data(manager_index, value);
    if (link.request(wil_function::connect, target_of(instance), modifier,
                     bytes(data.begin(), data.end()))) {
        link.info("Successfully connected to WIL managers");
        return true;
    }
    link.error("Failed to connect to WIL managers.");
    return false;
}

bool velwbms_settings::disconnect_wil_managers(std::uint8_t modifier, wil_instance instance) {
    wil_link link(library_device(), reporter());
    link.info("Disconnecting from WIL managers...");
    if (link.request(wil_function::disconnect, target_of(instance), modifier)) {
        link.info("Successfully disconnected from WIL managers");
        return true;
    }
    link.error("Failed to disconnect from WIL managers.");
    return false;
}

bool velwbms_settings::set_to_standby(std::uint8_t modifier, wil_instance instance) {
    wil_link link(library_device(), reporter());
    auto mode = read_mode(link, modifier, instance);
    if (!mode) {
        link.error("Insufficient data in mode message.");
        return false;
    }
    if (*mode == wil_standby_mode)
        return true;
    link.info("Setting mode to standby...");
    if (!link.request(wil_function::set_mode, target_of(instance), modifier,
                      bytes{wil_standby_mode})) {
        link.error("Failed to set mode to Standby.");
        return false;
    }
    link.info("Successfully set mode to Standby.");
    mode = read_mode(link, modifier, instance);
    if (!mode)
        return false;
    if (*mode == wil_standby_mode)
        return true;
    link.error("Setting mode to Standby failed to adhere.");
    return false;
}

bool velwbms_settings::send_reset_manager_msg(std::uint8_t port, std::uint8_t modifier,
                                              wil_instance instance) {
    wil_link link(library_device(), reporter());
    link.info(on_port("Resetting manager on SPI ", port, "..."));
    if (link.request(wil_function::reset_manager, target_of(instance), modifier, bytes{0xF0})) {
        link.info(on_port("Successfully reset manager on SPI ", port, "."));
        return true;
    }
    link.error(on_port("Failed to reset manager on SPI ", port, "."));
    return false;
}

bool velwbms_settings::connect_in_standby(std::uint8_t manager_index, std::uint8_t modifier,
                                          wil_instance instance) {
    if (!connect_wil_manager(manager_index, connect_value, modifier, instance)) {
        disconnect_wil_managers(modifier, instance);
        return false;
    }
    pause(current_timing().settle);
    if (!set_to_standby(modifier, instance)) {
        disconnect_wil_managers(modifier, instance);
        return false;
    }
    return true;
}

bool velwbms_settings::reset_wil_manager(std::uint8_t port) {
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return false;
    auto const instance = wil_instance::first;
    if (!connect_wil_manager(port, connect_value, *modifier, instance)) {
        disconnect_wil_managers(*modifier, instance);
        return false;
    }
    bool const reset = send_reset_manager_msg(port, *modifier, instance);
    pause(current_timing().settle);
    bool const disconnected = disconnect_wil_managers(*modifier, instance);
    return reset && disconnected;
}

bool velwbms_settings::erase_wil_manager_config(std::uint8_t port) {
    return rewrite_manager_config(port, nullptr);
}

bool velwbms_settings::load_wil_manager_config(std::uint8_t port, QString const& path) {
    return rewrite_manager_config(port, &path);
}

bool velwbms_settings::rewrite_manager_config(std::uint8_t port, QString const* path) {
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return false;
    auto const instance = wil_instance::first;
    if (!connect_in_standby(port, *modifier, instance))
        return false;

    wil_link link(library_device(), reporter());
    std::optional<status_message> acknowledged;
    if (path) {
        link.info(on_port("Writing config file to manager on SPI ", port, "..."));
        // The file is looked at only now, once the managers wait in standby.
        acknowledged = link.request(wil_function::load_configuration, 0, *modifier, [&] {
            std::filesystem::path const file(path->toStdString());
            std::error_code ignored;
            if (!std::filesystem::exists(file, ignored))
                link.error("Config file does not exist.");
            // A folder opens as a stream that reads nothing; it must not be
            // loaded as an empty configuration.
            std::ifstream in(file, std::ios::binary);
            char chunk[max_configuration_file_bytes];
            if (in && !std::filesystem::is_directory(file, ignored))
                in.read(chunk, sizeof chunk);
            if (!in.is_open() || std::filesystem::is_directory(file, ignored) || in.bad()) {
                link.error("Failed to open config file.");
                return std::optional<bytes>();
            }
            bytes data(load_configuration_prefix.begin(), load_configuration_prefix.end());
            data.insert(data.end(), chunk, chunk + in.gcount());
            return std::optional<bytes>(std::move(data));
        });
    } else {
        link.info(on_port("Erasing config file from manager on SPI ", port, "..."));
        acknowledged = link.request(wil_function::erase_configuration, 0, *modifier, {0xF0, 0x02});
    }
    if (!acknowledged) {
        link.error(path ? on_port("Failed to write config file to manager on SPI ", port, "...")
                        : on_port("Failed to erase config file from manager on SPI ", port, "..."));
        disconnect_wil_managers(*modifier, instance);
        return false;
    }
    link.info(path ? on_port("Successfully wrote config file to manager on SPI ", port, "...")
                   : on_port("Successfully erased config file from manager on SPI ", port, "..."));
    bool const reset = send_reset_manager_msg(port, *modifier, instance);
    bool const disconnected = disconnect_wil_managers(*modifier, instance);
    return reset && disconnected;
}

std::optional<adi_wil_configuration_1_x_t>
velwbms_settings::query_wil_manager_info(std::uint8_t port) {
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return std::nullopt;
    wil_link link(library_device(), reporter());
    link.info("Querying WIL config...");
    if (!link.request(wil_function::query_configuration, wil_query_target, *modifier,
                      bytes{port})) {
        link.error("Failed to send WIL config query.");
        return std::nullopt;
    }

    auto const& t = current_timing();
    // The poll's window is measured on the steady clock: a wall-clock step
    // must neither cut it short nor stretch it.
    auto const acknowledged_at = std::chrono::steady_clock::now();
    std::uint8_t const expected = function_byte(wil_function::query_configuration, *modifier);
    for (;;) {
        link.info("Checking WIL config query status...");
        auto const status = link.poll();
        if (!status) {
            link.error("Failed to check WIL config query status.");
        } else if (status->function_type != expected) {
            link.error("WIL returned incorrect function type.");
            return std::nullopt;
        } else if (status->finished) {
            link.info("WIL config query finished.");
            break;
        } else {
            link.info("WIL config query still processing...");
        }
        auto const elapsed = std::chrono::steady_clock::now() - acknowledged_at;
        pause(t.poll_interval);
        if (elapsed >= t.poll_window) {
            link.info("WIL config query timed out.");
            return std::nullopt;
        }
    }

    pause(t.before_fetch);
    link.info("Accessing WIL config query data...");
    auto const result = link.fetch(wil_query_target);
    if (!result) {
        link.error("Failed to obtain WIL config query data.");
        return std::nullopt;
    }
    auto record = wil_decode_configuration(*result);
    if (!record) {
        link.error("Insufficient data in WIL config query.");
        return std::nullopt;
    }
    link.info("WIL config query data obtained.");
    return record;
}

node_list velwbms_settings::refresh_acl(std::uint8_t manager_index, wil_instance instance) {
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return {};
    if (!connect_in_standby(manager_index, *modifier, instance))
        return {};

    wil_link link(library_device(), reporter());
    link.info("Sending refresh ACL function request...");
    auto const status = link.request(wil_function::refresh_acl, target_of(instance), *modifier);
    if (!status || (status->function_status & 0xFF) != 0) {
        link.error("Failed to refresh ACL.");
        disconnect_wil_managers(*modifier, instance);
        return {};
    }
    pause(current_timing().settle);
    link.info("Accessing refresh ACL function result...");
    bytes buffer;
    if (auto const result = link.fetch(target_of(instance))) {
        link.info("Successfully got ACL data.");
        if (result->empty()) {
            link.error("Insufficient data in ACL message.");
            disconnect_wil_managers(*modifier, instance);
            return {};
        }
        buffer = *result;
    }
    link.info("Getting MAC address offset...");
    auto nodes = wil_decode_refresh_buffer(buffer, acl_count_offset(link));
    if (!nodes) {
        link.error("Insufficient data in MAC address buffer.");
        disconnect_wil_managers(*modifier, instance);
        return {};
    }
    if (!disconnect_wil_managers(*modifier, instance))
        return {};
    return std::move(*nodes);
}

bool velwbms_settings::update_acl(std::uint8_t manager_index, wil_instance instance,
                                  node_list const& nodes) {
    // Slots past the 64th would run off the buffer and the count byte wrap.
    auto const buffer = wil_update_acl_buffer(nodes);
    if (!buffer) {
        wil_link(library_device(), reporter())
            .error("Cannot write more than 64 nodes to the ACL; nothing was sent.");
        return false;
    }
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return false;
    if (!connect_in_standby(manager_index, *modifier, instance))
        return false;

    wil_link link(library_device(), reporter());
    link.info("Sending update ACL function request...");
    if (!link.request(wil_function::update_acl, target_of(instance), *modifier, *buffer)) {
        link.error("Failed to update ACL.");
        disconnect_wil_managers(*modifier, instance);
        return false;
    }
    link.info("Successfully updated ACL.");
    pause(current_timing().settle);
    return disconnect_wil_managers(*modifier, instance);
}

bool velwbms_settings::is_wbms_network_mode_changed() {
    // A tree that cannot be read or lacks a flag answers "unchanged", so the
    // node-list page that asks is never locked for good.
    auto const shown = port_flags(value);
    if (!shown || !settings_component)
        return false;
    core::value const on_device = settings_component->read_settings();
    auto const read = port_flags(&on_device);
    return read && *read != *shown;
}

bool velwbms_settings::set_key(core::generic_api_link const& device, core::event_manager* events,
                               std::uint8_t port, spi_key key) {
    bool const sent = device.send_key_operation(port, api::key_operation::set, key);
    wipe(key.data(), key.size());
    if (!sent)
        wil_link(api(nullptr), events).error(on_port("Failed to set key on SPI port ", port, "."));
    return sent;
}

bool velwbms_settings::clear_key(core::generic_api_link const& device, core::event_manager* events,
                                 std::uint8_t port) {
    bool const sent = device.send_key_operation(port, api::key_operation::clear, {});
    if (!sent)
        wil_link(api(nullptr), events)
            .error(on_port("Failed to clear key on SPI port ", port, "."));
    return sent;
}

bool velwbms_settings::check_key(core::generic_api_link const& device, core::event_manager* events,
                                 std::uint8_t port) {
    wil_link const link(api(nullptr), events);
    link.info(on_port("Checking if key is set on SPI port ", port, "..."));
    auto const key_byte = device.query_key(port, current_timing().reply);
    if (!key_byte) {
        link.error(on_port("Failed to check if key is set on SPI port ", port, "."));
        return false;
    }
    link.info("SPI Port Key message received.");
    return *key_byte != 0;
}

} // namespace qor::pd

/*
 * Runs wireless manager operations through a gateway link: each one is sent as a function request,
 * and its result, where there is one, is fetched by a separate call. The public operations first
 * read the component versions to learn how far function codes are shifted, and pass that modifier
 * to every later step. Those that change a manager or its ACL then connect, in most cases bring
 * the mode to standby, do their work and disconnect again, also when a step fails. The
 * configuration query skips the connection and polls for completion instead. Key operations go
 * straight to the device link. Failures are reported as events plus an empty or false return
 * value, and all waits come from one shared timing object.
 */
#include "core/wbms/wil_client.h"

#include "core/event_manager.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

namespace qor::core {

namespace {

using api = generic_api_link;
using status_message = api::status;
using bytes = api::bytes;
using level = event_level;

// The gateway's WIL stack among the component versions.
constexpr std::uint32_t wil_component = 119;
// Versions above this one shift every function code by one.
constexpr std::uint32_t last_unshifted_wil_version = 0x03010008;
// Every caller connects with this value.
constexpr std::uint16_t connect_value = 512;

// Holds the one timing object that all clients in the process share. It is built on first use, and
// nothing here locks it, so a change belongs before clients start working on other threads.
wil_client::timing& current_timing() {
    static wil_client::timing t;
    return t;
}

std::uint8_t target_of(wil_instance instance) {
    return static_cast<std::uint8_t>(instance);
}

// The byte that goes on the wire is the function's base code plus the modifier: a base code of 10
// is sent as 10 with modifier 0 and as 11 with modifier 1.
std::uint8_t function_byte(wil_function function, std::uint8_t modifier) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(function) + modifier);
}

// A text with the port shown counted from 1.
std::string on_port(char const* prefix, std::uint8_t port, char const* ending) {
    // Port 0 is shown as 1. The sum is done in unsigned, so port 255 is shown as 256 and does not
    // wrap to 0. Only texts use this numbering; the device calls get the port as passed in.
    return prefix + std::to_string(unsigned{port} + 1) + ending;
}

// Clears a secret so the compiler cannot drop the stores as dead.
void wipe(void* data, std::size_t size) {
    ::explicit_bzero(data, size);
}

void pause(std::chrono::milliseconds length) {
    current_timing().sleep(length);
}

} // namespace

// Blocks the calling thread for at least the given length.
void wil_client::timing::resumed_sleep(std::chrono::nanoseconds length) {
    std::this_thread::sleep_for(length);
}

// Takes effect for existing clients too, since they look the timing up at each use and keep no
// copy.
void wil_client::set_timing(timing const& t) {
    current_timing() = t;
}

// Returns a copy, so a caller can keep it, change the shared timing and later put the old one back
// with set_timing.
wil_client::timing wil_client::get_timing() {
    return current_timing();
}

// The event manager is held as a plain pointer and is not owned: it has to outlive the client.
// Null is allowed and turns event reporting off.
wil_client::wil_client(generic_api_link device, event_manager* events)
    : device_(std::move(device)), events_(events) {}

void wil_client::info(std::string const& text) const {
    if (events_)
        events_->add_event(text, level::info);
}

void wil_client::error(std::string const& text) const {
    if (events_)
        events_->add_event(text, level::error);
}

std::optional<status_message>
wil_client::request(wil_function function, std::uint8_t target, std::uint8_t modifier,
                    std::function<std::optional<bytes>()> const& data) const {
    // The body is made inside the callback, so `data` runs when the device link asks for the
    // payload and not before. An empty optional from `data` is handed on as "no payload". The
    // lambda captures by reference, which makes it valid only while this call lasts.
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

std::optional<status_message> wil_client::request(wil_function function, std::uint8_t target,
                                                  std::uint8_t modifier, bytes const& data) const {
    return request(function, target, modifier, [&] { return std::optional<bytes>(data); });
}

// Asks for the state of the running function, always at the query target, so it suits requests
// that were sent to that target.
std::optional<status_message> wil_client::poll() const {
    return device_.next_status(api::command::function_status, {0x01, wil_query_target, 0x00},
                               current_timing().reply);
}

// Reads the result of an earlier function request. The callers here pass the same target that the
// request went to.
std::optional<bytes> wil_client::fetch(std::uint8_t target) const {
    return device_.next_data(api::command::function_result, {0x01, target, 0x00},
                             current_timing().reply);
}

std::size_t wil_client::acl_count_offset() const {
    std::optional<std::uint32_t> version;
    // The loop does not stop at a match, so if the component were listed twice the last entry
    // would count.
    for (auto const& component : device_.component_versions()) {
        if (component.identifier == wil_component) {
            info("Successfully got MAC address offset.");
            version = component.dot_version;
        }
    }
    // A missing version and a version of 0 are treated alike: the error is reported, but the
    // caller still gets an offset, the one for version 0, and carries on.
    if (!version || *version == 0) {
        error("Failed to get MAC address offset.");
        return wil_acl_count_offset(0);
    }
    return wil_acl_count_offset(*version);
}

// Takes two exchanges: the request makes the manager function run, and the fetch from the same
// target brings its data, whose first byte is the mode. Further bytes are ignored.
std::optional<std::uint8_t> wil_client::read_mode(std::uint8_t modifier,
                                                  wil_instance instance) const {
    info("Getting current mode...");
    if (!request(wil_function::get_mode, target_of(instance), modifier)) {
        error("Failed to send get mode command.");
        return std::nullopt;
    }
    info("Accessing get mode function result...");
    auto const result = fetch(target_of(instance));
    if (!result) {
        error("Failed to get mode data.");
        return std::nullopt;
    }
    info("Successfully got mode data.");
    if (result->empty()) {
        error("Insufficient data in mode message.");
        return std::nullopt;
    }
    return result->front();
}

// Gives the amount to add to each function code. Version 0x03010008 yields 0 and 0x03010009 yields
// 1. An empty result means the version is unknown, and callers then stop before sending any
// function request, since they could not tell which codes apply.
std::optional<std::uint8_t> wil_client::get_wil_command_modifier() const {
    info("Getting current WIL version...");
    for (auto const& component : device_.component_versions()) {
        if (component.identifier == wil_component) {
            info("Successfully got current WIL version.");
            return component.dot_version > last_unshifted_wil_version ? 1 : 0;
        }
    }
    error("Failed to get current WIL version.");
    return std::nullopt;
}

// True means that a status came back for the request; the content of that status is not looked at
// here.
bool wil_client::connect_wil_manager(std::uint8_t manager_index, std::uint16_t value,
                                     std::uint8_t modifier, wil_instance instance) const {
    info("Connecting to WIL managers...");
    auto const data = wil_connect_data(manager_index, value);
    if (request(wil_function::connect, target_of(instance), modifier,
                bytes(data.begin(), data.end()))) {
        info("Successfully connected to WIL managers");
        return true;
    }
    error("Failed to connect to WIL managers.");
    return false;
}

bool wil_client::disconnect_wil_managers(std::uint8_t modifier, wil_instance instance) const {
    info("Disconnecting from WIL managers...");
    if (request(wil_function::disconnect, target_of(instance), modifier)) {
        info("Successfully disconnected from WIL managers");
        return true;
    }
    error("Failed to disconnect from WIL managers.");
    return false;
}

// Sends the mode change only when the manager is not in standby already, then reads the mode back,
// because an acknowledged request alone does not show that the mode was taken on.
bool wil_client::set_to_standby(std::uint8_t modifier, wil_instance instance) const {
    auto mode = read_mode(modifier, instance);
    if (!mode) {
        error("Insufficient data in mode message.");
        return false;
    }
    if (*mode == wil_standby_mode)
        return true;
    info("Setting mode to standby...");
    if (!request(wil_function::set_mode, target_of(instance), modifier, bytes{wil_standby_mode})) {
        error("Failed to set mode to Standby.");
        return false;
    }
    info("Successfully set mode to Standby.");
    mode = read_mode(modifier, instance);
    if (!mode)
        return false;
    if (*mode == wil_standby_mode)
        return true;
    error("Setting mode to Standby failed to adhere.");
    return false;
}

bool wil_client::send_reset_manager_msg(std::uint8_t port, std::uint8_t modifier,
                                        wil_instance instance) const {
    info(on_port("Resetting manager on SPI ", port, "..."));
    if (request(wil_function::reset_manager, target_of(instance), modifier, bytes{0xF0})) {
        info(on_port("Successfully reset manager on SPI ", port, "."));
        return true;
    }
    error(on_port("Failed to reset manager on SPI ", port, "."));
    return false;
}

// On success the connection stays open and the caller must disconnect on every path out. On
// failure the disconnect has already been sent, so the caller can simply return.
bool wil_client::connect_in_standby(std::uint8_t manager_index, std::uint8_t modifier,
                                    wil_instance instance) const {
    if (!connect_wil_manager(manager_index, connect_value, modifier, instance)) {
        disconnect_wil_managers(modifier, instance);
        return false;
    }
    // The managers get the settle time after connecting before the first mode request is sent.
    pause(current_timing().settle);
    if (!set_to_standby(modifier, instance)) {
        disconnect_wil_managers(modifier, instance);
        return false;
    }
    return true;
}

// Works without the standby step that the configuration and ACL operations go through.
bool wil_client::reset_wil_manager(std::uint8_t port) const {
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
    // The outcome is stored before the two are combined, so the disconnect is sent even when the
    // reset failed; written directly as `reset && disconnect...` it would be skipped.
    bool const disconnected = disconnect_wil_managers(*modifier, instance);
    return reset && disconnected;
}

bool wil_client::erase_wil_manager_config(std::uint8_t port) const {
    return rewrite_manager_config(port, nullptr);
}

bool wil_client::load_wil_manager_config(std::uint8_t port, std::string const& path) const {
    return rewrite_manager_config(port, &path);
}

// Shared body of erase and load: a null `path` erases the configuration, any other loads that
// file. The manager is reset only after the rewrite was acknowledged, and true needs the rewrite,
// the reset and the disconnect all to succeed.
bool wil_client::rewrite_manager_config(std::uint8_t port, std::string const* path) const {
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return false;
    auto const instance = wil_instance::first;
    if (!connect_in_standby(port, *modifier, instance))
        return false;

    std::optional<status_message> acknowledged;
    if (path) {
        info(on_port("Writing config file to manager on SPI ", port, "..."));
        // The file is looked at only now, once the managers wait in standby.
        acknowledged = request(wil_function::load_configuration, 0, *modifier, [&] {
            std::filesystem::path const file(*path);
            std::error_code ignored;
            // The error_code overloads keep a file system error from throwing out of the callback
            // while the managers are connected. A missing file is only reported here; the open
            // check below is what ends the load.
            if (!std::filesystem::exists(file, ignored))
                error("Config file does not exist.");
            // A folder opens as a stream that reads nothing; it must not be
            // loaded as an empty configuration.
            std::ifstream in(file, std::ios::binary);
            char chunk[max_configuration_file_bytes];
            if (in && !std::filesystem::is_directory(file, ignored))
                in.read(chunk, sizeof chunk);
            // A file shorter than the buffer sets the stream's eof and fail bits but not its bad
            // bit, so it passes this check.
            if (!in.is_open() || std::filesystem::is_directory(file, ignored) || in.bad()) {
                error("Failed to open config file.");
                return std::optional<bytes>();
            }
            bytes data(load_configuration_prefix.begin(), load_configuration_prefix.end());
            // gcount is the number of bytes really read, so just those follow the prefix and the
            // unfilled rest of the buffer is never sent.
            data.insert(data.end(), chunk, chunk + in.gcount());
            return std::optional<bytes>(std::move(data));
        });
    } else {
        info(on_port("Erasing config file from manager on SPI ", port, "..."));
        acknowledged = request(wil_function::erase_configuration, 0, *modifier, {0xF0, 0x02});
    }
    if (!acknowledged) {
        error(path ? on_port("Failed to write config file to manager on SPI ", port, "...")
                   : on_port("Failed to erase config file from manager on SPI ", port, "..."));
        disconnect_wil_managers(*modifier, instance);
        return false;
    }
    info(path ? on_port("Successfully wrote config file to manager on SPI ", port, "...")
              : on_port("Successfully erased config file from manager on SPI ", port, "..."));
    bool const reset = send_reset_manager_msg(port, *modifier, instance);
    bool const disconnected = disconnect_wil_managers(*modifier, instance);
    return reset && disconnected;
}

// Sends the query, polls until the function reports that it finished, and only then fetches and
// decodes the record. The port travels as the request's data, while the target is the fixed query
// target.
std::optional<adi_wil_configuration_1_x_t>
wil_client::query_wil_manager_info(std::uint8_t port) const {
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return std::nullopt;
    info("Querying WIL config...");
    if (!request(wil_function::query_configuration, wil_query_target, *modifier, bytes{port})) {
        error("Failed to send WIL config query.");
        return std::nullopt;
    }

    auto const& t = current_timing();
    // The poll's window is measured on a steady clock (the steady clock
    // unless a test swaps it): a wall-clock step must neither cut it short
    // nor stretch it.
    auto const acknowledged_at = t.now();
    // The status is compared with the code as sent, modifier included; comparing with the base
    // code would reject every reply on versions that shift the codes.
    std::uint8_t const expected = function_byte(wil_function::query_configuration, *modifier);
    for (;;) {
        info("Checking WIL config query status...");
        auto const status = poll();
        // A poll without an answer does not end the query; it is tried again until the window
        // closes. A status for another function ends it at once.
        if (!status) {
            error("Failed to check WIL config query status.");
        } else if (status->function_type != expected) {
            error("WIL returned incorrect function type.");
            return std::nullopt;
        } else if (status->finished) {
            info("WIL config query finished.");
            break;
        } else {
            info("WIL config query still processing...");
        }
        // Elapsed time is taken before the sleep and tested after it, so there is at least one
        // poll, and the last one is still followed by a full interval. With a 100 ms interval, a
        // 250 ms window and instant polls, the readings are 0, 100, 200 and 300, and the fourth
        // poll is the last.
        auto const elapsed = t.now() - acknowledged_at;
        t.sleep(t.poll_interval);
        if (elapsed >= t.poll_window) {
            info("WIL config query timed out.");
            return std::nullopt;
        }
    }

    t.sleep(t.before_fetch);
    info("Accessing WIL config query data...");
    auto const result = fetch(wil_query_target);
    if (!result) {
        error("Failed to obtain WIL config query data.");
        return std::nullopt;
    }
    auto record = wil_decode_configuration(*result);
    if (!record) {
        error("Insufficient data in WIL config query.");
        return std::nullopt;
    }
    info("WIL config query data obtained.");
    return record;
}

// An empty list stands for every kind of failure as well as for an ACL without nodes; the events
// tell them apart.
node_list wil_client::refresh_acl(std::uint8_t manager_index, wil_instance instance) const {
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return {};
    if (!connect_in_standby(manager_index, *modifier, instance))
        return {};

    info("Sending refresh ACL function request...");
    auto const status = request(wil_function::refresh_acl, target_of(instance), *modifier);
    // Only the low byte of the function status decides: 0x0100 passes, 0x0001 is a failure.
    if (!status || (status->function_status & 0xFF) != 0) {
        error("Failed to refresh ACL.");
        disconnect_wil_managers(*modifier, instance);
        return {};
    }
    pause(current_timing().settle);
    info("Accessing refresh ACL function result...");
    bytes buffer;
    // If the fetch brings nothing, the buffer stays empty and the decoder below judges it. A
    // result that arrives but holds no bytes ends the call here.
    if (auto const result = fetch(target_of(instance))) {
        info("Successfully got ACL data.");
        if (result->empty()) {
            error("Insufficient data in ACL message.");
            disconnect_wil_managers(*modifier, instance);
            return {};
        }
        buffer = *result;
    }
    info("Getting MAC address offset...");
    auto nodes = wil_decode_refresh_buffer(buffer, acl_count_offset());
    if (!nodes) {
        error("Insufficient data in MAC address buffer.");
        disconnect_wil_managers(*modifier, instance);
        return {};
    }
    // A failed disconnect discards the decoded nodes, so a list that is returned means the whole
    // exchange went through.
    if (!disconnect_wil_managers(*modifier, instance))
        return {};
    return std::move(*nodes);
}

bool wil_client::update_acl(std::uint8_t manager_index, wil_instance instance,
                            node_list const& nodes) const {
    // Slots past the 64th would run off the buffer and the count byte wrap.
    auto const buffer = wil_update_acl_buffer(nodes);
    // The list is encoded before any traffic, so one that does not fit leaves the managers
    // untouched and not even connected.
    if (!buffer) {
        error("Cannot write more than 64 nodes to the ACL; nothing was sent.");
        return false;
    }
    auto const modifier = get_wil_command_modifier();
    if (!modifier)
        return false;
    if (!connect_in_standby(manager_index, *modifier, instance))
        return false;

    info("Sending update ACL function request...");
    if (!request(wil_function::update_acl, target_of(instance), *modifier, *buffer)) {
        error("Failed to update ACL.");
        disconnect_wil_managers(*modifier, instance);
        return false;
    }
    info("Successfully updated ACL.");
    pause(current_timing().settle);
    // The update was acknowledged by now, so false from here means that only the disconnect
    // failed.
    return disconnect_wil_managers(*modifier, instance);
}

// The key is taken by value and that copy is wiped right after sending, before the outcome is
// looked at, so both outcomes clear it. The caller's own key is not touched and stays the caller's
// to clear.
bool wil_client::set_key(std::uint8_t port, spi_key key) const {
    bool const sent = device_.send_key_operation(port, api::key_operation::set, key);
    wipe(key.data(), key.size());
    if (!sent)
        error(on_port("Failed to set key on SPI port ", port, "."));
    return sent;
}

bool wil_client::clear_key(std::uint8_t port) const {
    bool const sent = device_.send_key_operation(port, api::key_operation::clear, {});
    if (!sent)
        error(on_port("Failed to clear key on SPI port ", port, "."));
    return sent;
}

// True only when the device answered with a nonzero byte. False means either that no key is set or
// that the query got no answer; only the latter reports an error event.
bool wil_client::check_key(std::uint8_t port) const {
    info(on_port("Checking if key is set on SPI port ", port, "..."));
    auto const key_byte = device_.query_key(port, current_timing().reply);
    if (!key_byte) {
        error(on_port("Failed to check if key is set on SPI port ", port, "."));
        return false;
    }
    info("SPI Port Key message received.");
    return *key_byte != 0;
}

} // namespace qor::core

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace qor::core {

class event_manager;

// The program's HTTPS client: one libcurl easy handle serving one request at
// a time, peer and host verified against the system's CA bundle. It raises
// no events; every failure comes back in the result.
class curl {
public:
    // Bytes received so far and the expected total; called only while the
    // total is known.
    using progress_function = std::function<void(std::uint64_t, std::uint64_t)>;

    struct result {
        // The transfer completed (whatever the HTTP status).
        bool success = false;
        // libcurl's description of a failure; empty on success.
        std::string error;
        std::unordered_map<std::string, std::string> headers;
        // The body, kept by the in-memory get only.
        std::vector<std::uint8_t> data;
        // The response's HTTP status; 0 when none arrived.
        long status = 0;
    };

    // A "Content-Length" above this reserves nothing ahead of the body.
    static constexpr std::uint64_t max_reservation = 64u << 20;
    // A get's `limit` when its body may have any length.
    static constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
    // A server that does not answer within `connect`, or sends nothing for
    // `stall` during a transfer, fails the request.
    static constexpr std::chrono::seconds default_connect_timeout{20};
    static constexpr std::chrono::seconds default_stall_timeout{30};

    explicit curl(event_manager* events);
    ~curl();
    curl(curl const&) = delete;
    curl& operator=(curl const&) = delete;

    // The body into the result's data. Redirects are not followed. A body
    // longer than `limit` bytes fails the request: one announced longer before
    // any of it arrives, one that grows longer where it passes the limit.
    result get(
        std::string const& url, progress_function const& progress = [](auto, auto) {},
        std::uint64_t limit = unlimited);
    // The body into `out` as it arrives, within `limit` as above; a failed
    // stream does not stop the transfer (the caller examines it).
    result get(
        std::string const& url, std::ostream& out,
        progress_function const& progress = [](auto, auto) {}, std::uint64_t limit = unlimited);
    // The resource's length without its body, following redirects.
    result get_size(std::string const& url, std::uint64_t& size);

    // Shorter waits for tests; the defaults above serve the program.
    void set_timeouts(std::chrono::seconds connect, std::chrono::seconds stall);

    // Applies the TLS settings to the handle; every request calls it.
    bool set_ssl_options();
    // The CA bundle in use, chosen once per process: the first regular file
    // of the usual places, or empty.
    static std::string const& ca_bundle();

private:
    struct request;
    result perform_get(std::string const& url, std::ostream* out, progress_function const& progress,
                       std::uint64_t limit);
    void set_timing_options();

    void* handle;
    event_manager* events;
    std::chrono::seconds connect_timeout = default_connect_timeout;
    std::chrono::seconds stall_timeout = default_stall_timeout;
};

} // namespace qor::core

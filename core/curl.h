#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qor::core {

class event_manager;

// What ends a request early besides a failure: a body longer than `limit`
// bytes, a transfer that runs past `deadline` (none when zero), and `stop`,
// asked during the transfer (also while nothing arrives, about once a second
// then), giving true.
struct transfer_bounds {
    static constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

    transfer_bounds() = default;
    // A limit alone converts: the common case.
    transfer_bounds(std::uint64_t limit) : limit(limit) {}
    transfer_bounds(std::uint64_t limit, std::chrono::milliseconds deadline,
                    std::function<bool()> stop)
        : limit(limit), deadline(deadline), stop(std::move(stop)) {}

    std::uint64_t limit = unlimited;
    std::chrono::milliseconds deadline{0};
    std::function<bool()> stop;
};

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

    using stop_function = std::function<bool()>;
    using bounds = transfer_bounds;

    // A "Content-Length" above this reserves nothing ahead of the body.
    static constexpr std::uint64_t max_reservation = 64u << 20;
    // A get's `limit` when its body may have any length.
    static constexpr std::uint64_t unlimited = transfer_bounds::unlimited;
    // A server that does not answer within `connect`, or sends nothing for
    // `stall` during a transfer, fails the request.
    static constexpr std::chrono::seconds default_connect_timeout{20};
    static constexpr std::chrono::seconds default_stall_timeout{30};
    // Redirects a size query follows before it fails; every request is
    // HTTPS only, also where a redirect leads.
    static constexpr int max_redirects = 5;

    explicit curl(event_manager* events);
    ~curl();
    curl(curl const&) = delete;
    curl& operator=(curl const&) = delete;

    // The body into the result's data. Redirects are not followed. A body
    // longer than the limit fails the request: one announced longer before
    // any of it arrives, one that grows longer where it passes the limit.
    result get(
        std::string const& url, progress_function const& progress = [](auto, auto) {},
        bounds const& within = {});
    // The body into `out` as it arrives, within bounds as above; a failed
    // stream does not stop the transfer (the caller examines it).
    result get(
        std::string const& url, std::ostream& out,
        progress_function const& progress = [](auto, auto) {}, bounds const& within = {});
    // The resource's length without its body, following redirects; the
    // bounds' deadline and stop apply.
    result get_size(std::string const& url, std::uint64_t& size, bounds const& within = {});

    // Shorter waits for tests; the defaults above serve the program.
    void set_timeouts(std::chrono::seconds connect, std::chrono::seconds stall);

    // Applies the TLS and protocol settings to the handle; every request
    // calls it.
    bool set_ssl_options();
    // The CA bundle in use, chosen once per process: the first regular file
    // of the usual places, or empty.
    static std::string const& ca_bundle();

private:
    struct request;
    result perform_get(std::string const& url, std::ostream* out, progress_function const& progress,
                       bounds const& within);
    void set_timing_options(request& context);
    // The result's error for a transfer that ended with `code`.
    static std::string failure(request const& context, int code);

    void* handle;
    event_manager* events;
    std::chrono::seconds connect_timeout = default_connect_timeout;
    std::chrono::seconds stall_timeout = default_stall_timeout;
};

} // namespace qor::core

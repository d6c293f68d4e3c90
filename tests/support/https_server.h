#pragma once
// A local HTTPS server for the firmware client's tests: it listens on an
// ephemeral port of 127.0.0.1 and answers each request (one a connection)
// with the bytes a handler gives, sent as they are, so tests can serve
// malformed, cut-off or stalled responses as well as packages. Certificates
// come from a test certificate authority made with openssl at test time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qor::testing {

// A certificate authority and the certificates it signs, in a folder of its
// own: PEM files made by the openssl command.
class test_ca {
public:
    // `name` is the authority's common name; the files go below `folder`.
    test_ca(std::filesystem::path folder, std::string const& name);

    std::filesystem::path const& certificate() const { return ca_cert; }
    // A server certificate and key signed by this authority for the given
    // subject alternative names ("DNS:localhost,IP:127.0.0.1").
    std::pair<std::filesystem::path, std::filesystem::path> issue(std::string const& file_stem,
                                                                  std::string const& names) const;
    bool ok() const { return made; }

private:
    std::filesystem::path folder;
    std::filesystem::path ca_cert;
    std::filesystem::path ca_key;
    bool made = false;
};

class https_server {
public:
    struct response {
        // Status line, headers and body, sent unchanged (a HEAD request gets
        // them up to the blank line).
        std::string raw;
        // Bytes of `raw` sent before the connection closes; all when npos.
        std::size_t cut_after = std::string::npos;
        // Waiting before the close (ended early when the server stops or
        // the client sends or hangs up).
        std::chrono::milliseconds stall{0};
        // When set, the bytes go one at a time this far apart, until the
        // client goes or the server stops.
        std::chrono::milliseconds trickle{0};
    };
    using handler = std::function<response(std::string const& method, std::string const& path)>;

    https_server(std::filesystem::path const& certificate, std::filesystem::path const& key,
                 handler answer);
    ~https_server();
    https_server(https_server const&) = delete;
    https_server& operator=(https_server const&) = delete;

    bool listening() const { return listen_fd >= 0; }
    std::uint16_t port() const { return port_; }
    // "https://<host>:<port>/"
    std::string base_url(std::string const& host = "127.0.0.1") const;
    // "GET /path" of every request read, in order.
    std::vector<std::string> requests() const;

    // Responses of the usual shapes; every one closes its connection.
    static response status(int code, std::string const& reason, std::string const& body,
                           std::vector<std::string> const& extra_headers = {});
    static response ok(std::string const& body, std::vector<std::string> const& extra = {});
    static response not_found();
    static response redirect(std::string const& location);
    // The body in chunks of the given sizes, without a length.
    static response chunked(std::string const& body, std::size_t chunk);

private:
    void serve();
    void answer_one(int fd);

    handler answer;
    void* context = nullptr; // SSL_CTX
    int listen_fd = -1;
    int wake[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> seen;
    std::thread thread;
};

// Responses by path, set by a test while the server answers from its thread.
class served_paths {
public:
    void set(std::string const& path, https_server::response r) {
        std::lock_guard lock(mutex);
        paths[path] = std::move(r);
    }
    void erase(std::string const& path) {
        std::lock_guard lock(mutex);
        paths.erase(path);
    }
    https_server::response answer(std::string const& path) {
        std::lock_guard lock(mutex);
        auto const found = paths.find(path);
        return found == paths.end() ? https_server::not_found() : found->second;
    }

private:
    std::mutex mutex;
    std::map<std::string, https_server::response> paths;
};

} // namespace qor::testing

/*
 * Issues short-lived certificates with the openssl command and serves scripted HTTP responses over
 * TLS on the loopback address. One thread takes connections in turn, reads the head of a request,
 * passes method and path to the test's handler and sends back the raw response, which may be cut
 * short, trickled or stalled. The constructor starts that thread as its last step; the destructor
 * wakes it through a pipe and joins it before freeing what it uses. The list of requests is shared
 * under a mutex.
 */
#include "tests/support/https_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qor::testing {

namespace {

namespace fs = std::filesystem;

// A missing openssl program and a failed command both give false, with their messages discarded.
bool run(std::string const& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Keeps spaces and dollar signs in a path from the shell; the path must not hold a single quote
// itself.
std::string quoted(fs::path const& p) {
    return "'" + p.string() + "'";
}

SSL_CTX* ctx(void* p) {
    return static_cast<SSL_CTX*>(p);
}

} // namespace

test_ca::test_ca(fs::path folder_, std::string const& name) : folder(std::move(folder_)) {
    fs::create_directories(folder);
    ca_cert = folder / (name + ".pem");
    ca_key = folder / (name + ".key");
    // `-nodes` leaves the key unencrypted, so no passphrase prompt halts the test.
    made = run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
               " -subj '/CN=" +
               name +
               "' -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
               quoted(ca_key) + " -out " + quoted(ca_cert));
}

std::pair<fs::path, fs::path> test_ca::issue(std::string const& stem,
                                             std::string const& names) const {
    fs::path const key = folder / (stem + ".key");
    fs::path const csr = folder / (stem + ".csr");
    fs::path const cert = folder / (stem + ".pem");
    fs::path const ext = folder / (stem + ".ext");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. `names` takes openssl's own form, such as DNS:localhost.
    std::ofstream(ext) << "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                       << "subjectAltName=" << names << "\n";
    // The signing step gets the extensions from a file, as `x509 -req` does not copy them from the
    // request by default. If either command fails, the caller gets two empty paths.
    bool const issued =
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" +
            stem + "' -keyout " + quoted(key) + " -out " + quoted(csr)) &&
        run("openssl x509 -req -days 2 -in " + quoted(csr) + " -CA " + quoted(ca_cert) +
            " -CAkey " + quoted(ca_key) + " -CAcreateserial -extfile " + quoted(ext) + " -out " +
            quoted(cert));
    if (!issued)
        return {};
    return {cert, key};
}

https_server::https_server(fs::path const& certificate, fs::path const& key, handler answer_)
    : answer(std::move(answer_)) {
    // A client that refuses the certificate hangs up while the handshake is
    // still being written: that write must fail, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* const c = SSL_CTX_new(TLS_server_method());
    // Stored before the checks, so the destructor frees it after an early return too.
    context = c;
    if (c == nullptr || SSL_CTX_use_certificate_chain_file(c, certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(c, key.c_str(), SSL_FILETYPE_PEM) != 1)
        return;
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, which `getsockname` then puts into
    // `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake, O_CLOEXEC) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    listen_fd = fd;
    port_ = ntohs(address.sin_port);
    // Started last, because `serve` reads the listening socket and the pipe without a lock.
    thread = std::thread([this] { serve(); });
}

https_server::~https_server() {
    // Set before the write, so the woken loop sees it. The byte is never read, which keeps the
    // pipe readable and ends later waits at once too.
    stopping = true;
    if (wake[1] >= 0)
        (void)!::write(wake[1], "x", 1);
    if (thread.joinable())
        thread.join();
    // Closed only after the join, as the thread polls them until then.
    for (int fd : {listen_fd, wake[0], wake[1]})
        if (fd >= 0)
            ::close(fd);
    SSL_CTX_free(ctx(context));
}

std::string https_server::base_url(std::string const& host) const {
    return "https://" + host + ":" + std::to_string(port_) + "/";
}

std::vector<std::string> https_server::requests() const {
    std::lock_guard lock(mutex);
    return seen;
}

void https_server::serve() {
    while (!stopping) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // An interrupted poll and a wake-up both go back to the loop test.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            continue;
        int const fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        answer_one(fd);
        ::close(fd);
    }
}

void https_server::answer_one(int fd) {
    SSL* const ssl = SSL_new(ctx(context));
    // OpenSSL does not take over `fd` here, so `SSL_free` leaves it open for `serve` to close.
    SSL_set_fd(ssl, fd);
    // A client that refuses the certificate ends here.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char chunk[4096];
        // Reads up to the blank line that ends the headers; a request body is ignored. If the
        // client stops early or a read times out, a complete first line is still answered.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            int const n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0)
                break;
            request.append(chunk, static_cast<std::size_t>(n));
        }
        auto const line_end = request.find("\r\n");
        auto const first = request.substr(0, line_end);
        auto const space = first.find(' ');
        auto const second = first.find(' ', space + 1);
        if (line_end != std::string::npos && space != std::string::npos) {
            std::string const method = first.substr(0, space);
            // For GET /fw.bin HTTP/1.1 the spaces are at 3 and 11, so 7 characters from 4 give
            // /fw.bin. Without a second space the count is huge and `substr` stops at the line's
            // end.
            std::string const path = first.substr(space + 1, second - space - 1);
            {
                // Noted before the answer is sent, so a client that has its response finds the
                // request in `requests`. The lock ends before the handler runs, so the handler may
                // call `requests` itself.
                std::lock_guard lock(mutex);
                seen.push_back(method + " " + path);
            }
            response const r = answer(method, path);
            std::string out = r.raw;
            // Leaves the headers as they are, so a Content-Length still tells the size of the
            // unsent body.
            if (method == "HEAD") {
                auto const end = out.find("\r\n\r\n");
                if (end != std::string::npos)
                    out.resize(end + 4);
            }
            // Counts from the first byte of the status line, not from the body.
            if (r.cut_after < out.size())
                out.resize(r.cut_after);
            std::size_t sent = 0;
            std::size_t const piece = r.trickle.count() > 0 ? 1 : 16384;
            while (sent < out.size() && !stopping) {
                int const n =
                    SSL_write(ssl, out.data() + sent,
                              static_cast<int>(std::min<std::size_t>(out.size() - sent, piece)));
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
                if (r.trickle.count() > 0) {
                    // Serves as a sleep between bytes that the destructor can cut short.
                    pollfd w{wake[0], POLLIN, 0};
                    ::poll(&w, 1, static_cast<int>(r.trickle.count()));
                }
            }
            if (r.stall.count() > 0) {
                // Ended early by a client that hangs up too: the server
                // answers one connection at a time.
                pollfd w[2] = {{wake[0], POLLIN, 0}, {fd, POLLIN | POLLRDHUP, 0}};
                ::poll(w, 2, static_cast<int>(r.stall.count()));
            }
            // A response cut short ends without the TLS close, as a broken link does.
            if (r.cut_after >= r.raw.size())
                SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
}

// `extra` holds header lines without their line ends. Only `raw` is set here; the cut, trickle and
// stall fields keep their defaults.
https_server::response https_server::status(int code, std::string const& reason,
                                            std::string const& body,
                                            std::vector<std::string> const& extra) {
    std::string raw = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (auto const& header : extra)
        raw += header + "\r\n";
    raw += "Connection: close\r\n\r\n" + body;
    return {raw};
}

https_server::response https_server::ok(std::string const& body,
                                        std::vector<std::string> const& extra) {
    return status(200, "OK", body, extra);
}

https_server::response https_server::not_found() {
    return status(404, "Not Found", "<html><body><h1>404 Not Found</h1></body></html>",
                  {"Content-Type: text/html"});
}

https_server::response https_server::redirect(std::string const& location) {
    return status(302, "Found", "<html>Moved</html>", {"Location: " + location});
}

// `chunk` must be at least 1, or `at` never moves. Sizes go out in hex: 40 bytes in chunks of 16
// are announced as 10, 10 and 8.
https_server::response https_server::chunked(std::string const& body, std::size_t chunk) {
    std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        std::string const piece = body.substr(at, chunk);
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        raw += size + piece + "\r\n";
    }
    // The zero-length chunk ends the body; an empty body is this chunk alone.
    raw += "0\r\n\r\n";
    return {raw};
}

} // namespace qor::testing

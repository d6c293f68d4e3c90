// The HTTPS client against a local TLS server whose certificates come from a
// test authority that the program's private CA bundle trusts.
#include "core/curl.h"
#include "tests/support/firmware_sandbox.h"
#include "tests/support/https_server.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using qor::core::curl;
using qor::testing::https_server;
using qor::testing::test_ca;
using response = https_server::response;
using namespace std::chrono_literals;

// Long enough to arrive in many pieces, so progress, limits and streaming are tested across more
// than one write.
std::string const big_body(200000, 'p');
// The port of a plain-text listener a redirect may point at.
std::atomic<int> plain_port{0};

// A socket of 127.0.0.1 that is listened on and never accepted by itself.
int listening_socket(int& port) {
    // Nobody calls accept, yet the kernel completes TCP connections into the backlog. A client
    // therefore connects and then waits, and the pending connection makes the socket readable to
    // poll.
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero in the zeroed address, so the system picks a free one; getsockname below
    // reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        // On failure the caller's port is left as it was, so callers check the descriptor first.
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Picks a canned answer by exact path, with a 404 page for the rest. The tests append a bare name
// such as page to the server's base URL, which supplies the leading slash matched here.
response route(std::string const&, std::string const& path) {
    if (path == "/page")
        return https_server::ok("hello");
    if (path == "/big")
        return https_server::ok(big_body);
    if (path == "/moved")
        return https_server::redirect("/big");
    // The port is read when the request comes in, so a test must store plain_port before it asks
    // for this path.
    if (path == "/to-plain")
        return https_server::redirect("http://127.0.0.1:" + std::to_string(plain_port) + "/big");
    // Points at itself, so only the client's own limit on redirects ends the chain.
    if (path == "/loop")
        return https_server::redirect("/loop");
    if (path == "/chunked")
        return https_server::chunked(big_body, 7000);
    // Written out raw to control each header line: a lower-case name, a name sent twice, and a
    // colon with no blank after it.
    if (path == "/headers")
        return {"HTTP/1.1 200 OK\r\ncontent-length: 5\r\nX-Pd: first\r\nX-Pd: second\r\n"
                "X-Bare:no-blank\r\nX-Crlf: value\r\nConnection: close\r\n\r\nhello"};
    // The length is 16 GiB (2 to the 34th), but only three body bytes follow before the connection
    // closes.
    if (path == "/huge-length")
        return {"HTTP/1.1 200 OK\r\nContent-Length: 17179869184\r\nConnection: close\r\n\r\nabc"};
    if (path == "/cut") {
        auto r = https_server::ok(std::string(100, 'c'));
        // The last 40 bytes of the raw answer are body, so the headers and 60 of the 100 c's go
        // out. The cut row of the table test expects exactly those 60.
        r.cut_after = r.raw.size() - 40;
        return r;
    }
    if (path == "/trickle") {
        // Far longer than a test runs, and never slow enough for the stall guard.
        auto r = https_server::ok(std::string(100000, 't'));
        r.trickle = 2ms;
        return r;
    }
    if (path == "/stall") {
        auto r = https_server::ok(std::string(100, 's'));
        // The headers and the first ten body bytes are sent, then the server goes quiet for longer
        // than the test that uses it allows.
        r.cut_after = r.raw.size() - 90;
        r.stall = 20s;
        return r;
    }
    return https_server::not_found();
}

// Making authorities runs the openssl command, so it is done once for the suite. Both are alike
// except that only the trusted one is put into the CA bundle, which makes the other a valid signer
// the client has no reason to accept.
class curl_test : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<qor::testing::temp_dir>("pd-curl-ca");
        trusted = std::make_unique<test_ca>(folder->path() / "trusted", "Pivotdesk Test CA");
        other = std::make_unique<test_ca>(folder->path() / "other", "Someone Else");
        // Checked before the bundle is touched, since a failed authority has no certificate to
        // add.
        ASSERT_TRUE(trusted->ok() && other->ok()) << "needs the openssl command";
        ASSERT_TRUE(qor::testing::firmware_sandbox::trust(trusted->certificate()));
    }
    static void TearDownTestSuite() {
        // The authorities go before the folder their files are kept in.
        trusted.reset();
        other.reset();
        folder.reset();
    }

    // Each test starts a server of its own, so the list of requests it checks holds nothing from
    // other tests. The names go into the certificate and decide which hosts it is good for.
    static std::unique_ptr<https_server> serve(test_ca const& ca, std::string const& names) {
        auto const [cert, key] = ca.issue("server", names);
        auto server = std::make_unique<https_server>(cert, key, route);
        // An EXPECT, since the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(server->listening());
        return server;
    }

    // Static because the suite's set-up and tear-down have no fixture object; inline so that they
    // are defined right here.
    static inline std::unique_ptr<qor::testing::temp_dir> folder;
    static inline std::unique_ptr<test_ca> trusted;
    static inline std::unique_ptr<test_ca> other;
};

// Pins the exact path, so a changed search order shows here directly and not just as failed
// handshakes elsewhere.
TEST_F(curl_test, the_bundle_is_the_first_of_the_usual_places) {
    EXPECT_EQ(curl::ca_bundle(), "/etc/ssl/certs/ca-certificates.crt");
}

TEST_F(curl_test, responses_as_they_arrive) {
    auto const server = serve(*trusted, "DNS:localhost,IP:127.0.0.1");
    curl client(nullptr);
    struct {
        char const* path;
        bool success;
        long status;
        std::string body;
        bool progress;
    } const cases[] = {
        {"page", true, 200, "hello", true},
        {"big", true, 200, big_body, true},
        // An error page and a redirect are complete transfers, not failures.
        {"missing", true, 404, "<html><body><h1>404 Not Found</h1></body></html>", true},
        {"moved", true, 302, "<html>Moved</html>", true},
        // Without a length the body still arrives, without progress.
        {"chunked", true, 200, big_body, false},
        // The body ends short of its length.
        {"cut", false, 200, std::string(60, 'c'), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
        // The callback keeps each pair of bytes received and bytes expected, so the order and the
        // last call can be checked after the transfer.
        auto const r =
            client.get(server->base_url() + c.path, [&](std::uint64_t now, std::uint64_t total) {
                seen.emplace_back(now, total);
            });
        EXPECT_EQ(r.success, c.success);
        // An error text is present exactly when the transfer failed; a 404 leaves it empty.
        EXPECT_EQ(r.error.empty(), c.success) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::string(r.data.begin(), r.data.end()), c.body);
        EXPECT_EQ(!seen.empty(), c.progress);
        for (auto const& [now, total] : seen)
            EXPECT_LE(now, total);
        // A complete transfer must end with a call at the full size, such as 5 of 5 for page. The
        // cut body is left out because it never gets there.
        if (c.success && c.progress) {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(),
                      std::make_pair(std::uint64_t(c.body.size()), std::uint64_t(c.body.size())));
        }
    }
    // A plain get does not follow the redirect: it hands back the 302 with its Location for the
    // caller to act on.
    EXPECT_EQ(client.get(server->base_url() + "moved").headers.at("Location"), "/big");
}

TEST_F(curl_test, headers_first_wins_and_lines_end_clean) {
    auto const server = serve(*trusted, "DNS:localhost,IP:127.0.0.1");
    curl client(nullptr);
    auto const r = client.get(server->base_url() + "headers");
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.headers.at("X-Pd"), "first");
    // Names are kept as sent and looked up case-sensitively, so the lower-case spelling is found
    // and the usual one is not.
    EXPECT_EQ(r.headers.at("content-length"), "5");
    EXPECT_EQ(r.headers.count("Content-Length"), 0u);
    // The line without a blank after its colon must not be stored whole as a name; the total below
    // shows that it is not stored at all.
    EXPECT_EQ(r.headers.count("X-Bare:no-blank"), 0u);
    EXPECT_EQ(r.headers.at("X-Crlf"), "value");
    // Six header lines were sent: the second X-Pd and X-Bare fall away, which leaves four. The
    // status line is not counted among them.
    EXPECT_EQ(r.headers.size(), 4u); // content-length, X-Pd, X-Crlf, Connection
    // A length beyond any reservation is no reason to fail before the body.
    auto const huge = client.get(server->base_url() + "huge-length");
    // The transfer fails because the body ends after three bytes, yet the headers that came before
    // it are still handed back.
    EXPECT_FALSE(huge.success);
    EXPECT_EQ(huge.headers.at("Content-Length"), "17179869184");
}

TEST_F(curl_test, sizes_follow_redirects_and_need_a_length) {
    auto const server = serve(*trusted, "DNS:localhost,IP:127.0.0.1");
    curl client(nullptr);
    std::uint64_t size = 0;
    // Unlike get, the size query goes on to the redirect's target: the size and the status 200 are
    // those of /big, not of the 302 page.
    auto r = client.get_size(server->base_url() + "moved", size);
    EXPECT_TRUE(r.success) << r.error;
    EXPECT_EQ(size, big_body.size());
    EXPECT_EQ(r.status, 200);
    // The size query returns no headers, not even the Location it followed.
    EXPECT_TRUE(r.headers.empty());

    // A marker value: a chunked answer states no length, so the query fails and must leave the
    // caller's variable untouched.
    size = 7;
    r = client.get_size(server->base_url() + "chunked", size);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(size, 7u);
    // A 404 page has a length; its status tells the caller what it is.
    r = client.get_size(server->base_url() + "missing", size);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.status, 404);
    // The first request on record is the one for /moved, and its method shows that sizes are asked
    // for without fetching a body.
    EXPECT_EQ(server->requests().front(), "HEAD /moved");
}

// Every request is HTTPS only, also where a redirect points, and a chain of
// redirects ends: nothing connects to the plain-text listener.
TEST_F(curl_test, plain_text_and_endless_redirects_are_refused) {
    auto const server = serve(*trusted, "DNS:localhost,IP:127.0.0.1");
    int port = 0;
    // Left unaccepted on purpose, so that a connection made by mistake stays in the backlog until
    // the poll below looks for it.
    int const plain = listening_socket(port);
    ASSERT_GE(plain, 0);
    // Must be set before the first case runs, because the /to-plain route builds its redirect from
    // it.
    plain_port = port;
    std::string const plain_url = "http://127.0.0.1:" + std::to_string(port) + "/big";
    curl client(nullptr);
    std::uint64_t size = 7;
    std::ostringstream out;
    struct {
        char const* name;
        std::function<curl::result()> request;
    } const cases[] = {
        {"a size query led to plain text",
         [&] {
             return client.get_size(server->base_url() + "to-plain", size);
         }},
        {"a size query of plain text",
         [&] {
             return client.get_size(plain_url, size);
         }},
        {"a get of plain text",
         [&] {
             return client.get(plain_url);
         }},
        {"a streamed get of plain text",
         [&] {
             return client.get(plain_url, out);
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const r = c.request();
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.error.empty());
    }
    // Still the value it began with: neither of the refused size queries wrote to it.
    EXPECT_EQ(size, 7u);
    // A listening socket turns readable once a connection waits. With a timeout of zero, poll only
    // looks, and 0 means that nothing connected in any of the four cases.
    pollfd waiting{plain, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "a plain-text connection came";
    ::close(plain);

    auto const looped = client.get_size(server->base_url() + "loop", size);
    EXPECT_FALSE(looped.success);
    // One request came from the redirect to plain text, since the other three cases never reach
    // this server. Then come the first request for /loop and one for each redirect followed, up to
    // the limit.
    EXPECT_EQ(server->requests().size(), 1u + 1u + curl::max_redirects);
    EXPECT_EQ(size, 7u);
}

TEST_F(curl_test, streaming_writes_the_body_and_ignores_the_streams_state) {
    auto const server = serve(*trusted, "DNS:localhost,IP:127.0.0.1");
    curl client(nullptr);
    std::ostringstream out;
    auto r = client.get(server->base_url() + "big", out);
    EXPECT_TRUE(r.success) << r.error;
    // With a stream given, the body goes there alone and is not kept in memory as well.
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(out.str(), big_body);

    std::ofstream nowhere; // never opened: every write fails
    std::uint64_t last = 0;
    r = client.get(server->base_url() + "big", nowhere,
                   [&](std::uint64_t now, std::uint64_t) { last = now; });
    // Success speaks for the transfer only. A caller that writes to a file has to check the stream
    // itself, as the failed state here shows.
    EXPECT_TRUE(r.success) << r.error;
    EXPECT_TRUE(nowhere.fail());
    // Progress counts the bytes received, so it reaches the full size although none could be
    // written.
    EXPECT_EQ(last, big_body.size());
}

// A body longer than the caller's limit: refused when its length says so,
// else cut off where it passes the limit, into memory and into a stream.
TEST_F(curl_test, a_body_beyond_the_limit_ends_the_request) {
    // The limit is inclusive: 200000 bytes pass a limit of 200000. At 199999 the stated length
    // already rules the body out, so nothing is kept. The chunked answer states none, so with a
    // limit of 100000 up to that many bytes may be kept before the request ends.
    auto const server = serve(*trusted, "DNS:localhost,IP:127.0.0.1");
    curl client(nullptr);
    std::uint64_t const size = big_body.size();
    struct {
        char const* path;
        std::uint64_t limit;
        bool success;
        std::uint64_t most_kept;
    } const cases[] = {
        {"big", size, true, size},
        {"big", size - 1, false, 0},
        {"chunked", size, true, size},
        {"chunked", size / 2, false, size / 2},
    };
    for (auto const& c : cases) {
        // Both ways of receiving a body run through the same rows, so the limit and its error text
        // have to agree between them.
        for (bool const streamed : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + " within " + std::to_string(c.limit) +
                         (streamed ? ", streamed" : ""));
            std::ostringstream out;
            auto const r = streamed ? client.get(server->base_url() + c.path, out, {}, c.limit)
                                    : client.get(server->base_url() + c.path, {}, c.limit);
            std::string const kept =
                streamed ? out.str() : std::string(r.data.begin(), r.data.end());
            EXPECT_EQ(r.success, c.success);
            if (c.success) {
                EXPECT_EQ(kept, big_body);
            } else {
                EXPECT_EQ(r.error,
                          "The response is longer than " + std::to_string(c.limit) + " bytes");
                // An upper bound and not an exact size, as a piece that would pass the limit may
                // be dropped whole. What was kept must still be the start of the body.
                EXPECT_LE(kept.size(), c.most_kept);
                EXPECT_EQ(kept, big_body.substr(0, kept.size()));
            }
        }
    }
}

// The two rows fail for different reasons: the first certificate names the right host but has an
// unknown signer, the second has the trusted signer but names another host. Accepting either would
// mean that one half of the check is off.
TEST_F(curl_test, unverified_servers_are_refused) {
    curl client(nullptr);
    struct {
        char const* what;
        test_ca const& ca;
        char const* names;
    } const cases[] = {
        {"an authority the bundle does not hold", *other, "DNS:localhost,IP:127.0.0.1"},
        {"a certificate for another host", *trusted, "DNS:firmware.elsewhere.test"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const server = serve(c.ca, c.names);
        auto const r = client.get(server->base_url() + "page");
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.error.empty());
        EXPECT_TRUE(r.data.empty());
        std::uint64_t size = 0;
        // The size query is tried too, so that verification is not something only get does.
        EXPECT_FALSE(client.get_size(server->base_url() + "page", size).success);
        // Nothing was asked of a server that was not trusted.
        EXPECT_TRUE(server->requests().empty());
    }
}

TEST_F(curl_test, stalled_and_silent_servers_end_the_request) {
    auto const server = serve(*trusted, "DNS:localhost,IP:127.0.0.1");
    // A socket that is never accepted: the handshake never comes.
    int port = 0;
    // The TCP connection itself succeeds from the backlog, so the client is left waiting for the
    // server's side of the TLS handshake.
    int const silent = listening_socket(port);
    ASSERT_GE(silent, 0);

    curl client(nullptr);
    // Kept short so that the test ends soon; the stalled server would hold on for 20 seconds.
    client.set_timeouts(1s, 1s);
    // The first address goes quiet in the middle of a body, the second before any TLS data, so
    // both phases of a request are covered.
    for (std::string const& url : {server->base_url() + "stall",
                                   "https://127.0.0.1:" + std::to_string(port) + "/manifest"}) {
        SCOPED_TRACE(url);
        auto const start = std::chrono::steady_clock::now();
        auto const r = client.get(url);
        EXPECT_FALSE(r.success);
        EXPECT_FALSE(r.error.empty());
        // Generous for a slow machine, yet below the server's 20 second stall, so passing means
        // that the client gave up first.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
    ::close(silent);
}

// A steady trickle passes the stall guard: a deadline ends the whole
// request, and a stop asked for ends it at libcurl's next progress call;
// the size query honours both.
TEST_F(curl_test, a_deadline_or_a_stop_ends_a_trickling_transfer) {
    auto const server = serve(*trusted, "DNS:localhost,IP:127.0.0.1");
    std::atomic<bool> stop{false};
    struct {
        char const* name;
        // Each row sets one bound and leaves the others open: the first a 300 ms deadline with no
        // stop function, the second a stop function with 0ms, which sets no deadline. The error
        // text then tells which of them ended the transfer.
        curl::bounds within;
        char const* error;
    } const cases[] = {
        {"deadline", {curl::unlimited, 300ms, {}}, "Timeout was reached"},
        {"stop",
         {curl::unlimited, 0ms,
          [&] {
              return stop.load();
          }},
         "The transfer was stopped"},
    };
    curl client(nullptr);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round, because the size query at the end leaves the flag raised. In the
        // deadline row the progress callback raises it as well, but nothing reads it there.
        stop = false;
        auto const start = std::chrono::steady_clock::now();
        auto const r = client.get(
            server->base_url() + "trickle",
            [&](std::uint64_t now, std::uint64_t) {
                // Stopped once the body is under way.
                if (now > 5)
                    stop = true;
            },
            c.within);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, c.error);
        // Only a loose bound: it shows that the transfer was ended early and did not run to the
        // end of its body.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        std::uint64_t size = 0;
        // Raised before the query starts, since a size query takes no progress callback here that
        // could raise it on the way.
        stop = true;
        EXPECT_FALSE(client
                         .get_size(server->base_url() + "trickle", size,
                                   {curl::unlimited, 0ms,
                                    [&] {
                                        return stop.load();
                                    }})
                         .success);
    }
}

} // namespace

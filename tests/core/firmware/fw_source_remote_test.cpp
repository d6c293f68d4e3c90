// The store's remote side against a local HTTPS distribution server: the
// manifest read against the local store, sizes and downloads into the
// per-user store, with the info events a user sees.
#include "core/curl.h"
#include "core/event_manager.h"
#include "core/firmware/fw_source.h"
#include "core/firmware/remote_limits.h"
#include "sim/extract_file.h"
#include "tests/support/firmware_sandbox.h"
#include "tests/support/https_server.h"
#include "tests/support/trusted_server.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qor::core::event_level;
using qor::core::fw_build_type;
using qor::core::fw_listing;
using qor::core::fw_source;
using qor::core::fw_version;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;
using qor::testing::https_server;
using qor::testing::served_paths;

// The result depends only on the arguments, so tests call it again to learn the expected size
// instead of keeping the served bytes. The 5000 image bytes leave room to cut or damage the body
// without touching the header.
std::string package_bytes(fw_version version, std::string const& id) {
    auto const bytes = extract_file(version)
                           .chip(id + "_kxf", {1, 0}, std::vector<std::uint8_t>(5000, 0x5A))
                           .bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The versions keep the order of the listing, so the expected lines also check that the newest
// comes first. The ids pass through a std::set, which sorts them and drops repeats, so neither
// their order nor a repeated id shows in the text.
std::vector<std::string> shown(fw_listing const& listing) {
    std::vector<std::string> lines;
    for (auto const& [version, ids] : listing) {
        std::string line = version.to_string() + (version.type == fw_build_type::beta ? "b" : "");
        line += ":";
        for (auto const& id : std::set<std::string>(ids.begin(), ids.end()))
            line += " " + id;
        lines.push_back(line);
    }
    return lines;
}

// One HTTPS server serves the whole suite, while the served content, the event spy, the client and
// the user store start afresh for each test.
class fw_source_remote : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The handler captures nothing and looks up the static content at each request. A test can
        // therefore change what a path answers between two calls without restarting the server.
        site.start("pd-remote-ca", [](std::string const&, std::string const& path) {
            return content->answer(path);
        });
        server = site.get();
    }
    static void TearDownTestSuite() {
        site.stop();
        // The pointer leads into site, which has just stopped, so it must not be used any more.
        server = nullptr;
    }
    // New content drops the paths of the test before; without that, a path meant to give 404 could
    // still be served.
    void SetUp() override {
        firmware_sandbox::reset();
        content = std::make_unique<served_paths>();
        events.attach(em);
    }
    void TearDown() override { firmware_sandbox::reset(); }

    // A store whose base URL is a folder of the server.
    std::unique_ptr<fw_source> store(std::string const& under = "dist/") {
        // The store gets pointers to the fixture's client and event manager, so it must not
        // outlive the test. It adds fw/2/ to the base URL itself, which is why the tests serve
        // their content under /dist/fw/2/.
        return std::make_unique<fw_source>(&client, &em, server->base_url() + under);
    }

    struct event_spy {
        // Some tests run a download on a second thread, whose events can arrive while the test's
        // own thread raises or takes others.
        std::mutex mutex;
        std::vector<std::string> texts;
        void attach(qor::core::event_manager& em) {
            // The callback keeps a pointer to the spy, so the spy has to live as long as the event
            // manager can raise events.
            em.add_event_callback([this](std::string text, event_level level) {
                std::lock_guard lock(mutex);
                // Any level but info puts a "!" in front, so a plain expected text checks the
                // level along with the words.
                texts.push_back((level == event_level::info ? "" : "!") + text);
            });
        }
        // Taking empties the list, so each check sees only what was raised since the last one. A
        // test that does not take leaves its events to the next check.
        std::vector<std::string> take() {
            std::lock_guard lock(mutex);
            return std::exchange(texts, {});
        }
    };

    static inline qor::testing::trusted_server site;
    static inline https_server* server = nullptr;
    static inline std::unique_ptr<served_paths> content;

    // The order of these members matters: they are destroyed from the last to the first, so the
    // client goes before the event manager it points to, and that one before the spy its callback
    // uses.
    event_spy events;
    qor::core::event_manager em;
    qor::core::curl client{&em};
    // Set when the fixture is built, before SetUp() resets the sandbox; the path has to be the
    // same after the reset.
    fs::path const user = firmware_sandbox::user_store();
};

// The store holds onyx3 in 3.1 and both ids in 2.0. In the first row 3.1 is therefore offered with
// velpell3 alone, and 2.0 drops out altogether since nothing of it is missing.
TEST_F(fw_source_remote, the_manifest_against_the_local_store) {
    ASSERT_TRUE(extract_file({3, 1}).chip("x", {1, 0}, {1}).write(user / "3.1.0.0" / "onyx3.bin"));
    ASSERT_TRUE(extract_file({2, 0}).chip("x", {1, 0}, {1}).write(user / "2.0.0.0" / "onyx3.bin"));
    ASSERT_TRUE(
        extract_file({2, 0}).chip("x", {1, 0}, {1}).write(user / "2.0.0.0" / "velpell3.bin"));
    struct {
        char const* name;
        std::string manifest;
        std::vector<std::string> listed;
        // Only the beginnings of the events, because the parser's own description follows after
        // the colon.
        std::vector<std::string> events;
    } const cases[] = {
        {"the ids the store lacks",
         R"({"release": {"3.1.0.0": ["velpell3", "onyx3"], "2.0.0.0": ["onyx3", "velpell3"]}})",
         {"3.1.0.0: velpell3"},
         {}},
        {"a beta version, a word and an unknown build type",
         R"({"beta": {"3.2": ["velpell3"], "latest": ["span"]}, "nightly": {"4.0": ["span"]}})",
         {"4.0.0.0: span", "3.2.0.0b: velpell3"},
         {}},
        {"the same numbers as beta and release: the beta entry",
         R"({"release": {"5.0.0.0": ["onyx3", "span"]}, "beta": {"5.0": ["velpell3"]}})",
         {"5.0.0.0b: velpell3"},
         {}},
        {"ids of no supported kind, repeated ids, arrays and single values",
         R"({"release": {"6.0": ["tollbus3", "span", "span"], "6.1": "velholm", "6.2": null,
             "6.3": {"a": "velmarl"}}, "beta": [["glimbus"]]})",
         {"6.3.0.0: velmarl", "6.1.0.0: velholm", "6.0.0.0: span"},
         {}},
        {"an id that is no text",
         R"({"release": {"3.9": ["span", 7]}})",
         {},
         {"Malformed manifest JSON error: "}},
        {"trailing text", R"({"release": {}} and more)", {}, {"Malformed manifest JSON error: "}},
        {"a zero byte ends the document",
         std::string(R"({"release": {"7.0": ["span"]}})") + '\0' + "garbage",
         {"7.0.0.0: span"},
         {}},
        // Valid JSON, yet deeper than any manifest: refused before a node is
        // built for each level; brackets inside texts do not count.
        {"nested deeper than a manifest",
         std::string(qor::core::remote_limits::manifest_depth + 1, '[') +
             std::string(qor::core::remote_limits::manifest_depth + 1, ']'),
         {},
         {"Malformed manifest JSON error: "}},
        {"brackets inside texts",
         R"({"release": {"7.0": ["span"], "x\"[[": ")" + std::string(100, '[') + R"("}})",
         {"7.0.0.0: span"},
         {}},
    };
    auto const local = store();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.manifest.empty())
            content->erase("/dist/fw/2/manifest.json");
        else
            content->set("/dist/fw/2/manifest.json", https_server::ok(c.manifest));
        // The cause is handed back as it is reported; a stale one goes.
        std::string why = "stale";
        EXPECT_EQ(shown(local->get_remote_files({}, &why)), c.listed);
        auto const raised = events.take();
        // Has to end the test on a mismatch, since the loop below uses the index of one list for
        // the other.
        ASSERT_EQ(raised.size(), c.events.size());
        for (std::size_t i = 0; i < raised.size(); ++i)
            EXPECT_EQ(raised[i].substr(0, c.events[i].size()), c.events[i]) << raised[i];
        // The caller gets the text of the last event, or an empty string if none was raised;
        // "stale" must be gone even after a success.
        EXPECT_EQ(why, raised.empty() ? std::string() : raised.back());
    }
}

// An answer that is no manifest says its status, whatever its body: a JSON
// one lists nothing, an HTML one is no parse error.
TEST_F(fw_source_remote, an_http_error_is_named_by_its_status) {
    // The first body is a valid manifest offering span, so it would be listed if the status were
    // not looked at first. The redirect shows that the store does not follow it: the answer is
    // HTTP 302 itself and not a failure to connect to its target.
    struct {
        char const* name;
        https_server::response answer;
        char const* why;
    } const cases[] = {
        {"missing, with a JSON body",
         https_server::status(404, "Not Found", R"({"release": {"3.1": ["span"]}})"), "HTTP 404"},
        {"missing, with an HTML body", https_server::not_found(), "HTTP 404"},
        {"a server error", https_server::status(503, "Service Unavailable", "<html>busy</html>"),
         "HTTP 503"},
        {"moved", https_server::redirect("https://127.0.0.1:1/manifest.json"), "HTTP 302"},
    };
    auto const remote = store();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        content->set("/dist/fw/2/manifest.json", c.answer);
        std::string why;
        EXPECT_TRUE(remote->get_remote_files({}, &why).empty());
        EXPECT_EQ(why, c.why);
        // The event carries the prefix "Server error: ", whereas the cause handed back is the bare
        // status.
        EXPECT_EQ(events.take(), (std::vector<std::string>{"Failed to retrieve manifest",
                                                           std::string("Server error: ") + c.why}));
    }
}

TEST_F(fw_source_remote, an_unreachable_server) {
    // The address is on this machine and the port is one where no server of this test listens, so
    // the connection fails without using the network.
    auto const silent = std::make_unique<fw_source>(&client, &em, "https://127.0.0.1:1/");
    std::string why;
    EXPECT_TRUE(silent->get_remote_files({}, &why).empty());
    auto raised = events.take();
    // The lines below index both events, so a wrong count has to stop here.
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0], "Failed to retrieve manifest");
    EXPECT_EQ(raised[1].substr(0, 12), "Curl error: ");
    // "Curl error: " is 12 characters long; what follows it is the cause handed to the caller,
    // without the prefix.
    EXPECT_EQ(why, raised[1].substr(12));
    EXPECT_GT(raised[1].size(), 12u);
    std::uint64_t size = 0;
    // The size query raises the curl error alone; the line about the manifest belongs to
    // get_remote_files().
    EXPECT_FALSE(silent->get_download_size("span", {1, 0}, size));
    raised = events.take();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].substr(0, 12), "Curl error: ");
}

TEST_F(fw_source_remote, sizes_of_known_packages_only) {
    // The build type and the version in all four numbers are folders of the URL, so {3, 2} as beta
    // is looked for under beta/3.2.0.0.
    content->set("/dist/fw/2/beta/3.2.0.0/velpell3",
                 https_server::ok(package_bytes({3, 2}, "velpell3")));
    auto const remote = store();
    std::uint64_t size = 0;
    fw_version beta{3, 2, 0, 0, fw_build_type::beta};
    EXPECT_TRUE(remote->get_download_size("velpell3", beta, size));
    EXPECT_EQ(size, package_bytes({3, 2}, "velpell3").size());
    EXPECT_TRUE(events.take().empty());

    // An error page has a length but is no package.
    size = 0;
    EXPECT_FALSE(remote->get_download_size("velpell3", {3, 2}, size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(events.take(), std::vector<std::string>{"Curl error: HTTP status 404"});

    // Ids outside the supported kinds must be refused before a URL is built from them. The request
    // count proves it, as an error from the server would look like a failure too.
    auto const asked = server->requests().size();
    EXPECT_FALSE(remote->get_download_size("../../etc/passwd", beta, size));
    EXPECT_FALSE(remote->download_firmware("tollbus3", beta, nullptr, false));
    EXPECT_EQ(server->requests().size(), asked);
    EXPECT_EQ(events.take().size(), 2u);
}

// Follows the path of a user: list what is offered, download each entry, then list again and find
// nothing more.
TEST_F(fw_source_remote, a_download_into_a_missing_folder_becomes_a_listed_package) {
    content->set("/dist/fw/2/manifest.json",
                 https_server::ok(R"({"release": {"3.1.0.0": ["velpell3"]},
        "nightly": {"3.3": ["span"]}})"));
    content->set("/dist/fw/2/release/3.1.0.0/velpell3",
                 https_server::ok(package_bytes({3, 1}, "velpell3")));
    // Version 3.3 stands under an unknown build type in the manifest. It is listed as a release,
    // so its package has to be served from the release folder.
    content->set("/dist/fw/2/release/3.3.0.0/span",
                 https_server::ok(package_bytes({3, 3}, "span")));
    auto const remote = store();
    ASSERT_FALSE(fs::exists(user / "3.1.0.0"));
    for (auto const& [version, ids] : remote->get_remote_files()) {
        for (auto const& id : ids) {
            std::uint64_t total = 0, received = 0;
            EXPECT_TRUE(remote->download_firmware(
                id.c_str(), version,
                [&](std::uint64_t now, std::uint64_t all) {
                    // Each call overwrites the last, so the check after the download sees the
                    // final progress, when the bytes received must equal the total.
                    received = now;
                    total = all;
                },
                false))
                << id;
            EXPECT_EQ(received, package_bytes(version, id).size());
            EXPECT_EQ(total, received);
        }
    }
    EXPECT_TRUE(events.take().empty());
    EXPECT_TRUE(fs::is_regular_file(user / "3.1.0.0" / "velpell3.bin"));
    // A file of the right name is not enough; the store also has to find the package when asked
    // for it by id and version.
    EXPECT_TRUE(remote->get_firmware("velpell3", {3, 1}));
    EXPECT_TRUE(remote->get_firmware("span", {3, 3}));
    // Nothing left to offer.
    EXPECT_TRUE(remote->get_remote_files().empty());
}

TEST_F(fw_source_remote, a_failed_download_leaves_no_package_and_its_version_offered) {
    content->set("/dist/fw/2/manifest.json",
                 https_server::ok(R"({"release": {"3.1.0.0": ["velpell3"]}})"));
    auto const whole = package_bytes({3, 1}, "velpell3");
    auto cut = https_server::ok(whole);
    // The last 1000 bytes are never sent although the answer's length promises them. An image of
    // 5000 bytes puts the cut well inside the body.
    cut.cut_after = cut.raw.size() - 1000;
    auto damaged = whole;
    // The middle of the file lies in the image, so the header still reads correctly and only a
    // check of the whole content can notice the flipped bit.
    damaged[whole.size() / 2] ^= 0x01;
    struct {
        char const* name;
        // Without a value the path is removed, and the server answers 404.
        std::optional<https_server::response> response;
        char const* event;
    } const cases[] = {
        {"cut off", cut, "Curl error: "},
        {"an error page", std::nullopt, "Curl error: HTTP status 404"},
        {"a damaged body", https_server::ok(damaged),
         "Downloaded firmware velpell3 3.1.0.0 is not a valid"},
        {"another version", https_server::ok(package_bytes({3, 0}, "velpell3")),
         "Downloaded firmware velpell3 has version 3.0.0.0 instead of 3.1.0.0"},
    };
    auto const remote = store();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.response)
            content->set("/dist/fw/2/release/3.1.0.0/velpell3", *c.response);
        else
            content->erase("/dist/fw/2/release/3.1.0.0/velpell3");
        EXPECT_FALSE(remote->download_firmware("velpell3", {3, 1}, nullptr, false));
        auto const raised = events.take();
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].substr(0, std::strlen(c.event)), c.event) << raised[0];
        // Nothing of it stays in the store, under any name.
        EXPECT_TRUE(fs::is_empty(user / "3.1.0.0"));
        EXPECT_TRUE(remote->get_local_files().empty());
        // The manifest still names the package and the store still lacks it, so it stays on offer
        // and the user can try again.
        EXPECT_EQ(shown(remote->get_remote_files()), std::vector<std::string>{"3.1.0.0: velpell3"});
    }

    // A good package is not replaced by a failed download of it.
    content->set("/dist/fw/2/release/3.1.0.0/velpell3", https_server::ok(whole));
    ASSERT_TRUE(remote->download_firmware("velpell3", {3, 1}, nullptr, false));
    content->set("/dist/fw/2/release/3.1.0.0/velpell3", https_server::ok(damaged));
    EXPECT_FALSE(remote->download_firmware("velpell3", {3, 1}, nullptr, false));
    // The new body has to be checked before it takes the place of the old file; writing straight
    // over it would have lost the good package.
    EXPECT_TRUE(remote->get_firmware("velpell3", {3, 1}));
    // Drops the event of the damaged download, so that the count below covers the unwritable store
    // alone.
    events.take();

    // A store that cannot be written.
    ASSERT_TRUE(firmware_sandbox::read_only(user));
    EXPECT_FALSE(remote->download_firmware("velpell3", {4, 0}, nullptr, false));
    firmware_sandbox::writable(user);
    EXPECT_EQ(events.take().size(), 1u);
    EXPECT_FALSE(fs::exists(user / "4.0.0.0"));
}

// What a server sends is bounded: a manifest to a few MiB, a package to what
// the format can hold; nothing of a refused package stays on disk.
TEST_F(fw_source_remote, a_server_cannot_send_without_end) {
    std::string const document = R"({"release": {"7.0": ["span"]}})";
    auto padded = [&](std::uint64_t length) {
        // Spaces after the JSON text are allowed, so a manifest of any wanted length stays valid
        // and only its size can decide. The length must not be less than that of the document, or
        // the subtraction would wrap.
        return document + std::string(length - document.size(), ' ');
    };
    auto const remote = store();
    // The limit is inclusive: 4194304 bytes, which is 4 MiB, are read and one more is refused. The
    // chunked row announces no length, so there the limit can only be noticed by counting the
    // bytes as they arrive.
    struct {
        char const* name;
        https_server::response manifest;
        std::vector<std::string> listed;
        std::vector<std::string> events;
    } const cases[] = {
        {"at the limit",
         https_server::ok(padded(fw_source::manifest_limit)),
         {"7.0.0.0: span"},
         {}},
        {"longer, by its length",
         https_server::ok(padded(fw_source::manifest_limit + 1)),
         {},
         {"Failed to retrieve manifest", "Curl error: The response is longer than 4194304 bytes"}},
        {"longer, without a length",
         https_server::chunked(padded(fw_source::manifest_limit + 1), 1 << 16),
         {},
         {"Failed to retrieve manifest", "Curl error: The response is longer than 4194304 bytes"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        content->set("/dist/fw/2/manifest.json", c.manifest);
        EXPECT_EQ(shown(remote->get_remote_files()), c.listed);
        EXPECT_EQ(events.take(), c.events);
    }

    // A package longer than the format allows is refused before its body.
    content->set("/dist/fw/2/release/3.1.0.0/velpell3",
                 {"HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\nConnection: close\r\n\r\n" +
                  package_bytes({3, 1}, "velpell3")});
    // The announced 4294967296 is 2^32, one more than a 32-bit size can hold; kept in 32 bits it
    // would become 0 and pass any limit.
    EXPECT_FALSE(remote->download_firmware("velpell3", {3, 1}, nullptr, false));
    EXPECT_EQ(events.take(),
              std::vector<std::string>{"Curl error: The response is longer than 4294967295 bytes"});
    EXPECT_TRUE(fs::is_empty(user / "3.1.0.0"));
}

// Two downloads of one version at once, as two programs on one home folder
// make them: both store their package, whichever makes the folder.
TEST_F(fw_source_remote, two_downloads_of_one_version_at_once_both_succeed) {
    // A client serves one request at a time, so sharing it would put the two downloads in a row.
    // With a client and an event manager each, they really overlap.
    qor::core::event_manager other_em;
    qor::core::curl other_client{&other_em};
    fw_source other(&other_client, &other_em, server->base_url() + "dist/");
    auto const mine = store();
    for (std::uint8_t round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // The round is the minor number, so 3.0 to 3.9 each start without a folder and the race to
        // create it is run ten times.
        fw_version const version{3, round};
        for (char const* id : {"velpell3", "span"})
            content->set("/dist/fw/2/release/" + version.to_string() + "/" + id,
                         https_server::ok(package_bytes(version, id)));
        // Holds both threads until the second one arrives, so that neither download gets a head
        // start from the time it takes to start a thread.
        std::barrier start(2);
        bool other_ok = false;
        std::thread second([&] {
            start.arrive_and_wait();
            other_ok = other.download_firmware("span", version, nullptr, false);
        });
        start.arrive_and_wait();
        bool const mine_ok = mine->download_firmware("velpell3", version, nullptr, false);
        // The other result is a plain bool, written by the second thread; it may be read only
        // after this join.
        second.join();
        EXPECT_TRUE(mine_ok);
        EXPECT_TRUE(other_ok);
        EXPECT_TRUE(mine->get_firmware("velpell3", version));
        EXPECT_TRUE(mine->get_firmware("span", version));
    }
    EXPECT_EQ(events.take(), std::vector<std::string>{});
}

// A request that waits for the client while another holds it ends when its
// stop is asked, at once, and asks nothing of the server.
TEST_F(fw_source_remote, a_stop_reaches_a_request_waiting_for_the_client) {
    auto trickle = https_server::ok(package_bytes({3, 1}, "velpell3"));
    trickle.trickle = std::chrono::milliseconds(5);
    content->set("/dist/fw/2/release/3.1.0.0/velpell3", trickle);
    content->set("/dist/fw/2/manifest.json", https_server::ok(R"({"release": {"3.2": ["span"]}})"));
    auto const remote = store();
    // Written here and read by the stop function on the download's thread, hence atomic.
    std::atomic<bool> end_download{false};
    auto const started = std::chrono::steady_clock::now();
    std::thread download([&] {
        // Ended by the test, or after 10 s by itself.
        remote->download_firmware("velpell3", {3, 1}, nullptr, false, [&] {
            return end_download ||
                   std::chrono::steady_clock::now() - started > std::chrono::seconds(10);
        });
    });
    auto const asked = [&] {
        return server->requests().size();
    };
    auto const before = asked();
    while (asked() == before)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asks to stop from the first time it is called, so each of the three calls below should give
    // up while still waiting for its turn.
    auto const stop = [] {
        return true;
    };
    std::uint64_t size = 7;
    auto const waited_from = std::chrono::steady_clock::now();
    // Between the start of the thread and its join only EXPECT checks are used. An ASSERT would
    // return early and destroy a thread that was never joined, which ends the whole program.
    EXPECT_TRUE(remote->get_remote_files(stop).empty());
    EXPECT_FALSE(remote->get_download_size("velpell3", {3, 1}, size, stop));
    EXPECT_FALSE(remote->download_firmware("span", {3, 1}, nullptr, false, stop));
    auto const waited = std::chrono::steady_clock::now() - waited_from;
    // Read before the download is told to end. One request more than before is the download's own,
    // so the three stopped calls sent none.
    bool const still_downloading = !end_download && asked() == before + 1;
    end_download = true;
    download.join();
    // The download would end by itself only after 10 s, so a call that waited for it to finish
    // would go far beyond this bound.
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_TRUE(still_downloading);
    EXPECT_EQ(size, 7u);
    auto raised = events.take();
    // The download and the waiting calls all report a stopped transfer. These are removed however
    // many there are, which leaves the one line that only the manifest adds.
    std::erase(raised, "Curl error: The transfer was stopped");
    EXPECT_EQ(raised, std::vector<std::string>{"Failed to retrieve manifest"});
}

// A stop asked while the manifest or a package trickles in ends that
// transfer at once, as a failure that lists and keeps nothing.
TEST_F(fw_source_remote, a_stop_ends_a_trickling_manifest_and_download) {
    // Sends the answer in small pieces with a pause of 5 ms, so the transfer is still running when
    // the stop is asked.
    auto trickle = [](std::string const& body) {
        auto r = https_server::ok(body);
        r.trickle = std::chrono::milliseconds(5);
        return r;
    };
    // The complete JSON comes first and the spaces after it. The manifest could already be parsed
    // when the stop comes, yet nothing of it may be listed.
    content->set("/dist/fw/2/manifest.json",
                 trickle(R"({"release": {"3.2": ["span"]}})" + std::string(100000, ' ')));
    content->set("/dist/fw/2/release/3.1.0.0/velpell3", trickle(package_bytes({3, 1}, "velpell3")));
    auto const remote = store();
    struct {
        char const* name;
        // Gives true if the transfer achieved anything, a listed version or a stored package, so
        // that one check serves both rows.
        std::function<bool(fw_source::stop_function const&)> transfer;
        std::vector<std::string> events;
    } const cases[] = {
        {"the manifest",
         [&](fw_source::stop_function const& stop) {
             return !remote->get_remote_files(stop).empty();
         },
         {"Failed to retrieve manifest", "Curl error: The transfer was stopped"}},
        {"a package",
         [&](fw_source::stop_function const& stop) {
             return remote->download_firmware("velpell3", {3, 1}, nullptr, false, stop);
         },
         {"Curl error: The transfer was stopped"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const before = server->requests().size();
        std::optional<std::chrono::steady_clock::time_point> asked;
        // Asked once the server has the request, while its answer trickles.
        auto const stop = [&] {
            if (!asked && server->requests().size() > before)
                asked = std::chrono::steady_clock::now();
            return asked &&
                   std::chrono::steady_clock::now() - *asked > std::chrono::milliseconds(200);
        };
        EXPECT_FALSE(c.transfer(stop));
        // Shows that the stop function was called during the transfer; without it, the next line
        // would read an empty optional.
        ASSERT_TRUE(asked.has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - *asked, std::chrono::seconds(3));
        EXPECT_EQ(events.take(), c.events);
        std::error_code ec;
        // The error code keeps a missing user store from throwing; the loop then simply does not
        // run. Empty folders may stay, but no file, not even a partial one under another name.
        for (auto const& e : fs::recursive_directory_iterator(user, ec))
            EXPECT_FALSE(e.is_regular_file()) << e.path();
    }
}

// The size query's stop ends it while its headers still trickle in, and the
// manifest's deadline ends a manifest that trickles without end: at its
// length, not later.
TEST_F(fw_source_remote, a_stop_ends_the_size_query_and_a_deadline_the_manifest) {
    // A size query needs only the headers, so a slow body would not hold it up. The 3000
    // characters of padding make the headers themselves take long.
    auto slow_head = https_server::ok(package_bytes({3, 1}, "velpell3"),
                                      {"X-Padding: " + std::string(3000, 'p')});
    slow_head.trickle = std::chrono::milliseconds(2);
    content->set("/dist/fw/2/release/3.1.0.0/velpell3", slow_head);
    auto const remote = store();
    auto const before = server->requests().size();
    std::uint64_t size = 7;
    auto const started = std::chrono::steady_clock::now();
    // Asks to stop as soon as the request has reached the server, while the headers are still
    // coming in.
    auto const asked = remote->get_download_size(
        "velpell3", {3, 1}, size, [&] { return server->requests().size() > before; });
    auto const took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(asked);
    EXPECT_EQ(size, 7u);
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(events.take(), std::vector<std::string>{"Curl error: The transfer was stopped"});

    // Fixes the real value, because the rest of the test runs with a deadline of one second to
    // avoid waiting 30.
    EXPECT_EQ(fw_source::manifest_deadline, std::chrono::seconds(30));
    auto manifest = https_server::ok(R"({"release": {"3.2": ["span"]}})" + std::string(5000, ' '));
    manifest.trickle = std::chrono::milliseconds(2);
    content->set("/dist/fw/2/manifest.json", manifest);
    auto const deadline = std::chrono::milliseconds(1000);
    qor::core::remote_limits::set_manifest_deadline(deadline);
    auto const fetch_started = std::chrono::steady_clock::now();
    EXPECT_TRUE(remote->get_remote_files().empty());
    auto const fetched = std::chrono::steady_clock::now() - fetch_started;
    // With 1000 ms the accepted time runs from 900 ms to just under 2000 ms: a transfer that
    // failed early for another reason falls below it, and one that ignored the deadline goes
    // beyond.
    EXPECT_GE(fetched, deadline * 9 / 10) << "libcurl counts from just after the call";
    EXPECT_LT(fetched, deadline * 2);
    EXPECT_EQ(events.take(), (std::vector<std::string>{"Failed to retrieve manifest",
                                                       "Curl error: Timeout was reached"}));
}

// A full disk: the download and the import name the package and the cause,
// and leave nothing behind.
TEST_F(fw_source_remote, a_full_disk_is_named) {
    // The image has to be larger than the small disk made below, so that writing fails part of the
    // way and not at the start.
    std::vector<std::uint8_t> const large(200000, 0x5A);
    auto const bytes = extract_file({3, 1}).chip("velpell3_kxf", {1, 0}, large).bytes();
    content->set("/dist/fw/2/release/3.1.0.0/velpell3",
                 https_server::ok(std::string(bytes.begin(), bytes.end())));
    fs::path const folder = user / "3.1.0.0";
    ASSERT_TRUE(firmware_sandbox::small_disk(folder, 64));
    auto const remote = store();
    EXPECT_FALSE(remote->download_firmware("velpell3", {3, 1}, nullptr, false));
    // The event names the package, the folder and the system's own text for the error, which is
    // what a user needs to free some space.
    EXPECT_EQ(events.take(),
              std::vector<std::string>{"Unable to write firmware velpell3 3.1.0.0 into " +
                                       folder.string() + ": No space left on device"});
    EXPECT_TRUE(fs::is_empty(folder));

    // The import reads from a folder outside the user store, so the source can be written in full
    // and only the copy meets the full disk.
    qor::testing::temp_dir elsewhere("pd-import");
    ASSERT_TRUE(
        extract_file({3, 1}).chip("velpell3_kxf", {1, 0}, large).write(elsewhere / "velpell3.bin"));
    std::string error;
    // The import hands the bare cause back through the last argument, while its return value says
    // which step failed.
    EXPECT_EQ(remote->import_firmware(elsewhere / "velpell3.bin", false, nullptr, nullptr, &error),
              fw_source::copy_failed);
    EXPECT_EQ(error, "No space left on device");
    // The part that was copied before the disk ran full has to be removed again, or it would go on
    // taking up the space that is missing.
    EXPECT_TRUE(fs::is_empty(folder));
    firmware_sandbox::writable(folder);
}

} // namespace

// The configuration query with its status polls, the node list kept by the
// gateway across an update and a refresh, the SPI key operations and the
// network-mode check.
#include "core/device/components/settings.h"
#include "core/value.h"
#include "tests/gui/wbms/gateway_fixture.h"

#include <algorithm>

namespace {

using namespace wbms_testing;
using qor::core::adi_wil_configuration_1_x_t;
using qor::core::wil_client;
using qor::core::wil_instance;
using qorzen::sim::WilGatewayState;
using qorzen::sim::WilScript;
using bytes = std::vector<std::uint8_t>;

// A record with every field set apart from its neighbours.
std::array<std::uint8_t, 48> record_bytes() {
    // The record is 48 bytes, byte i holding 0x10 + i, so a value read back shows its offset:
    // 0x2120 can only come from bytes 16 and 17, low byte first.
    std::array<std::uint8_t, 48> r{};
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::uint8_t>(0x10 + i);
    r[24] = 0;    // dual configuration off
    r[25] = 0x7F; // encryption on: any non-zero byte
    return r;
}

// Scripts the answer to a status poll, by default for one poll. Several of them in a list answer
// successive polls, and a poll with no script left finds the query done.
WilScript on_poll(WilScript::Kind kind, int times = 1) {
    WilScript s;
    s.step = WilScript::Step::Poll;
    s.kind = kind;
    s.times = times;
    return s;
}
// Replaces the data of the query's fetch, whose base code is 8, so that a test can choose its
// length.
WilScript on_query_fetch(bytes data) {
    WilScript s;
    s.step = WilScript::Step::Fetch;
    s.function = 8;
    s.kind = WilScript::Kind::Data;
    s.data = std::move(data);
    return s;
}

// The last entry belongs to the first poll, not to the start of the query. Tests that expect
// several polls therefore take the first three and add one check event for each poll.
std::vector<event> const query_start = {
    info("Getting current WIL version..."), info("Successfully got current WIL version."),
    info("Querying WIL config..."), info("Checking WIL config query status...")};

class gateway_query : public gateway_test {
protected:
    // The base fixture goes first, because it creates the page and sets the timing that is changed
    // here.
    void SetUp() override {
        gateway_test::SetUp();
        // Only port 1 gets this record, so a query that asked another port would not return these
        // fields.
        gateway.configure([](WilGatewayState& s) { s.ports[1].record = record_bytes(); });
        // The poll's own pacing is what these tests look at.
        auto t = wil_client::get_timing();
        // Takes the two poll settings from a default-constructed timing and keeps the rest of the
        // current one, including the reply wait.
        t.poll_interval = wil_client::timing{}.poll_interval;
        t.poll_window = wil_client::timing{}.poll_window;
        wil_client::set_timing(t);
    }
};

// No script is set, so the first poll finds the query finished and the record is fetched at once.
// The expected values follow from record_bytes(): the hash 0x27262524 is bytes 20 to 23, low byte
// first, and the nonce starts at byte 26.
TEST_F(gateway_query, a_finished_query_gives_the_record_field_by_field) {
    auto const record = page->client().query_wil_manager_info(1);
    ASSERT_TRUE(record);
    auto const r = record_bytes();
    EXPECT_EQ(record->mac, (qor::core::node_mac{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
    EXPECT_EQ(record->peer_mac[0], 0x18);
    EXPECT_EQ(record->sensor_buffer_count, 0x2120);
    EXPECT_EQ(record->configuration_hash, 0x27262524u);
    EXPECT_FALSE(record->dual_configuration);
    // Byte 25 holds 0x7F, so this fails if the flag is compared with 1 instead of tested for
    // non-zero.
    EXPECT_TRUE(record->encryption_enabled);
    EXPECT_TRUE(std::equal(record->nonce.begin(), record->nonce.end(), r.begin() + 26));
    EXPECT_EQ(record->software_version,
              (std::array<std::uint16_t, 4>{0x3938, 0x3B3A, 0x3D3C, 0x3F3E}));
    // The query, one poll and the fetch, in this order. Poll and fetch carry the same three data
    // bytes and differ in the message number.
    EXPECT_EQ(requests(), (std::vector<request>{
                              {0x2F, {0, 0, 1, 2, 9, 1}}, {0x1D, {1, 2, 0}}, {0x2E, {1, 2, 0}}}));
    auto expected = query_start;
    expected.insert(expected.end(),
                    {info("WIL config query finished."), info("Accessing WIL config query data..."),
                     info("WIL config query data obtained.")});
    EXPECT_EQ(take_events(), expected);
}

// Each row lists the answers to its polls; the loop derives from them the scripts, the events and
// the sleeps to expect. The clock is simulated, so limits can be tested to the nanosecond.
TEST_F(gateway_query, the_polls_follow_the_replies_times_on_the_clients_clock) {
    using K = WilScript::Kind;
    // One poll's answer and how long its reply took (an unanswered poll: how
    // long its wait lasted).
    struct answer {
        K kind;
        std::chrono::nanoseconds took{0};
    };
    // wrong_function is separate from timed_out because it ends the query with an error and
    // without a further sleep.
    enum class outcome { timed_out, record, wrong_function };
    struct row {
        char const* name;
        std::vector<answer> answers; // one for each poll expected
        outcome end;
    };
    auto const running = [](std::chrono::nanoseconds took) {
        return answer{K::StillRunning, took};
    };
    auto const silent = [](std::chrono::nanoseconds took) {
        return answer{K::Silence, took};
    };
    // An unscripted poll finds the query done; Data stands for it here.
    auto const finished = [](std::chrono::nanoseconds took) {
        return answer{K::Data, took};
    };
    // Elapsed is read after each reply, before its 25 ms sleep; the query
    // gives up once it is 50 ms or more.
    row const rows[] = {
        {"replies at once: at 0, 25 and 50 ms",
         {running(0ms), running(0ms), running(0ms)},
         outcome::timed_out},
        {"a first reply of 30 ms: at 30 and 55 ms",
         {running(30ms), running(0ms)},
         outcome::timed_out},
        {"a first reply of 49,999,999 ns leaves a second poll",
         {running(49'999'999ns), running(0ms)},
         outcome::timed_out},
        {"a first reply of 50 ms ends after it", {running(50ms)}, outcome::timed_out},
        {"a second reply of 24,999,999 ns leaves a third poll",
         {running(0ms), running(24'999'999ns), running(0ms)},
         outcome::timed_out},
        {"a second reply of 25 ms ends after it",
         {running(0ms), running(25ms)},
         outcome::timed_out},
        {"replies of 10 ms: at 10, 45 and 80 ms",
         {running(10ms), running(10ms), running(10ms)},
         outcome::timed_out},
        {"an unanswered poll waiting the full 500 ms ends after it",
         {silent(500ms)},
         outcome::timed_out},
        {"an unanswered poll inside the window is followed by the next",
         {silent(20ms), finished(0ms)},
         outcome::record},
        {"finished on the third poll",
         {running(0ms), running(0ms), finished(0ms)},
         outcome::record},
        {"finished after a slow reply: the window does not apply",
         {running(0ms), finished(400ms)},
         outcome::record},
        {"a report on another function ends it at once",
         {answer{K::WrongFunction}},
         outcome::wrong_function},
        {"a report on another function after a running one",
         {running(0ms), answer{K::WrongFunction}},
         outcome::wrong_function},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::chrono::nanoseconds> took;
        std::vector<WilScript> scripts;
        std::vector<std::chrono::nanoseconds> sleeps;
        // Drops the check event at the end of query_start, since the loop below adds one for each
        // poll.
        std::vector<event> expected(query_start.begin(), query_start.end() - 1);
        for (auto const& a : r.answers) {
            took.push_back(a.took);
            expected.push_back(info("Checking WIL config query status..."));
            // A poll without a script finds the query done.
            if (a.kind != K::Data)
                scripts.push_back(on_poll(a.kind));
            if (a.kind == K::StillRunning)
                expected.push_back(info("WIL config query still processing..."));
            if (a.kind == K::Silence)
                expected.push_back(error("Failed to check WIL config query status."));
            // A poll that brought no result is followed by a sleep even if it was the last one: a
            // row that times out after three polls expects three sleeps of 25 ms.
            if (a.kind == K::StillRunning || a.kind == K::Silence)
                sleeps.push_back(25ms);
        }
        if (r.end == outcome::timed_out)
            expected.push_back(info("WIL config query timed out."));
        if (r.end == outcome::record) {
            expected.insert(expected.end(), {info("WIL config query finished."),
                                             info("Accessing WIL config query data..."),
                                             info("WIL config query data obtained.")});
            // A finished query sleeps once more, for 10 ms, in addition to the sleeps between its
            // polls.
            sleeps.push_back(10ms);
        }
        if (r.end == outcome::wrong_function)
            expected.push_back(error("WIL returned incorrect function type."));

        // The recorded polls are cleared as well, so that their number below counts this row
        // alone.
        gateway.configure([&](WilGatewayState& s) {
            s.scripts = scripts;
            s.polls.clear();
        });
        // Gives the n-th poll the n-th duration. It must live until its sleeps have been compared.
        poll_clock const clock(gateway, took);
        wait_for_replies_of(scripts);
        // Starts from the defaults, so nothing of the previous row's clock remains. Only the reply
        // wait is carried over, after wait_for_replies_of() has seen this row's scripts.
        auto t = wil_client::timing{};
        t.reply = wil_client::get_timing().reply;
        wil_client::set_timing(clock.on(t));
        take_events();

        EXPECT_EQ(page->client().query_wil_manager_info(1).has_value(), r.end == outcome::record);
        // One poll too many would also find the query done and turn a time-out into a record.
        EXPECT_EQ(gateway.state().polls.size(), r.answers.size());
        EXPECT_EQ(take_events(), expected);
        EXPECT_EQ(clock.sleeps(), sleeps);
        // An unanswered poll's late reply must not reach the next row.
        ASSERT_TRUE(sim->waitIdle(2s));
    }
}

TEST_F(gateway_query, on_the_real_clock_a_running_query_sleeps_between_polls_and_times_out) {
    // The poll never finishes, whatever their number, so the query can end only by its time-out.
    gateway.script(on_poll(WilScript::Kind::StillRunning, qorzen::sim::SimulatedDevice::Always));
    EXPECT_FALSE(page->client().query_wil_manager_info(0));
    // How many polls fit depends on how fast the replies come; the sleeps
    // between them and the time-out do not.
    auto const polls = gateway.state().polls;
    // The window is checked after a poll, so there is at least one. With sleeps of 25 ms the third
    // poll starts at 50 ms or later, which leaves no room for a fourth.
    ASSERT_GE(polls.size(), 1u);
    ASSERT_LE(polls.size(), 3u);
    for (std::size_t i = 1; i < polls.size(); ++i)
        EXPECT_GE(polls[i] - polls[i - 1], 25ms);
    std::vector<event> expected = {query_start[0], query_start[1], query_start[2]};
    for (std::size_t i = 0; i < polls.size(); ++i)
        expected.insert(expected.end(), {info("Checking WIL config query status..."),
                                         info("WIL config query still processing...")});
    expected.push_back(info("WIL config query timed out."));
    EXPECT_EQ(take_events(), expected);
    EXPECT_EQ(requests().size(), 1 + polls.size()); // the query and its polls; no fetch
}

// Tests the limit from both sides: 48 bytes are enough, 47 are not, and the surplus of a 60-byte
// reply is ignored.
TEST_F(gateway_query, the_record_needs_48_data_bytes) {
    struct row {
        std::size_t size;
        bool record;
    };
    for (auto const r : {row{60, true}, row{48, true}, row{47, false}}) {
        SCOPED_TRACE(r.size);
        bytes data(r.size);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i);
        gateway.script(on_query_fetch(data));
        take_events();
        auto const record = page->client().query_wil_manager_info(0);
        // An assertion that stops the test, because the record is dereferenced below.
        ASSERT_EQ(record.has_value(), r.record);
        auto const events = take_events();
        if (r.record) {
            EXPECT_EQ(record->mac[7], 7);
            // The last field ends the record: bytes 46 and 47, here 0x2E and 0x2F, give 0x2F2E.
            // With 47 bytes its high byte would be missing.
            EXPECT_EQ(record->software_version[3], 0x2F2E);
            EXPECT_EQ(events.back(), info("WIL config query data obtained."));
        } else {
            EXPECT_EQ(events.back(), error("Insufficient data in WIL config query."));
        }
    }
}

// The gateway keeps the written list, so this checks that update and refresh agree on the layout.
// The last byte of each node is the complement of its index, 0xFF for node 0 and 0xC0 for node 63,
// so that swapped nodes show.
TEST_F(gateway_query, an_update_then_a_refresh_returns_what_was_written) {
    qor::core::node_list written;
    for (std::uint8_t i = 0; i < 64; ++i)
        written.push_back({0x64, 0xF9, 0xC0, 0, 0, 0, i, static_cast<std::uint8_t>(~i)});
    // 64 nodes fill every slot, which only a 1.1.0.12 buffer gives back whole.
    gateway.configure([](WilGatewayState& s) { s.wilVersion = 0x0101000C; });
    // The library must read the component versions again, or the client would go on with the
    // version from before the change and look for the count at 496, where only 62 nodes fit.
    ASSERT_TRUE(library->refreshComponentVersions());
    ASSERT_TRUE(page->client().update_acl(1, wil_instance::second, written));
    // The instance, not the index, chose the network: the nodes are in network 1 and network 0 is
    // still empty.
    EXPECT_EQ(gateway.state().networks[1].nodes.size(), 64u);
    EXPECT_TRUE(gateway.state().networks[0].nodes.empty());
    EXPECT_EQ(page->client().refresh_acl(1, wil_instance::second), written);
    EXPECT_TRUE(page->client().refresh_acl(0, wil_instance::first).empty());
    // The standby set by the first operation is left in place.
    EXPECT_EQ(gateway.state().networks[1].mode, 1);
}

class gateway_keys : public gateway_test {};

// A set and a clear are judged by a check that follows them, and by the requests sent. With the
// driver closed both must return false.
TEST_F(gateway_keys, set_and_clear_send_the_key_and_report_only_failures) {
    wil_client::spi_key const secret = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_TRUE(wil_client(link(), &events).set_key(1, secret));
    // The check's answer comes after the set has been taken in.
    EXPECT_TRUE(wil_client(link(), &events).check_key(1));
    EXPECT_TRUE(gateway.state().ports[1].keySet);
    EXPECT_TRUE(wil_client(link(), &events).clear_key(1));
    EXPECT_FALSE(wil_client(link(), &events).check_key(1));
    ASSERT_TRUE(sim->waitIdle(2s));
    // Read once the simulator is idle, so all four commands are in: set, check, clear, check.
    auto const sent = requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0],
              (request{0x3C, {0,    1,    0,    0,    0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                              0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}}));
    // The clear is operation 2 on port 1. Like the set it has the full 20 bytes.
    EXPECT_EQ(sent[2],
              (request{0x3C, {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    // The key is in no event.
    for (auto const& e : take_events())
        EXPECT_EQ(e.text.find("0011"), std::string::npos) << e;

    // A command that cannot be sent is reported, and said so to the caller.
    library->getCommunication()->driver->close();
    // Drops events from the closing itself, so that the two errors are the whole list expected
    // below.
    take_events();
    EXPECT_FALSE(wil_client(link(), &events).set_key(0, secret));
    EXPECT_FALSE(wil_client(link(), &events).clear_key(1));
    EXPECT_EQ(take_events(), (std::vector<event>{error("Failed to set key on SPI port 1."),
                                                 error("Failed to clear key on SPI port 2.")}));
}

class gateway_mode_check : public gateway_test {
protected:
    // Points into the page's own tree, so writing through it changes what the page compares. The
    // network must exist, as the result of the first getp is used directly.
    qor::core::value* flag(char const* network, char const* port) {
        return page->get_value()->getp(network)->getp(port);
    }
};

// The comparison answers false both when nothing differs and when it cannot be made, so the test
// returns to a state that must give true between the two failures.
TEST_F(gateway_mode_check, compares_the_four_port_flags_with_the_device) {
    ASSERT_NE(page->get_value(), nullptr);
    // The window's tree as read: nothing differs.
    EXPECT_FALSE(page->is_wbms_network_mode_changed());
    // Only wil_2's port B flag differs.
    *flag("wil_2", "using_port_b") = !flag("wil_2", "using_port_b")->get_bool();
    EXPECT_TRUE(page->is_wbms_network_mode_changed());
    // A device whose settings read fails: unchanged, so nothing stays locked.
    sim->configure([](qorzen::sim::DeviceState& s) { s.settingsResponse = 3; });
    // The flipped flag is still in the tree, so false here comes from the failed read alone.
    EXPECT_FALSE(page->is_wbms_network_mode_changed());
    sim->configure([](qorzen::sim::DeviceState& s) { s.settingsResponse = 0; });
    // The difference shows again as soon as the device answers: a failed read neither alters the
    // window's tree nor is remembered.
    EXPECT_TRUE(page->is_wbms_network_mode_changed());
    // A window tree without a flag cannot be compared.
    page->get_value()->getp("wil_1")->get_object().erase("using_port_a");
    // wil_2 still differs, yet one missing flag in wil_1 is enough for false.
    EXPECT_FALSE(page->is_wbms_network_mode_changed());
}

} // namespace

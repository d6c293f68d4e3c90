// The WIL client against the simulated gateway: the function bytes of every
// operation on both sides of the version that shifts them, and the steps
// whose reply does not come or names another function.
#include "sim/temp_dir.h"
#include "tests/core/wbms/wil_gateway_fixture.h"

#include <fstream>
#include <functional>

namespace {

using namespace wbms_testing;
using qor::core::node_list;
using qor::core::wil_client;
using qor::core::wil_instance;
using qorzen::sim::WilGatewayState;
using qorzen::sim::WilScript;
using bytes = std::vector<std::uint8_t>;

// A function request of a base code shifted by the modifier.
request shifted(std::uint16_t length, std::uint8_t target, std::uint8_t code, std::uint8_t modifier,
                bytes data = {}) {
    // The sum is cut back to one byte: query, 8, goes out as 9 with modifier 1. The length is
    // passed apart from the data because the two need not agree: a load below has length 74 with
    // 13 bytes of data, an erase has length 0 with two.
    return wil(length, target, static_cast<std::uint8_t>(code + modifier), std::move(data));
}

// Keeps the order and drops the other levels, so the expectations do not depend on informational
// events.
std::vector<event> errors_in(std::vector<event> const& events) {
    std::vector<event> out;
    for (auto const& e : events)
        if (e.level == event_level::error)
            out.push_back(e);
    return out;
}

// Base codes, before the modifier. A wrong modifier does not just garble a request, it names
// another function: connect shifted by 1 is 3, the unshifted disconnect.
constexpr std::uint8_t connect = 2, disconnect = 3, set_mode = 4, get_mode = 5, update = 6,
                       query = 8, load = 10, erase = 11, reset = 26;

// The update's data for a list: count, then 64 slots of 8 bytes.
bytes acl_data(node_list const& nodes) {
    // 1 + 64 * 8 = 513. Slot i starts at 1 + 8 * i, so the second node begins at byte 9, and
    // unused slots stay zero. The list must hold at most 64 nodes of 8 bytes, as nothing here
    // checks it.
    bytes out(513, 0);
    out[0] = static_cast<std::uint8_t>(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        std::copy(nodes[i].begin(), nodes[i].end(), out.begin() + 1 + 8 * static_cast<long>(i));
    return out;
}

// A connect with these port flags on network 0, then the standby step of a
// network already in standby.
std::vector<request> connected_in_standby(bytes flags, std::uint8_t m) {
    // The first two flags pick the ports: {1, 0, 0, 2} is port 0, {0, 1, 0, 2} port 1 and {1, 1,
    // 0, 2} both.
    return {shifted(0, 0, connect, m, flags), shifted(0, 0, get_mode, m), fetch(0)};
}

class wil_client_over_gateway : public wil_gateway_test {
protected:
    // A new client for each call, so an operation cannot lean on what an earlier client object
    // remembered; the link's device and the event manager are shared.
    wil_client client() { return wil_client(link(), &events); }

    // Binary mode keeps the bytes unchanged on every platform. The stream closes on return, so the
    // file is complete before a client opens it. A second call in one test overwrites the first
    // file.
    std::string config_file(bytes const& data) {
        auto const path = dir.path() / "manager.cfg";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<char const*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        return path.string();
    }
    qor::testing::temp_dir dir;
};

TEST_F(wil_client_over_gateway, every_function_byte_carries_the_versions_modifier) {
    struct row {
        char const* name;
        std::uint32_t version;
        std::uint8_t modifier;
    };
    // Above 3.1.0.8 as an unsigned number shifts; a listed zero does not.
    row const rows[] = {{"3.1.0.8, the last unshifted", 0x03010008, 0},
                        {"3.1.0.9, the first shifted", 0x03010009, 1},
                        {"a listed 0", 0, 0},
                        {"128.0.0.0, above when unsigned", 0x80000000, 1}};
    bytes const file = {0xC0, 0xFF, 0xEE};
    bytes load_data = {0xF0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40};
    load_data.insert(load_data.end(), file.begin(), file.end());
    node_list const nodes = {{1, 2, 3, 4, 5, 6, 7, 8}};
    auto const path = config_file(file);

    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        std::uint8_t const m = r.modifier;
        set_wil_version(r.version);
        // Networks and ports start afresh in each row. Otherwise the network would still be in
        // standby from the row before, the erase would send no set mode, and the reset counts
        // would go on rising.
        gateway.configure([](WilGatewayState& s) {
            s.networks = {};
            s.ports = {};
        });
        // Drops the events of the version refresh; set_wil_version has already cleared the
        // recorded requests.
        take_events();

        EXPECT_EQ(client().get_wil_command_modifier(), m);
        EXPECT_TRUE(client().query_wil_manager_info(1));
        // Network 0 leaves mode 0 for standby on the erase; the load and
        // the update find it there.
        EXPECT_TRUE(client().erase_wil_manager_config(1));
        EXPECT_TRUE(client().load_wil_manager_config(0, path));
        EXPECT_TRUE(client().update_acl(2, wil_instance::first, nodes));
        EXPECT_EQ(errors_in(take_events()), std::vector<event>{});
        // One list for all four operations in the order of the calls, so an extra, missing or
        // misplaced request fails. The query goes to target 2 without a connect, and its result
        // takes a poll and a fetch. The erase reads the mode, sets it to 1 and reads it again
        // before its own request.
        EXPECT_EQ(
            requests(),
            join<request>(
                {{shifted(0, 2, query, m, {1}), {0x1D, {1, 2, 0}}, {0x2E, {1, 2, 0}}},
                 {shifted(0, 0, connect, m, {0, 1, 0, 2}), shifted(0, 0, get_mode, m), fetch(0),
                  shifted(0, 0, set_mode, m, {1}), shifted(0, 0, get_mode, m), fetch(0),
                  shifted(0, 0, erase, m, {0xF0, 0x02}), shifted(0, 0, reset, m, {0xF0}),
                  shifted(0, 0, disconnect, m)},
                 connected_in_standby({1, 0, 0, 2}, m),
                 {shifted(74, 0, load, m, load_data), shifted(0, 0, reset, m, {0xF0}),
                  shifted(0, 0, disconnect, m)},
                 connected_in_standby({1, 1, 0, 2}, m),
                 {shifted(513, 0, update, m, acl_data(nodes)), shifted(0, 0, disconnect, m)}}));
        // The gateway read every request as the function it is.
        auto const state = gateway.state();
        EXPECT_EQ(state.networks[0].mode, 1);
        EXPECT_EQ(state.ports[0].configuration, file);
        // One reset each: port 1 from the erase and port 0 from the load. The update connects to
        // both ports and resets neither.
        EXPECT_EQ(state.ports[0].resets, 1u);
        EXPECT_EQ(state.ports[1].resets, 1u);
        ASSERT_EQ(state.networks[0].nodes.size(), 1u);
        EXPECT_EQ(state.networks[0].nodes[0], (qorzen::sim::WilNode{1, 2, 3, 4, 5, 6, 7, 8}));
        ASSERT_TRUE(sim->waitIdle(2s));
    }
}

TEST_F(wil_client_over_gateway, a_zero_version_reads_the_count_where_most_versions_keep_it) {
    set_wil_version(0);
    // The second instance reads networks[1]. Its eight bytes all differ, so a list read from the
    // wrong place would not match.
    gateway.configure([](WilGatewayState& s) {
        s.networks[1].mode = 1;
        s.networks[1].nodes = {{9, 8, 7, 6, 5, 4, 3, 2}};
    });
    take_events();
    EXPECT_EQ(client().refresh_acl(1, wil_instance::second), (node_list{{9, 8, 7, 6, 5, 4, 3, 2}}));
    // No offset from a zero version: said so, and the refresh goes on.
    EXPECT_EQ(errors_in(take_events()),
              std::vector<event>{error("Failed to get MAC address offset.")});
}

TEST_F(wil_client_over_gateway, a_step_without_its_reply_ends_the_operation_disconnected) {
    using K = WilScript::Kind;
    using S = WilScript::Step;
    // What the gateway does wrong, the operation that meets it, and the exact requests and errors
    // that must follow.
    struct row {
        char const* name;
        WilScript script;
        std::function<bool(wil_client&)> operation;
        std::vector<request> requests;
        std::vector<event> errors;
    };
    node_list const one = {{1, 1, 1, 1, 1, 1, 1, 1}};
    auto const update_one = [one](wil_client& c) {
        return c.update_acl(0, wil_instance::first, one);
    };
    // Index 0 is the port that the error texts call SPI 1.
    auto const erase_port_1 = [](wil_client& c) {
        return c.erase_wil_manager_config(0);
    };
    // Must match the version set in the loop below, 0x03010009, which shifts by 1. The scripts
    // name functions by their base codes all the same.
    std::uint8_t const m = 1;
    auto const disconnected = std::vector<request>{shifted(0, 0, disconnect, m)};
    auto const standby = connected_in_standby({1, 0, 0, 2}, m);
    // Where a connect went out, a disconnect follows whichever step failed; the query never
    // connects and so sends none. A failed step also drops what depends on it: a failed erase
    // sends no reset, and an unanswered mode request no fetch. Mode failures leave two errors,
    // since the step reports the missing or empty result and then the mode message it cannot read.
    row const rows[] = {
        {"an unanswered query sends no poll",
         WilScript{.step = S::Request, .function = query, .kind = K::Silence},
         [](wil_client& c) { return c.query_wil_manager_info(0).has_value(); },
         {shifted(0, 2, query, m, {0})},
         {error("Failed to send WIL config query.")}},
        {"an unanswered update",
         WilScript{.step = S::Request, .function = update, .kind = K::Silence},
         update_one,
         join<request>({standby, {shifted(513, 0, update, m, acl_data(one))}, disconnected}),
         {error("Failed to update ACL.")}},
        {"an erase answered on another function",
         WilScript{.step = S::Request, .function = erase, .kind = K::WrongFunction},
         erase_port_1,
         join<request>({standby, {shifted(0, 0, erase, m, {0xF0, 0x02})}, disconnected}),
         {error("Failed to erase config file from manager on SPI 1...")}},
        {"an unanswered mode request",
         WilScript{.step = S::Request, .function = get_mode, .kind = K::Silence},
         erase_port_1,
         join<request>(
             {{shifted(0, 0, connect, m, {1, 0, 0, 2}), shifted(0, 0, get_mode, m)}, disconnected}),
         {error("Failed to send get mode command."), error("Insufficient data in mode message.")}},
        {"an unanswered mode fetch",
         WilScript{.step = S::Fetch, .function = get_mode, .kind = K::Silence},
         update_one,
         join<request>({standby, disconnected}),
         {error("Failed to get mode data."), error("Insufficient data in mode message.")}},
        {"a mode result without data",
         WilScript{.step = S::Fetch, .function = get_mode, .kind = K::ShortData, .length = 0},
         update_one,
         join<request>({standby, disconnected}),
         {error("Insufficient data in mode message."),
          error("Insufficient data in mode message.")}},
        {"an unanswered reset still disconnects",
         WilScript{.step = S::Request, .function = reset, .kind = K::Silence},
         [](wil_client& c) { return c.reset_wil_manager(0); },
         {shifted(0, 0, connect, m, {1, 0, 0, 2}), shifted(0, 0, reset, m, {0xF0}),
          shifted(0, 0, disconnect, m)},
         {error("Failed to reset manager on SPI 1.")}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        set_wil_version(0x03010009);
        // Mode 1 is standby, so the expected lists need no set mode request.
        gateway.configure([&](WilGatewayState& s) {
            s.networks[0].mode = 1;
            s.scripts = {r.script};
        });
        // Silence and a wrong function end by time, so those rows wait only 250 ms. The result
        // without data does arrive, and its row keeps the 2 s wait.
        wait_for_replies_of({r.script});
        take_events();
        // The operations take a reference to a client, which a temporary could not bind to.
        auto c = client();
        EXPECT_FALSE(r.operation(c));
        // The whole list is compared, which also rules out a retry of the failed step.
        EXPECT_EQ(requests(), r.requests);
        EXPECT_EQ(errors_in(take_events()), r.errors);
        // A late answer of this row must not reach the next.
        ASSERT_TRUE(sim->waitIdle(2s));
    }
}

} // namespace

// The gateway operations of the VEL-wBMS root against the simulated WIL
// gateway: for each operation, gateway script and WIL version, the exact
// requests on the wire, the exact events and the result.
#include "sim/temp_dir.h"
#include "tests/gui/wbms/gateway_fixture.h"

#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>

namespace {

using namespace wbms_testing;
using qor::core::node_list;
using qor::core::wil_client;
using qor::core::wil_instance;
using qor::pd::velwbms_settings;
using qorzen::sim::WilGatewayState;
using qorzen::sim::WilScript;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t v3_1_0_8 = 0x03010008;
constexpr std::uint32_t v3_1_0_9 = 0x03010009;
constexpr std::uint32_t v1_1_0_12 = 0x0101000C;

// A key request carries 20 bytes: operation, port, two zero bytes and the 16 bytes of the key
// area. A check is operation 1 and sends the key area as well, so the default argument is enough
// for the check rows.
request key(std::uint8_t operation, std::uint8_t port, bytes key = bytes(16, 0)) {
    bytes out{operation, port, 0, 0};
    out.insert(out.end(), key.begin(), key.end());
    return {0x3C, out};
}

// Event runs that many operations share.
std::vector<event> const version_ok = {info("Getting current WIL version..."),
                                       info("Successfully got current WIL version.")};
// An operation that needs the version ends here. The refresh row without component 119 expects
// this pair, no request at all and an empty list, while a key check in the same state goes ahead
// because it never asks for the version.
std::vector<event> const version_missing = {info("Getting current WIL version..."),
                                            error("Failed to get current WIL version.")};
// A direct connect_wil_manager gives this pair alone. The caller hands it the modifier, so no
// version read comes before it, unlike in reset, refresh, update, erase and load.
std::vector<event> const connected = {info("Connecting to WIL managers..."),
                                      info("Successfully connected to WIL managers")};
// Once an operation has tried to connect, it also disconnects, whether or not the work between
// succeeded. The rows with a missing file and with a refused connect therefore still end in this
// pair.
std::vector<event> const disconnected = {info("Disconnecting from WIL managers..."),
                                         info("Successfully disconnected from WIL managers")};
// One mode read is two requests on the wire, the function and its fetch, but three events. The
// middle one announces the fetch.
std::vector<event> const mode_read = {info("Getting current mode..."),
                                      info("Accessing get mode function result..."),
                                      info("Successfully got mode data.")};
// The mode is read, set, and read again, because an acknowledged set does not prove that the
// network changed. Keep this below mode_read: objects at namespace scope in one file are
// initialised from top to bottom, and this one copies mode_read.
std::vector<event> const standby_set =
    join<event>({mode_read,
                 {info("Setting mode to standby..."), info("Successfully set mode to Standby.")},
                 mode_read});

// Node i of a list: i, then seven bytes of its own.
qorzen::sim::WilNode node(std::uint8_t i) {
    // The first byte is the index, by which show() finds the node it should equal. The last byte
    // varies too, so node(5) is 05 A1 B2 C3 D4 E5 F6 85, and a node read from a wrong offset does
    // not match.
    return {i, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, static_cast<std::uint8_t>(0x80 | i)};
}
// The same nodes in the client's own list type. nodes(65) is one more than the client accepts and
// serves the row that is refused.
node_list nodes(std::size_t count) {
    node_list out;
    for (std::size_t i = 0; i < count; ++i) {
        auto const n = node(static_cast<std::uint8_t>(i));
        out.push_back({n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]});
    }
    return out;
}
// A refresh buffer of `size` bytes holding 64 nodes, with `count` at `at`.
bytes refresh_buffer(std::size_t size, std::size_t at, std::uint8_t count) {
    // Bytes that neither a node nor the count covers stay zero.
    bytes out(size, 0);
    // A node is written only if all its 8 bytes fit. With 513 bytes all 64 go in, the last ending
    // at byte 512; with 497 bytes the last is node 61, ending at 496, as node 62 would need 504.
    for (std::uint8_t i = 0; i < 64 && 8u * i + 8 <= size; ++i) {
        auto const n = node(i);
        std::copy(n.begin(), n.end(), out.begin() + 8 * i);
    }
    // Written after the nodes, so that the count wins if `at` falls inside one. Reading a 513-byte
    // buffer at 496 instead of 512 meets the first byte of node 62, which is 62; that is why the
    // row for the other version expects 62 nodes.
    out[at] = count;
    return out;
}

// Turns a list into text that a row can compare: the length, then a mark for every node that
// differs from the one its first byte names. A correct list of two gives "2 nodes". Order and
// repeats are not marked, since each node is looked up by its own index.
std::string show(node_list const& list) {
    std::ostringstream out;
    out << list.size() << " nodes";
    for (auto const& n : list)
        out << (n == nodes(64)[n[0] % 64] ? "" : " (unexpected)");
    // An empty list gives "0 nodes", which is also what a failed refresh looks like. The rows tell
    // the two apart by their events.
    return out.str();
}

// One row of the table: the state to set up, the call to make, and the three things to compare
// afterwards. Requests and events are compared as whole vectors, so an extra, missing or reordered
// entry fails the row.
struct scenario {
    char const* name;
    // Empty means that the library lists no component 119, so the client finds no WIL version.
    std::optional<std::uint32_t> version;
    std::function<void(WilGatewayState&)> gateway;
    // Takes the link and the event manager besides the page because the key check runs on a
    // wil_client built on the spot, while the other operations go through page.client().
    std::function<std::string(velwbms_settings&, qor::core::generic_api_link const&,
                              qor::core::event_manager*)>
        operation;
    std::vector<request> requests;
    std::vector<event> events;
    // Kept as text so that operations returning a bool and operations returning a node list fit in
    // one table.
    std::string result;
};

// Both networks start in mode 1, standby, unless a row says otherwise, so that a row sees the
// set-mode request only when it asks for mode 0.
std::function<void(WilGatewayState&)> scripted(std::vector<WilScript> scripts,
                                               std::uint8_t mode_1 = 1, std::uint8_t mode_2 = 1) {
    // The scripts and both modes are assigned, not added to. A script left unused by one row, or a
    // network that an earlier row put into standby, is thereby replaced.
    return [=](WilGatewayState& s) {
        s.scripts = scripts;
        s.networks[0].mode = mode_1;
        s.networks[1].mode = mode_2;
    };
}
// Scripts name a function by its base code, without the version's modifier: a script for 7 answers
// the refresh that goes out as 8 at 3.1.0.9. The step is left at the default of WilScript, whereas
// on_fetch sets it.
WilScript on_request(std::uint8_t function, WilScript::Kind kind, std::uint16_t result = 0) {
    WilScript s;
    s.function = function;
    s.kind = kind;
    s.result = result;
    return s;
}
// A refresh fetches twice, first the mode and then the node list, so the function tells the two
// apart. A script for 7 acts on the list and leaves the mode's fetch to the normal answer.
WilScript on_fetch(std::uint8_t function, WilScript::Kind kind, bytes data = {}) {
    WilScript s;
    s.step = WilScript::Step::Fetch;
    s.function = function;
    s.kind = kind;
    s.data = std::move(data);
    return s;
}

std::string yes_no(bool b) {
    return b ? "true" : "false";
}

// Requests of the standby step for a network already in standby, with the
// modifier's function bytes.
std::vector<request> standby_kept(std::uint8_t target, std::uint8_t m) {
    // The base code for reading the mode is 5. With modifier 1 the request carries 6, and one
    // fetch follows it; as the network already reports standby, nothing is set and no second read
    // is made.
    return {wil(0, target, static_cast<std::uint8_t>(5 + m)), fetch(target)};
}
// The longer form, for a network that is not in standby. The two modes read are what decides the
// outcome, so both fetches must be there.
std::vector<request> standby_made(std::uint8_t target, std::uint8_t m) {
    // With modifier 1 this is read 6, fetch, set 5 with the value 1, read 6, fetch. The requests
    // are the same whether or not the network obeys; the row that fails to adhere differs only
    // after the last fetch, where it disconnects instead of going on.
    return {wil(0, target, static_cast<std::uint8_t>(5 + m)), fetch(target),
            wil(0, target, static_cast<std::uint8_t>(4 + m), {1}),
            wil(0, target, static_cast<std::uint8_t>(5 + m)), fetch(target)};
}

// Byte i depends on i alone, so a shorter result is the beginning of a longer one. The 100-byte
// row relies on this: file_bytes(64) equals the first 64 bytes of that file.
bytes file_bytes(std::size_t n) {
    bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(0x30 + i);
    return out;
}
// Ten fixed bytes stand before the file's own, so the data of the 64-byte file comes to 74 bytes
// and that of the 20-byte file to 30.
bytes load_data(std::size_t n) {
    return join<std::uint8_t>(
        {{0xF0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40}, file_bytes(n)});
}

class gateway_operations : public gateway_test {
protected:
    // A configuration file of n bytes in the test's folder.
    std::string config_file(std::size_t n) {
        // The size is part of the name, so the files of 20, 64 and 100 bytes lie side by side. All
        // of them are written while the table is built, before the first row runs.
        auto const path = dir.path() / ("manager_" + std::to_string(n) + ".cfg");
        // Binary mode keeps the bytes as they are; in text mode some platforms would change line
        // ends and with them the size.
        std::ofstream out(path, std::ios::binary);
        auto const data = file_bytes(n);
        out.write(reinterpret_cast<char const*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        // The stream is closed when it goes out of scope here, so the content is complete before
        // the caller can use the path.
        return path.string();
    }
    // Holds the configuration files, and is itself the path of the row that loads a folder. No
    // test creates missing.cfg in it.
    qor::testing::temp_dir dir;
};

// All rows share one page and one simulated gateway, and the loop at the end sets up, runs and
// compares them one by one. To add an operation, add a row with its exact requests, events and
// result.
TEST_F(gateway_operations, scenarios_give_their_requests_events_and_results) {
    using K = WilScript::Kind;
    // The index picks the first two data bytes: 0 gives 1 0, 1 gives 0 1, 2 gives 1 1, and 5 gives
    // 0 0. The last two, 0 and 2, are the 512 passed here, low byte first. The modifier 1 turns
    // the base code 2 into 3, and the instance picks the network addressed.
    auto const connect_ok = [](std::uint8_t index, wil_instance instance) {
        return [=](velwbms_settings& p, qor::core::generic_api_link const&,
                   qor::core::event_manager*) {
            return yes_no(p.client().connect_wil_manager(index, 512, 1, instance));
        };
    };
    // The instance decides which network is asked, and the index which ports are connected, so a
    // row can vary them separately.
    auto const refresh = [](std::uint8_t index, wil_instance instance) {
        return [=](velwbms_settings& p, qor::core::generic_api_link const&,
                   qor::core::event_manager*) {
            return show(p.client().refresh_acl(index, instance));
        };
    };
    // Ports count from 0 in the call and from 1 in the events: reset(1) reports SPI 2. The connect
    // before it uses the port as its index, hence the data 0 1 0 2 in that row.
    auto const reset = [](std::uint8_t port) {
        return [=](velwbms_settings& p, qor::core::generic_api_link const&,
                   qor::core::event_manager*) {
            return yes_no(p.client().reset_wil_manager(port));
        };
    };
    // Uses the link and events that the loop passes in. Its events are still collected by
    // take_events(), like those of the page.
    auto const check = [](std::uint8_t port) {
        return [=](velwbms_settings&, qor::core::generic_api_link const& d,
                   qor::core::event_manager* e) {
            return yes_no(wil_client(d, e).check_key(port));
        };
    };
    auto const load = [this](std::optional<std::size_t> size) {
        // The path is fixed now and copied into the returned function, which runs much later.
        // Without a size no file is written, and the path names one that does not exist.
        std::string const path = size ? config_file(*size) : (dir.path() / "missing.cfg").string();
        return [=](velwbms_settings& p, qor::core::generic_api_link const&,
                   qor::core::event_manager*) {
            return yes_no(p.client().load_wil_manager_config(0, path));
        };
    };
    // The requests of a load without its mode read. The rows take element 1, the data request, and
    // place the standby step between it and the connect.
    auto const load_ok = [](std::size_t n) {
        // The data request gives 74 as its first argument for every n, which is ten fixed bytes
        // plus 64 of the file, also when the file has only 20.
        return std::vector<request>{wil(0, 0, 3, {1, 0, 0, 2}), wil(74, 0, 11, load_data(n)),
                                    wil(0, 0, 27, {0xF0}), wil(0, 0, 4)};
    };
    // The events up to the point where the file is opened. The mode is read first, so a load of a
    // missing file or a folder has already connected and must still disconnect.
    auto const load_events = join<event>(
        {version_ok, connected, mode_read, {info("Writing config file to manager on SPI 1...")}});
    // A successful write is followed by a reset of the same manager, then by the disconnect. All
    // three sizes share these events, so a file cut to 64 bytes is not reported.
    auto const load_done = join<event>(
        {load_events,
         {info("Successfully wrote config file to manager on SPI 1..."),
          info("Resetting manager on SPI 1..."), info("Successfully reset manager on SPI 1.")},
         disconnected});
    // A refresh that reaches its fetch with network 1 in standby, modifier 1.
    auto const refresh_to_fetch =
        join<request>({{wil(0, 0, 3, {1, 0, 0, 2})}, standby_kept(0, 1), {wil(0, 0, 8)}});
    // Ends at the event that announces the fetch. A refresh refused by its result code never gets
    // that far, which is why its row spells out its events and does not use this.
    auto const refresh_events_to_fetch =
        join<event>({version_ok,
                     connected,
                     mode_read,
                     {info("Sending refresh ACL function request..."),
                      info("Accessing refresh ACL function result...")}});
    // These two events come even when the fetch brought no reply, since the offset follows from
    // the version and not from the data.
    auto const offset_found = std::vector<event>{info("Getting MAC address offset..."),
                                                 info("Successfully got MAC address offset.")};

    scenario const
        rows
            [] =
                {
                    {"connect index 0",
                     v3_1_0_9,
                     scripted({}),
                     connect_ok(0, wil_instance::first),
                     {wil(0, 0, 3, {1, 0, 0, 2})},
                     connected,
                     "true"},
                    {"connect index 1 on the second network",
                     v3_1_0_9,
                     scripted({}),
                     connect_ok(1, wil_instance::second),
                     {wil(0, 1, 3, {0, 1, 0, 2})},
                     connected,
                     "true"},
                    {"connect index 2",
                     v3_1_0_9,
                     scripted({}),
                     connect_ok(2, wil_instance::first),
                     {wil(0, 0, 3, {1, 1, 0, 2})},
                     connected,
                     "true"},
                    {"connect another index",
                     v3_1_0_9,
                     scripted({}),
                     connect_ok(5, wil_instance::first),
                     {wil(0, 0, 3, {0, 0, 0, 2})},
                     connected,
                     "true"},
                    {"reset at 3.1.0.8 sends the base codes",
                     v3_1_0_8,
                     scripted({}),
                     reset(0),
                     {wil(0, 0, 2, {1, 0, 0, 2}), wil(0, 0, 26, {0xF0}), wil(0, 0, 3)},
                     join<event>({version_ok,
                                  connected,
                                  {info("Resetting manager on SPI 1..."),
                                   info("Successfully reset manager on SPI 1.")},
                                  disconnected}),
                     "true"},
                    {"reset on port 1 at 3.1.0.9 adds one",
                     v3_1_0_9,
                     scripted({}),
                     reset(1),
                     {wil(0, 0, 3, {0, 1, 0, 2}), wil(0, 0, 27, {0xF0}), wil(0, 0, 4)},
                     join<event>({version_ok,
                                  connected,
                                  {info("Resetting manager on SPI 2..."),
                                   info("Successfully reset manager on SPI 2.")},
                                  disconnected}),
                     "true"},
                    {"no component 119 sends nothing",
                     std::nullopt,
                     scripted({}),
                     refresh(0, wil_instance::first),
                     {},
                     version_missing,
                     "0 nodes"},
                    {"no component 119 still checks a key",
                     std::nullopt,
                     [](WilGatewayState& s) { s.ports[1].keySet = true; },
                     check(1),
                     {key(1, 1)},
                     {info("Checking if key is set on SPI port 2..."),
                      info("SPI Port Key message received.")},
                     "true"},
                    {"check key without a reply",
                     v3_1_0_9,
                     scripted({{WilScript::Step::Key, 1, K::Silence}}),
                     check(0),
                     {key(1, 0)},
                     {info("Checking if key is set on SPI port 1..."),
                      error("Failed to check if key is set on SPI port 1.")},
                     "false"},
                    {"update with an empty list on a network already in standby", v3_1_0_9,
                     scripted({}, 0, 1),
                     [](velwbms_settings& p, qor::core::generic_api_link const&,
                        qor::core::event_manager*) {
                         // Network 0 starts outside standby and network 1 in it. A client that
                         // read the mode of the wrong network would send a set-mode request here
                         // and fail the row. The empty list still goes out as a full 513 bytes,
                         // all zero.
                         return yes_no(p.client().update_acl(2, wil_instance::second, {}));
                     },
                     join<request>({{wil(0, 1, 3, {1, 1, 0, 2})},
                                    standby_kept(1, 1),
                                    {wil(513, 1, 7, bytes(513, 0)), wil(0, 1, 4)}}),
                     join<event>({version_ok,
                                  connected,
                                  mode_read,
                                  {info("Sending update ACL function request..."),
                                   info("Successfully updated ACL.")},
                                  disconnected}),
                     "true"},
                    {"erase puts the network into standby first", v3_1_0_9, scripted({}, 0),
                     [](velwbms_settings& p, qor::core::generic_api_link const&,
                        qor::core::event_manager*) {
                         // Network 0 starts in mode 0, so the full standby step must come between
                         // the connect and the erase. As after a load, a reset and the disconnect
                         // follow.
                         return yes_no(p.client().erase_wil_manager_config(0));
                     },
                     join<request>(
                         {{wil(0, 0, 3, {1, 0, 0, 2})},
                          standby_made(0, 1),
                          {wil(0, 0, 12, {0xF0, 0x02}), wil(0, 0, 27, {0xF0}), wil(0, 0, 4)}}),
                     join<event>({version_ok,
                                  connected,
                                  standby_set,
                                  {info("Erasing config file from manager on SPI 1..."),
                                   info("Successfully erased config file from manager on SPI 1..."),
                                   info("Resetting manager on SPI 1..."),
                                   info("Successfully reset manager on SPI 1.")},
                                  disconnected}),
                     "true"},
                    {"standby that fails to adhere", v3_1_0_9,
                     scripted({on_request(4, K::Ignored)}, 0), refresh(0, wil_instance::first),
                     join<request>(
                         {{wil(0, 0, 3, {1, 0, 0, 2})}, standby_made(0, 1), {wil(0, 0, 4)}}),
                     join<event>({version_ok,
                                  connected,
                                  standby_set,
                                  {error("Setting mode to Standby failed to adhere.")},
                                  disconnected}),
                     "0 nodes"},
                    {"refresh whose result code has a zero low byte", v3_1_0_9,
                     [](WilGatewayState& s) {
                         // Only the low byte of the result code decides. 0x0100 has a low byte of
                         // 0, so the refresh goes on to its fetch; the next row's 0x0001 has 1
                         // there and ends without one.
                         scripted({on_request(7, K::Result, 0x0100)})(s);
                         s.networks[0].nodes = {node(0), node(1)};
                     },
                     refresh(0, wil_instance::first),
                     join<request>({refresh_to_fetch, {fetch(0), wil(0, 0, 4)}}),
                     join<event>({refresh_events_to_fetch,
                                  {info("Successfully got ACL data.")},
                                  offset_found,
                                  disconnected}),
                     "2 nodes"},
                    {"refresh whose result code has a non-zero low byte", v3_1_0_9,
                     scripted({on_request(7, K::Result, 0x0001)}), refresh(0, wil_instance::first),
                     join<request>({refresh_to_fetch, {wil(0, 0, 4)}}),
                     join<event>({version_ok,
                                  connected,
                                  mode_read,
                                  {info("Sending refresh ACL function request..."),
                                   error("Failed to refresh ACL.")},
                                  disconnected}),
                     "0 nodes"},
                    {"a 1.1.0.12 buffer with count 64",
                     v1_1_0_12,
                     scripted({on_fetch(7, K::Data, refresh_buffer(513, 512, 64))}),
                     refresh(0, wil_instance::first),
                     {wil(0, 0, 2, {1, 0, 0, 2}), wil(0, 0, 5), fetch(0), wil(0, 0, 7), fetch(0),
                      wil(0, 0, 3)},
                     join<event>({refresh_events_to_fetch,
                                  {info("Successfully got ACL data.")},
                                  offset_found,
                                  disconnected}),
                     "64 nodes"},
                    {"the same buffer from another version counts at 496", v3_1_0_9,
                     scripted({on_fetch(7, K::Data, refresh_buffer(513, 512, 64))}),
                     refresh(0, wil_instance::first),
                     join<request>({refresh_to_fetch, {fetch(0), wil(0, 0, 4)}}),
                     join<event>({refresh_events_to_fetch,
                                  {info("Successfully got ACL data.")},
                                  offset_found,
                                  disconnected}),
                     "62 nodes"},
                    {"a count past the slots before it", v3_1_0_9,
                     scripted({on_fetch(7, K::Data, refresh_buffer(497, 496, 63))}),
                     refresh(0, wil_instance::first),
                     join<request>({refresh_to_fetch, {fetch(0), wil(0, 0, 4)}}),
                     join<event>({refresh_events_to_fetch,
                                  {info("Successfully got ACL data.")},
                                  offset_found,
                                  {error("Insufficient data in MAC address buffer.")},
                                  disconnected}),
                     "0 nodes"},
                    {"refresh without a fetch reply", v3_1_0_9, scripted({on_fetch(7, K::Silence)}),
                     refresh(0, wil_instance::first),
                     join<request>({refresh_to_fetch, {fetch(0), wil(0, 0, 4)}}),
                     join<event>({refresh_events_to_fetch,
                                  offset_found,
                                  {error("Insufficient data in MAC address buffer.")},
                                  disconnected}),
                     "0 nodes"},
                    {"refresh whose final disconnect is not acknowledged", v3_1_0_9,
                     [](WilGatewayState& s) {
                         // The node has been read by the time the disconnect fails, and the events
                         // say so, but the caller gets an empty list: a refresh counts as done
                         // only once it has disconnected.
                         scripted({on_request(3, K::Silence)})(s);
                         s.networks[0].nodes = {node(0)};
                     },
                     refresh(0, wil_instance::first),
                     join<request>({refresh_to_fetch, {fetch(0), wil(0, 0, 4)}}),
                     join<event>({refresh_events_to_fetch,
                                  {info("Successfully got ACL data.")},
                                  offset_found,
                                  {info("Disconnecting from WIL managers..."),
                                   error("Failed to disconnect from WIL managers.")}}),
                     "0 nodes"},
                    {"load a 20-byte file", v3_1_0_9, scripted({}), load(20),
                     join<request>({{wil(0, 0, 3, {1, 0, 0, 2})},
                                    standby_kept(0, 1),
                                    {load_ok(20)[1]},
                                    {wil(0, 0, 27, {0xF0}), wil(0, 0, 4)}}),
                     load_done, "true"},
                    {"load a 64-byte file", v3_1_0_9, scripted({}), load(64),
                     join<request>({{wil(0, 0, 3, {1, 0, 0, 2})},
                                    standby_kept(0, 1),
                                    {load_ok(64)[1]},
                                    {wil(0, 0, 27, {0xF0}), wil(0, 0, 4)}}),
                     load_done, "true"},
                    {"load a 100-byte file sends its first 64", v3_1_0_9, scripted({}), load(100),
                     join<request>({{wil(0, 0, 3, {1, 0, 0, 2})},
                                    standby_kept(0, 1),
                                    {load_ok(64)[1]},
                                    {wil(0, 0, 27, {0xF0}), wil(0, 0, 4)}}),
                     load_done, "true"},
                    {"load a missing file", v3_1_0_9, scripted({}), load(std::nullopt),
                     join<request>(
                         {{wil(0, 0, 3, {1, 0, 0, 2})}, standby_kept(0, 1), {wil(0, 0, 4)}}),
                     join<event>({load_events,
                                  {error("Config file does not exist."),
                                   error("Failed to open config file."),
                                   error("Failed to write config file to manager on SPI 1...")},
                                  disconnected}),
                     "false"},
                    {"load a folder sends nothing", v3_1_0_9, scripted({}),
                     [this](velwbms_settings& p, qor::core::generic_api_link const&,
                            qor::core::event_manager*) {
                         // A folder exists, so the event about a missing file does not appear and
                         // the failure shows at the opening. The missing file gives both events.
                         return yes_no(p.client().load_wil_manager_config(0, dir.path().string()));
                     },
                     join<request>(
                         {{wil(0, 0, 3, {1, 0, 0, 2})}, standby_kept(0, 1), {wil(0, 0, 4)}}),
                     join<event>({load_events,
                                  {error("Failed to open config file."),
                                   error("Failed to write config file to manager on SPI 1...")},
                                  disconnected}),
                     "false"},
                    {"a stray status before the right acknowledgement",
                     v3_1_0_9,
                     scripted({on_request(2, K::Stray)}),
                     connect_ok(0, wil_instance::first),
                     {wil(0, 0, 3, {1, 0, 0, 2})},
                     connected,
                     "true"},
                    {"a status on another function is no acknowledgement",
                     v3_1_0_9,
                     scripted({on_request(2, K::WrongFunction)}),
                     reset(0),
                     {wil(0, 0, 3, {1, 0, 0, 2}), wil(0, 0, 4)},
                     join<event>({version_ok,
                                  {info("Connecting to WIL managers..."),
                                   error("Failed to connect to WIL managers.")},
                                  disconnected}),
                     "false"},
                    {"a late acknowledgement is not taken for the next request",
                     v3_1_0_9,
                     // The connect's answer comes only with the unanswered disconnect.
                     scripted({on_request(2, K::Held), on_request(3, K::Silence)}),
                     reset(0),
                     {wil(0, 0, 3, {1, 0, 0, 2}), wil(0, 0, 4)},
                     join<event>({version_ok,
                                  {info("Connecting to WIL managers..."),
                                   error("Failed to connect to WIL managers."),
                                   info("Disconnecting from WIL managers..."),
                                   error("Failed to disconnect from WIL managers.")}}),
                     "false"},
                    {"65 nodes are refused before anything is sent",
                     v3_1_0_9,
                     scripted({}),
                     [](velwbms_settings& p, qor::core::generic_api_link const&,
                        qor::core::event_manager*) {
                         // The count is checked before the version is read or a connection made,
                         // so the row expects one error and no disconnect. 64 nodes, the largest
                         // list accepted, are written in the query tests.
                         return yes_no(p.client().update_acl(0, wil_instance::first, nodes(65)));
                     },
                     {},
                     {error("Cannot write more than 64 nodes to the ACL; nothing was sent.")},
                     "false"},
                };

    // Rows run in the order of the table, and a failed comparison does not stop the ones after it.
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        set_wil_version(row.version);
        // Needed for every row, because operations leave their mark on the gateway: the erase row,
        // for one, leaves network 0 in standby.
        gateway.configure(row.gateway);
        // Must follow configure, since it reads the scripts that the row has just installed.
        wait_for_replies_of(gateway.state().scripts);
        // Drops what the preparation reported, so that the comparison below sees the events of the
        // operation alone.
        take_events();
        // The operation has to run before the two comparisons below, which read what it left
        // behind.
        EXPECT_EQ(row.operation(*page, link(), &events), row.result);
        EXPECT_EQ(requests(), row.requests);
        EXPECT_EQ(take_events(), row.events);
        // A late answer of this row must not reach the next.
        ASSERT_TRUE(sim->waitIdle(2s));
    }
}

} // namespace

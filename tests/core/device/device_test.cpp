/*
 * Exercises the device object as owner of its components and as a front for one of them: open,
 * close, reopen and disconnect handling go to its communication component, here a fake that writes
 * what it receives into a call log. Another group checks the static table of device kinds, keyed
 * by type code, and the lookups by name, code and distribution id. One test searches for a serial
 * that is not attached and watches the events raised.
 */
#include "core/device/components/communication.h"
#include "core/device/components/rtc.h"
#include "core/device/components/settings.h"
#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/model_registry.h"
#include "sim/fake_device.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace qor::core;
using ctype = device_component::type;

namespace {

device_info const onyx{device_type{1}, "onyx3", "Zentra ONYX 3"};

} // namespace

TEST(device, forwards_to_its_communication_component) {
    // Declared before the device because locals die in reverse order: the fake notes its own
    // destruction here, so the log has to outlive it.
    fake::call_log log;
    device d(&onyx, nullptr, "Zentra ONYX 3 OX0001", "OX0001", nullptr);
    auto* comm = new fake::communication(log);
    comm->open_reports = {{static_cast<qorzen::OpenStatusType>(2), "opening", 0.5}};
    comm->reopen_result = false;
    d.add_component(comm);

    std::vector<double> progress;
    // A report without a fraction would show up as -1, so the single 0.5 means one report arrived
    // with its fraction intact. The 7 reappears in the log as "open 7".
    EXPECT_TRUE(d.open([&](auto, std::string const&,
                           std::optional<double> p) { progress.push_back(p.value_or(-1)); },
                       7));
    EXPECT_EQ(progress, std::vector<double>{0.5});
    EXPECT_TRUE(d.is_open());
    // False is also the answer without a communication component, so the notify_reopen entry in
    // the log below is what proves the call got through.
    EXPECT_FALSE(d.notify_reopen());
    int handled = 0;
    d.add_disconnect_handle([&] { ++handled; });
    comm->report_disconnect();
    EXPECT_EQ(handled, 1);
    d.close();
    EXPECT_FALSE(d.is_open());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"open 7", "notify_reopen", "handle", "close"}));

    EXPECT_EQ(d.describe(), "Zentra ONYX 3 OX0001");
    EXPECT_EQ(d.get_id(), "OX0001");
    EXPECT_EQ(d.get_type(), device_type{1});
    EXPECT_STREQ(d.get_fw_dist_id(), "onyx3");
    EXPECT_STREQ(d.get_generic_name(), "Zentra ONYX 3");
    // The device is closed by now, so its truth value does not follow is_open().
    EXPECT_TRUE(static_cast<bool>(d));
}

// With nothing to forward to, open and notify_reopen return false, and a handler is accepted
// without being called, since FAIL() inside it would fail the test.
TEST(device, without_communication_component_forwarding_fails_quietly) {
    device d(&onyx, nullptr, "d", "id", nullptr);
    EXPECT_FALSE(d.open({}, 0));
    EXPECT_FALSE(d.is_open());
    EXPECT_FALSE(d.notify_reopen());
    d.close();
    d.add_disconnect_handle([] { FAIL(); });
}

TEST(device, keeps_the_first_component_of_a_type) {
    fake::call_log log;
    fake::call_log clocks;
    {
        device d(&onyx, nullptr, "d", "id", nullptr);
        d.add_component(new fake::communication(log));
        EXPECT_FALSE(d.has(ctype::settings));
        EXPECT_EQ(d.get(ctype::settings), nullptr);

        auto* first = new fake::clock(clocks);
        d.add_component(first);
        // The device takes ownership even of a component it turns down: the duplicate is deleted
        // inside this call, so its pointer must not be used afterwards.
        d.add_component(new fake::clock(clocks));
        EXPECT_EQ(clocks.destroyed, 1); // the second one, at once
        EXPECT_EQ(d.get(ctype::rtc), first);
        EXPECT_EQ(first->owner, &d);
        device const& cd = d;
        EXPECT_EQ(cd.get(ctype::rtc), first);
        EXPECT_EQ(d.get_components().size(), 2u);
        d.add_component(nullptr);
        EXPECT_EQ(d.get_components().size(), 2u);
    }
    // One clock went when it was turned down, the other with the device.
    EXPECT_EQ(clocks.destroyed, 2);
    EXPECT_EQ(log.destroyed, 1);
}

TEST(device, destruction_closes_only_when_asked) {
    // Closing on destruction needs both the flag and an open connection: in the last case the
    // device was never opened, so no close is logged although it was asked for.
    struct {
        bool close_on_destroy;
        bool open;
        bool closed;
    } const cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (auto const& c : cases) {
        fake::call_log log;
        {
            device d(&onyx, nullptr, "d", "id", nullptr);
            d.add_component(new fake::communication(log));
            if (c.open) {
                d.open({}, 0);
            }
            d.close_on_destroy = c.close_on_destroy;
        }
        // Read after the inner block so that the destructor has run; the empty check comes first
        // because back() on an empty vector is undefined.
        bool const closed = !log.calls.empty() && log.calls.back() == "close";
        EXPECT_EQ(closed, c.closed) << c.close_on_destroy << c.open;
    }
}

TEST(device_kinds, table_holds_every_kind_once) {
    auto const& table = device::get_info();
    EXPECT_EQ(&table, &device::get_info());
    std::set<std::uint32_t> codes;
    for (auto const& [type, info] : table) {
        EXPECT_EQ(type, info->type);
        codes.insert(static_cast<std::uint32_t>(type));
    }
    std::set<std::uint32_t> expected;
    for (auto const& row : model_rows)
        expected.insert(static_cast<std::uint32_t>(row.type));
    EXPECT_EQ(codes, expected);
}

TEST(device_kinds, lookups_by_name_and_code) {
    auto const* pell3 = device::get_info("VEL-Pell 3");
    ASSERT_NE(pell3, nullptr);
    EXPECT_EQ(pell3->type, device_type{10});
    EXPECT_EQ(device::get_type("VEL-Pell 3"), device_type{10});

    auto const* tbus = device::get_info("tbus4");
    ASSERT_NE(tbus, nullptr);
    auto const code = static_cast<std::uint32_t>(tbus->type);
    // Five kinds, codes 15 to 19, share this distribution id, so whichever of them the lookup
    // returns is accepted.
    EXPECT_TRUE(code >= 15 && code <= 19) << code;

    // A generic name wins over a distribution id; names are case-sensitive.
    EXPECT_EQ(device::get_info("SFP-CRAG")->type, device_type{30});
    EXPECT_EQ(device::get_info("vel-pell 3"), nullptr);
    EXPECT_EQ(device::get_info("no such kind"), nullptr);
    // An unknown name yields code 8, which belongs to no kind, as the null generic name below
    // shows.
    EXPECT_EQ(device::get_type("no such kind"), device_type{8});

    EXPECT_EQ(device::get_generic_name(device_type{8}), nullptr);
    EXPECT_EQ(device::get_generic_name(device_type{static_cast<std::uint32_t>(model_code_end())}),
              nullptr);
    EXPECT_STREQ(device::get_generic_name(device_type{0}), "Zentra ONYX 2");
    EXPECT_STREQ(device::get_generic_name(device_type{32}), "SFP-ESKER");
}

TEST(device_kinds, distribution_ids_known_are_those_of_the_kinds) {
    // The firmware store's check agrees with the kinds that discovery builds.
    for (auto const& [type, info] : device::get_info()) {
        ASSERT_NE(info->fw_dist_id, nullptr);
        EXPECT_TRUE(device::is_known_dist_id(info->fw_dist_id)) << info->fw_dist_id;
    }
    // A shortened id, another case or a trailing space is refused, so the match is on the whole
    // exact string.
    for (char const* id : {"", "onyx", "Onyx3", "onyx3 ", "velpell", "sfp/"}) {
        EXPECT_FALSE(device::is_known_dist_id(id)) << id;
    }
}

TEST(device_find, a_missing_serial_raises_the_error_and_keeps_the_device) {
    event_manager em;
    std::vector<std::pair<std::string, event_level>> events;
    em.add_event_callback([&](std::string t, event_level l) { events.emplace_back(t, l); });

    fake::call_log log;
    device d(&onyx, nullptr, "d", "id", nullptr);
    d.add_component(new fake::communication(log));
    // Nothing is attached in the test environment.
    EXPECT_TRUE(device::find_all(&em, nullptr).empty());
    // Drops whatever the search above raised, so that the events checked below come from find.
    events.clear();
    EXPECT_FALSE(d.find("NO0001", &em));
    // The library's own events of the search (no daemon here) come through too.
    std::erase_if(events, [](auto const& e) { return e.first.rfind("API ", 0) == 0; });
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].first, "Failed to find device with serial \"NO0001\"");
    EXPECT_EQ(events[0].second, event_level::error);
    // Hints are optional: with the error alone the loop does not run, but whatever follows the
    // error has to be this hint at info level.
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].first, "Hint: Place QOR udev rules in /etc/udev/rules.d");
        EXPECT_EQ(events[i].second, event_level::info);
    }
    EXPECT_EQ(d.get_id(), "id");
    EXPECT_TRUE(d.has(ctype::communication));
    EXPECT_FALSE(d.find("NO0001", nullptr));
}

TEST(device_kinds, zentra_rows_name_their_library_types) {
    // Expected values are written out here rather than read from model_rows, so a changed row
    // shows up as a failure. Codes may share a distribution id, as 1, 2, 21 and 22 do with onyx3.
    // The list is not complete: codes 30 and 32, used above, are not in it.
    struct {
        std::uint32_t code;
        char const* dist_id;
        char const* name;
    } const rows[] = {
        {1, "onyx3", "Zentra ONYX 3"},
        {22, "onyx3", "Zentra ONYX3 T1S/LIN"},
        {2, "onyx3", "Zentra TEAL 2"},
        {9, "velpell2", "VEL-Pell 2"},
        {10, "velpell3", "VEL-Pell 3"},
        {11, "velpellt1s", "VEL-Pell T1S"},
        {15, "tbus4", "Tollbus 4-1"},
        {16, "tbus4", "Tollbus 4-2"},
        {17, "tbus4", "Tollbus 4-4"},
        {18, "tbus4", "Tollbus 4-2EL"},
        {19, "tbus4", "Tollbus 4 Industrial"},
        {3, "vela2b", "VEL-A2B"},
        {4, "velbrontal", "VEL-Brontal"},
        {12, "veltessel", "VEL-Tessel"},
        {5, "velbrontal2", "VEL-Brontal 2"},
        {13, "veltessel2", "VEL-Tessel 2"},
        {14, "velkite2", "VEL-Kite 2"},
        {20, "span", "Zentra Span"},
        {21, "onyx3", "Zentra ONYX3 FlexRay"},
        {6, "vellark", "VEL-Lark 2"},
        {7, "vellark3", "VEL-Lark 3"},
        {0, "onyx2", "Zentra ONYX 2"},
        {23, "velmarl", "VEL-Marl"},
        {24, "velmarl", "VEL-MarlXL"},
        {25, "velholm", "VEL-Holm"},
        {26, "glimbus", "Glimbus"},
        {27, "velbms", "VEL-wBMS"},
    };
    auto const& table = device::get_info();
    for (auto const& r : rows) {
        auto it = table.find(device_type{r.code});
        ASSERT_NE(it, table.end()) << r.code;
        EXPECT_STREQ(it->second->fw_dist_id, r.dist_id) << r.code;
        EXPECT_STREQ(it->second->generic_name, r.name) << r.code;
    }
}

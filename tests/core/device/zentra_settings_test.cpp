/*
 * Drives the settings component between a core device and a simulated one and compares three
 * copies: the value tree, the component's cached block and the device's own block. A refresh
 * carries bytes from the device into the cached block and on into the tree; apply goes the other
 * way. The tests hold pointers to tree nodes across these calls, because nodes have to be updated
 * in place and not rebuilt. The fixture opens the connection but reads nothing, so a test calls
 * refresh before it uses members of the tree.
 */
#include "core/device/device.h"
#include "core/device/zentra/zentra_settings.h"
#include "core/event_manager.h"
#include "core/settings/settings_serializer.h"
#include "qorzen/device/idevice_settings.h"
#include "sim/simd/served_simulation.h"
#include "sim/test_device.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qor::core;
using qorzen::Command;
using qorzen::sim::TestDevice;

namespace {

struct pair_of_bytes {
    std::uint8_t x;
    std::uint8_t y;
};

// Six bytes: the simulated device's eight-byte block is a long block.
struct small_layout {
    le<std::uint16_t> a;
    le<std::uint16_t> b;
    pair_of_bytes c;
};
static_assert(sizeof(small_layout) == 6);

class test_settings : public qorzen::IDeviceSettings {
public:
    explicit test_settings(qorzen::Device* device) : IDeviceSettings(device, 6) {
        // A loaded test machine can miss the device's own 50 ms.
        readTimeout = std::chrono::milliseconds(1000);
    }
};

using bytes = std::vector<std::uint8_t>;

// With no block given the device keeps its default of eight bytes, 10 32 54 76 98 BA DC FE, two
// more than small_layout covers. With no serializer there are raw bytes but no tree.
struct fixture {
    std::shared_ptr<TestDevice> lib = TestDevice::Make();
    event_manager em;
    std::vector<std::pair<std::string, event_level>> errors;
    device core{nullptr, &em, "Test Device", lib->getSerial(), nullptr};
    zentra_settings* settings = nullptr;

    explicit fixture(bool with_serializer = true, bytes block = {}) {
        lib->addSettings<test_settings>();
        qorzen::sim::BehaveAsAttached(lib->simulated());
        if (!block.empty()) {
            lib->simulated().configure([&](auto& state) { state.settingsBlock = block; });
        }
        em.add_event_callback([this](std::string text, event_level level) {
            if (level == event_level::error) {
                errors.emplace_back(std::move(text), level);
            }
        });
        settings = new zentra_settings(
            lib, with_serializer ? make_settings_serializer<small_layout>(&em) : nullptr);
        core.add_component(settings);
        EXPECT_TRUE(lib->getCommunication()->open());
    }
    ~fixture() { lib->getCommunication()->close(); }

    bytes device_block() { return lib->simulated().state().settingsBlock; }
    // The component's cached block, empty if there is none. After a failed write it can differ
    // from device_block().
    bytes block() {
        auto const* p = settings->get_serial();
        return p == nullptr ? bytes{} : bytes(p, p + settings->get_serial_size());
    }
    std::size_t sent(Command cmd) {
        std::size_t n = 0;
        for (auto const& frame : lib->simulated().frames()) {
            n += frame.command() == cmd;
        }
        return n;
    }
};

// Returns the node itself and not a copy, so that tests can compare its address before and after
// an operation.
value& at(value* tree, char const* key) {
    return tree->get_object().at(key);
}

} // namespace

TEST(zentra_settings, long_block_keeps_node_addresses_and_extra_bytes_through_every_operation) {
    fixture f;
    EXPECT_FALSE(f.settings->ok());
    ASSERT_TRUE(f.settings->refresh());
    ASSERT_TRUE(f.settings->ok());
    value* tree = f.settings->get();
    ASSERT_NE(tree, nullptr);
    value* a = &at(tree, "a");
    value* b = &at(tree, "b");
    value* x = &tree->get_object().at("c").get_object().at("x");
    // Little endian: bytes 10 32 give 0x3210. x is byte 4, right after the two 16-bit members.
    EXPECT_EQ(a->get_uint(), 0x3210u);
    EXPECT_EQ(x->get_uint(), 0x98u);

    // Write: only the tree's members change, the two extra bytes go back as read.
    *a = value(0x1111ul);
    ASSERT_TRUE(f.settings->apply(false));
    EXPECT_EQ(f.device_block(), (bytes{0x11, 0x11, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
    EXPECT_EQ(f.settings->get(), tree);
    EXPECT_EQ(&at(tree, "a"), a);
    EXPECT_EQ(a->get_uint(), 0x1111u);
    EXPECT_EQ(f.sent(Command::SaveSettings), 1u);
    // With true no save command follows the write, so the count stays at 1.
    ASSERT_TRUE(f.settings->apply(true));
    EXPECT_EQ(f.sent(Command::SaveSettings), 1u);

    // Read: the device changed a member behind our back.
    f.lib->simulated().configure([](auto& s) { s.settingsBlock[2] = 0x99; });
    ASSERT_TRUE(f.settings->refresh());
    EXPECT_EQ(&at(tree, "b"), b);
    EXPECT_EQ(b->get_uint(), 0x7699u);

    // Defaults: back to the block the device started with, same nodes.
    ASSERT_TRUE(f.settings->apply_defaults(false));
    EXPECT_EQ(f.settings->get(), tree);
    EXPECT_EQ(&at(tree, "a"), a);
    EXPECT_EQ(a->get_uint(), 0x3210u);
    EXPECT_EQ(b->get_uint(), 0x7654u);
    EXPECT_EQ(&tree->get_object().at("c").get_object().at("x"), x);
    EXPECT_EQ(f.block(), (bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
    EXPECT_TRUE(f.errors.empty());
}

// Four bytes reach to the end of b; c would start at byte 4, so it gets no key in the tree.
TEST(zentra_settings, short_block_holds_only_the_members_inside_it) {
    fixture f(true, {0x01, 0x02, 0x03, 0x04});
    ASSERT_TRUE(f.settings->refresh());
    value* tree = f.settings->get();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->has("a"));
    EXPECT_TRUE(tree->has("b"));
    EXPECT_FALSE(tree->has("c"));
    value* b = &at(tree, "b");
    EXPECT_EQ(b->get_uint(), 0x0403u);

    *b = value(0xAA04ul);
    ASSERT_TRUE(f.settings->apply(false));
    EXPECT_EQ(f.device_block(), (bytes{0x01, 0x02, 0x04, 0xAA}));

    // A later, longer block updates the kept members; it adds no key.
    f.lib->simulated().configure(
        [](auto& s) { s.settingsBlock = {0x05, 0x00, 0x06, 0x00, 0x07, 0x08}; });
    ASSERT_TRUE(f.settings->refresh());
    EXPECT_EQ(&at(tree, "b"), b);
    EXPECT_EQ(b->get_uint(), 0x06u);
    // The block now covers c as well, but the first read has fixed the keys.
    EXPECT_FALSE(tree->has("c"));
}

TEST(zentra_settings, wrong_shaped_trees_are_refused_without_sending) {
    fixture f;
    ASSERT_TRUE(f.settings->refresh());
    // Baseline for the rest of the test: none of the failed writes may raise this count.
    auto const writes = f.sent(Command::SetSettings);

    // An imported tree whose sub-structure is a number.
    value imported = *f.settings->get();
    // A given tree and the cached one fail with different texts, by which the checks below tell
    // the two paths apart.
    imported.get_object().at("c") = value(1ul);
    EXPECT_FALSE(f.settings->apply(imported, false));
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_NE(f.errors[0].first.find("Writing the given settings failed"), std::string::npos)
        << f.errors[0].first;

    // The same in the cached tree.
    f.errors.clear();
    f.settings->get()->get_object().at("c") = value(std::string("x"));
    EXPECT_FALSE(f.settings->apply(false));
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_NE(f.errors[0].first.find("Writing settings failed"), std::string::npos);

    // A tree that is not an object at all; the invalid value fails quietly.
    f.errors.clear();
    EXPECT_FALSE(f.settings->apply(value(value::array_t{}), false));
    EXPECT_EQ(f.errors.size(), 1u);
    f.errors.clear();
    EXPECT_FALSE(f.settings->apply(value{}, false));
    EXPECT_TRUE(f.errors.empty());

    EXPECT_EQ(f.sent(Command::SetSettings), writes);
    EXPECT_EQ(f.device_block(), (bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));

    // A field of the wrong kind fails through the serializer; the next read
    // replaces the partly written block.
    value* tree = f.settings->get();
    // c becomes an object again, so the failure now comes from b. By then a has been written: byte
    // 0 of the cached block is already 0x44, while the device still holds 0x10.
    tree->get_object().at("c") = value(value::object_t{});
    at(tree, "a") = value(0x4444ul);
    at(tree, "b") = value(std::string("not a number"));
    EXPECT_FALSE(f.settings->apply(false));
    EXPECT_EQ(f.block()[0], 0x44);
    ASSERT_TRUE(f.settings->refresh());
    EXPECT_EQ(f.block()[0], 0x10);
    EXPECT_EQ(f.sent(Command::SetSettings), writes);
}

// Before the first read get() gives an empty object, not null. The read fills that same root node,
// so a pointer taken early stays good; later reads keep the member nodes too and change their
// values.
TEST(zentra_settings, tree_of_an_empty_block_gives_way_to_the_first_read) {
    fixture f;
    EXPECT_FALSE(f.settings->ok());
    value* tree = f.settings->get();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->get_object().empty());

    ASSERT_TRUE(f.settings->refresh());
    EXPECT_EQ(f.settings->get(), tree);
    ASSERT_TRUE(tree->has("a"));
    value* a = &at(tree, "a");
    EXPECT_EQ(a->get_uint(), 0x3210u);

    // From here on the tree is kept and updated in place.
    f.lib->simulated().configure([](auto& s) { s.settingsBlock[0] = 0x77; });
    ASSERT_TRUE(f.settings->refresh());
    EXPECT_EQ(&at(tree, "a"), a);
    EXPECT_EQ(a->get_uint(), 0x3277u);
}

TEST(zentra_settings, failed_reads_and_missing_serializer) {
    {
        fixture f;
        ASSERT_TRUE(f.settings->refresh());
        value* tree = f.settings->get();
        value* a = &at(tree, "a");
        // Two unanswered reads, one for refresh() and one for read_settings(). The third read,
        // further down, is answered again.
        f.lib->simulated().inject(Command::ReadSettings, qorzen::sim::Fault::NoAnswer(), 2);
        EXPECT_FALSE(f.settings->refresh());
        value const fresh = f.settings->read_settings();
        // A failed read gives the boolean false and not an object, so a caller has to look at the
        // kind before it uses members.
        ASSERT_TRUE(fresh.is_bool());
        EXPECT_FALSE(fresh.get_bool());
        EXPECT_EQ(&at(tree, "a"), a);
        EXPECT_EQ(a->get_uint(), 0x3210u);

        // A fresh tree leaves the cached one alone.
        f.lib->simulated().configure([](auto& s) { s.settingsBlock[0] = 0x00; });
        value const read = f.settings->read_settings();
        EXPECT_EQ(read.get_object().at("a").get_uint(), 0x3200u);
        EXPECT_EQ(a->get_uint(), 0x3210u);
    }
    {
        // With no serializer the bytes are still read and can be sent back unchanged, but there is
        // no tree to get, and a given tree cannot be turned into bytes.
        fixture f(false);
        EXPECT_TRUE(f.settings->refresh());
        EXPECT_EQ(f.settings->get(), nullptr);
        EXPECT_FALSE(static_cast<bool>(f.settings->read_settings()));
        EXPECT_TRUE(f.settings->ok());
        EXPECT_TRUE(f.settings->apply(false)); // the block as it is
        EXPECT_FALSE(f.settings->apply(value(value::object_t{}), false));
    }
}

// A device known to be gone: every operation fails at once with its own
// event, sends nothing and leaves the cached tree alone.
TEST(zentra_settings, a_lost_device_fails_every_operation_at_once) {
    fixture f;
    ASSERT_TRUE(f.settings->refresh());
    value* tree = f.settings->get();
    ASSERT_NE(tree, nullptr);
    // A copy to compare with at the end; tree points at the component's own tree and would change
    // along with it.
    value const kept = *tree;
    f.lib->simulated().disconnect();
    ASSERT_TRUE(f.lib->isDisconnected());
    auto const frames = f.lib->simulated().frames().size();
    // run is a std::function because each lambda has a type of its own. It gives false on failure,
    // and event is how the expected text begins.
    struct operation {
        char const* name;
        std::function<bool()> run;
        char const* event;
    } const operations[] = {
        {"read", [&] { return f.settings->refresh(); }, "Reading settings"},
        {"write", [&] { return f.settings->apply(false); }, "Writing settings"},
        {"defaults", [&] { return f.settings->apply_defaults(false); },
         "Restoring default settings"},
        {"fresh read", [&] { return f.settings->read_settings().is_object(); }, "Reading settings"},
        {"given tree", [&] { return f.settings->apply(kept, false); },
         "Writing the given settings"},
    };
    for (auto const& op : operations) {
        SCOPED_TRACE(op.name);
        // Cleared for each operation, so that front() below is this operation's own first event.
        f.errors.clear();
        auto const start = std::chrono::steady_clock::now();
        EXPECT_FALSE(op.run());
        // Far below the 1000 ms read timeout, so an operation that waited for an answer until the
        // timeout would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
        ASSERT_FALSE(f.errors.empty());
        EXPECT_EQ(f.errors.front().first,
                  std::string(op.event) + " failed: the device is disconnected");
    }
    EXPECT_EQ(f.lib->simulated().frames().size(), frames) << "nothing was sent";
    EXPECT_TRUE(*tree == kept);
}

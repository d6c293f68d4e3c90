// The values of a settings file checked against a layout with a member of
// every kind, then written through the Zentra settings component to a
// simulated device: what the check takes the device stores without an
// error, what it refuses the write would refuse too, and a code without a
// name goes out to a file as its number and comes back from it.
#include "core/device/device.h"
#include "core/device/zentra/zentra_settings.h"
#include "core/enums/bus_enums.h"
#include "core/event_manager.h"
#include "core/settings/file_values.h"
#include "core/settings/settings_serializer.h"
#include "core/value_yaml.h"
#include "qorzen/device/idevice_settings.h"
#include "sim/simd/served_simulation.h"
#include "sim/test_device.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace qor::core;

namespace {

// The members fill one byte from the low bit up: on is bit 0, level bits 1 to 4, mode bits 5 and
// 6, spare bit 7. So level holds at most 15 and mode at most 3, which is why the cases refuse 0x10
// and 4 here.
struct fit_flags {
    bit_field<bool, 1> on;
    bit_field<std::uint8_t, 4> level;
    bit_field<can_mode, 2> mode;
    reserved_bits<1> spare;
};

struct fit_pair {
    std::uint8_t x;
    can_mode mode;
};

// The tests reach into the raw block by offset, so the order matters: u8 is byte 0, mode 19, flex
// 20 and 21, baud 22 to 25, flags 26, modes 37 and 38, pair 39 and 40. A member added in front of
// these shifts the numbers used in named_block and in both tests.
struct every_kind {
    std::uint8_t u8;
    le<std::uint16_t> u16;
    le<std::uint32_t> u32;
    le<std::uint64_t> u64;
    signed char i8;
    le<std::int16_t> i16;
    bool on;
    // Codes 0 and 3 have names, 1 and 2 have none: the cases store 1 as a number but refuse 3,
    // which has to be written by its name, Listen Only.
    can_mode mode;
    le<flexray_mode> flex;
    // The names of this enumeration are digits themselves: 19200 in a file, quoted or not, is
    // taken as the name and kept as text, while 5 names no rate and stays a number.
    le<lin_baud_rate> baud;
    bit_pack<fit_flags> flags;
    ipv4_address ip;
    mac_address mac;
    packed_array<can_mode, 2> modes;
    fit_pair pair;
    // The device's checksum runs over 16-bit words.
    reserved<std::uint8_t> qor_core_reserved__1;
};
static_assert(sizeof(every_kind) == 42);

class every_kind_settings : public qorzen::IDeviceSettings {
public:
    explicit every_kind_settings(qorzen::Device* device)
        : IDeviceSettings(device, sizeof(every_kind)) {
        // A loaded test machine can miss the device's own 50 ms.
        readTimeout = std::chrono::milliseconds(2000);
    }
};

// "a.b[1].c" in a tree.
value const* at_path(value const& tree, std::string const& path) {
    // Each pass of the loop takes one step, by key or by index: "modes[1]" goes to modes, then to
    // its second item. A missing key, an index past the end or a step into the wrong kind of node
    // makes node null, which ends the loop and is returned. The path has to be well formed, with
    // digits and a closing bracket after each opening one.
    value const* node = &tree;
    std::size_t i = 0;
    while (node != nullptr && i < path.size()) {
        // The step before leaves i on the dot, as after the bracket in "b[1].c", so it is skipped
        // before the next key is read.
        if (path[i] == '.')
            ++i;
        if (path[i] == '[') {
            std::size_t const end = path.find(']', i);
            std::size_t const index = std::stoul(path.substr(i + 1, end - i - 1));
            node = node->is_array() && index < node->get_array().size() ? &node->get_array()[index]
                                                                        : nullptr;
            i = end + 1;
            continue;
        }
        std::size_t const end = path.find_first_of(".[", i);
        std::string const key = path.substr(i, end == std::string::npos ? end : end - i);
        node = node->is_object() ? node->getp(key) : nullptr;
        i = end == std::string::npos ? path.size() : end;
    }
    return node;
}

value from_text(std::string const& text) {
    value v;
    v.from_yaml(YAML::Load(text));
    return v;
}

// The constructor opens the connection and reads the block once, so tree() can be used straight
// away. Members are destroyed in reverse order: core goes first, while the event manager it was
// given and the list the callback fills still exist.
struct device_rig {
    std::shared_ptr<qorzen::sim::TestDevice> lib = qorzen::sim::TestDevice::Make();
    event_manager em;
    std::vector<std::string> errors;
    device core{nullptr, &em, "Test Device", lib->getSerial(), nullptr};
    zentra_settings* settings = nullptr;

    explicit device_rig(std::vector<std::uint8_t> block) {
        lib->addSettings<every_kind_settings>();
        qorzen::sim::BehaveAsAttached(lib->simulated());
        lib->simulated().configure([&](auto& s) { s.settingsBlock = std::move(block); });
        em.add_event_callback([this](std::string text, event_level level) {
            if (level == event_level::error)
                errors.push_back(std::move(text));
        });
        settings = new zentra_settings(lib, make_settings_serializer<every_kind>(&em));
        core.add_component(settings);
        EXPECT_TRUE(lib->getCommunication()->open());
        EXPECT_TRUE(settings->refresh());
    }
    ~device_rig() { lib->getCommunication()->close(); }

    value& tree() { return *settings->get(); }
    // Taken from the simulated device and not from the component's cached block, so it shows what
    // really arrived.
    std::vector<std::uint8_t> held() { return lib->simulated().state().settingsBlock; }
    // The device's block as a file holds it.
    value held_tree() {
        auto block = held();
        auto serializer = make_settings_serializer<every_kind>(nullptr);
        value const decoded = serializer->get(block.data(), static_cast<unsigned>(block.size()));
        // The decoded tree shows a code without a name as "N/A"; its number can only come from the
        // raw bytes, so both are passed.
        return file_tree(*settings->layout(), decoded, block.data(), block.size());
    }
};

// Zeros, which every enumeration names, but the baud rate: 19200.
std::vector<std::uint8_t> named_block() {
    std::vector<std::uint8_t> block(sizeof(every_kind), 0);
    // Second byte of baud, which starts at byte 22: 00 4B in little endian is 0x4B00, or 19200.
    block[23] = 0x4B;
    return block;
}

// Errors of writing, not the reading back of a code without a name.
bool wrote_cleanly(std::vector<std::string> const& errors) {
    for (auto const& e : errors)
        if (e.find("Reading") == std::string::npos)
            return false;
    return true;
}

struct fit_case {
    char const* file;
    char const* key;
    // The text a refusal names; none: the value fits, and the tree and then
    // the device hold `stored` under the key.
    std::optional<std::string> refused;
    value stored = value();
};

// The cases share one rig and one starting tree. A refused file has its key and text compared and
// is then tried on a scratch block; an accepted one goes through the tree to the device and is
// read back from there. Some values are converted, as 3.9 goes into u8 as 3, but 300 is refused
// and not wrapped. Where two values misfit, the one earlier in the layout is reported: u8 before
// u16, though the file has u16 first.
TEST(zentra_file_values, every_value_is_refused_or_stored_and_written_without_error) {
    std::string const bytes_not_utf8 = "\xff\xfe";
    fit_case const cases[] = {
        // Unsigned.
        {"u8: 300", "u8", "300"},
        {"u16: 70000", "u16", "70000"},
        {"u32: 4294967296", "u32", "4294967296"},
        {"u64: 18446744073709551616", "u64", "1.8446744073709552e+19"},
        {"u8: 1e30", "u8", "1e+30"},
        {"u8: .inf", "u8", ".inf"},
        {"u8: .nan", "u8", ".nan"},
        {"u8: -1", "u8", "-1"},
        {"u8: abc", "u8", "abc"},
        {"u16: 70000\nu8: 300", "u8", "300"},
        {"u8: 255", "u8", std::nullopt, value(255ul)},
        {"u8: 3.9", "u8", std::nullopt, value(3ul)},
        {"u8: true", "u8", std::nullopt, value(1ul)},
        {"u64: 18446744073709551615", "u64", std::nullopt, value(~0ul)},
        {"flags: {level: 0x10}", "flags.level", "16"},
        {"flags: {level: 0xF}", "flags.level", std::nullopt, value(15ul)},
        // Signed.
        {"i8: 128", "i8", "128"},
        {"i8: -129", "i8", "-129"},
        {"i16: 40000", "i16", "40000"},
        {"i8: true", "i8", "true"},
        {"i16: x", "i16", "x"},
        {"i8: -128", "i8", std::nullopt, value(-128l)},
        {"i16: 7", "i16", std::nullopt, value(7l)},
        // Bool.
        {"on: yes please", "on", "yes please"},
        {"on: ''", "on", ""},
        {"flags: {on: abc}", "flags.on", "abc"},
        {"on: 5", "on", std::nullopt, value(true)},
        {"on: no", "on", std::nullopt, value(false)},
        {"flags: {on: 1}", "flags.on", std::nullopt, value(true)},
        // Enumerations: names exactly, "N/A", or the number of a code
        // without a name that fits.
        {"mode: abc", "mode", "abc"},
        {"mode: ''", "mode", ""},
        {"mode: '  '", "mode", "  "},
        {"mode: ' Normal'", "mode", " Normal"},
        {"mode: normal", "mode", "normal"},
        {"flex: single-channel (1a)", "flex", "single-channel (1a)"},
        {"mode: 3", "mode", "3"},
        {"mode: 300", "mode", "300"},
        {"mode: 1.0", "mode", "1"},
        {"flex: 70000", "flex", "70000"},
        {"flags: {mode: 4}", "flags.mode", "4"},
        {"flags: {mode: Fast}", "flags.mode", "Fast"},
        {"modes: [Normal, abc]", "modes[1]", "abc"},
        {"pair: {mode: x}", "pair.mode", "x"},
        {"mode: Listen Only", "mode", std::nullopt, value("Listen Only")},
        {"mode: 1", "mode", std::nullopt, value(1ul)},
        {"flex: Cold Start", "flex", std::nullopt, value("Cold Start")},
        {"flex: 9", "flex", std::nullopt, value(9ul)},
        {"baud: 19200", "baud", std::nullopt, value("19200")},
        {"baud: '19200'", "baud", std::nullopt, value("19200")},
        {"baud: !str 9600", "baud", std::nullopt, value("9600")},
        {"baud: 5", "baud", std::nullopt, value(5ul)},
        {"flags: {mode: 2}", "flags.mode", std::nullopt, value(2ul)},
        {"flags: {mode: Listen Only}", "flags.mode", std::nullopt, value("Listen Only")},
        {"modes: [Listen Only, 2]", "modes[1]", std::nullopt, value(2ul)},
        {"pair: {mode: 1}", "pair.mode", std::nullopt, value(1ul)},
        // Addresses.
        {"ip: 1.2.3.4.5", "ip", "1.2.3.4.5"},
        {"ip: 300.1.1.1", "ip", "300.1.1.1"},
        {"ip: 7", "ip", "7"},
        {"mac: 00-1a-2b-3c-4d-5e", "mac", "00-1a-2b-3c-4d-5e"},
        {"ip: 10.0.0.1", "ip", std::nullopt, value("10.0.0.1")},
        {"mac: 00:1A:2B:3C:4D:5E", "mac", std::nullopt, value("00:1a:2b:3c:4d:5e")},
        // Shapes the tree does not have.
        {"pair: 5", "pair", "5"},
        {"modes: [Normal]", "modes", "a sequence"},
        {"u8: [1]", "u8", "a sequence"},
        {"u8: ~", "u8", "null"},
    };
    device_rig rig(named_block());
    value const start = rig.tree();
    auto const* layout = rig.settings->layout();
    ASSERT_NE(layout, nullptr);
    auto serializer = make_settings_serializer<every_kind>(nullptr);
    // A failed ASSERT_ returns from this lambda alone, so the loop goes on with the next case; the
    // macros also need it to return nothing.
    auto check = [&](fit_case const& c, value file) {
        SCOPED_TRACE(c.file);
        // Copied before the check gets file to work on, so that the refused branch can try to
        // write the values just as they were read.
        value const raw = file;
        auto const misfit = fit_file_values(*layout, rig.tree(), file);
        if (c.refused) {
            ASSERT_TRUE(misfit);
            EXPECT_EQ(misfit->key, c.key);
            EXPECT_EQ(misfit->text, *c.refused);
            // The write refuses what the check refuses.
            value laid = rig.tree();
            if (raw.is_object())
                laid.move_underlying(value(raw));
            std::vector<std::uint8_t> block(sizeof(every_kind), 0);
            bool written = false;
            // The serializer may refuse by returning false or by throwing; either way written
            // stays false.
            try {
                written = serializer->set(laid, block.data(), sizeof(every_kind));
            } catch (std::exception const&) {
            }
            EXPECT_FALSE(written);
            return;
        }
        ASSERT_FALSE(misfit) << misfit->key << ": " << misfit->text;
        rig.tree().move_underlying(std::move(file));
        value const* now = at_path(rig.tree(), c.key);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(*now, c.stored);
        // True leaves out the save command that apply(false) sends; the values still reach the
        // device's block.
        ASSERT_TRUE(rig.settings->apply(true));
        // The message is evaluated only when the check fails, and then the list has at least one
        // entry, so front() is valid.
        EXPECT_TRUE(wrote_cleanly(rig.errors)) << rig.errors.front();
        value const held_tree = rig.held_tree();
        value const* held = at_path(held_tree, c.key);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(*held, c.stored) << "the device holds it";
        rig.errors.clear();
        // Back to the start for the next case.
        rig.tree().move_underlying(value(start));
        ASSERT_TRUE(rig.settings->apply(true));
    };
    for (auto const& c : cases)
        check(c, from_text(c.file));
    // Bytes that are no UTF-8 text name no code.
    check({"mode: <bytes>", "mode", bytes_not_utf8},
          value(value::object_t{{"mode", value(bytes_not_utf8)}}));
    // "N/A" keeps the code the device holds.
    rig.lib->simulated().configure([](auto& s) { s.settingsBlock[20] = 9; });
    ASSERT_TRUE(rig.settings->refresh());
    ASSERT_EQ(rig.tree().get("flex"), value("N/A"));
    value file = from_text("flex: N/A\nu8: 4");
    ASSERT_FALSE(fit_file_values(*layout, rig.tree(), file));
    EXPECT_EQ(file.get("flex"), value("N/A"));
    rig.tree().move_underlying(std::move(file));
    ASSERT_TRUE(rig.settings->apply(true));
    EXPECT_EQ(rig.held()[20], 9);
    // The new u8 proves that the write did reach the device, so the 9 was kept by the write and
    // not just left unsent.
    EXPECT_EQ(rig.held()[0], 4);
}

// One device's block is exported to a tree, dumped as YAML text, parsed again and written to a
// second device. The export swaps "N/A" for the number found in the raw bytes, without which the
// second device could not learn the codes.
TEST(zentra_file_values, codes_without_a_name_go_out_as_numbers_and_come_back) {
    // Named codes everywhere but in the five enumerations below.
    auto block = named_block();
    block[19] = 1;      // mode
    block[20] = 9;      // flex, low byte
    block[26] = 2 << 5; // flags.mode, bits 5 and 6
    block[37] = 1;      // modes[0]
    block[40] = 2;      // pair.mode
    device_rig from(block);
    for (char const* key : {"mode", "flex", "flags.mode", "modes[0]", "pair.mode"})
        EXPECT_EQ(*at_path(from.tree(), key), value("N/A")) << key;
    value const exported = file_tree(*from.settings->layout(), from.tree(),
                                     from.settings->get_serial(), from.settings->get_serial_size());
    EXPECT_EQ(exported.get("mode"), value(1ul));
    EXPECT_EQ(exported.get("flex"), value(9ul));
    EXPECT_EQ(exported.get("flags").get("mode"), value(2ul));
    EXPECT_EQ(exported.get("modes").get_array()[0], value(1ul));
    EXPECT_EQ(exported.get("pair").get("mode"), value(2ul));
    EXPECT_EQ(exported.get("modes").get_array()[1], value("Normal"));
    EXPECT_EQ(from.tree().get("mode"), value("N/A")) << "the tree itself is left alone";

    // Through a file into a device holding other codes, and written there.
    auto other = named_block();
    // Codes other than the exported ones: if the file said "N/A", this device would keep 3 and 4
    // and the last comparison would fail.
    other[19] = 3;
    other[20] = 4;
    device_rig to(other);
    value file = from_text(YAML::Dump(exported.to_yaml()));
    ASSERT_FALSE(fit_file_values(*to.settings->layout(), to.tree(), file));
    to.tree().move_underlying(std::move(file));
    ASSERT_TRUE(to.settings->apply(true));
    EXPECT_TRUE(wrote_cleanly(to.errors)) << to.errors.front();
    // The whole block is compared, so members with named codes, such as the baud rate, have to
    // survive the trip as well.
    EXPECT_EQ(to.held(), block);
}

} // namespace

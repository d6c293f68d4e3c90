/*
 * Exercises the settings accessors against a small hand-built block whose records sit at known
 * offsets. The object under test keeps two copies of that block: getters read the device copy,
 * setters change the editable one, and refusals are mostly reported as events. TestLayout() says
 * where the records lie, TestBlock() supplies the bytes, and Fixture loads them and collects the
 * events, so a test can compare the return value, the events and the exact bytes changed. Offsets,
 * layout and block contents depend on each other, so changing one means checking the expected
 * values in the tests.
 */
#include "qorzen/device/idevice_settings.h"
#include "tests/support/pattern_settings.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using pd_testing::PatternSettings;
using qorzen::APIEvent;
using qorzen::IDeviceSettings;
using qorzen::Network;
using NetID = qorzen::Network::NetID;
using Type = qorzen::APIEvent::Type;
using Event = std::pair<Type, APIEvent::Severity>;
using Events = std::vector<Event>;

namespace {

constexpr auto Error = APIEvent::Severity::Error;
constexpr auto Warning = APIEvent::Severity::Warning;

// Where the records lie in the 112-byte test block. The termination word is
// deliberately not 8-aligned.
constexpr size_t CAN1 = 0, LSFT1 = 12, FD1 = 24, SW1 = 34, LIN1 = 48, Term = 59, GPTP = 67,
                 Linux = 103, BlockSize = 112;
// Records that start inside the block but run past its end.
constexpr size_t CAN2 = 104, LIN2 = 105;

// The records lie close together: LIN1 fills bytes 48 to 57, the termination word 59 to 66, GPTP
// 67 to 102 and Linux 103 to 110. A write that strays a little from its record lands in a
// neighbour or a patterned byte and shows up in the edits.
PatternSettings::Layout TestLayout() {
    PatternSettings::Layout l;
    // DWCAN_02 is listed at an offset whose record overhangs the block: 104 + 12 is 116, past the
    // 112 bytes. Networks left out, such as DWCAN_03, have no record at all, which gives the tests
    // a second way for settings to be unavailable.
    l.can = {{NetID::DWCAN_01, CAN1}, {NetID::DWCAN_02, CAN2}};
    l.lsft = {{NetID::LSFTCAN_01, LSFT1}};
    l.canfd = {{NetID::DWCAN_01, FD1}, {NetID::DWCAN_02, CAN2}};
    l.swcan = {{NetID::SWCAN_01, SW1}};
    l.lin = {{NetID::LIN_01, LIN1}, {NetID::LIN_02, LIN2}};
    l.termination = Term;
    l.gptp = GPTP;
    l.linuxAt = Linux;
    // DW CAN 11 has script network 64 and FordSCP none: neither can have a bit.
    l.groups = {{Network(NetID::DWCAN_01), Network(NetID::DWCAN_02), Network(NetID::DWCAN_11),
                 Network(NetID::FordSCP)},
                {Network(NetID::DWCAN_03)},
                {Network(NetID::DWCAN_10)}};
    return l;
}

// Every byte patterned, then the fields the accessors read set on top.
std::vector<uint8_t> TestBlock() {
    std::vector<uint8_t> b(BlockSize);
    // The pattern makes clearing visible. LSFT1 + 1 is byte 13 and holds 13 * 37 + 11 = 492, cut
    // to 236, so a setter that zeroes it appears in the edits. A field that already held 0 would
    // hide such a write.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 37 + 11);
    b[CAN1 + 1] = 3;    // timing mode
    b[CAN1 + 2] = 6;    // 125 kbit/s
    b[CAN1 + 10] = 1;   // automatic bit rate
    b[LSFT1 + 2] = 2;   // 50 kbit/s
    b[FD1 + 1] = 12;    // 2 Mbit/s
    b[SW1 + 2] = 18;    // a code outside the table
    // The rate is stored low byte first in four bytes: 0x4B00 is 75 * 256 = 19200. The upper two
    // bytes are zeroed because the pattern left in them would become part of the rate.
    b[LIN1 + 0] = 0x00; // 19200 bit/s
    b[LIN1 + 1] = 0x4B;
    b[LIN1 + 2] = 0;
    b[LIN1 + 3] = 0;
    b[LIN1 + 7] = 9; // commander response time
    b[LIN1 + 8] = 2; // resistor byte 2 reads as on
    b[LIN1 + 9] = 2; // LIN mode
    for (size_t i = 0; i < 8; ++i)
        b[Term + i] = 0;
    b[GPTP + 11] = 1; // profile
    b[GPTP + 18] = 3; // role
    b[GPTP + 19] = 4; // enabled port
    b[GPTP + 20] = 5; // syntonization, any non-zero is on
    b[Linux + 0] = 0; // boot off
    b[Linux + 1] = 7; // antenna on
    b[Linux + 2] = 1; // configuration port 1
    return b;
}

// Owns a loaded settings object and the events it reported. The report hook captures this, so a
// copied or moved Fixture would still report into the original; create it where it is used and
// leave it there.
struct Fixture {
    Fixture() : settings(nullptr, TestLayout(), BlockSize) {
        settings.report = [this](Type t, APIEvent::Severity s) {
            events.push_back({t, s});
        };
        settings.load(TestBlock());
    }
    // Empties the list as it returns it, so each check covers only the events since the previous
    // take().
    Events take() { return std::exchange(events, {}); }
    // The bytes of the editable copy that differ from the block as loaded.
    std::map<size_t, uint8_t> edits() const {
        // A byte rewritten with the value it already had does not count as an edit. The index runs
        // over the editable copy, which must not be longer than the 112 bytes of TestBlock(), or
        // original[i] would read past the end.
        std::map<size_t, uint8_t> out;
        const auto original = TestBlock();
        for (size_t i = 0; i < settings.editableBlock.size(); ++i)
            if (settings.editableBlock[i] != original[i])
                out[i] = settings.editableBlock[i];
        return out;
    }

    PatternSettings settings;
    Events events;
};

// Assembles the termination word low byte first, one byte at a time, since offset 59 is not
// aligned for a 64-bit load. Counting down from byte 7 shifts that byte to the top, so a first
// byte of 2 followed by seven zeros gives 2. The vector must hold at least Term + 8 = 67 bytes.
uint64_t Word(const std::vector<uint8_t>& b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[Term + i];
    return v;
}

// Inverse of Word(): byte i receives the eight bits that start at bit 8 * i.
void SetWord(std::vector<uint8_t>& b, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b[Term + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The network's script number is its bit position. The 1 is widened to 64 bits before the shift,
// so position 63 works. Pass only networks with a number below 64: DWCAN_11 would shift by the
// full width and FordSCP would dereference an empty optional, both undefined.
uint64_t Bit(NetID id) {
    return uint64_t(1) << *Network::GetRuneletNetworkFromNetID(id);
}

} // namespace

TEST(SettingsChecksum, Vectors) {
    // The three-byte block gives nullopt where the even lengths give a sum. Empty and all-zero
    // blocks both give 0, so 0 is a valid sum and must not be taken for a failure.
    struct Case {
        std::vector<uint8_t> block;
        std::optional<uint16_t> sum;
    } cases[] = {
        {{0x61, 0x62, 0x63, 0x64}, 0xA233},
        {{0x01, 0x00}, 0x09D3},
        {{0x00, 0x80}, 0xA001},
        {{}, 0},
        {{0x61, 0x62, 0x63}, std::nullopt},
        {{0x00, 0x00, 0x00, 0x00}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IDeviceSettings::CalculateGSChecksum(c.block), c.sum) << c.block.size();
}

TEST(SettingsConversions, BitRateTables) {
    // Codes are positions in a table that is not sorted throughout: 666000 has code 11, after
    // 1000000 with code 10. Comparing codes therefore does not compare rates.
    EXPECT_EQ(IDeviceSettings::GetEnumValueForBaudrate(666000), 11);
    EXPECT_EQ(IDeviceSettings::GetBaudrateValueForEnum(qorzen::CANBaudrate(11)), 666000);
    // Lookup needs the exact rate and does not pick the nearest, so 125001 is refused next to the
    // valid 125000.
    EXPECT_EQ(IDeviceSettings::GetEnumValueForBaudrate(125001), -1);
    EXPECT_EQ(IDeviceSettings::GetEnumValueForBaudrate(0), -1);
    // The table ends at code 17, so 18 is the first code past it.
    EXPECT_EQ(IDeviceSettings::GetBaudrateValueForEnum(qorzen::CANBaudrate(18)), -1);
    EXPECT_EQ(IDeviceSettings::GetBaudrateValueForEnum(qorzen::CANBaudrate(255)), -1);
    const int64_t rates[] = {20000,   33000,   50000,   62000,   83000,   100000,
                             125000,  250000,  500000,  800000,  1000000, 666000,
                             2000000, 4000000, 5000000, 6667000, 8000000, 10000000};
    for (int code = 0; code < 18; ++code) {
        EXPECT_EQ(IDeviceSettings::GetBaudrateValueForEnum(qorzen::CANBaudrate(code)), rates[code]);
        EXPECT_EQ(IDeviceSettings::GetEnumValueForBaudrate(rates[code]), code);
    }
    for (int64_t r :
         {4800, 9600, 10400, 10417, 10504, 10593, 10684, 10776, 10870, 10965, 11062, 19200})
        EXPECT_TRUE(IDeviceSettings::ValidateLINBaudrate(r)) << r;
    // LIN has its own list: 20000 is a valid entry of the CAN table yet no LIN rate, while 10401
    // and 19201 each miss a valid rate by one.
    for (int64_t r : {0, 2400, 10401, 19201, 20000, -19200})
        EXPECT_FALSE(IDeviceSettings::ValidateLINBaudrate(r)) << r;
}

TEST(SettingsAccessors, BitRateGettersReadTheDeviceCopy) {
    Fixture f;
    // The networks ending in 02 or 03 have no entry for these getters in the layout, and Ethernet
    // is a kind they do not handle, which separates a missing record from an unexpected type.
    const Network can(NetID::DWCAN_01), lsft(NetID::LSFTCAN_01), sw(NetID::SWCAN_01),
        lin(NetID::LIN_01), can3(NetID::DWCAN_03), eth(NetID::Ethernet_01), sw2(NetID::SWCAN_02),
        lsft2(NetID::LSFTCAN_02), lin3(NetID::LIN_03);
    // The expected rate is -1 for each failure, so only the event tells the reasons apart: code 18
    // at SW1 + 2 gives BaudrateNotFound, while a network without a record gives the NotAvailable
    // type of its bus.
    struct Read {
        Network net;
        bool fd;
        int64_t rate;
        Events events;
    } reads[] = {
        {can, false, 125000, {}},
        {lsft, false, 50000, {}},
        {lin, false, 19200, {}},
        {sw, false, -1, {{Type::BaudrateNotFound, Error}}},
        {can3, false, -1, {{Type::CANSettingsNotAvailable, Error}}},
        {lsft2, false, -1, {{Type::LSFTCANSettingsNotAvailable, Error}}},
        {sw2, false, -1, {{Type::SWCANSettingsNotAvailable, Error}}},
        {lin3, false, -1, {{Type::LINSettingsNotAvailable, Error}}},
        {eth, false, -1, {{Type::UnexpectedNetworkType, Error}}},
        {can, true, 2000000, {}},
        {lin, true, -1, {{Type::UnexpectedNetworkType, Error}}},
        {can3, true, -1, {{Type::CANFDSettingsNotAvailable, Error}}},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(std::to_string(int(r.net.getNetID())) + (r.fd ? " fd" : ""));
        EXPECT_EQ(r.fd ? f.settings.getFDBaudrateFor(r.net) : f.settings.getBaudrateFor(r.net),
                  r.rate);
        EXPECT_EQ(f.take(), r.events);
    }
    // An FD code outside the table.
    f.settings.deviceBlock[FD1 + 1] = 40;
    EXPECT_EQ(f.settings.getFDBaudrateFor(can), -1);
    EXPECT_EQ(f.take(), (Events{{Type::BaudrateNotFound, Error}}));
}

TEST(SettingsAccessors, BitRateSettersWriteOnlyTheirBytesOfTheEditableCopy) {
    const Network can(NetID::DWCAN_01), lsft(NetID::LSFTCAN_01), sw(NetID::SWCAN_01),
        lin(NetID::LIN_01), can3(NetID::DWCAN_03), eth(NetID::Ethernet_01);
    // edits lists the complete difference from the loaded block. For "can 500k" that is code 8 at
    // CAN1 + 2, with the timing mode going from 3 to 0 and the automatic bit rate from 1 to 0. For
    // "lin 10417" the rate is 0x28B1, stored as B1 28; the upper two bytes were already 0, so they
    // do not appear.
    struct Write {
        const char* name;
        Network net;
        bool fd;
        int64_t rate;
        bool ok;
        Events events;
        std::map<size_t, uint8_t> edits;
    } writes[] = {
        // Above 1 Mbit/s is refused on classic CAN although the table has it.
        {"can 2M", can, false, 2000000, false, {{Type::CANFDSettingsNotAvailable, Error}}, {}},
        {"can unknown", can, false, 125001, false, {{Type::BaudrateNotFound, Error}}, {}},
        {"can 500k", can, false, 500000, true, {}, {{CAN1 + 2, 8}, {CAN1 + 1, 0}, {CAN1 + 10, 0}}},
        {"lsft 2M",
         lsft,
         false,
         2000000,
         true,
         {},
         {{LSFT1 + 2, 12}, {LSFT1 + 1, 0}, {LSFT1 + 10, 0}}},
        {"sw 83k", sw, false, 83000, true, {}, {{SW1 + 2, 4}, {SW1 + 1, 0}, {SW1 + 12, 0}}},
        {"lin 19201", lin, false, 19201, false, {{Type::BaudrateNotFound, Error}}, {}},
        {"lin 10417", lin, false, 10417, true, {}, {{LIN1 + 0, 0xB1}, {LIN1 + 1, 0x28}}},
        {"no record", can3, false, 500000, false, {{Type::CANSettingsNotAvailable, Error}}, {}},
        {"ethernet", eth, false, 500000, false, {{Type::UnexpectedNetworkType, Error}}, {}},
        {"fd 5M", can, true, 5000000, true, {}, {{FD1 + 1, 14}}},
        {"fd unknown", can, true, 5000001, false, {{Type::BaudrateNotFound, Error}}, {}},
        {"fd lin", lin, true, 500000, false, {{Type::UnexpectedNetworkType, Error}}, {}},
        {"fd no record", can3, true, 500000, false, {{Type::CANFDSettingsNotAvailable, Error}}, {}},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        Fixture f;
        EXPECT_EQ(w.fd ? f.settings.setFDBaudrateFor(w.net, w.rate)
                       : f.settings.setBaudrateFor(w.net, w.rate),
                  w.ok);
        EXPECT_EQ(f.take(), w.events);
        // A refused write expects an empty map, so a setter that stores part of its change before
        // failing is caught.
        EXPECT_EQ(f.edits(), w.edits);
        EXPECT_EQ(f.settings.deviceBlock, TestBlock());
    }
    // Getters keep reading what the device sent until it is read back.
    Fixture f;
    ASSERT_TRUE(f.settings.setBaudrateFor(can, 500000));
    EXPECT_EQ(f.settings.getBaudrateFor(can), 125000);
}

// Several refusals can apply at once, and the first guard in line decides the event. The plain
// accessors test disabled, then loaded; the loaded-first families swap those two. Setters test
// read-only last. The first row pins the difference: disabled and not loaded gives Off for the
// plain families and Unread for the others.
TEST(SettingsAccessors, GuardsComeInTheirOrder) {
    const Network can(NetID::DWCAN_01), lin(NetID::LIN_01);
    constexpr Type Off = Type::SettingsNotAvailable, Unread = Type::SettingsReadError,
                   RO = Type::SettingsReadOnly;
    using Calls = std::vector<std::function<bool(PatternSettings&)>>;
    // Each call returns whether it failed.
    const Calls getters = {
        [&](PatternSettings& s) { return s.getBaudrateFor(can) == -1; },
        [&](PatternSettings& s) { return s.getFDBaudrateFor(can) == -1; },
    };
    const Calls setters = {
        [&](PatternSettings& s) { return !s.setBaudrateFor(can, 500000); },
        [&](PatternSettings& s) { return !s.setCommanderResistorFor(lin, false); },
        [&](PatternSettings& s) { return !s.setLINModeFor(lin, qorzen::LINMode::Fast); },
        [&](PatternSettings& s) { return !s.setLINCommanderResponseTimeFor(lin, 1); },
    };
    // canTerminationBeEnabledFor() only asks, but it shares the setters' guards, read-only
    // included.
    const Calls loadedFirstSetters = {
        [&](PatternSettings& s) { return !s.setFDBaudrateFor(can, 500000); },
        [&](PatternSettings& s) { return !s.canTerminationBeEnabledFor(can); },
        [&](PatternSettings& s) { return !s.setTerminationFor(can, true); },
    };
    const Calls loadedFirstGetters = {
        [&](PatternSettings& s) { return !s.isCommanderResistorEnabledFor(lin); },
        [&](PatternSettings& s) { return !s.getLINModeFor(lin); },
        [&](PatternSettings& s) { return !s.getLINCommanderResponseTimeFor(lin); },
        [&](PatternSettings& s) { return !s.isTerminationEnabledFor(can); },
    };
    // Read-only is set in all rows, so a getter that wrongly consulted it would fail the last one.
    struct Case {
        bool disabled, loaded, readOnly;
        // The event of each family, or none when the call passes its guards.
        std::optional<Type> getter, setter, loadedFirstSetter, loadedFirstGetter;
    } cases[] = {
        {true, false, true, Off, Off, Unread, Unread},
        {false, false, true, Unread, Unread, Unread, Unread},
        {true, true, true, Off, Off, Off, Off},
        {false, true, true, std::nullopt, RO, RO, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disabled << c.loaded << c.readOnly);
        auto run = [&](const Calls& calls, std::optional<Type> expected) {
            for (size_t i = 0; i < calls.size(); ++i) {
                Fixture f;
                // The flags are set after the constructor has loaded the block, so blockLoaded =
                // false leaves the bytes in place and only the flag can cause the refusal.
                f.settings.disabled = c.disabled;
                f.settings.blockLoaded = c.loaded;
                f.settings.readOnly = c.readOnly;
                const bool failed = calls[i](f.settings);
                if (expected) {
                    EXPECT_TRUE(failed) << i;
                    EXPECT_EQ(f.take(), (Events{{*expected, Error}})) << i;
                } else {
                    // When the guards pass, only the absence of events is checked; the returned
                    // values are covered by other tests.
                    EXPECT_TRUE(f.take().empty()) << i;
                }
                EXPECT_TRUE(f.edits().empty()) << i;
            }
        };
        run(getters, c.getter);
        run(setters, c.setter);
        run(loadedFirstSetters, c.loadedFirstSetter);
        run(loadedFirstGetters, c.loadedFirstGetter);
    }
}

TEST(SettingsAccessors, LINFields) {
    Fixture f;
    const Network lin(NetID::LIN_01), can(NetID::DWCAN_01), lin3(NetID::LIN_03);
    EXPECT_EQ(f.settings.isCommanderResistorEnabledFor(lin), true); // byte 2 is on
    EXPECT_EQ(f.settings.getLINModeFor(lin), qorzen::LINMode::Normal);
    EXPECT_EQ(f.settings.getLINCommanderResponseTimeFor(lin), 9);
    // Of the values tried, 1 reads as off while 0 and 2 read as on, so this is not a plain on
    // flag. The setter follows suit: off is stored as 1 and on as 0.
    f.settings.deviceBlock[LIN1 + 8] = 1;
    EXPECT_EQ(f.settings.isCommanderResistorEnabledFor(lin), false);
    f.settings.deviceBlock[LIN1 + 8] = 0;
    EXPECT_EQ(f.settings.isCommanderResistorEnabledFor(lin), true);

    EXPECT_TRUE(f.settings.setCommanderResistorFor(lin, false));
    EXPECT_EQ(f.edits(), (std::map<size_t, uint8_t>{{LIN1 + 8, 1}}));
    EXPECT_TRUE(f.settings.setCommanderResistorFor(lin, true));
    EXPECT_TRUE(f.settings.setLINModeFor(lin, qorzen::LINMode::Fast));
    EXPECT_TRUE(f.settings.setLINCommanderResponseTimeFor(lin, 77));
    // Compared with the block as loaded, not with the previous step: switching the resistor back
    // on stores 0 where 2 was, so LIN1 + 8 remains listed.
    EXPECT_EQ(f.edits(), (std::map<size_t, uint8_t>{{LIN1 + 7, 77}, {LIN1 + 8, 0}, {LIN1 + 9, 3}}));
    EXPECT_TRUE(f.take().empty());

    // A network of the wrong kind and a LIN network without a record are refused with different
    // events, collected in call order.
    EXPECT_FALSE(f.settings.getLINModeFor(can));
    EXPECT_FALSE(f.settings.setLINModeFor(lin3, qorzen::LINMode::Fast));
    EXPECT_EQ(f.take(), (Events{{Type::UnexpectedNetworkType, Error},
                                {Type::LINSettingsNotAvailable, Error}}));
}

// Members of one group exclude each other: switching one either way is refused while another
// member's bit is set. That check goes by the editable word, so pending changes count, while
// reading goes by the device copy.
TEST(SettingsAccessors, TerminationGroupsExcludeEachOtherBothWays) {
    Fixture f;
    auto& s = f.settings;
    const Network can1(NetID::DWCAN_01), can2(NetID::DWCAN_02), can3(NetID::DWCAN_03),
        can10(NetID::DWCAN_10), can11(NetID::DWCAN_11), scp(NetID::FordSCP), lin(NetID::LIN_01);

    // Support means membership in a group: FordSCP counts although it has no bit and cannot be
    // switched.
    EXPECT_TRUE(s.isTerminationSupportedFor(can2));
    EXPECT_TRUE(s.isTerminationSupportedFor(scp));
    EXPECT_FALSE(s.isTerminationSupportedFor(lin));

    EXPECT_TRUE(s.setTerminationFor(can2, true));
    EXPECT_EQ(Word(s.editableBlock), Bit(NetID::DWCAN_02));
    // The device copy has not changed yet.
    EXPECT_EQ(s.isTerminationEnabledFor(can2), false);
    EXPECT_TRUE(f.take().empty());

    // can2 is on in the editable copy: can1 cannot be switched either way.
    EXPECT_FALSE(s.canTerminationBeEnabledFor(can1));
    EXPECT_FALSE(s.setTerminationFor(can1, true));
    EXPECT_FALSE(s.setTerminationFor(can1, false));
    // This form builds three equal events, one for each refused call above.
    EXPECT_EQ(f.take(), (Events(3, {Type::AnotherInTerminationGroupEnabled, Error})));
    // A group of its own never blocks; the top bit is bit 63.
    EXPECT_TRUE(s.setTerminationFor(can3, true));
    EXPECT_TRUE(s.setTerminationFor(can10, true));
    EXPECT_EQ(Word(s.editableBlock),
              Bit(NetID::DWCAN_02) | Bit(NetID::DWCAN_03) | Bit(NetID::DWCAN_10));
    // The member that is on can be switched off, since its own bit does not block it.
    EXPECT_TRUE(s.setTerminationFor(can2, false));
    EXPECT_EQ(Word(s.editableBlock), Bit(NetID::DWCAN_03) | Bit(NetID::DWCAN_10));

    // Members without a bit (script network 64, or none) never block, even
    // when the bit a wrapped shift would find (bit 0) is set.
    SetWord(s.editableBlock, Bit(NetID::DWCAN_01));
    // Wrapping 64 to 0 would make DWCAN_11 look enabled through can1's own bit, and this call
    // would be refused.
    EXPECT_TRUE(s.setTerminationFor(can1, false));
    EXPECT_EQ(Word(s.editableBlock), 0u);
    // ...and cannot be switched or read themselves.
    EXPECT_FALSE(s.setTerminationFor(can11, true));
    EXPECT_FALSE(s.setTerminationFor(scp, true));
    EXPECT_FALSE(s.isTerminationEnabledFor(can11));
    EXPECT_FALSE(s.isTerminationEnabledFor(scp));
    EXPECT_EQ(f.take(), (Events(4, {Type::TerminationNotSupportedNetwork, Error})));
    EXPECT_EQ(Word(s.editableBlock), 0u);

    // No group: refused without an event for switching, 0x2025 for reading.
    EXPECT_FALSE(s.canTerminationBeEnabledFor(lin));
    EXPECT_FALSE(s.setTerminationFor(lin, true));
    EXPECT_TRUE(f.take().empty());
    EXPECT_FALSE(s.isTerminationEnabledFor(lin));
    EXPECT_EQ(f.take(), (Events{{Type::TerminationNotSupportedNetwork, Error}}));

    // Read through the device copy.
    SetWord(s.deviceBlock, Bit(NetID::DWCAN_01) | Bit(NetID::DWCAN_10));
    // The editable word is still 0 here, so these bits can only come from the device copy. can10
    // sits at bit 63, which checks the read at full width.
    EXPECT_EQ(s.isTerminationEnabledFor(can1), true);
    EXPECT_EQ(s.isTerminationEnabledFor(can2), false);
    EXPECT_EQ(s.isTerminationEnabledFor(can10), true);
    EXPECT_TRUE(f.take().empty());

    // A read-only object has no editable word.
    s.readOnly = true;
    // The result is null although the word exists in the layout, so callers must test it before
    // writing.
    EXPECT_EQ(s.getMutableTerminationEnables(), nullptr);
    EXPECT_FALSE(s.setTerminationFor(can3, false));
    EXPECT_EQ(f.take(), (Events{{Type::SettingsReadOnly, Error}}));
}

TEST(SettingsAccessors, WithoutATerminationWord) {
    Fixture f;
    f.settings.layout.termination.reset();
    const Network can1(NetID::DWCAN_01);
    EXPECT_EQ(f.settings.getMutableTerminationEnables(), nullptr);
    EXPECT_FALSE(f.settings.canTerminationBeEnabledFor(can1));
    EXPECT_FALSE(f.settings.setTerminationFor(can1, true));
    EXPECT_FALSE(f.settings.isTerminationEnabledFor(can1));
    // The event names the device here, not the network, because the word itself is missing while
    // can1 is still in a group.
    EXPECT_EQ(f.take(), (Events(3, {Type::TerminationNotSupportedDevice, Error})));
    // Support is a matter of the groups alone.
    EXPECT_TRUE(f.settings.isTerminationSupportedFor(can1));
}

TEST(SettingsAccessors, GPTPAndLinuxFields) {
    Fixture f;
    auto& s = f.settings;
    EXPECT_EQ(s.getGPTPProfile(), qorzen::VELGPTPProfile::Automotive);
    EXPECT_EQ(s.getGPTPRole(), qorzen::VELGPTPRole::Slave);
    EXPECT_EQ(s.getGPTPEnabledPort(), 4);
    EXPECT_EQ(s.isGPTPClockSyntonizationEnabled(), true);
    EXPECT_EQ(s.getLinuxBootEnabled(), false);
    EXPECT_EQ(s.getExternalWifiAntennaEnabled(), true);
    EXPECT_EQ(s.getLinuxConfigurationPort(), qorzen::LinuxConfigurationPort::Ethernet01);
    s.deviceBlock[Linux + 2] = 9;
    // A port value such as 9 falls back to USB when read, without a refusal. The setter is
    // stricter and rejects a value it does not know.
    EXPECT_EQ(s.getLinuxConfigurationPort(), qorzen::LinuxConfigurationPort::USB);

    EXPECT_TRUE(s.setGPTPProfile(qorzen::VELGPTPProfile::Standard));
    EXPECT_TRUE(s.setGPTPRole(qorzen::VELGPTPRole::Master));
    EXPECT_TRUE(s.setGPTPEnabledPort(9));
    EXPECT_TRUE(s.setGPTPClockSyntonizationEnabled(false));
    EXPECT_TRUE(s.setLinuxBootEnabled(true));
    EXPECT_TRUE(s.setExternalWifiAntennaEnabled(false));
    EXPECT_TRUE(s.setLinuxConfigurationPort(qorzen::LinuxConfigurationPort::USB));
    // Flags are written as 0 or 1, although 7 and 5 also read as on. GPTP + 18 goes from 3 to 2
    // for Master, and Linux + 2 from 1 to 0 for USB.
    EXPECT_EQ(f.edits(), (std::map<size_t, uint8_t>{{GPTP + 11, 0},
                                                    {GPTP + 18, 2},
                                                    {GPTP + 19, 9},
                                                    {GPTP + 20, 0},
                                                    {Linux + 0, 1},
                                                    {Linux + 1, 0},
                                                    {Linux + 2, 0}}));
    EXPECT_TRUE(f.take().empty());

    // The range check comes before the record lookup.
    s.layout.linuxAt.reset();
    // The value 2 is neither USB (0) nor Ethernet01 (1). The record is already gone at this point,
    // so getting ParameterOutOfRange and not SettingNotAvailable shows which check ran first.
    EXPECT_FALSE(s.setLinuxConfigurationPort(qorzen::LinuxConfigurationPort(2)));
    EXPECT_EQ(f.take(), (Events{{Type::ParameterOutOfRange, Error}}));
    EXPECT_FALSE(s.setLinuxConfigurationPort(qorzen::LinuxConfigurationPort::USB));
    EXPECT_FALSE(s.setLinuxBootEnabled(true));
    EXPECT_FALSE(s.getLinuxBootEnabled());
    // A missing Linux record is an error for the setters and a warning for the getter; for GPTP,
    // below, both are warnings.
    EXPECT_EQ(f.take(), (Events{{Type::SettingNotAvailable, Error},
                                {Type::SettingNotAvailable, Error},
                                {Type::SettingNotAvailable, Warning}}));
    s.layout.gptp.reset();
    EXPECT_FALSE(s.getGPTPRole());
    EXPECT_FALSE(s.setGPTPRole(qorzen::VELGPTPRole::Master));
    EXPECT_EQ(f.take(), (Events(2, {Type::SettingNotAvailable, Warning})));
}

// A record that does not lie wholly inside the copy an accessor uses is not
// available: nothing is read or written past the end of either copy.
TEST(SettingsAccessors, RecordsNotWhollyInsideTheBlockAreNotAvailable) {
    const Network can1(NetID::DWCAN_01), can2(NetID::DWCAN_02), lin1(NetID::LIN_01),
        lin2(NetID::LIN_02);
    struct Case {
        const char* name;
        // Offset plus record length, for example LIN1 + 10 = 58. The whole record has to fit even
        // if the accessor needs little of it: the CAN rate code is byte 2, yet reading it requires
        // all 12 bytes.
        size_t end;                                 // one past the record's last byte
        std::function<bool(PatternSettings&)> call; // true when it succeeded
        Event missing;
    } cases[] = {
        {"can get",
         CAN1 + 12,
         [&](auto& s) { return s.getBaudrateFor(can1) >= 0; },
         {Type::CANSettingsNotAvailable, Error}},
        {"can set",
         CAN1 + 12,
         [&](auto& s) { return s.setBaudrateFor(can1, 500000); },
         {Type::CANSettingsNotAvailable, Error}},
        {"fd get",
         FD1 + 10,
         [&](auto& s) { return s.getFDBaudrateFor(can1) >= 0; },
         {Type::CANFDSettingsNotAvailable, Error}},
        {"fd set",
         FD1 + 10,
         [&](auto& s) { return s.setFDBaudrateFor(can1, 500000); },
         {Type::CANFDSettingsNotAvailable, Error}},
        {"sw set",
         SW1 + 14,
         [&](auto& s) { return s.setBaudrateFor(Network(NetID::SWCAN_01), 83000); },
         {Type::SWCANSettingsNotAvailable, Error}},
        {"lin get",
         LIN1 + 10,
         [&](auto& s) { return s.getBaudrateFor(lin1) >= 0; },
         {Type::LINSettingsNotAvailable, Error}},
        {"lin mode",
         LIN1 + 10,
         [&](auto& s) { return s.getLINModeFor(lin1).has_value(); },
         {Type::LINSettingsNotAvailable, Error}},
        {"lin set",
         LIN1 + 10,
         [&](auto& s) { return s.setLINModeFor(lin1, qorzen::LINMode::Slow); },
         {Type::LINSettingsNotAvailable, Error}},
        {"term get",
         Term + 8,
         [&](auto& s) { return s.isTerminationEnabledFor(can1).has_value(); },
         {Type::TerminationNotSupportedDevice, Error}},
        {"term set",
         Term + 8,
         [&](auto& s) { return s.setTerminationFor(can1, true); },
         {Type::TerminationNotSupportedDevice, Error}},
        {"gptp get",
         GPTP + 36,
         [&](auto& s) { return s.getGPTPProfile().has_value(); },
         {Type::SettingNotAvailable, Warning}},
        {"gptp set",
         GPTP + 36,
         [&](auto& s) { return s.setGPTPEnabledPort(1); },
         {Type::SettingNotAvailable, Warning}},
        {"linux get",
         Linux + 8,
         [&](auto& s) { return s.getLinuxBootEnabled().has_value(); },
         {Type::SettingNotAvailable, Warning}},
        {"linux set",
         Linux + 8,
         [&](auto& s) { return s.setLinuxBootEnabled(true); },
         {Type::SettingNotAvailable, Error}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One length ends exactly at the record and must succeed; one byte less must fail. For
        // LIN1 that is 58 and 57. Testing both sides catches a comparison that is off by one in
        // either direction.
        for (size_t length : {c.end, c.end - 1}) {
            Fixture f;
            auto block = TestBlock();
            block.resize(length);
            // Loading again replaces both copies with the shortened block, so getters and setters
            // meet the same limit.
            f.settings.load(block);
            const bool fits = length == c.end;
            EXPECT_EQ(c.call(f.settings), fits) << length;
            EXPECT_EQ(f.take(), fits ? Events{} : Events{c.missing}) << length;
            if (!fits) {
                EXPECT_EQ(f.settings.editableBlock, block) << length;
            }
        }
    }

    // Records that start inside the full block but overhang its end.
    Fixture f;
    // The start offset 104 is below 112, so checking only the start would let these through: the
    // CAN record would end at 116 and the LIN one at 115.
    EXPECT_EQ(f.settings.getBaudrateFor(can2), -1);
    EXPECT_FALSE(f.settings.setFDBaudrateFor(can2, 500000));
    EXPECT_FALSE(f.settings.setBaudrateFor(lin2, 19200));
    EXPECT_EQ(f.take(), (Events{{Type::CANSettingsNotAvailable, Error},
                                {Type::CANFDSettingsNotAvailable, Error},
                                {Type::LINSettingsNotAvailable, Error}}));

    // A setter finds its record in the device copy but writes the editable
    // one, which must hold the whole record too.
    f.settings.editableBlock.resize(LIN1 + 9);
    EXPECT_EQ(f.settings.getLINModeFor(lin1), qorzen::LINMode::Normal);
    EXPECT_FALSE(f.settings.setLINModeFor(lin1, qorzen::LINMode::Slow));
    // The rate bytes LIN1 + 0 to LIN1 + 3 do lie inside the 57 bytes left, yet the setter refuses,
    // because the record as a whole needs 58.
    EXPECT_FALSE(f.settings.setBaudrateFor(lin1, 19200));
    EXPECT_EQ(f.take(), (Events(2, {Type::LINSettingsNotAvailable, Error})));
    // CAN1 ends at byte 11, so the shortened editable copy still takes this write: the limit is
    // judged per record.
    EXPECT_TRUE(f.settings.setBaudrateFor(can1, 500000));
}

TEST(SettingsAccessors, DefaultSlotsRefuseWithTheirEvents) {
    Fixture f;
    auto& s = f.settings;
    const Network eth(NetID::Ethernet_01);
    // The calls must refuse whatever their arguments. event is nullopt where the refusal is
    // silent, as for the index-based PHY setters and several T1S value setters, while the matching
    // getters warn. The severity does not follow from the name, so a new row has to state its own.
    struct Case {
        const char* name;
        std::function<bool()> failed;
        std::optional<APIEvent::Severity> event; // of 0x2057
    } cases[] = {
        {"setPhyMode", [&] { return !s.setPhyMode(0, AELinkModeMaster); }, std::nullopt},
        {"setPhyEnable", [&] { return !s.setPhyEnable(0, true); }, std::nullopt},
        {"setPhySpeed", [&] { return !s.setPhySpeed(0, Speed100Full); }, std::nullopt},
        {"getPhyMode", [&] { return !s.getPhyMode(0); }, Warning},
        {"getPhyEnable", [&] { return !s.getPhyEnable(0); }, Warning},
        {"getPhySpeed", [&] { return !s.getPhySpeed(0); }, Warning},
        {"setPhyRoleFor", [&] { return !s.setPhyRoleFor(eth, AELinkModeSlave); }, Warning},
        {"setPhyEnableFor", [&] { return !s.setPhyEnableFor(eth, true); }, Warning},
        {"setPhyLinkModeFor", [&] { return !s.setPhyLinkModeFor(eth, Speed10Full); }, Warning},
        {"getPhyRoleFor", [&] { return !s.getPhyRoleFor(eth); }, Warning},
        {"getPhyEnableFor", [&] { return !s.getPhyEnableFor(eth); }, Warning},
        {"getPhyLinkModeFor", [&] { return !s.getPhyLinkModeFor(eth); }, Warning},
        {"getSupportedPhyLinkModesFor", [&] { return s.getSupportedPhyLinkModesFor(eth).empty(); },
         std::nullopt},
        {"isT1SPLCAEnabledFor", [&] { return !s.isT1SPLCAEnabledFor(eth); }, Warning},
        {"isT1STerminationEnabledFor", [&] { return !s.isT1STerminationEnabledFor(eth); }, Warning},
        {"isT1SBusDecodingBeaconsEnabledFor",
         [&] { return !s.isT1SBusDecodingBeaconsEnabledFor(eth); }, Warning},
        {"isT1SBusDecodingAllEnabledFor", [&] { return !s.isT1SBusDecodingAllEnabledFor(eth); },
         Warning},
        {"setT1SPLCAFor", [&] { return !s.setT1SPLCAFor(eth, true); }, Warning},
        {"setT1STerminationFor", [&] { return !s.setT1STerminationFor(eth, true); }, Warning},
        {"setT1SBusDecodingBeaconsFor", [&] { return !s.setT1SBusDecodingBeaconsFor(eth, true); },
         Warning},
        {"setT1SBusDecodingAllFor", [&] { return !s.setT1SBusDecodingAllFor(eth, true); }, Warning},
        {"getT1SLocalIDFor", [&] { return !s.getT1SLocalIDFor(eth); }, Warning},
        {"getT1SMaxNodesFor", [&] { return !s.getT1SMaxNodesFor(eth); }, Warning},
        {"getT1STxOppTimerFor", [&] { return !s.getT1STxOppTimerFor(eth); }, Warning},
        {"getT1SMaxBurstFor", [&] { return !s.getT1SMaxBurstFor(eth); }, Warning},
        {"getT1SBurstTimerFor", [&] { return !s.getT1SBurstTimerFor(eth); }, Warning},
        {"getT1SLocalIDAlternateFor", [&] { return !s.getT1SLocalIDAlternateFor(eth); }, Warning},
        {"getT1SMultiIDEnableMaskFor", [&] { return !s.getT1SMultiIDEnableMaskFor(eth); }, Warning},
        {"getT1SMultiIDFor", [&] { return !s.getT1SMultiIDFor(eth, 1); }, Warning},
        {"setT1SLocalIDFor", [&] { return !s.setT1SLocalIDFor(eth, 1); }, std::nullopt},
        {"setT1SMaxNodesFor", [&] { return !s.setT1SMaxNodesFor(eth, 1); }, std::nullopt},
        {"setT1STxOppTimerFor", [&] { return !s.setT1STxOppTimerFor(eth, 1); }, std::nullopt},
        {"setT1SMaxBurstFor", [&] { return !s.setT1SMaxBurstFor(eth, 1); }, std::nullopt},
        {"setT1SBurstTimerFor", [&] { return !s.setT1SBurstTimerFor(eth, 1); }, std::nullopt},
        {"setT1SLocalIDAlternateFor", [&] { return !s.setT1SLocalIDAlternateFor(eth, 1); },
         std::nullopt},
        {"setT1SMultiIDEnableMaskFor", [&] { return !s.setT1SMultiIDEnableMaskFor(eth, 1); },
         Warning},
        {"setT1SMultiIDFor", [&] { return !s.setT1SMultiIDFor(eth, 1, 2); }, Warning},
        {"isPerfTestEnabled", [&] { return !s.isPerfTestEnabled(); }, Warning},
        {"setPerfTestEnable", [&] { return !s.setPerfTestEnable(true); }, std::nullopt},
        {"setMiscIOAnalogOutputEnabled", [&] { return !s.setMiscIOAnalogOutputEnabled(1, true); },
         Error},
        {"setMiscIOAnalogOutput",
         [&] { return !s.setMiscIOAnalogOutput(1, qorzen::MiscIOAnalogVoltage::V5); }, Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.failed());
        const Events expected = c.event ? Events{{Type::SettingNotAvailable, *c.event}} : Events{};
        EXPECT_EQ(f.take(), expected);
    }
    // One check after the loop is enough for all rows, since they share one fixture and their
    // writes would add up.
    EXPECT_TRUE(f.edits().empty());

    // The base record getters find nothing.
    IDeviceSettings base(nullptr, size_t{0});
    // The base class signals nothing found in three forms: a null pointer, an empty optional and
    // an empty list. Code that uses these getters has to test for the form it receives.
    EXPECT_EQ(base.getEthernetSettingsFor(eth), nullptr);
    EXPECT_EQ(base.getAESettingsFor(eth), nullptr);
    EXPECT_EQ(base.getTerminationEnables(), nullptr);
    EXPECT_FALSE(base.getMutableLinuxSettings().has_value());
    EXPECT_TRUE(base.getTerminationGroups().empty());
}

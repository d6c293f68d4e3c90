// The carrier map over successive refreshes, the set-up of a new carrier on
// the wire, and its LED thread, through the simulated FT260.
#include "tests/core/sfp/carrier_fixture.h"
#include "tests/support/waiting.h"

#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qorzen::sim::Eventually;
using qorzen::sim::Timed;
using Kind = SimulatedFt260::Report::Kind;

// Set-ups the expander has seen: each writes IODIR seven times.
size_t SetUps(const SimulatedFt260& sim) {
    // Two-byte writes are counted because a read of IODIR sends the register number alone, as one
    // byte. The division drops a remainder, so a set-up that stopped part way counts as none.
    size_t writes = 0;
    for (const auto& t : sim.transactions())
        if (!t.read && t.address == 0x20 && t.bytes.size() == 2 && t.bytes[0] == 0x00)
            ++writes;
    return writes / 7;
}

std::string Hex(uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 15]};
}

// What the host changed, in order: expander register writes and feature
// reports written (GPIO reports by their direction bytes).
std::vector<std::string> Transcript(const SimulatedFt260& sim) {
    // In an expander write b[3] is the payload length, b[4] the register and b[5] the value; the
    // length of 2 leaves out the one-byte writes that precede reads. A register other than the two
    // known ones appears as "?=", so an unexpected write breaks the comparison instead of
    // vanishing. Levels in GPIO reports are left out because input pins affect them.
    std::vector<std::string> out;
    for (const auto& r : sim.reports()) {
        const auto& b = r.bytes;
        if (r.kind == Kind::InterruptOut && b[0] == 0xDE && b[1] == 0x20 && b[3] == 2)
            out.push_back((b[4] == 0x00 ? "IODIR=" : b[4] == 0x09 ? "GPIO=" : "?=") + Hex(b[5]));
        else if (r.kind == Kind::FeatureOut && b[0] == 0xA1)
            out.push_back("setting " + Hex(b[1]) + " " + Hex(b[2]));
        else if (r.kind == Kind::FeatureOut && b[0] == 0xB0)
            out.push_back("directions " + Hex(b[2]) + " " + Hex(b[4]));
    }
    return out;
}

using CarrierMap = CarrierFixture;

TEST_F(CarrierMap, SetUpRunsInOrderOnTheWire) {
    ASSERT_TRUE(refresh());
    ASSERT_NE(carrier(), nullptr);
    EXPECT_TRUE(carrier()->initialised());
    auto transcript = Transcript(*sim);
    ASSERT_GE(transcript.size(), 15u);
    transcript.resize(15); // the LED thread follows
    const std::vector<std::string> expected = {
        // status LED pins to outputs, then high
        "IODIR=EF", "IODIR=CF", "IODIR=8F", "GPIO=10", "GPIO=30", "GPIO=70",
        // slot 1: transmit disable and pin 2 outputs, pin 2 high; GPIOA, GPIOB
        "IODIR=8E", "IODIR=8A", "GPIO=74", "setting 08 00", "directions 00 01", "directions 00 03",
        // slot 2: the same on pins 1 and 3; interrupt pin off, GPIO3, GPIOF
        "IODIR=88", "IODIR=80", "GPIO=7C"};
    EXPECT_EQ(transcript, expected);
    const auto all = Transcript(*sim);
    // Together with the 15 entries above this makes the 18 of a whole set-up. Direction bits add
    // up from one step to the next: GPIO3 sets 0x08 in the first byte, and GPIOF adds 0x20 to the
    // 0x03 left by GPIOA and GPIOB, giving 0x23.
    const std::vector<std::string> tail = {"setting 05 00", "directions 08 03", "directions 08 23"};
    EXPECT_EQ(std::vector<std::string>(all.begin() + 15, all.begin() + 18), tail);
}

TEST_F(CarrierMap, CarriersAreKeptFoundOnceAndDroppedOverRefreshes) {
    // A weak pointer lets the test recognise the carrier without keeping it alive, so a dropped
    // one really is destroyed and reads as expired.
    std::weak_ptr<qksfp_handle> first;
    // The steps build on each other and must run in this order. `setUps` is counted on the bridge
    // in use at that step, so it is 1 again, not 2, once the second bridge has replaced the first.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool searched;
        std::vector<std::string> serials;
        size_t setUps;
        bool sameCarrier;
    };
    // Declared before the steps, whose lambdas refer to it. It is destroyed when the test body
    // ends, before TearDown, so the last step has to empty the map while this bridge still exists.
    std::unique_ptr<SimulatedFt260> second;
    const std::vector<Step> steps = {
        {"a new carrier is set up", [] {}, true, {"QK0001"}, 1, false},
        {"found again, it is kept without a second set-up", [] {}, true, {"QK0001"}, 1, true},
        {"a second entry with its serial makes no second carrier",
         [&] {
             tree.usbDevice({.name = "1-2",
                             .descriptors = SimulatedFt260::Descriptors(),
                             .devnum = "8\n",
                             .serial = "QK0001\n"});
         },
         true,
         {"QK0001"},
         1,
         true},
        {"an entry without a serial is passed over",
         [&] {
             tree.usbDevice({.name = "1-3",
                             .descriptors = SimulatedFt260::Descriptors(),
                             .devnum = "9\n",
                             .serial = std::nullopt});
         },
         true,
         {"QK0001"},
         1,
         true},
        {"unplugged, it is dropped",
         [&] {
             // The duplicate entry carries the same serial and would keep QK0001 in the search
             // results after the unplugging, so it is removed first.
             tree.remove("/sys/bus/usb/devices/1-2");
             sim->unplug();
         },
         true,
         {},
         1,
         false},
        {"plugged in again it is a new carrier",
         [&] { second = std::make_unique<SimulatedFt260>(tree, "QK0001", 10, "1-4"); },
         true,
         {"QK0001"},
         1,
         false},
        {"a failed search drops every carrier",
         [&] { tree.remove("/sys/bus/usb/devices"); },
         false,
         {},
         1,
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(refresh(), step.searched);
        std::vector<std::string> serials;
        for (const auto& [serial, c] : qksfp_handle::carriers())
            serials.push_back(serial);
        EXPECT_EQ(serials, step.serials);
        EXPECT_EQ(SetUps(second ? *second : *sim), step.setUps);
        if (!step.serials.empty()) {
            // With no earlier carrier, or one already destroyed, the weak pointer is expired and
            // the result is false. It is true just when the map still holds the very same object.
            EXPECT_EQ(!first.expired() && carrier() == first.lock(), step.sameCarrier);
            first = carrier();
        }
    }
}

TEST_F(CarrierMap, ACarrierWhoseSetUpFailsIsDroppedAndSetUpAgainNextTime) {
    // Host transfers of the set-up: 3 per expander step, 1 per chip setting,
    // 2 per direction change; each step's first and a few last ones fail.
    const std::pair<size_t, const char*> failures[] = {
        {0, "first LED pin direction"},  {17, "last LED pin level"},
        {18, "slot 1 transmit disable"}, {26, "slot 1 line high"},
        {27, "GPIOA function"},          {31, "GPIOB direction"},
        {32, "slot 2 transmit disable"}, {41, "interrupt pin off"},
        {45, "GPIOF direction"},
    };
    // An expander step is a register write, a read request and the write back. Six LED steps take
    // transfers 0 to 17, slot 1 takes 18 to 31 (three expander steps, GPIOA's function, two
    // directions), and slot 2 takes 32 to 45 in the same way: 46 in all.
    for (const auto& [index, what] : failures) {
        SCOPED_TRACE(what);
        // A new bridge for each case starts its transfer count at 0, so the index points into the
        // set-up and not past it.
        SimulatedFt260& bridge = replug("QK0002");
        bridge.failTransfer(index);
        ASSERT_TRUE(refresh());
        // The refresh above still returned true: its result speaks of the search, and a failed
        // set-up shows only as a carrier absent from the map.
        EXPECT_TRUE(qksfp_handle::carriers().empty());
        EXPECT_EQ(bridge.hostTransfers(), index + 1) << "the set-up stops at the failure";
        // The injected failure was for one index, which has now been used, so the same bridge lets
        // the second set-up through.
        ASSERT_TRUE(refresh());
        ASSERT_NE(carrier("QK0002"), nullptr);
        EXPECT_TRUE(carrier("QK0002")->initialised());
    }
    // A bridge that does not open is not kept either.
    SimulatedFt260& closed = replug("QK0003");
    closed.usb().failOpen(EACCES);
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(qksfp_handle::carriers().empty());
    EXPECT_EQ(closed.hostTransfers(), 0u);
}

// (P4, P5, P6) of each finished LED cycle, from the expander's GPIO writes
// after the set-up's five.
std::vector<std::string> LedCycles(const SimulatedFt260& sim, size_t cycles) {
    std::vector<std::string> out;
    const auto history = sim.expanderGpioHistory();
    // A cycle writes pins 4, 5 and 6 one after another, so only its third write shows all three.
    // After the set-up's five writes the first cycle ends at index 7 and the second at 10; a cycle
    // still in progress is left out. A value of 0x5C reads as "101", its low bits belonging to the
    // slots.
    for (size_t c = 0; c < cycles && 5 + 3 * c + 2 < history.size(); ++c) {
        const uint8_t v = history[5 + 3 * c + 2];
        out.push_back(
            {char('0' + ((v >> 4) & 1)), char('0' + ((v >> 5) & 1)), char('0' + ((v >> 6) & 1))});
    }
    return out;
}

using LedThread = CarrierFixture;

TEST_F(LedThread, ShowsTheSlotsBlinkingAgainstOneZeroOne) {
    struct Case {
        const char* what;
        bool slot1, slot2, readsFail;
        const char* shown;
    };
    // Patterns give pins 4, 5 and 6 from left to right. The last case fills both slots but fails
    // the reads, so its "001" has to come from the failure and not from the "010" of two filled
    // slots.
    const Case cases[] = {
        {"both slots empty", false, false, false, "111"},
        {"a module in slot 2 only", false, true, false, "100"},
        {"a module in slot 1 only", true, false, false, "000"},
        {"both slots filled", true, true, false, "010"},
        {"the inputs cannot be read", true, true, true, "001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedFt260& bridge = replug("QK0004");
        bridge.setPresent(1, c.slot1);
        bridge.setPresent(2, c.slot2);
        bridge.failFeatureReads(c.readsFail, 46); // after the set-up's 46 transfers
        ASSERT_TRUE(refresh());
        ASSERT_NE(carrier("QK0004"), nullptr);
        // The LED thread runs on its own, so the test waits for four finished cycles: two full
        // alternations of "101" with the slot pattern.
        ASSERT_TRUE(Eventually([&] { return LedCycles(bridge, 4).size() == 4; }));
        EXPECT_EQ(LedCycles(bridge, 4), (std::vector<std::string>{"101", c.shown, "101", c.shown}));
        bridge.failFeatureReads(false);
    }
}

TEST_F(LedThread, ADroppedCarrierLeavesTheLedPinsHigh) {
    // With only slot 1 filled the thread shows "000" in every other cycle. Two finished cycles
    // therefore guarantee that the pins have been low, and the highs checked at the end are not
    // simply left from the set-up.
    sim->setPresent(1, true);
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(Eventually([&] { return LedCycles(*sim, 2).size() == 2; }));
    // Its entry goes, the bridge stays: the thread's last writes reach it.
    tree.remove("/sys/bus/usb/devices/1-1");
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(qksfp_handle::carriers().empty());
    // Pins 4, 5 and 6 go high in that order.
    const auto history = sim->expanderGpioHistory();
    ASSERT_GE(history.size(), 3u);
    // The three writes are checked with growing masks because each one raises a single pin; the
    // pins still to come may have either level at that point.
    const uint8_t last[3] = {history[history.size() - 3], history[history.size() - 2],
                             history.back()};
    EXPECT_EQ(last[0] & 0x10, 0x10);
    EXPECT_EQ(last[1] & 0x30, 0x30);
    EXPECT_EQ(last[2] & 0x70, 0x70);
    EXPECT_EQ(sim->expanderRegister(0x09) & 0x70, 0x70);
    // No open node means that the handle was closed within the refresh, so the thread can send
    // nothing more.
    EXPECT_EQ(sim->usb().openNodes(), 0u);
}

TEST_F(LedThread, DroppingACarrierWhoseExpanderIsSilentEndsWithinTheReadBound) {
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(Eventually([&] { return LedCycles(*sim, 1).size() == 1; }));
    sim->silence(0x20, true);
    const size_t before = sim->transactions().size();
    // More than two further transactions show that the thread is already running against the
    // silent expander when the carrier is dropped.
    ASSERT_TRUE(Eventually([&] { return sim->transactions().size() > before + 2; }));
    tree.remove("/sys/bus/usb/devices/1-1");
    // Each silent read gives up after 20 ms: one cycle's and the stop's.
    const auto took = Timed([&] { ASSERT_TRUE(refresh()); });
    EXPECT_TRUE(qksfp_handle::carriers().empty());
    // A cycle and the stop handle three pins each, so six silent reads of 20 ms come to about 120
    // ms, well under this limit.
    EXPECT_LT(took, 2s);
}

} // namespace

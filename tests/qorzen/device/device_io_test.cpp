/*
 * Checks reads and writes of a device's I/O lines against expected outcomes. A table row goes
 * through Check, which empties the event source, makes one call on the device, then compares the
 * returned value and the raised events with the row. Two tests use a configurable line model and a
 * recorder; the last builds a ZentraONYX2, feeds it two status messages and takes errors from the
 * EventManager singleton instead. States have to be in place before the rows run, because the rows
 * read them or try writes that are refused.
 */
#include "qorzen/event/event_manager.h"
#include "qorzen/message/can_message.h"
#include "qorzen/models/zentra_models.h"
#include "sim/simulated_model.h"
#include "sim/test_device.h"

#include <chrono>
#include <gtest/gtest.h>
#include <variant>

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using T = APIEvent::Type;
using S = APIEvent::Severity;

namespace {

enum class Op { GetDigital, GetAnalog, Set };

// What one operation gives: a value, or no value and one event.
using Outcome = std::variant<bool, double, T>;

struct Case {
    Op op;
    IO kind;
    size_t number;
    // For Set, any alternative other than T counts as expected success, since Check asks only
    // whether a T is held.
    Outcome want;
    bool setTo = true; // for Set
};

// Enums print as integers, so a failing row is traced by enumerator position: op 0 is GetDigital,
// 1 GetAnalog, 2 Set.
std::string Describe(const Case& c) {
    return "op " + std::to_string(static_cast<int>(c.op)) + " kind " +
           std::to_string(static_cast<int>(c.kind)) + " number " + std::to_string(c.number);
}

// Runs one case; `events` gives and clears what the device raised.
void Check(Device& dev, const Case& c, const std::function<std::vector<T>()>& events) {
    SCOPED_TRACE(Describe(c));
    // Discards what earlier calls left behind, so the comparison at the end sees this row's events
    // alone.
    events();
    if (c.op == Op::GetDigital) {
        const auto got = dev.getDigitalIO(c.kind, c.number);
        if (const bool* want = std::get_if<bool>(&c.want))
            EXPECT_EQ(got, *want);
        else
            EXPECT_FALSE(got);
    } else if (c.op == Op::GetAnalog) {
        const auto got = dev.getAnalogIO(c.kind, c.number);
        if (const double* want = std::get_if<double>(&c.want)) {
            // ASSERT leaves Check at once on an empty result, so *got is not evaluated without a
            // value; the event comparison is then skipped too.
            ASSERT_TRUE(got);
            EXPECT_DOUBLE_EQ(*got, *want);
        } else {
            // Tests for emptiness, so a reading of 0.0 would fail here: a refusal must give no
            // value at all.
            EXPECT_FALSE(got);
        }
    } else {
        EXPECT_EQ(dev.setDigitalIO(c.kind, c.number, c.setTo), !std::holds_alternative<T>(c.want));
    }
    // A value outcome must leave no event, and an event outcome exactly one of that type; a second
    // event fails the row as well.
    const T* event = std::get_if<T>(&c.want);
    EXPECT_EQ(events(), event ? std::vector<T>{*event} : std::vector<T>{});
}

struct IOFixture : ::testing::Test {
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();

    // Returns the event types in recorded order and empties the recorder. Severity is checked here
    // because Outcome carries only a type, so anything but Error fails the running test.
    std::vector<T> recorded() {
        std::vector<T> out;
        for (const auto& [type, severity] : recorder->events()) {
            EXPECT_EQ(severity, S::Error);
            out.push_back(type);
        }
        recorder->clear();
        return out;
    }

    // The commands 0xE7 the device saw, as their argument bytes.
    std::vector<std::vector<uint8_t>> outputs() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& f : FramesOf(*sim, Command::SetDigitalIO))
            out.push_back(f.arguments());
        return out;
    }
};

// In a pin entry the number is the pin, the first flag allows digital reads and the last one
// analog reads: Misc 5 is digital only, EMisc 3 analog only. Pin 1 stands in both lists, which
// lets the rows show that the lists share kept pins.
TestModel LinesModel() {
    TestModel model;
    model.ethernetActivationLines = 2;
    model.usbHostPower = 1;
    model.backupPower = true;
    model.misc = {{1, true, false, false}, {5, true, false, false}, {6, true, false, true}};
    model.emisc = {{1, true, false, true}, {2, true, false, true}, {3, false, false, true}};
    return model;
}

} // namespace

// Tells three answers apart: the kept value, ValueNotYetPresent for a listed line without one, and
// ParameterOutOfRange for a line or use the model does not offer.
TEST_F(IOFixture, ReadsGiveTheKeptStateOfListedLinesOnly) {
    auto dev = std::make_shared<TestDevice>(sim, recorder, LinesModel());
    // Arrays count from 0 and pins from 1, so pin 6 would be digital[5]. That entry and USB host
    // power get no value here, and their rows expect ValueNotYetPresent.
    TestDevice::IOStates states;
    states.ethActivation = true;
    states.backupPowerEnabled = false;
    states.backupPowerGood = true;
    states.digital[0] = true;  // pin 1
    states.digital[4] = false; // pin 5
    states.analog[0] = 3.25;   // pin 1
    dev->keepIO(states);

    using G = Op;
    // Ethernet lines run from 1 to the model's count of 2, so both 0 and 3 are refused.
    // BackupPowerEnabled answers even for number 9, so its number is not held to a count.
    const Case cases[] = {
        // One kept state serves every line of the kind.
        {G::GetDigital, IO::EthernetActivation, 1, true},
        {G::GetDigital, IO::EthernetActivation, 2, true},
        {G::GetDigital, IO::EthernetActivation, 3, T::ParameterOutOfRange},
        {G::GetDigital, IO::EthernetActivation, 0, T::ParameterOutOfRange},
        {G::GetDigital, IO::USBHostPower, 1, T::ValueNotYetPresent},
        {G::GetDigital, IO::USBHostPower, 2, T::ParameterOutOfRange},
        {G::GetDigital, IO::BackupPowerEnabled, 9, false},
        {G::GetDigital, IO::BackupPowerGood, 1, true},
        // Both pin lists read the same pins.
        {G::GetDigital, IO::Misc, 1, true},
        {G::GetDigital, IO::EMisc, 1, true},
        {G::GetDigital, IO::Misc, 5, false},
        {G::GetDigital, IO::Misc, 6, T::ValueNotYetPresent},
        {G::GetDigital, IO::Misc, 2, T::ParameterOutOfRange},  // not listed
        {G::GetDigital, IO::EMisc, 3, T::ParameterOutOfRange}, // analog only
        {G::GetDigital, static_cast<IO>(9), 1, T::ParameterOutOfRange},
        {G::GetAnalog, IO::EMisc, 1, 3.25},
        {G::GetAnalog, IO::EMisc, 2, T::ValueNotYetPresent},
        {G::GetAnalog, IO::EMisc, 3, T::ParameterOutOfRange}, // above pin 2
        {G::GetAnalog, IO::Misc, 5, T::ParameterOutOfRange},  // digital only
        {G::GetAnalog, IO::Misc, 0, T::ParameterOutOfRange},
        {G::GetAnalog, IO::EthernetActivation, 1, T::ParameterOutOfRange},
        // Only the three outputs take writes, within their line counts.
        {G::Set, IO::BackupPowerGood, 1, T::ParameterOutOfRange},
        {G::Set, IO::Misc, 5, T::ParameterOutOfRange},
        {G::Set, IO::USBHostPower, 2, T::ParameterOutOfRange},
        {G::Set, IO::EthernetActivation, 0, T::ParameterOutOfRange},
    };
    for (const auto& c : cases)
        Check(*dev, c, [this] { return recorded(); });
    // The refused writes sent nothing and changed nothing.
    EXPECT_EQ(dev->getDigitalIO(IO::BackupPowerGood, 1), true);
    EXPECT_TRUE(outputs().empty());

    // A model without lines refuses every line.
    auto bare = std::make_shared<TestDevice>(sim, recorder);
    // This device has neither lines nor kept values, yet ParameterOutOfRange is expected rather
    // than ValueNotYetPresent: the line check comes before the look at the value.
    for (IO kind : {IO::EthernetActivation, IO::USBHostPower, IO::BackupPowerEnabled,
                    IO::BackupPowerGood, IO::Misc, IO::EMisc}) {
        Check(*bare, {G::GetDigital, kind, 1, T::ParameterOutOfRange},
              [this] { return recorded(); });
        Check(*bare, {G::GetAnalog, kind, 1, T::ParameterOutOfRange},
              [this] { return recorded(); });
        Check(*bare, {G::Set, kind, 1, T::ParameterOutOfRange}, [this] { return recorded(); });
    }
}

TEST_F(IOFixture, WritesKeepTheStateAndSendOnePairEach) {
    auto dev = std::make_shared<TestDevice>(sim, recorder, LinesModel());
    // A write sends a command, so the communication must be open; the end of the test shows the
    // same kind of call failing once it is closed.
    ASSERT_TRUE(dev->getCommunication()->open());
    EXPECT_TRUE(dev->setDigitalIO(IO::USBHostPower, 1, true));
    EXPECT_TRUE(dev->setDigitalIO(IO::BackupPowerEnabled, 1, false));
    EXPECT_TRUE(dev->setDigitalIO(IO::EthernetActivation, 2, true));
    // Gives the simulator up to 2 s to see three frames, so the comparison below does not depend
    // on how fast they arrive.
    ASSERT_TRUE(sim->waitForFrames(3, 2s));
    // The six bytes are three pairs of select and value: Ethernet activation, USB host power,
    // backup power. Switching backup power off gives {0, 0, 0, 0, 1, 0}, where 1 selects the pair
    // and 0 is the new value. The last write leaves the USB pair at 0 although USB power was
    // switched on before, so a write selects its own pair and does not repeat earlier ones.
    EXPECT_EQ(outputs(), (std::vector<std::vector<uint8_t>>{
                             {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 1, 0}, {1, 1, 0, 0, 0, 0}}));
    EXPECT_EQ(dev->getDigitalIO(IO::USBHostPower, 1), true);
    EXPECT_EQ(dev->getDigitalIO(IO::BackupPowerEnabled, 1), false);
    EXPECT_EQ(dev->getDigitalIO(IO::EthernetActivation, 1), true);
    EXPECT_TRUE(recorded().empty());

    // A send that fails still leaves the state the caller asked for.
    ASSERT_TRUE(dev->getCommunication()->close());
    EXPECT_FALSE(dev->setDigitalIO(IO::USBHostPower, 1, false));
    EXPECT_EQ(dev->getDigitalIO(IO::USBHostPower, 1), false);
}

TEST_F(IOFixture, TheONYX2ReadsWhatItsStatusMessagesReported) {
    auto& events = EventManager::GetInstance();
    // The manager is shared by the whole process, so errors from earlier tests are cleared before
    // the device is built.
    events.ResetInstance();
    auto onyx = MakeModelOver<ZentraONYX2>(sim, "ZentraONYX2");
    // Errors are kept as the calling thread's last error, not in the list.
    auto raised = [&events] {
        // Check depends on this read also clearing the error; otherwise a refused row's error
        // would turn up again after a later row that expects none.
        const auto last = events.getLastError().getType();
        return last == T::NoErrorFound ? std::vector<T>{} : std::vector<T>{last};
    };

    // Nothing reported yet.
    Check(*onyx, {Op::GetDigital, IO::Misc, 5, T::ValueNotYetPresent}, raised);
    Check(*onyx, {Op::GetAnalog, IO::EMisc, 2, T::ValueNotYetPresent}, raised);
    Check(*onyx, {Op::GetDigital, IO::BackupPowerGood, 1, T::ValueNotYetPresent}, raised);

    // The device-status message: backup good, backup enabled, USB power,
    // Ethernet activation.
    auto status = std::make_shared<RawMessage>();
    status->network = Network(Network::NetID::DeviceStatus);
    // Neighbouring values differ in the first four bytes, so a field read one byte off would fail
    // its row below.
    status->data = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    onyx->handleInternalMessage(status);
    // The Zentra status frame: analog inputs at 24 and 26, pins 1, 2, 5, 6 at 28 to 31.
    auto zentra = std::make_shared<CANMessage>();
    zentra->network = Network(Network::NetID::Device);
    zentra->arbitrationId = 0x103;
    // The length matters: the intake test in device_messages_test.cpp shows 33 bytes being refused
    // and 34 accepted.
    zentra->data.assign(34, 0);
    zentra->data[24] = 100;
    // The second analog count is little-endian: 0x10 followed by 0x01 makes 0x110, or 272 counts.
    zentra->data[26] = 0x10;
    zentra->data[27] = 0x01;
    zentra->data[28] = 1;
    zentra->data[31] = 1;
    onyx->handleInternalMessage(zentra);

    // Volts per count: 100 counts are 1.015511 and 272 counts 2.76218992.
    const double volts = 0.01015511;
    const Case cases[] = {
        {Op::GetDigital, IO::BackupPowerGood, 1, true},
        {Op::GetDigital, IO::BackupPowerEnabled, 1, false},
        {Op::GetDigital, IO::USBHostPower, 1, true},
        {Op::GetDigital, IO::USBHostPower, 2, T::ParameterOutOfRange},
        {Op::GetDigital, IO::EthernetActivation, 1, false},
        {Op::GetDigital, IO::Misc, 5, false},
        {Op::GetDigital, IO::Misc, 6, true},
        {Op::GetDigital, IO::Misc, 1, T::ParameterOutOfRange}, // only in the extended list
        {Op::GetDigital, IO::EMisc, 1, true},
        {Op::GetDigital, IO::EMisc, 2, false},
        {Op::GetAnalog, IO::EMisc, 1, 100 * volts},
        {Op::GetAnalog, IO::EMisc, 2, 0x110 * volts},
        {Op::GetAnalog, IO::Misc, 5, T::ParameterOutOfRange},
    };
    for (const auto& c : cases)
        Check(*onyx, c, raised);
}

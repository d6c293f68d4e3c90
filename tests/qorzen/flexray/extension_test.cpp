/*
 * Drives FlexRay controllers and the extension that feeds them over a device whose hardware is
 * simulated. MakeModel() turns a class name into a device; the tests open it and, in the
 * OnlineFlexRay fixture, take it online and offline. Frames pass from the device through the
 * extension to a controller, whose register and buffer writes end up in a FlexRayControllerModel
 * that the tests read back. Where a test needs earlier writes to have arrived, it calls fence()
 * before it looks at the model. The event manager is shared by the whole process, so it is reset
 * before a test relies on the last error.
 */
#include "qorzen/event/event_manager.h"
#include "qorzen/flexray/extension.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/flexray_message.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/zentra_models.h"
#include "sim/flexray_controller_model.h"
#include "sim/simd/served_simulation.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace qorzen::FlexRay {
namespace {

using namespace std::chrono_literals;
using sim::FlexRayControllerModel;
using R = ERAYRegister;

// A model object of the class discovery would make for `className`, over a
// simulated device; not opened.
std::shared_ptr<Device> MakeModel(const char* className,
                                  const std::shared_ptr<sim::SimulatedDevice>& device) {
    const ModelRule* rule = ModelFactory::FindRuleFor(className);
    // An unknown class name gives a null device, which callers must check before they use the
    // result.
    if (!rule)
        return nullptr;
    const std::string serial = ModelFactory::ExampleSerial(*rule);
    // The simulated device and the FoundDevice below carry the same serial, once as a number and
    // once as text, so both sides describe one device.
    device->configure([&](sim::DeviceState& s) { s.serial = Device::SerialStringToNum(serial); });
    FoundDevice found;
    // At most all but the last byte is copied, so a serial that fills the field is ended by
    // whatever that last byte already holds.
    std::strncpy(found.serial, serial.c_str(), sizeof found.serial - 1);
    // The lambda holds its own reference to the simulated device, so the device can still make a
    // driver after the caller has dropped its pointer.
    found.makeDriver = [device](const ReportFunction& report, zendevice_t&) {
        return std::make_unique<sim::LoopbackDriver>(report, device);
    };
    return ModelFactory::Make(found);
}

TEST(FlexRayModels, CarryTwoControllersOnFlexRay01) {
    // ASSERT stops the whole test at the first failing class, so the name is streamed into the
    // checks to tell which one it was.
    for (const char* name : {"ZentraONYX3FlexRay", "ZentraJADE", "ZentraQUARTZ"}) {
        auto device = MakeModel(name, std::make_shared<sim::SimulatedDevice>());
        ASSERT_NE(device, nullptr) << name;
        const auto controllers = device->getFlexRayControllers();
        ASSERT_EQ(controllers.size(), 2u) << name;
        // The position in the list and the controller's own index must agree, because tests and
        // callers pick a controller by position. Both controllers share one network.
        for (uint8_t i = 0; i < 2; ++i) {
            EXPECT_EQ(controllers[i]->getIndex(), i) << name;
            EXPECT_EQ(controllers[i]->getNetwork().getNetID(), Network::NetID::FlexRay_01) << name;
        }
        auto extension = device->getExtension("FlexRay");
        ASSERT_NE(extension, nullptr) << name;
        // Shared pointers compare by address, so this asks for the very same controller objects in
        // the same order, not for equal copies.
        EXPECT_EQ(std::dynamic_pointer_cast<Extension>(extension)->getControllers(), controllers);
    }
    // The counterpart: a class without FlexRay yields an empty list and a null extension, so code
    // that looks the extension up by name has to expect null.
    auto onyx3 = MakeModel("ZentraONYX3", std::make_shared<sim::SimulatedDevice>());
    ASSERT_NE(onyx3, nullptr);
    EXPECT_TRUE(onyx3->getFlexRayControllers().empty());
    EXPECT_EQ(onyx3->getExtension("FlexRay"), nullptr);
}

// Callers keep the controllers as shared objects: one kept after its device
// is gone fails every operation at once with an event, and touches nothing
// of the freed device (which AddressSanitizer would report).
TEST(FlexRayModels, AControllerKeptPastItsDeviceFailsWithAnEvent) {
    auto sim = std::make_shared<sim::SimulatedDevice>();
    const auto model = FlexRayControllerModel::Install(*sim);
    sim::BehaveAsAttached(*sim);
    auto device = MakeModel("ZentraONYX3FlexRay", sim);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->open());
    const auto controller = device->getFlexRayControllers().at(0);
    // One read that works while the device is open shows that the failures further down come from
    // the lost device and not from a controller that never worked.
    ASSERT_TRUE(controller->readRegister(R::ENDN, 2000ms));
    MessageBuffer buffer;
    buffer.isTransmit = true;
    buffer.frameID = 5;
    buffer.payloadLength = 2;
    buffer.cycleRepetition = 1;
    buffer.channelA = true;
    // Nothing configures the controller in this test, so the index that configuring would assign
    // is set by hand. With slot 5, channel A and every cycle it is the buffer the frame below is
    // meant for.
    buffer.bufferIndex = 0;
    controller->addMessageBuffer(buffer);

    // The weak pointer does not keep the device alive. If the controller, or anything else, held a
    // strong reference, expired() would be false and the operations below would run against a live
    // device.
    const std::weak_ptr<Device> watched = device;
    device.reset();
    ASSERT_TRUE(watched.expired());

    auto frame = std::make_shared<FlexRayMessage>();
    frame->slotId = 5;
    // Base cycle 0 with repetition 1 gives the filter code 1.
    frame->cycle = Controller::CalculateCycleFilter(0, 1);
    frame->channel = 1;
    frame->data = {1, 2};
    // Each entry reduces an operation to whether it succeeded, so the loop can hold all of them to
    // the same result. The lambdas capture by reference and must not outlive this test body.
    const struct {
        const char* what;
        std::function<bool()> run;
    } operations[] = {
        {"read",
         [&] {
             return controller->readRegister(R::ENDN, 1000ms).has_value();
         }},
        {"write",
         [&] {
             return controller->writeRegister(R::LCK, 1, false, 1000ms);
         }},
        {"halt",
         [&] {
             return controller->halt(1000ms);
         }},
        {"start",
         [&] {
             return controller->start(1000ms);
         }},
        {"configure",
         [&] {
             return controller->configure(1000ms);
         }},
        {"transmit",
         [&] {
             return controller->transmit(frame);
         }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.what);
        // Clears what the previous operation reported; otherwise its event could satisfy the check
        // for this one.
        EventManager::GetInstance().ResetInstance();
        // Starts as true so that the false expected below can only come from the operation itself.
        bool done = true;
        // The limit is half of the 1000 ms given to the operations that take a timeout, so one
        // that waits its timeout out fails here even if it then returns false.
        EXPECT_LT(sim::Timed([&] { done = operation.run(); }), 500ms);
        EXPECT_FALSE(done);
        EXPECT_EQ(EventManager::GetInstance().getLastError().getType(),
                  APIEvent::Type::DeviceCurrentlyClosed);
    }
}

// An ONYX 3 FlexRay, opened and online, over the register model; the
// liveness watch is suspended so the test is not raced by it.
struct OnlineFlexRay : ::testing::Test {
    // Members are initialised in the order of declaration, and the model is installed on *sim, so
    // sim has to stay above model.
    std::shared_ptr<sim::SimulatedDevice> sim = std::make_shared<sim::SimulatedDevice>();
    std::shared_ptr<FlexRayControllerModel> model = FlexRayControllerModel::Install(*sim);
    std::shared_ptr<Device> device;
    std::vector<std::shared_ptr<Controller>> controllers;
    std::function<void()> resume;

    void SetUp() override {
        sim::BehaveAsAttached(*sim);
        device = MakeModel("ZentraONYX3FlexRay", sim);
        ASSERT_NE(device, nullptr);
        controllers = device->getFlexRayControllers();
        ASSERT_EQ(controllers.size(), 2u);
        for (const auto& c : controllers)
            c->setTiming({2000ms, 1000ms});
        // The controllers get their timing before the device is opened, so no operation of an open
        // device runs with other values.
        ASSERT_TRUE(device->open());
        resume = device->suppressDisconnects();
    }
    void TearDown() override {
        // GoogleTest runs TearDown() even when an ASSERT in SetUp() has failed, so the device may
        // be null or not open here.
        if (device && device->isOpen())
            device->close();
    }

    // Transmit buffers on slots 4 and 7 for controller 0.
    void plan() {
        Cluster::Configuration cluster;
        cluster.gMacroPerCycle = 3000;
        Controller::Configuration node;
        node.channelA = true;
        controllers[0]->setConfiguration(cluster, node);
        // Both buffers are static and no key slot is asked for, so they are numbered in the order
        // they are added: slot 4 gets index 0 and slot 7 index 1. The tests below count on these
        // numbers.
        for (uint16_t slot : {4, 7}) {
            MessageBuffer buffer;
            buffer.isTransmit = true;
            buffer.frameID = slot;
            buffer.payloadLength = 4;
            buffer.cycleRepetition = 1;
            buffer.channelA = true;
            controllers[0]->addMessageBuffer(buffer);
        }
    }
    // A read has to wait for its reply, so it serves as a barrier: once it returns, the commands
    // sent to the device before it are taken as handled by the model.
    void fence(uint8_t index) { EXPECT_TRUE(controllers[index]->readRegister(R::ENDN, 1000ms)); }
};

TEST_F(OnlineFlexRay, OnlineStartsTheMarkedControllersAndOfflineHaltsAll) {
    plan();
    // Only controller 0 is marked. Controller 1 stays unmarked to show that going online leaves it
    // alone.
    controllers[0]->startWhenGoingOnline = true;
    ASSERT_TRUE(device->goOnline());
    fence(0);
    EXPECT_EQ(model->status(0), POCStatus::NormalActive);
    // Index 1 is the buffer of slot 7, the last one planned, so its loaded header shows that
    // configuration got through to the end of the plan.
    EXPECT_TRUE(model->buffers(0).at(1).headerLoaded);
    EXPECT_EQ(model->status(1), POCStatus::DefaultConfig);
    // This has to be checked before goOffline(), which sends controller 1 its first write.
    EXPECT_TRUE(model->writes(1).empty());

    // Going offline succeeds although controller 1 turns its halt down.
    ASSERT_TRUE(device->goOffline());
    EXPECT_EQ(model->status(0), POCStatus::Halt);
    // The idle controller was asked too; it refuses a halt from DEFAULT_CONFIG.
    fence(1);
    const auto halted = model->writes(1);
    ASSERT_EQ(halted.size(), 1u);
    EXPECT_EQ(halted[0].reg, R::SUCC1);
    // The command sits in the low four bits of SUCC1, so the mask keeps the register's other
    // fields out of the comparison.
    EXPECT_EQ(halted[0].value & 0x0F, static_cast<uint32_t>(POCCommand::Halt));
    EXPECT_EQ(model->status(1), POCStatus::DefaultConfig);
}

TEST_F(OnlineFlexRay, FlexRayFramesReachTheirMessageBuffer) {
    plan();
    controllers[0]->startWhenGoingOnline = true;
    ASSERT_TRUE(device->goOnline());
    auto frame = std::make_shared<FlexRayMessage>();
    frame->network = Network(Network::NetID::FlexRay_01);
    frame->slotId = 7;
    // The value 1 is the filter code for base cycle 0 and repetition 1, the same that
    // CalculateCycleFilter(0, 1) returns.
    frame->cycle = 1;
    frame->channel = 1;
    frame->data = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_TRUE(device->transmit(frame));
    fence(0);
    const auto writes = model->bufferWrites(0);
    ASSERT_EQ(writes.size(), 1u);
    // Slot 7 was planned second, hence index 1. Controller 1 is on the same network but has no
    // buffer for the slot, so it must stay without a write.
    EXPECT_EQ(writes[0].bufferIndex, 1);
    EXPECT_EQ(writes[0].payload, frame->data);
    EXPECT_TRUE(model->bufferWrites(1).empty());

    // A slot no buffer serves: taken over all the same, and failed.
    frame->slotId = 8;
    EXPECT_FALSE(device->transmit(frame));
    fence(0);
    // The count is still the one write from the first frame, so the refused frame never reached
    // the controller.
    EXPECT_EQ(model->bufferWrites(0).size(), 1u);
}

TEST(FlexRayExtension, TakesOverFlexRayFramesOnly) {
    auto sim = std::make_shared<sim::SimulatedDevice>();
    auto device = sim::TestDevice::Make(sim, std::make_shared<sim::EventRecorder>());
    // The extension is made directly, with one controller on FlexRay 01, so transmitHook() can be
    // called without the device's own transmit path around it.
    Extension extension(*device, {Network(Network::NetID::FlexRay_01)});
    EXPECT_STREQ(extension.getName(), "FlexRay");

    // Frames of other networks are the device's own to send.
    auto can = std::make_shared<CANMessage>();
    can->network = Network(Network::NetID::DWCAN_01);
    bool success = true;
    // The hook returns true when the device should carry on with the message, and then leaves
    // success untouched. It returns false when it has taken the message over, and success then
    // holds the outcome. A null message is passed on like a foreign one.
    EXPECT_TRUE(extension.transmitHook(can, success));
    EXPECT_TRUE(success);
    EXPECT_TRUE(extension.transmitHook(nullptr, success));
    EXPECT_TRUE(success);

    // A FlexRay frame that is no FlexRay message cannot be sent.
    auto raw = std::make_shared<CANMessage>();
    raw->network = Network(Network::NetID::FlexRay_01);
    // The network decides whether the frame is taken over, and only then does the message type
    // matter: this one is claimed and then fails.
    EXPECT_FALSE(extension.transmitHook(raw, success));
    EXPECT_FALSE(success);

    // No controller on FlexRay 02.
    auto other = std::make_shared<FlexRayMessage>();
    other->network = Network(Network::NetID::FlexRay_02);
    // The step before left success false; without this line the last check would pass even if the
    // hook never wrote to it.
    success = true;
    // A FlexRay frame is claimed even when no controller serves its network, so it fails here
    // instead of going out by the device's own path.
    EXPECT_FALSE(extension.transmitHook(other, success));
    EXPECT_FALSE(success);
}

} // namespace
} // namespace qorzen::FlexRay

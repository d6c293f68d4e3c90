#include "qorzen/flexray/controller.h"
#include "qorzen/flexray/register_image.h"
#include "qorzen/message/flexray_control_message.h"
#include "qorzen/message/flexray_message.h"
#include "sim/flexray_controller_model.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace qorzen::FlexRay {

void PrintTo(ERAYRegister reg, std::ostream* out) {
    *out << "0x" << std::hex << static_cast<unsigned>(reg);
}

namespace {

using namespace std::chrono_literals;
using sim::FlexRayControllerModel;
using R = ERAYRegister;
using Kind = FlexRayControllerModel::Access::Kind;

// A controller of a wired device whose communication is open, over the
// register model of the simulated device.
struct ControllerFixture : ::testing::Test {
    std::shared_ptr<sim::SimulatedDevice> sim = std::make_shared<sim::SimulatedDevice>();
    std::shared_ptr<FlexRayControllerModel> model = FlexRayControllerModel::Install(*sim);
    std::shared_ptr<sim::TestDevice> device =
        sim::TestDevice::Make(sim, std::make_shared<sim::EventRecorder>());
    std::unique_ptr<Controller> controller;

    void SetUp() override {
        ASSERT_TRUE(device->getCommunication()->open());
        controller = std::make_unique<Controller>(device, 0, Network(Network::NetID::FlexRay_01));
    }

    // Writes get no reply; a read behind them shows they have been taken.
    void fence() { EXPECT_TRUE(controller->readRegister(R::ENDN, 1000ms)); }

    // The POC commands written to SUCC1, in order.
    std::vector<POCCommand> commands() const {
        std::vector<POCCommand> out;
        for (const auto& w : model->writes(0))
            if (w.reg == R::SUCC1 && (w.value & 0x0F))
                out.push_back(static_cast<POCCommand>(w.value & 0x0F));
        return out;
    }
    std::vector<R> written() const {
        std::vector<R> out;
        for (const auto& w : model->writes(0))
            out.push_back(w.reg);
        return out;
    }

    // Two static transmit buffers and a receive buffer on slot 5.
    void configureSomething() {
        Cluster::Configuration cluster;
        cluster.gMacroPerCycle = 3000;
        cluster.gPayloadLengthStatic = 4;
        Controller::Configuration node;
        node.pMicroPerCycle = 200000;
        node.channelA = true;
        controller->setConfiguration(cluster, node);
        controller->addMessageBuffer(Transmit(4, 8, 0, 1, true, false));
        MessageBuffer receive = Transmit(5, 8, 0, 1, true, false);
        receive.isTransmit = false;
        controller->addMessageBuffer(receive);
        controller->addMessageBuffer(Transmit(7, 6, 1, 4, true, true));
    }

    static MessageBuffer Transmit(uint16_t slot, uint8_t length, uint8_t base, uint8_t repetition,
                                  bool a, bool b) {
        MessageBuffer buffer;
        buffer.isTransmit = true;
        buffer.frameID = slot;
        buffer.payloadLength = length;
        buffer.baseCycle = base;
        buffer.cycleRepetition = repetition;
        buffer.channelA = a;
        buffer.channelB = b;
        return buffer;
    }
};

std::shared_ptr<FlexRayMessage> Frame(uint16_t slot, uint8_t cycle, uint32_t channel,
                                      std::vector<uint8_t> payload) {
    auto frame = std::make_shared<FlexRayMessage>();
    frame->network = Network(Network::NetID::FlexRay_01);
    frame->slotId = slot;
    frame->cycle = cycle;
    frame->channel = channel;
    frame->data = std::move(payload);
    return frame;
}

TEST_F(ControllerFixture, ReadsAndWritesRegistersThroughTheControlMessages) {
    model->setRegister(0, R::GTUC1, 0x12345);
    model->setRegister(1, R::GTUC1, 0x777);
    EXPECT_EQ(controller->readRegister(R::GTUC1, 500ms), 0x12345u);
    EXPECT_EQ(controller->readRegisterOr(R::GTUC7, 9, 500ms), 0u);

    // Only the bits of the mask change.
    model->setStatus(0, POCStatus::Config);
    model->setRegister(0, R::GTUC7, 0x12345678);
    ASSERT_TRUE(controller->writeRegister(R::GTUC7, 0x00AA00BB, 0x00FF00FF, false, 500ms));
    EXPECT_EQ(controller->readRegister(R::GTUC7, 500ms), 0x12AA56BBu);
    ASSERT_TRUE(controller->writeRegister(R::GTUC7, 0x5, false, 500ms));
    EXPECT_EQ(controller->readRegister(R::GTUC7, 500ms), 0x5u);
    EXPECT_EQ(model->value(1, R::GTUC1), 0x777u);
    EXPECT_FALSE(controller->writeRegister(R::GTUC7, 0x6, false, 0ms));
    EXPECT_EQ(model->malformed(), 0u);
}

// Replies say nothing of the register they hold: the read takes the first
// register reply of its own controller and passes over everything else.
// Each request is answered with the other traffic first and then the reply,
// many times over, so that the read, waiting again after each message it
// passes over, meets one of them whenever it runs; and other traffic keeps
// coming, on which the read asks again should it miss them all.
TEST_F(ControllerFixture, ReadTakesOnlyARegisterReplyOfItsController) {
    using sim::DevicePacket;
    const auto id = Network::NetID::FlexRayControl;
    constexpr int Copies = 20;
    std::atomic<int> asked{0};
    std::atomic<int> answers{0};
    const auto answerWith = [&](std::vector<uint8_t> reply) {
        sim->on(Command::FlexRayControl, [&asked, id, reply](const sim::HostFrame&) {
            ++asked;
            std::vector<DevicePacket> burst{
                DevicePacket{id, {1, 1, 0xAA, 0xAA, 0, 0}}, // the other controller
                DevicePacket{id, {0, 2, 0xBB, 0xBB, 0, 0}}, // no reply opcode
                sim::ResetStatusReport(),                   // other traffic
            };
            burst.insert(burst.end(), Copies, DevicePacket{id, reply});
            return burst;
        });
    };
    // Counts the replies as the host takes them in: one still on its way
    // would answer the next read.
    const auto com = device->getCommunication();
    auto anything = std::make_shared<MessageFilter>();
    anything->allowInternal = true;
    const int counting = com->addMessageCallback(std::make_shared<MessageCallback>(
        [&answers](std::shared_ptr<Message> message) {
            if (message->type != Message::Type::FlexRayControl)
                return;
            const auto& reply = static_cast<const FlexRayControlMessage&>(*message);
            if (reply.controller == 0 && reply.opcode == 1)
                ++answers;
        },
        anything));
    std::atomic<bool> reading{true};
    std::thread traffic([&] {
        while (reading) {
            sim->send(sim::ResetStatusReport());
            std::this_thread::sleep_for(10ms);
        }
    });
    const auto read = [&](std::chrono::milliseconds timeout) {
        reading = true;
        const auto value = controller->readRegister(R::SUCC1, timeout);
        EXPECT_TRUE(sim::Eventually([&] { return asked > 0 && answers == asked * Copies; }));
        return value;
    };

    answerWith({0, 1, 0x55, 0x55, 0, 0});
    EXPECT_EQ(read(2000ms), 0x5555u);

    // A reply without a word ends the read with no value.
    answerWith({0, 1});
    asked = 0;
    answers = 0;
    EXPECT_EQ(read(1000ms), std::nullopt);
    reading = false;
    traffic.join();
    com->removeMessageCallback(counting);
}

// A controller that never answers: a halt ends with its timeout, its busy
// polls each within what is left, so that going offline costs no more than
// the halts it was given.
TEST_F(ControllerFixture, AHaltOfASilentControllerEndsWithItsTimeout) {
    model->setSilent(true);
    bool halted = true;
    const auto waited = sim::Blocked([&] { halted = controller->halt(60ms); });
    EXPECT_FALSE(halted);
    // One more poll of 50 ms would pass the bound.
    EXPECT_LT(waited, 90ms);
}

TEST_F(ControllerFixture, EnterConfigFreezesOnlyWhereItMust) {
    struct Case {
        POCStatus from;
        std::vector<POCCommand> sent;
    };
    using C = POCCommand;
    const Case cases[] = {
        {POCStatus::NormalActive, {C::Freeze, C::Config, C::Config}},
        {static_cast<POCStatus>(0x10), {C::Freeze, C::Config, C::Config}}, // a wakeup state
        {POCStatus::Halt, {C::Config, C::Config}},
        {POCStatus::Ready, {C::Config, C::Config}},
        {POCStatus::DefaultConfig, {C::Config, C::Config}},
    };
    for (const auto& c : cases) {
        model->setStatus(0, c.from);
        sim->waitIdle(1s);
        model->clearRecords();
        EXPECT_TRUE(controller->enterConfig(1000ms)) << int(c.from);
        EXPECT_EQ(commands(), c.sent) << int(c.from);
        EXPECT_EQ(model->status(0), POCStatus::Config) << int(c.from);
    }
    // Ready only right after the unlock sequence.
    EXPECT_FALSE(controller->setCurrentPOCCommand(POCCommand::Ready, true, 500ms));
    ASSERT_TRUE(controller->lockConfiguration(1000ms));
    EXPECT_EQ(model->status(0), POCStatus::Ready);
}

TEST_F(ControllerFixture, ConfigureWritesRegistersThenEachBufferHeader) {
    configureSomething();
    ASSERT_TRUE(controller->configure(2000ms));
    fence();
    EXPECT_FALSE(controller->hasConfigurationChanged());
    EXPECT_EQ(commands(),
              (std::vector{POCCommand::Config, POCCommand::Config, POCCommand::ClearRAMs}));

    std::vector<R> expected = {R::SUCC1, R::SUCC1,  R::SUCC1,  R::SUCC1, R::SUCC2, R::SUCC3,
                               R::NEMC,  R::PRTC1,  R::PRTC2,  R::MHDC,  R::GTUC1, R::GTUC2,
                               R::GTUC3, R::GTUC4,  R::GTUC5,  R::GTUC6, R::GTUC7, R::GTUC8,
                               R::GTUC9, R::GTUC10, R::GTUC11, R::MRC};
    for (int buffer = 0; buffer < 2; ++buffer)
        expected.insert(expected.end(), {R::WRHS1, R::WRHS2, R::WRHS3, R::IBCM, R::IBCR});
    EXPECT_EQ(written(), expected);
    // The RAMs were cleared before the first register, and the input buffer
    // was idle before each transfer.
    const auto all = model->accesses();
    auto at = [&](Kind kind, R reg, size_t from) {
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].kind == kind && all[i].reg == reg)
                return i;
        return all.size();
    };
    EXPECT_LT(at(Kind::Read, R::MHDS, 0), at(Kind::Write, R::SUCC2, 0));
    for (size_t ibcm = at(Kind::Write, R::IBCM, 0); ibcm < all.size();
         ibcm = at(Kind::Write, R::IBCM, ibcm + 1))
        EXPECT_LT(at(Kind::Read, R::IBCR, ibcm), at(Kind::Write, R::IBCR, ibcm));

    // The controller holds what was planned.
    EXPECT_EQ(model->value(0, R::GTUC1), 200000u);
    EXPECT_EQ(model->value(0, R::GTUC2), 3000u);
    EXPECT_EQ(model->value(0, R::MRC), 0x00018002u);
    const auto buffers = model->buffers(0);
    ASSERT_EQ(buffers.size(), 2u);
    const auto& planned = controller->getMessageBuffers();
    EXPECT_EQ(planned[2]->bufferIndex, 1);
    EXPECT_EQ(planned[1]->bufferIndex, MessageBuffer::NotProgrammed);
    const auto& slot7 = buffers.at(1);
    EXPECT_TRUE(slot7.headerLoaded);
    EXPECT_EQ(slot7.wrhs1 & 0x7FF, 7u);
    EXPECT_EQ((slot7.wrhs1 >> 16) & 0x7F, 5u); // cycle code of base 1, repetition 4
    EXPECT_EQ(slot7.wrhs2 >> 16, 3u);
    EXPECT_EQ(slot7.wrhs3, planned[2]->dataPointer);
}

TEST_F(ControllerFixture, GetReadyChecksTheEndiannessBeforeThePOC) {
    configureSomething();
    model->setRegister(0, R::ENDN, 0x21436587);
    EXPECT_FALSE(controller->getReady(1000ms));
    sim->waitIdle(1s);
    const auto all = model->accesses();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].reg, R::ENDN);
}

TEST_F(ControllerFixture, GetReadyBringsAFreshControllerToReady) {
    configureSomething();
    controller->allowColdstart = true;
    ASSERT_TRUE(controller->getReady(2000ms));
    EXPECT_EQ(model->status(0), POCStatus::Ready);
    using C = POCCommand;
    EXPECT_EQ(commands(),
              (std::vector{C::Config, C::Config, C::ClearRAMs, C::Ready, C::AllowColdstart}));
    // Ready again: nothing more to configure or lock.
    model->clearRecords();
    controller->allowColdstart = false;
    ASSERT_TRUE(controller->getReady(2000ms));
    sim->waitIdle(1s);
    EXPECT_TRUE(model->writes(0).empty());
}

// A configure that fails in CONFIG leaves partly written registers; the
// next getReady finds the controller in CONFIG and configures it again
// before it locks.
TEST_F(ControllerFixture, FailedConfigureIsDoneAgainBeforeLocking) {
    configureSomething();
    model->holdInputBufferBusy(0, true);
    EXPECT_FALSE(controller->getReady(400ms));
    EXPECT_EQ(model->status(0), POCStatus::Config);
    EXPECT_TRUE(controller->hasConfigurationChanged());
    EXPECT_FALSE(model->buffers(0)[0].headerLoaded);

    model->holdInputBufferBusy(0, false);
    sim->waitIdle(1s);
    model->clearRecords();
    ASSERT_TRUE(controller->getReady(2000ms));
    EXPECT_EQ(model->status(0), POCStatus::Ready);
    EXPECT_EQ(commands(), (std::vector{POCCommand::ClearRAMs, POCCommand::Ready}));
    const auto order = written();
    const auto mrc = std::find(order.begin(), order.end(), R::MRC);
    const auto lock = std::find(order.begin(), order.end(), R::LCK);
    EXPECT_LT(mrc, lock);
    EXPECT_TRUE(model->buffers(0)[1].headerLoaded);
    EXPECT_FALSE(controller->hasConfigurationChanged());
}

TEST_F(ControllerFixture, StartRunsWithoutConfirmingIt) {
    configureSomething();
    controller->wakeupBeforeStart = true;
    ASSERT_TRUE(controller->start(2000ms));
    fence();
    EXPECT_EQ(model->status(0), POCStatus::NormalActive);
    const auto sent = commands();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], POCCommand::Wakeup);
    EXPECT_EQ(sent.back(), POCCommand::Run);
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(ControllerFixture, TransmitFillsTheBuffersOfTheFramesSlotCycleAndChannel) {
    configureSomething();
    ASSERT_TRUE(controller->configure(2000ms));
    const std::vector<uint8_t> payload = {1, 2, 3};
    struct Case {
        const char* what;
        std::shared_ptr<FlexRayMessage> frame;
        bool sent;
    };
    const Case cases[] = {
        {"slot 4, cycle 1, channel A", Frame(4, 1, 1, payload), true},
        {"receive buffer on slot 5", Frame(5, 1, 1, payload), false},
        {"slot 4 on channel B", Frame(4, 1, 2, payload), false},
        {"slot 4 in another cycle code", Frame(4, 2, 1, payload), false},
        {"slot 7, cycle code 5, both channels", Frame(7, 5, 3, payload), true},
        {"no buffer on slot 9", Frame(9, 1, 1, payload), false},
    };
    for (const auto& c : cases) {
        model->clearRecords();
        EXPECT_EQ(controller->transmit(c.frame), c.sent) << c.what;
        fence();
        EXPECT_EQ(model->bufferWrites(0).size(), c.sent ? 1u : 0u) << c.what;
    }
    const auto buffers = model->buffers(0);
    // Each payload cut or padded to whole words of its buffer's length.
    EXPECT_EQ(buffers.at(0).payload, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(buffers.at(1).payload, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(controller->transmit(nullptr));
}

// A buffer the controller does not hold would be written as buffer 0.
TEST_F(ControllerFixture, UnprogrammedBuffersAreNeverWritten) {
    configureSomething();
    ASSERT_TRUE(controller->configure(2000ms));
    controller->addMessageBuffer(Transmit(9, 8, 0, 1, true, false));
    model->clearRecords();
    EXPECT_FALSE(controller->transmit(Frame(9, 1, 1, {1, 2})));
    fence();
    EXPECT_TRUE(model->bufferWrites(0).empty());
}

// Changes to a running controller are brought in before the frame is
// written, into the buffer's new place.
TEST_F(ControllerFixture, TransmitOnARunningControllerReconfiguresFirst) {
    configureSomething();
    ASSERT_TRUE(controller->getReady(2000ms));
    ASSERT_TRUE(controller->setCurrentPOCCommand(POCCommand::Run, true, 1000ms));
    ASSERT_TRUE(controller->isRunning());
    // A key-slot configuration makes configure add a buffer while transmit
    // walks the list.
    auto [cluster, node] = controller->getConfiguration();
    node.pKeySlotUsedForSync = true;
    node.pKeySlotId = 2;
    controller->setConfiguration(cluster, node);
    controller->addMessageBuffer(Transmit(9, 4, 0, 1, true, false));

    EXPECT_TRUE(controller->transmit(Frame(9, 1, 1, {9, 8, 7, 6})));
    fence();
    EXPECT_EQ(model->status(0), POCStatus::NormalActive);
    EXPECT_FALSE(controller->hasConfigurationChanged());
    const auto& planned = controller->getMessageBuffers();
    ASSERT_EQ(planned.size(), 5u);
    EXPECT_EQ(planned[3]->bufferIndex, 3); // after the key slot and slots 4 and 7
    EXPECT_EQ(model->buffers(0).at(3).payload, (std::vector<uint8_t>{9, 8, 7, 6}));
}

} // namespace
} // namespace qorzen::FlexRay

/*
 * Drives one FlexRay controller on a device by reading and writing its registers through control
 * messages. Configuration and message buffers are only stored at first; getReady writes them to
 * the controller when they have changed, and start then wakes the bus if asked and issues Run.
 * State changes go through setCurrentPOCCommand, which writes the command bits of SUCC1 and can
 * check that the command was accepted. Multi-step operations turn their timeout into one Budget
 * and hand what is left to the next step, so the steps share a single deadline.
 */
#include "qorzen/flexray/controller.h"

#include "qorzen/device/device.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/flexray/register_image.h"
#include "qorzen/message/flexray_control_message.h"
#include "qorzen/message/flexray_message.h"

#include <algorithm>
#include <utility>

namespace qorzen::FlexRay {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Msg = FlexRayControlMessage;

constexpr uint32_t Endianness = 0x87654321;
// A read needs more than this left, and is asked again at most this often.
constexpr milliseconds ShortestRead{20};
constexpr milliseconds ResendInterval{40};
// Each read of a busy poll.
constexpr milliseconds PollRead{50};
constexpr uint32_t POCBusy = 0x80;           // SUCC1.PBSY
constexpr uint32_t ClearingRAMs = 0x80;      // MHDS.CRAM
constexpr uint32_t InputBufferBusy = 0x8000; // IBCR.IBSYH
constexpr uint32_t CommandBits = 0x0F;
constexpr uint32_t LoadHeaderSection = 1; // IBCM.LHSH
constexpr uint32_t LockFirst = 0xCE;
constexpr uint32_t LockSecond = 0x31;

// What is left of one operation's timeout, in whole milliseconds.
class Budget {
public:
    explicit Budget(milliseconds timeout) : end(Clock::now() + timeout) {}
    // Zero in the last fraction of a millisecond and negative after the end; the methods given
    // such a value treat it as a timeout that has passed.
    milliseconds left() const {
        return std::chrono::duration_cast<milliseconds>(end - Clock::now());
    }

private:
    Clock::time_point end;
};

// Device replies of every kind: a register reply names no register, so the
// read looks at each message itself.
const std::shared_ptr<MessageFilter>& AnyReply() {
    static const std::shared_ptr<MessageFilter> filter = [] {
        auto f = std::make_shared<MessageFilter>();
        f->allowInternal = true;
        return f;
    }();
    return filter;
}

// A alone gives 1, B alone 2, both 3. transmit compares for equality, so a buffer on both channels
// does not serve a message meant for one.
uint32_t ChannelCode(const MessageBuffer& buffer) {
    return (buffer.channelA ? 1u : 0u) | (buffer.channelB ? 2u : 0u);
}

} // namespace

Controller::Controller(std::weak_ptr<Device> device, uint8_t index, Network network)
    : device(std::move(device)), index(index), network(network) {}

std::pair<Cluster::Configuration, Controller::Configuration> Controller::getConfiguration() const {
    return {clusterConfig, controllerConfig};
}

void Controller::setConfiguration(const Cluster::Configuration& cluster,
                                  const Configuration& controller) {
    clusterConfig = cluster;
    controllerConfig = controller;
    // Nothing is sent here. The flag makes the next getReady write the stored configuration.
    configurationChanged = true;
}

void Controller::addMessageBuffer(const MessageBuffer& buffer) {
    // Stored as a copy, so later changes to the caller's buffer have no effect.
    messageBuffers.push_back(std::make_shared<MessageBuffer>(buffer));
    configurationChanged = true;
}

void Controller::clearMessageBuffers() {
    messageBuffers.clear();
    configurationChanged = true;
}

// Gives null when the device object is gone, after raising an error event; callers only need to
// test the pointer.
std::shared_ptr<Communication> Controller::communication() const {
    const auto held = device.lock();
    if (!held) {
        EventManager::GetInstance().add(APIEvent::Type::DeviceCurrentlyClosed,
                                        APIEvent::Severity::Error);
        return nullptr;
    }
    return held->getCommunication();
}

// True means that the command was handed over, not that the controller acted on it.
bool Controller::send(const std::vector<uint8_t>& arguments) {
    const auto com = communication();
    return com && com->sendCommand(Command::FlexRayControl, arguments);
}

// Sends a read request and takes the first decoded reply from this controller with the read
// opcode. Gives nothing on timeout, without a device, or at once when the timeout is 20 ms or
// less.
std::optional<uint32_t> Controller::readRegister(ERAYRegister reg, Timeout timeout) const {
    if (timeout <= ShortestRead)
        return std::nullopt;
    const auto com = communication();
    if (!com)
        return std::nullopt;
    // One read at a time: since a reply does not say which register it holds, two reads running
    // together could take each other's value. The budget starts after the lock, so waiting for it
    // does not use up the timeout.
    std::lock_guard lock(registerLock);
    const Budget budget(timeout);
    const auto request = Msg::BuildReadCCRegsArgs(index, static_cast<uint16_t>(reg), 1);
    std::optional<Clock::time_point> lastSent;
    // Other traffic wakes the wait; the request goes out again only now and
    // then, while a reply still has time to come.
    auto sendNowAndThen = [&] {
        const auto now = Clock::now();
        // Returns true without sending while a repeat is not due. A 50 ms poll read sends just
        // once, because when the 40 ms interval has passed only 10 ms are left.
        if (lastSent && (budget.left() < ShortestRead || now - *lastSent < ResendInterval))
            return true;
        lastSent = now;
        return com->sendCommand(Command::FlexRayControl, request);
    };
    for (auto left = budget.left(); left > milliseconds(0); left = budget.left()) {
        const auto message = com->waitForMessageSync(sendNowAndThen, AnyReply(), left);
        if (!message || message->type != Message::Type::FlexRayControl)
            continue;
        const auto& reply = static_cast<const Msg&>(*message);
        if (!reply.decoded || reply.controller != index ||
            reply.opcode != static_cast<uint8_t>(Opcode::ReadCCRegs))
            continue;
        // A matching reply without values ends the read; waiting on would not turn it into an
        // answer.
        if (reply.registers.empty())
            return std::nullopt;
        return reply.registers.front();
    }
    return std::nullopt;
}

uint32_t Controller::readRegisterOr(ERAYRegister reg, uint32_t fallback, Timeout timeout) const {
    return readRegister(reg, timeout).value_or(fallback);
}

// Polls until the masked bits are all zero. With 200 ms left a poll may take 50 ms, with 30 ms
// left it gets those 30. A timeout of 20 ms or less gives false without a single read.
bool Controller::waitWhileBusy(ERAYRegister reg, uint32_t busyMask, Timeout timeout) const {
    const Budget budget(timeout);
    // Each poll within what is left, so that a poll of a device that does
    // not answer ends with the timeout; too little left for a read is the
    // timeout passing.
    for (auto left = budget.left(); left > ShortestRead; left = budget.left()) {
        const auto value = readRegister(reg, std::min(PollRead, left));
        // Without its device no read can come: one event, not one a poll.
        if (!value && device.expired())
            return false;
        // A read that failed counts as busy, so silence is not mistaken for completion.
        if ((value.value_or(busyMask) & busyMask) == 0)
            return true;
    }
    return false;
}

bool Controller::waitWhilePOCBusy(Timeout timeout) const {
    return waitWhileBusy(ERAYRegister::SUCC1, POCBusy, timeout);
}

// Sends the whole value and does not read it back. With waitNotBusy set, SUCC1 is polled first, so
// more than 20 ms must be left for the write to happen.
bool Controller::writeRegister(ERAYRegister reg, uint32_t value, bool waitNotBusy,
                               Timeout timeout) {
    if (timeout <= milliseconds(0))
        return false;
    const Budget budget(timeout);
    if (waitNotBusy && !waitWhilePOCBusy(budget.left()))
        return false;
    return send(Msg::BuildWriteCCRegArgs(index, static_cast<uint16_t>(reg), value));
}

bool Controller::writeRegister(ERAYRegister reg, uint32_t value, uint32_t mask, bool waitNotBusy,
                               Timeout timeout) {
    const Budget budget(timeout);
    if (waitNotBusy && !waitWhilePOCBusy(budget.left()))
        return false;
    // A full mask replaces the register outright and saves the read.
    if (mask != 0xFFFFFFFF) {
        const auto old = readRegister(reg, budget.left());
        if (!old)
            return false;
        // Bits outside the mask keep their old value: old 0x1A5, value 0x3 and mask 0x0F give
        // 0x1A3.
        value = (value & mask) | (*old & ~mask);
    }
    // The busy wait was done above, so it is not repeated here.
    return writeRegister(reg, value, false, budget.left());
}

std::optional<POCCommand> Controller::getCurrentPOCCommand(Timeout timeout) const {
    const auto succ1 = readRegister(ERAYRegister::SUCC1, timeout);
    if (!succ1)
        return std::nullopt;
    return static_cast<POCCommand>(*succ1 & CommandBits);
}

std::optional<POCStatus> Controller::getCurrentPOCStatus(Timeout timeout) const {
    const auto ccsv = readRegister(ERAYRegister::CCSV, timeout);
    if (!ccsv)
        return std::nullopt;
    return static_cast<POCStatus>(*ccsv & 0x3F);
}

// A refused command shows up as NotAccepted in the same SUCC1 bits the command was written to.
// They are read only once the busy bit has cleared, since before that the outcome is not settled.
bool Controller::wasCommandSuccessful(Timeout timeout) const {
    const Budget budget(timeout);
    if (!waitWhilePOCBusy(budget.left()))
        return false;
    const auto command = getCurrentPOCCommand(budget.left());
    return command && *command != POCCommand::NotAccepted;
}

bool Controller::setCurrentPOCCommand(POCCommand command, bool checkSuccess, Timeout timeout) {
    const Budget budget(timeout);
    // The mask limits the change to the four command bits, because SUCC1 also holds configuration
    // that must survive a command.
    if (!writeRegister(ERAYRegister::SUCC1, static_cast<uint32_t>(command), CommandBits, true,
                       budget.left()))
        return false;
    if (!checkSuccess)
        return true;
    if (!wasCommandSuccessful(budget.left()))
        return false;
    // Reached only after the controller accepted the command, so an unchecked command leaves
    // `running` alone.
    if (command == POCCommand::Run)
        running = true;
    else if (command == POCCommand::Halt || command == POCCommand::Freeze)
        running = false;
    return true;
}

bool Controller::wakeup(Timeout timeout) {
    return setCurrentPOCCommand(POCCommand::Wakeup, true, timeout);
}

bool Controller::halt(Timeout timeout) {
    return setCurrentPOCCommand(POCCommand::Halt, true, timeout);
}

bool Controller::freeze(Timeout timeout) {
    return setCurrentPOCCommand(POCCommand::Freeze, true, timeout);
}

bool Controller::triggerMTS(Timeout timeout) {
    return setCurrentPOCCommand(POCCommand::SendMTS, true, timeout);
}

// Leaves CONFIG for READY. The two LCK values and the Ready command form one sequence, so nothing
// else should be written between them.
bool Controller::lockConfiguration(Timeout timeout) {
    const Budget budget(timeout);
    if (!writeRegister(ERAYRegister::LCK, LockFirst, true, budget.left()))
        return false;
    if (budget.left() < milliseconds(1))
        return false;
    // The controller takes Ready only right after the unlock sequence.
    if (!writeRegister(ERAYRegister::LCK, LockSecond, true, budget.left()))
        return false;
    return setCurrentPOCCommand(POCCommand::Ready, true, budget.left());
}

// Brings the controller to CONFIG from whatever state it is in. The listed states take the Config
// command directly; from others, such as an active one, it is first frozen, which also clears
// `running`.
bool Controller::enterConfig(Timeout timeout) {
    const Budget budget(timeout);
    const auto status = getCurrentPOCStatus(budget.left());
    if (!status)
        return false;
    switch (*status) {
    case POCStatus::DefaultConfig:
    case POCStatus::Ready:
    case POCStatus::Halt:
    case POCStatus::Config:
        break;
    default:
        if (!freeze(budget.left()))
            return false;
    }
    // From HALT the first Config only reaches DEFAULT_CONFIG.
    if (!setCurrentPOCCommand(POCCommand::Config, true, budget.left()))
        return false;
    return setCurrentPOCCommand(POCCommand::Config, true, budget.left());
}

// Writes the stored configuration to a controller in CONFIG, going there first if needed. The
// order matters: clear the message RAM, write the registers, then load the buffer headers.
bool Controller::configure(Timeout timeout) {
    using R = ERAYRegister;
    const Budget budget(timeout);
    const auto status = getCurrentPOCStatus(budget.left());
    if (!status)
        return false;
    if (*status != POCStatus::Config && !enterConfig(budget.left()))
        return false;
    // Comes before the headers are loaded, as clearing the RAM afterwards would wipe them.
    if (!setCurrentPOCCommand(POCCommand::ClearRAMs, true, budget.left()))
        return false;
    // The command being accepted does not mean that the clearing is over; MHDS has its own bit for
    // that.
    if (!waitWhileBusy(R::MHDS, ClearingRAMs, budget.left()))
        return false;

    const auto image = RegisterImage::Build(clusterConfig, controllerConfig, messageBuffers);
    // These writes skip the SUCC1 poll, which would cost a register read for every entry.
    for (const auto& write : image.registers)
        if (!writeRegister(write.reg, write.value, false, budget.left()))
            return false;
    for (const auto& header : image.headers) {
        // The three WRHS registers fill the input buffer and IBCM selects the header section
        // alone. Writing the buffer index to IBCR starts the transfer, so it comes last, and only
        // when the previous request is no longer pending. Otherwise one header could disturb
        // another's transfer.
        const bool loaded = writeRegister(R::WRHS1, header.wrhs1, true, budget.left()) &&
                            writeRegister(R::WRHS2, header.wrhs2, true, budget.left()) &&
                            writeRegister(R::WRHS3, header.wrhs3, true, budget.left()) &&
                            writeRegister(R::IBCM, LoadHeaderSection, true, budget.left()) &&
                            waitWhileBusy(R::IBCR, InputBufferBusy, budget.left()) &&
                            writeRegister(R::IBCR, header.bufferIndex, true, budget.left());
        if (!loaded)
            return false;
    }
    // Cleared only when everything was written. An earlier return leaves it set, so the next
    // getReady configures again from the start.
    configurationChanged = false;
    return true;
}

bool Controller::getReady(Timeout timeout) {
    const Budget budget(timeout);
    // Checked before anything is written: a wrong value means that register contents would not be
    // understood as intended.
    const auto endianness = readRegister(ERAYRegister::ENDN, budget.left());
    if (!endianness || *endianness != Endianness)
        return false;
    const auto status = getCurrentPOCStatus(budget.left());
    if (!status)
        return false;
    // A controller already in READY with nothing changed skips straight to the coldstart step. One
    // in another state with nothing changed, for example HALT, passes through CONFIG and is locked
    // again without rewriting the registers.
    if (*status != POCStatus::Ready || configurationChanged) {
        if (*status != POCStatus::Config && !enterConfig(budget.left()))
            return false;
        // Also when found in CONFIG: a configure that failed there left
        // partly written registers, which must not be locked and run.
        if (configurationChanged && !configure(budget.left()))
            return false;
        if (!lockConfiguration(budget.left()))
            return false;
    }
    if (allowColdstart)
        return setCurrentPOCCommand(POCCommand::AllowColdstart, true, budget.left());
    return true;
}

// Ready, optional wakeup, then Run, all within one timeout. True means that Run was sent; use
// getCurrentPOCStatus to learn what state the controller reached.
bool Controller::start(Timeout timeout) {
    const Budget budget(timeout);
    if (!getReady(budget.left()))
        return false;
    if (wakeupBeforeStart && !wakeup(budget.left()))
        return false;
    // Not confirmed, so `running` stays as it was.
    return setCurrentPOCCommand(POCCommand::Run, false, budget.left());
}

// Writes the data to the transmit buffers whose slot, cycle filter and channels match the message.
// Returns true if at least one write was handed over, false when none matched.
bool Controller::transmit(const std::shared_ptr<FlexRayMessage>& message) {
    if (!message)
        return false;
    // A copy: starting may configure, which can add key-slot buffers.
    const auto buffers = messageBuffers;
    bool sent = false;
    for (const auto& buffer : buffers) {
        if (!buffer || !buffer->isTransmit || buffer->frameID != message->slotId ||
            CalculateCycleFilter(buffer->baseCycle, buffer->cycleRepetition) != message->cycle ||
            ChannelCode(*buffer) != message->channel)
            continue;
        // New settings reach a running controller only by a restart. The result is not checked;
        // the index test below decides whether the write goes ahead. The copied vector shares its
        // buffers with the member, so an index changed by the restart is seen here.
        if (configurationChanged && running)
            start(timing.start);
        // A buffer the controller does not hold has no index to write to.
        if (buffer->bufferIndex == MessageBuffer::NotProgrammed)
            continue;
        if (send(Msg::BuildWriteMessageBufferArgs(index, buffer->bufferIndex, message->data,
                                                  buffer->payloadLength)))
            sent = true;
    }
    return sent;
}

// Packs repetition and base cycle into one number: the highest set bit is the repetition, the bits
// below it the base. Base 1 with repetition 4 gives 5, base 3 with repetition 8 gives 11. The base
// must be smaller than the repetition; base 5 with repetition 4 also gives 5 and can't be told
// from base 1. A repetition that is not a power of two up to 64 is ignored.
uint8_t Controller::CalculateCycleFilter(uint8_t baseCycle, uint8_t cycleRepetition) {
    switch (cycleRepetition) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
        return static_cast<uint8_t>(baseCycle | cycleRepetition);
    default:
        return baseCycle;
    }
}

// Computes the 11-bit header CRC over 20 bits, highest first: sync, startup, 11 bits of frame ID,
// 7 bits of payload length.
uint16_t Controller::CalculateHCRC(const MessageBuffer& buffer) {
    constexpr uint16_t Polynomial = 0x385;
    constexpr uint16_t Width = 0x7FF;
    // The header counts 2-byte words, so an odd length is rounded up: 5 bytes make 3 words.
    // Widening first keeps the addition from overflowing.
    const uint32_t words = (uint32_t(buffer.payloadLength) + 1) / 2;
    // Frame ID 1 with 5 payload bytes gives 0x83, and 0xC0083 with sync and startup both set.
    const uint32_t bits = uint32_t(buffer.isSync) << 19 | uint32_t(buffer.isStartup) << 18 |
                          uint32_t(buffer.frameID & 0x7FF) << 7 | (words & 0x7F);
    uint16_t crc = 0x1A;
    for (int bit = 19; bit >= 0; --bit) {
        const bool in = (bits >> bit) & 1;
        // The top bit has to be taken before the shift drops it. Starting from 0x1A with the sync
        // bit set, the shift gives 0x34, and as the bits differ the polynomial turns it into
        // 0x3B1.
        const bool out = (crc >> 10) & 1;
        crc = static_cast<uint16_t>((crc << 1) & Width);
        if (in != out)
            crc ^= Polynomial;
    }
    return crc;
}

} // namespace qorzen::FlexRay

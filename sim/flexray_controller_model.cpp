/*
 * Simulates the controllers by decoding each control request in handle(), logging it and applying
 * it to a per-controller State. Register writes go through writeLocked(), which passes a command
 * found in SUCC1 on to commandLocked(); reads go through readLocked(), which merges stored values
 * with live status. Busy bits are deadlines compared with the clock at read time, so no thread or
 * timer clears them. One mutex guards all state, shared between the device's requests and the
 * calls a test makes.
 */
#include "sim/flexray_controller_model.h"

namespace qorzen::sim {

namespace {

using FlexRay::ERAYRegister;
using FlexRay::Opcode;
using FlexRay::POCCommand;
using FlexRay::POCStatus;

// The enum values serve as byte addresses, which are the keys of State::registers.
constexpr uint16_t Address(ERAYRegister reg) {
    return static_cast<uint16_t>(reg);
}

constexpr uint32_t POCBusy = 0x80;
// The low four bits of SUCC1 carry the command when written and the read-back of the last command
// when read.
constexpr uint32_t CommandBits = 0x0F;
// Same bit as POCBusy but in another register: this one appears in MHDS, the other in SUCC1.
constexpr uint32_t ClearingRAMs = 0x80;
constexpr uint32_t InputBufferBusy = 0x8000;
constexpr uint32_t BufferNumber = 0x7F;
constexpr uint32_t Endianness = 0x87654321;
// How long the busy bits stay set.
constexpr std::chrono::milliseconds POCBusyTime{2};
constexpr std::chrono::milliseconds ClearingTime{5};
constexpr std::chrono::milliseconds TransferTime{1};

// Reads four bytes, least significant first: 78 56 34 12 gives 0x12345678. The caller must make
// sure that at + 3 is within the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The configuration registers, SUCC2 to GTUC11 and MRC, which the E-Ray
// takes only in DEFAULT_CONFIG and CONFIG.
bool IsConfigurationRegister(uint16_t address) {
    // This is a numeric range over addresses, so every address between SUCC2 and GTUC11 counts,
    // named in the enum or not.
    return (address >= Address(ERAYRegister::SUCC2) && address <= Address(ERAYRegister::GTUC11)) ||
           address == Address(ERAYRegister::MRC);
}

bool Configurable(POCStatus status) {
    return status == POCStatus::DefaultConfig || status == POCStatus::Config;
}

} // namespace

std::shared_ptr<FlexRayControllerModel> FlexRayControllerModel::Install(SimulatedDevice& device) {
    auto model = std::make_shared<FlexRayControllerModel>();
    // The handler captures the shared pointer by value, so the model lives as long as the handler
    // does, even if the caller drops the returned one.
    device.on(Command::FlexRayControl,
              [model](const HostFrame& frame) { return model->handle(frame); });
    return model;
}

FlexRayControllerModel::FlexRayControllerModel() {
    for (auto& state : controllers)
        state.registers[Address(ERAYRegister::ENDN)] = Endianness;
}

// Forces a state without a command: the read-back, busy deadlines and unlock progress stay as they
// were. Here and in the other accessors that index with at(), a controller number of 2 or more
// throws std::out_of_range.
void FlexRayControllerModel::setStatus(uint8_t controller, POCStatus status) {
    std::lock_guard guard(lock);
    controllers.at(controller).status = status;
}

POCStatus FlexRayControllerModel::status(uint8_t controller) const {
    std::lock_guard guard(lock);
    return controllers.at(controller).status;
}

// Stores directly, past the configuration-state check and the unlock tracking. For CCSV and MHDS
// the stored value has no effect on reads, which are computed from the state.
void FlexRayControllerModel::setRegister(uint8_t controller, Register reg, uint32_t value) {
    std::lock_guard guard(lock);
    controllers.at(controller).registers[Address(reg)] = value;
}

uint32_t FlexRayControllerModel::value(uint8_t controller, Register reg) const {
    std::lock_guard guard(lock);
    return readLocked(controllers.at(controller), Address(reg));
}

void FlexRayControllerModel::setSilent(bool s) {
    std::lock_guard guard(lock);
    silent = s;
}

void FlexRayControllerModel::holdInputBufferBusy(uint8_t controller, bool held) {
    std::lock_guard guard(lock);
    controllers.at(controller).inputBufferHeld = held;
}

std::vector<FlexRayControllerModel::Access> FlexRayControllerModel::accesses() const {
    std::lock_guard guard(lock);
    return log;
}

// Takes the lock itself, so it must not be called with the lock held: std::mutex is not recursive.
// The result is a copy that later requests do not change.
std::vector<FlexRayControllerModel::Access>
FlexRayControllerModel::recordsOf(uint8_t controller, Access::Kind kind) const {
    std::lock_guard guard(lock);
    std::vector<Access> out;
    for (const auto& access : log)
        if (access.controller == controller && access.kind == kind)
            out.push_back(access);
    return out;
}

std::vector<FlexRayControllerModel::Access> FlexRayControllerModel::writes(uint8_t c) const {
    return recordsOf(c, Access::Kind::Write);
}

std::vector<FlexRayControllerModel::Access> FlexRayControllerModel::reads(uint8_t c) const {
    return recordsOf(c, Access::Kind::Read);
}

std::vector<FlexRayControllerModel::Access> FlexRayControllerModel::bufferWrites(uint8_t c) const {
    return recordsOf(c, Access::Kind::BufferWrite);
}

std::map<uint16_t, FlexRayControllerModel::Buffer>
FlexRayControllerModel::buffers(uint8_t controller) const {
    std::lock_guard guard(lock);
    return controllers.at(controller).buffers;
}

size_t FlexRayControllerModel::malformed() const {
    std::lock_guard guard(lock);
    return malformedRequests;
}

// Only the records are dropped; registers, states and message buffers carry on, so a test can set
// up first and then count from zero.
void FlexRayControllerModel::clearRecords() {
    std::lock_guard guard(lock);
    log.clear();
    malformedRequests = 0;
}

// The caller holds the lock. A register never written reads as 0.
uint32_t FlexRayControllerModel::readLocked(const State& state, uint16_t address) const {
    const auto now = Clock::now();
    auto stored = [&](uint16_t a) {
        const auto it = state.registers.find(a);
        return it == state.registers.end() ? 0u : it->second;
    };
    switch (static_cast<ERAYRegister>(address)) {
    case ERAYRegister::SUCC1:
        // Stored busy and command bits are masked out before the live ones go in. With 0x1000
        // stored, a read-back of 4 and the deadline still ahead, the result is 0x1084.
        return (stored(address) & ~(POCBusy | CommandBits)) | state.commandReadBack |
               (now < state.pocBusyUntil ? POCBusy : 0);
    case ERAYRegister::CCSV:
        return static_cast<uint32_t>(state.status);
    case ERAYRegister::MHDS:
        return now < state.clearingUntil ? ClearingRAMs : 0;
    case ERAYRegister::IBCR:
        return (stored(address) & BufferNumber) |
               (state.inputBufferHeld || now < state.inputBufferBusyUntil ? InputBufferBusy : 0);
    default:
        return stored(address);
    }
}

// The caller holds the lock. The unlock progress is taken and reset at once, so Ready works only
// if its SUCC1 write directly follows 0xCE and 0x31 to LCK on the same controller. Reads do not
// pass through here and leave the sequence intact.
void FlexRayControllerModel::writeLocked(State& state, uint16_t address, uint32_t value) {
    // Any write but the next one of the unlock sequence breaks it.
    const int unlockStep = std::exchange(state.unlockStep, 0);
    switch (static_cast<ERAYRegister>(address)) {
    case ERAYRegister::LCK:
        if (value == 0xCE)
            state.unlockStep = 1;
        else if (value == 0x31 && unlockStep == 1)
            state.unlockStep = 2;
        return;
    case ERAYRegister::SUCC1:
        // The state is tested before the command runs. A write carrying Ready in Config therefore
        // still stores its other bits, while one carrying Config in Ready does not.
        if (Configurable(state.status))
            state.registers[address] = value & ~(POCBusy | CommandBits);
        if (value & CommandBits)
            commandLocked(state, static_cast<uint8_t>(value & CommandBits), unlockStep == 2);
        return;
    case ERAYRegister::IBCR: {
        // Only seven bits select the buffer, so 0x85 addresses buffer 5.
        const auto number = static_cast<uint16_t>(value & BufferNumber);
        state.registers[address] = number;
        // Bit 0 of IBCM decides whether the header registers are copied. The payload is left
        // alone, and header registers not yet written count as 0.
        if (state.registers[Address(ERAYRegister::IBCM)] & 1) {
            Buffer& buffer = state.buffers[number];
            buffer.headerLoaded = true;
            buffer.wrhs1 = state.registers[Address(ERAYRegister::WRHS1)];
            buffer.wrhs2 = state.registers[Address(ERAYRegister::WRHS2)];
            buffer.wrhs3 = state.registers[Address(ERAYRegister::WRHS3)];
        }
        state.inputBufferBusyUntil = Clock::now() + TransferTime;
        return;
    }
    default:
        // Dropped silently, although handle() has already logged the write, so the log can show a
        // value the register never took.
        if (IsConfigurationRegister(address) && !Configurable(state.status))
            return;
        state.registers[address] = value;
    }
}

// Applies a command if the current state allows it. A refused one leaves the state unchanged and
// reads back as 0, but still raises the busy bit.
void FlexRayControllerModel::commandLocked(State& state, uint8_t command, bool unlocked) {
    using S = POCStatus;
    const S now = state.status;
    bool accepted = true;
    switch (static_cast<POCCommand>(command)) {
    case POCCommand::Config:
        // Leaving Halt for Config takes two of these commands, since the first only reaches
        // DefaultConfig.
        if (now == S::DefaultConfig || now == S::Config || now == S::Ready)
            state.status = S::Config;
        else if (now == S::Halt)
            state.status = S::DefaultConfig;
        else
            accepted = false;
        break;
    case POCCommand::Ready:
        accepted = now == S::Config && unlocked;
        if (accepted)
            state.status = S::Ready;
        break;
    case POCCommand::Wakeup:
        accepted = now == S::Ready;
        break;
    case POCCommand::Run:
        accepted = now == S::Ready;
        // The model goes straight to NormalActive, with no startup state between.
        if (accepted)
            state.status = S::NormalActive;
        break;
    case POCCommand::Halt:
        accepted = now == S::NormalActive || now == S::NormalPassive;
        if (accepted)
            state.status = S::Halt;
        break;
    case POCCommand::Freeze:
        // Unlike Halt, this is accepted in every state.
        state.status = S::Halt;
        break;
    case POCCommand::SendMTS:
        accepted = now == S::NormalActive;
        break;
    case POCCommand::AllowColdstart:
        accepted = !Configurable(now) && now != S::Halt;
        break;
    case POCCommand::ClearRAMs:
        accepted = Configurable(now);
        if (accepted) {
            // Header and payload of all buffers go at once; only the status bit lingers. Registers
            // keep their values.
            state.buffers.clear();
            state.clearingUntil = Clock::now() + ClearingTime;
        }
        break;
    default:
        accepted = false;
    }
    state.commandReadBack = accepted ? command : 0;
    state.pocBusyUntil = Clock::now() + POCBusyTime;
}

// Requests failing a check are counted as malformed, not logged, and get no reply. The length
// field excludes the first three bytes: a register write has 10 bytes, so it must say 7.
std::vector<DevicePacket> FlexRayControllerModel::handle(const HostFrame& frame) {
    const auto args = frame.arguments();
    std::lock_guard guard(lock);
    auto refuse = [&] {
        ++malformedRequests;
        return std::vector<DevicePacket>{};
    };
    // [controller][length16 = the bytes from the opcode on][opcode][arguments]
    if (args.size() < 4 || args[0] >= Controllers ||
        size_t(args[1] | args[2] << 8) != args.size() - 3)
        return refuse();
    const uint8_t controller = args[0];
    State& state = controllers[controller];
    Access access;
    access.controller = controller;
    access.at = Clock::now();
    auto address = [&] {
        // The request carries a 14-bit word address, low byte first. Bytes 0x20 and 0x01 give word
        // 0x120, hence byte address 0x480; the largest, 0xFFFC, still fits 16 bits.
        return static_cast<uint16_t>((args[4] | (args[5] & 0x3F) << 8) * 4);
    };
    switch (static_cast<Opcode>(args[3])) {
    case Opcode::ReadCCRegs: {
        if (args.size() != 7)
            return refuse();
        access.kind = Access::Kind::Read;
        access.reg = static_cast<Register>(address());
        // Logged before the silent check, so unanswered reads still show up. A block read is one
        // entry holding its first address.
        log.push_back(access);
        if (silent)
            return {};
        std::vector<uint8_t> reply{controller, static_cast<uint8_t>(Opcode::ReadCCRegs)};
        // Each register adds four bytes, least significant first, after the two leading ones: a
        // count of 3 makes a 14-byte reply, and 0 leaves just those two.
        for (uint8_t i = 0; i < args[6]; ++i) {
            const uint32_t v = readLocked(state, static_cast<uint16_t>(address() + 4 * i));
            for (int shift = 0; shift < 32; shift += 8)
                reply.push_back(static_cast<uint8_t>(v >> shift));
        }
        return {DevicePacket{Network::NetID::FlexRayControl, std::move(reply)}};
    }
    case Opcode::WriteCCReg:
        if (args.size() != 10)
            return refuse();
        access.kind = Access::Kind::Write;
        access.reg = static_cast<Register>(address());
        access.value = U32(args, 6);
        log.push_back(access);
        writeLocked(state, address(), access.value);
        return {};
    case Opcode::WriteMessageBuffer:
        // Byte 5 counts 32-bit words: 3 of them need 12 payload bytes, 18 in all.
        if (args.size() < 6 || args.size() - 6 != size_t(args[5]) * 4)
            return refuse();
        access.kind = Access::Kind::BufferWrite;
        access.bufferIndex = args[4];
        access.payload.assign(args.begin() + 6, args.end());
        log.push_back(access);
        // Replaces the payload and creates the buffer if needed, without touching headerLoaded or
        // the header words, so header and payload may arrive in either order.
        state.buffers[access.bufferIndex].payload = access.payload;
        return {};
    default:
        return refuse();
    }
}

} // namespace qorzen::sim

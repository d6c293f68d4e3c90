#pragma once

// A register-level stand-in for the two E-Ray FlexRay controllers of a
// simulated device, reached through command 0xF3 and answering register
// reads on NetID 243. It keeps a register file per controller and the few
// behaviours a host depends on: the POC following its commands (Ready only
// right after the LCK unlock sequence), SUCC1.PBSY set for a while after
// each command, MHDS.CRAM while the RAMs clear, IBCR.IBSYH while the input
// buffer transfers, configuration registers taken only in CONFIG, and the
// message buffers that the input buffer and WriteMessageBuffer fill. The
// busy bits stay set for a few milliseconds.

#include "qorzen/message/flexray_enums.h"
#include "sim/simulated_device.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qorzen::sim {

class FlexRayControllerModel {
public:
    using Register = FlexRay::ERAYRegister;
    using Clock = std::chrono::steady_clock;

    static constexpr size_t Controllers = 2;

    // One request the model took, in arrival order.
    struct Access {
        enum class Kind : uint8_t { Read, Write, BufferWrite };
        Kind kind = Kind::Read;
        uint8_t controller = 0;
        Register reg{};           // Read, Write
        uint32_t value = 0;       // Write
        uint16_t bufferIndex = 0; // BufferWrite
        std::vector<uint8_t> payload;
        Clock::time_point at;
    };

    // A message buffer as the host programmed it.
    struct Buffer {
        bool headerLoaded = false;
        uint32_t wrhs1 = 0;
        uint32_t wrhs2 = 0;
        uint32_t wrhs3 = 0;
        std::vector<uint8_t> payload;
    };

    // Becomes the device's answer to command 0xF3; the device keeps it alive.
    static std::shared_ptr<FlexRayControllerModel> Install(SimulatedDevice& device);

    FlexRayControllerModel();

    void setStatus(uint8_t controller, FlexRay::POCStatus status);
    FlexRay::POCStatus status(uint8_t controller) const;
    // For registers without behaviour (ENDN, say) this is what reads return.
    void setRegister(uint8_t controller, Register reg, uint32_t value);
    // What the register holds, as the host would read it.
    uint32_t value(uint8_t controller, Register reg) const;
    // Reads go unanswered.
    void setSilent(bool silent);
    // IBCR.IBSYH stays set.
    void holdInputBufferBusy(uint8_t controller, bool held);

    std::vector<Access> accesses() const;
    // Register writes of one controller, in order.
    std::vector<Access> writes(uint8_t controller) const;
    std::vector<Access> reads(uint8_t controller) const;
    std::vector<Access> bufferWrites(uint8_t controller) const;
    std::map<uint16_t, Buffer> buffers(uint8_t controller) const;
    // Requests whose control header did not hold together.
    size_t malformed() const;
    void clearRecords();

private:
    struct State {
        std::map<uint16_t, uint32_t> registers; // by byte address
        FlexRay::POCStatus status = FlexRay::POCStatus::DefaultConfig;
        uint8_t commandReadBack = 0;
        Clock::time_point pocBusyUntil{};
        Clock::time_point clearingUntil{};
        Clock::time_point inputBufferBusyUntil{};
        bool inputBufferHeld = false;
        int unlockStep = 0; // 2 once LCK took 0xCE then 0x31
        std::map<uint16_t, Buffer> buffers;
    };

    std::vector<DevicePacket> handle(const HostFrame& frame);
    uint32_t readLocked(const State& state, uint16_t address) const;
    void writeLocked(State& state, uint16_t address, uint32_t value);
    void commandLocked(State& state, uint8_t command, bool unlocked);
    std::vector<Access> recordsOf(uint8_t controller, Access::Kind kind) const;

    mutable std::mutex lock;
    std::array<State, Controllers> controllers;
    bool silent = false;
    std::vector<Access> log;
    size_t malformedRequests = 0;
};

} // namespace qorzen::sim

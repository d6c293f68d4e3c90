/*
 * Keeps one 66-byte status buffer and answers the device's script commands around it. The
 * constructor installs a handler per command; tests change and read the same buffer through set()
 * and get(), which both locate a key's bytes with FieldOf(). Buffer, counters and prepared
 * payloads sit in a block held by shared_ptr, of which each handler keeps its own reference, and
 * every access takes that block's lock. Start and stop flip the running bit, so a later status
 * request shows the change.
 */
#include "sim/simulated_script_engine.h"

#include <stdexcept>

namespace qorzen::sim {

namespace {

// Where each key's value lies in the status reply: byte, size in bytes,
// and for the single bits their bit.
struct Field {
    size_t at;
    size_t size;
    int bit = -1;
};

// Keys 1 to 7 are consecutive 4-byte values, from key 1 at byte 4 to key 7 at byte 28, ending just
// before key 8 at 32. Keys without a place, 15 among them, throw.
Field FieldOf(uint8_t key) {
    switch (key) {
    case 0:
        return {0, 1, 2};
    case 16:
        return {1, 1, 7};
    case 8:
        return {32, 8};
    case 9:
        return {44, 2};
    case 10:
        return {46, 2};
    case 11:
        return {48, 2};
    case 12:
        return {58, 1};
    case 13:
        return {59, 1};
    case 14:
        return {62, 2};
    default:
        if (key >= 1 && key <= 7)
            return {static_cast<size_t>(4 * key), 4};
    }
    throw std::invalid_argument("no such script status key");
}

} // namespace

SimulatedScriptEngine::SimulatedScriptEngine(SimulatedDevice& device) {
    device.on(Command::ScriptStatus, [shared = shared](const HostFrame&) {
        std::lock_guard lk(shared->lock);
        // Counted before the silence check, so waitForPolls() also sees requests that get no
        // answer.
        ++shared->polls;
        shared->polled.notify_all();
        if (shared->silent)
            return std::vector<DevicePacket>{};
        return std::vector{DevicePacket{Network::NetID::ScriptStatus,
                                        {shared->status.begin(), shared->status.end()},
                                        DevicePacket::Form::Long}};
    });
    const auto ack = std::vector{DevicePacket{Network::NetID::Device, {0x00}}};
    device.on(Command::ClearScript, [shared = shared, ack](const HostFrame&) {
        std::lock_guard lk(shared->lock);
        ++shared->stops;
        // 0x04 is bit 2 of byte 0, the place FieldOf() gives key 0; the two must agree or
        // running() stops following start and stop.
        shared->status[0] &= static_cast<uint8_t>(~0x04);
        return ack;
    });
    device.on(Command::StartScript, [shared = shared, ack](const HostFrame&) {
        std::lock_guard lk(shared->lock);
        ++shared->starts;
        shared->status[0] |= 0x04;
        return ack;
    });
    device.on(Command::EraseScriptMemory, [shared = shared](const HostFrame& frame) {
        std::lock_guard lk(shared->lock);
        shared->erases.push_back(frame.arguments());
        return std::vector{DevicePacket{Network::NetID::ZenMemoryWriteDone, {0x00}}};
    });
    device.on(Command::PrepareScriptLoad, [shared = shared](const HostFrame&) {
        std::lock_guard lk(shared->lock);
        std::vector<DevicePacket> replies;
        // The payloads are not used up, so each request gets the whole list again; with none set
        // there is no reply.
        for (const auto& payload : shared->preload)
            replies.push_back({Network::NetID::RuneletPreLoad, payload, DevicePacket::Form::Long});
        return replies;
    });
}

void SimulatedScriptEngine::set(uint8_t key, uint64_t value) {
    const Field field = FieldOf(key);
    std::lock_guard lk(shared->lock);
    auto& bytes = shared->status;
    if (field.bit >= 0) {
        const auto mask = static_cast<uint8_t>(1 << field.bit);
        bytes[field.at] =
            static_cast<uint8_t>(value ? bytes[field.at] | mask : bytes[field.at] & ~mask);
        return;
    }
    if (key == 8) {
        // The high half first, each half little-endian.
        for (size_t i = 0; i < 4; ++i) {
            // For 0x1122334455667788, bytes 32 to 35 become 44 33 22 11 and bytes 36 to 39 become
            // 88 77 66 55.
            bytes[32 + i] = static_cast<uint8_t>(value >> (32 + 8 * i));
            bytes[36 + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return;
    }
    // Excess high bits are dropped: 0x1FF under key 12 is stored as FF.
    for (size_t i = 0; i < field.size; ++i)
        bytes[field.at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t SimulatedScriptEngine::get(uint8_t key) const {
    const Field field = FieldOf(key);
    std::lock_guard lk(shared->lock);
    const auto& bytes = shared->status;
    if (field.bit >= 0)
        return (bytes[field.at] >> field.bit) & 1;
    uint64_t value = 0;
    if (key == 8) {
        // Each byte is widened before its shift, which reaches 56 bits, more than an int holds.
        for (size_t i = 0; i < 4; ++i)
            value |= uint64_t{bytes[32 + i]} << (32 + 8 * i) | uint64_t{bytes[36 + i]} << (8 * i);
        return value;
    }
    for (size_t i = 0; i < field.size; ++i)
        value |= uint64_t{bytes[field.at + i]} << (8 * i);
    return value;
}

std::array<uint8_t, 66> SimulatedScriptEngine::status() const {
    std::lock_guard lk(shared->lock);
    return shared->status;
}

void SimulatedScriptEngine::silence(bool silent) {
    std::lock_guard lk(shared->lock);
    shared->silent = silent;
}

void SimulatedScriptEngine::preloadReplies(std::vector<std::vector<uint8_t>> payloads) {
    std::lock_guard lk(shared->lock);
    shared->preload = std::move(payloads);
}

size_t SimulatedScriptEngine::polls() const {
    std::lock_guard lk(shared->lock);
    return shared->polls;
}

bool SimulatedScriptEngine::waitForPolls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(shared->lock);
    // The count is a total since construction, not from now: to catch a poll that carries a
    // change, call set(), read polls(), then wait for that number plus one. False means the time
    // ran out first.
    return shared->polled.wait_for(lk, timeout, [&] { return shared->polls >= count; });
}

size_t SimulatedScriptEngine::stops() const {
    std::lock_guard lk(shared->lock);
    return shared->stops;
}

size_t SimulatedScriptEngine::starts() const {
    std::lock_guard lk(shared->lock);
    return shared->starts;
}

std::vector<std::vector<uint8_t>> SimulatedScriptEngine::erases() const {
    std::lock_guard lk(shared->lock);
    return shared->erases;
}

} // namespace qorzen::sim

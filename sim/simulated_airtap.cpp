/*
 * Answers Airtap requests that reach a simulated device, from a state the test can change while
 * the device runs. A handler registered on the device reads a 16-bit code from the request, acts
 * on the state and returns reply packets, or none where the request is too short, unknown or meant
 * to go unanswered. The handler, `configure` and the poll counters share one block under one
 * mutex, and a condition variable tells waiting tests of header polls.
 */
#include "sim/simulated_airtap.h"

namespace qorzen::sim {

namespace {

constexpr uint16_t GetAllHeader = 0x10, ClearUploads = 0x11, SetSignal = 0x12, GetSignal = 0x13,
                   Result = 0x14, GetVIN = 0x16;

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

uint16_t U16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The code and the body's size, both low byte first, lead the body: a VIN reply starts 16 00 12 00
// and then has 18 bytes.
DevicePacket Reply(uint16_t code, std::vector<uint8_t> body) {
    std::vector<uint8_t> payload;
    PutU16(payload, code);
    PutU16(payload, static_cast<uint16_t>(body.size()));
    payload.insert(payload.end(), body.begin(), body.end());
    return DevicePacket{Network::NetID::AirtapCommand, std::move(payload)};
}

// A refused signal read becomes 14 00 04 00 13 00 00 00: the result code, size 4, the request's
// code, and 0 for failure.
DevicePacket ResultOf(uint16_t request, bool success) {
    std::vector<uint8_t> body;
    PutU16(body, request);
    PutU16(body, success ? 1 : 0);
    return Reply(Result, body);
}

} // namespace

Airtap::CaptureInfo Capture(uint8_t status, bool slot0Pending, bool slot1Pending, uint8_t seed) {
    Airtap::CaptureInfo info{};
    for (size_t i = 0; i < info.size(); ++i)
        info[i] = static_cast<uint8_t>(seed + i);
    info[2] = status;
    // Bytes 26 and 36 hold the pending flags, the same places ClearUploads works out as 18 + 10 *
    // k + 8.
    info[18 + 8] = slot0Pending ? 1 : 0;
    info[28 + 8] = slot1Pending ? 1 : 0;
    return info;
}

SimulatedAirtap::SimulatedAirtap(SimulatedDevice& device) {
    // The handler holds its own reference to the shared block, which therefore outlives this
    // object.
    device.on(Command::AirtapCommand, [shared = shared](const HostFrame& frame) {
        const auto args = frame.arguments();
        if (args.size() < 4)
            return std::vector<DevicePacket>{};
        const uint16_t code = U16(args, 0);
        std::unique_lock lk(shared->lock);
        AirtapState& s = shared->state;
        switch (code) {
        case GetAllHeader: {
            // Counted before the silence check, so ignored polls wake waiters too. They need this
            // lock to return, so a change made after the wait cannot alter this poll's reply.
            ++shared->polls;
            shared->polled.notify_all();
            if (shared->silent)
                return std::vector<DevicePacket>{};
            // [reserved][sleep flags][sleep value16][count16][captures][vin flags][reserved]
            std::vector<uint8_t> body = {0, s.sleepFlags};
            PutU16(body, s.sleepValue);
            PutU16(body, static_cast<uint16_t>(s.captures.size()));
            for (const auto& c : s.captures)
                body.insert(body.end(), c.begin(), c.end());
            body.push_back(s.vinFlags);
            body.push_back(0);
            return std::vector{Reply(GetAllHeader, body)};
        }
        case ClearUploads: {
            std::vector<uint8_t> mask(args.begin() + 4, args.end());
            // Mask byte i belongs to capture i and its bit k to slot k: 0x02 clears slot 1 alone.
            // Mask bytes beyond the captures are recorded but change nothing.
            for (size_t i = 0; i < mask.size() && i < s.captures.size(); ++i)
                for (size_t k = 0; k < 2; ++k)
                    if (mask[i] & (1 << k))
                        s.captures[i][18 + 10 * k + 8] &= 0xFE;
            s.acknowledged.push_back(std::move(mask));
            return std::vector{ResultOf(ClearUploads, true)};
        }
        case SetSignal:
            if (args.size() < 14)
                return std::vector<DevicePacket>{};
            s.set.emplace_back(U16(args, 4), std::vector<uint8_t>(args.begin() + 6, args.end()));
            return std::vector{ResultOf(SetSignal, s.setSucceeds)};
        case GetSignal: {
            if (args.size() < 6)
                return std::vector<DevicePacket>{};
            auto it = s.signals.find(U16(args, 4));
            if (it == s.signals.end())
                return std::vector{ResultOf(GetSignal, false)};
            // Six zero bytes come before the value, which goes out low byte first.
            std::vector<uint8_t> body(6, 0);
            for (int shift = 0; shift < 32; shift += 8)
                body.push_back(static_cast<uint8_t>(it->second >> shift));
            return std::vector{Reply(GetSignal, body)};
        }
        case GetVIN: {
            if (!s.vin)
                return std::vector<DevicePacket>{};
            std::vector<uint8_t> body(s.vin->begin(), s.vin->end());
            // Shorter VINs are padded with zeros to 18 bytes, longer ones cut.
            body.resize(18, 0);
            return std::vector{Reply(GetVIN, body)};
        }
        default:
            return std::vector<DevicePacket>{};
        }
    });
}

// `change` runs with the lock held, so it must not call this object's methods.
void SimulatedAirtap::configure(const std::function<void(AirtapState&)>& change) {
    std::lock_guard lk(shared->lock);
    change(shared->state);
}

AirtapState SimulatedAirtap::state() const {
    std::lock_guard lk(shared->lock);
    return shared->state;
}

void SimulatedAirtap::silence(bool silent) {
    std::lock_guard lk(shared->lock);
    shared->silent = silent;
}

size_t SimulatedAirtap::polls() const {
    std::lock_guard lk(shared->lock);
    return shared->polls;
}

// The count runs from construction: if `polls` gave 3, wait for 4 to see a new one.
bool SimulatedAirtap::waitForPolls(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(shared->lock);
    return shared->polled.wait_for(lk, timeout, [&] { return shared->polls >= count; });
}

} // namespace qorzen::sim

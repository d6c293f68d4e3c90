/*
 * Plays the chip's side of the exchange through one command handler hooked into the simulated
 * device. Requests pass through handle(), which logs them, applies the configured faults and
 * starts a reply of code, status and acknowledge that the request's case extends or drops. Replies
 * leave through device->sendBytes(), while the handler's own return value stays empty. Setup, the
 * log and the half-received sector share one lock, which handle() releases before it sends or runs
 * onSwitch.
 */
#include "sim/simulated_periph_chip.h"

#include "qorzen/bootloader/cipher.h"
#include "qorzen/bootloader/communication.h"
#include "qorzen/bootloader/handshake_keys.h"
#include "sim/seed_answer.h"

namespace qorzen::sim {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return Bootloader::Communication::readLE32(b.data() + at);
}

} // namespace

SimulatedPeriphChip::SimulatedPeriphChip(std::shared_ptr<SimulatedDevice> dev, Setup s)
    : device(std::move(dev)), setup(std::move(s)) {
    device->on(Command::CoreMiniPeripheral,
               [this](const HostFrame& frame) { return handle(frame); });
}

SimulatedPeriphChip::~SimulatedPeriphChip() {
    // The constructor's handler holds a bare this, and the shared device may live on, so a handler
    // that touches nothing here takes its place.
    device->on(Command::CoreMiniPeripheral,
               [](const HostFrame&) { return std::vector<DevicePacket>{}; });
}

void SimulatedPeriphChip::configure(const std::function<void(Setup&)>& change) {
    std::lock_guard guard(lock);
    // Runs under the lock, which is not recursive, so the callback must not call this object's
    // locking methods.
    change(setup);
}

std::vector<SimulatedPeriphChip::Request> SimulatedPeriphChip::requests() const {
    std::lock_guard guard(lock);
    return received;
}

std::vector<uint8_t> SimulatedPeriphChip::codes() const {
    std::lock_guard guard(lock);
    std::vector<uint8_t> out;
    for (const auto& r : received)
        out.push_back(r.code);
    return out;
}

uint8_t SimulatedPeriphChip::mode() const {
    std::lock_guard guard(lock);
    return setup.mode;
}

std::map<uint32_t, std::vector<uint8_t>> SimulatedPeriphChip::sectors() const {
    std::lock_guard guard(lock);
    return written;
}

std::vector<DevicePacket> SimulatedPeriphChip::handle(const HostFrame& frame) {
    const auto args = frame.arguments();
    if (args.size() < 2)
        return {};
    Request request{args[0], args[1], {args.begin() + 2, args.end()}};
    std::unique_lock guard(lock);
    received.push_back(request);
    const uint8_t code = request.code;
    // Checked after logging but before the switch: an unanswered code still shows in requests(),
    // yet changes no mode and stores no sector.
    if (setup.unanswered.count(code))
        return {};
    const auto ackOf = [&](uint8_t fallback) {
        const auto it = setup.acknowledge.find(code);
        return it == setup.acknowledge.end() ? fallback : it->second;
    };
    std::vector<uint8_t> reply{code, static_cast<uint8_t>(setup.failing.count(code) ? 0 : 1),
                               ackOf(0x77)};
    const auto& keys = Bootloader::HandshakeKeys::Get();
    switch (code) {
    case 1:
    case 2: {
        setup.mode = code == 2 ? 0xFE : 0xAF;
        setup.modes.clear();
        // The callback is copied and the lock dropped first, so it may call mode() or configure()
        // without deadlock.
        auto notify = onSwitch;
        guard.unlock();
        if (notify)
            notify();
        return {};
    }
    case 18: {
        std::vector<uint8_t> record(21, 0);
        for (size_t i = 0; i < record.size(); ++i)
            record[i] = static_cast<uint8_t>(0x40 + i);
        reply.insert(reply.end(), record.begin(), record.end());
        // The record starts at reply byte 3, so this overwrites its bytes 13 to 16; 0x0BADC0DE
        // goes out as DE C0 AD 0B.
        for (int i = 0; i < 4; ++i)
            reply[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(setup.deviceWord >> (8 * i));
        break;
    }
    case 19: {
        if (request.payload.size() != 11)
            return {};
        const auto nonce = NonceOf(LE32(request.payload, 3), LE32(request.payload, 7),
                                   setup.productId, setup.deviceWord);
        if (!nonce)
            return {};
        reply.push_back(0);
        Put32(reply, (*nonce)[0] ^ (setup.handshakeBitOff ? 1u : 0u));
        Put32(reply, (*nonce)[1]);
        reply.push_back(0);
        break;
    }
    case 20: {
        const auto key = keys.periphKey(setup.deviceWord);
        auto data = request.payload;
        // A sector takes two requests: the first has 3 skipped bytes, the address in bytes 3 to 6,
        // then data; the second is all data. Each part is deciphered on its own, and a new first
        // part replaces what the address held.
        if (!secondPart) {
            if (data.size() < 7)
                return {};
            sectorAddress = LE32(data, 3);
            data.erase(data.begin(), data.begin() + 7);
            Bootloader::Cipher::DecipherBytes(data.data(), data.size(), key, keys.periphImage);
            written[sectorAddress] = data;
            secondPart = true;
            return {}; // the first part is not answered
        }
        Bootloader::Cipher::DecipherBytes(data.data(), data.size(), key, keys.periphImage);
        auto& sector = written[sectorAddress];
        sector.insert(sector.end(), data.begin(), data.end());
        secondPart = false;
        break;
    }
    case 173: {
        uint8_t mode = setup.mode;
        // Scripted answers come first and each is used up, even a 0 that sends nothing.
        if (modeStep < setup.modes.size())
            mode = setup.modes[modeStep++];
        if (mode == 0)
            return {};
        reply[2] = ackOf(0);
        reply.insert(reply.end(), {0, mode, 0});
        break;
    }
    case 175:
        reply[2] = ackOf(0xFF);
        break;
    default:
        break;
    }
    guard.unlock();
    device->sendBytes(std::move(reply));
    return {};
}

} // namespace qorzen::sim

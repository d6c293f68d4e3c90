/*
 * Plays a bootloader on the device's raw byte stream. While it is inside, the device diverts host
 * bytes to input(), which gathers them in a buffer, cuts whole frames out of it and passes each to
 * handle(). handle() changes the recorded state and answers through reply(). One mutex, which is
 * not recursive, guards the state shared with the accessors, and it is released before any call
 * into the device. Malformed input raises a counter for tests to read and does not stop the
 * parser.
 */
#include "sim/simulated_teal_bootloader.h"

#include "qorzen/bootloader/cipher.h"
#include "qorzen/bootloader/communication.h"
#include "qorzen/bootloader/handshake_keys.h"

#include <algorithm>

namespace qorzen::sim {

namespace {

using Bootloader::Cipher;
using Bootloader::HandshakeKeys;

// Does no bounds check: the caller must know that b holds at least at + 4 bytes.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return Bootloader::Communication::readLE32(b.data() + at);
}

// Appends the lowest bytes of value, least significant first: Put(out, 2048, 2) adds 00 08. A
// count above 8 would shift past the width of value.
void Put(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

constexpr uint8_t Ok = 0x77;
constexpr uint8_t Failed = 0x7F;

} // namespace

SimulatedTEALBootloader::SimulatedTEALBootloader(std::shared_ptr<SimulatedDevice> dev, Setup s,
                                                 bool inBootloader)
    : device(std::move(dev)), setup(std::move(s)) {
    device->on(Command::EnterBootloader, [this](const HostFrame&) {
        enter();
        return std::vector<DevicePacket>{};
    });
    if (inBootloader)
        enter();
}

SimulatedTEALBootloader::~SimulatedTEALBootloader() {
    // The diversion and the handler both capture this, and the shared device can outlive this
    // object, so neither may stay in place.
    device->divert({});
    device->on(Command::EnterBootloader,
               [](const HostFrame&) { return std::vector<DevicePacket>{}; });
}

// Bytes left over from an earlier stay are dropped so that parsing starts at a frame boundary. The
// recorded frames, blocks and counters are kept.
void SimulatedTEALBootloader::enter() {
    {
        std::lock_guard guard(lock);
        inside = true;
        pending.clear();
    }
    device->divert([this](std::span<const uint8_t> bytes) { input(bytes); });
}

void SimulatedTEALBootloader::leave() {
    {
        std::lock_guard guard(lock);
        inside = false;
    }
    device->divert({});
}

bool SimulatedTEALBootloader::active() const {
    std::lock_guard guard(lock);
    return inside;
}

// The length includes the command byte but not the pad. payload must not be empty; input() rejects
// a zero count before it calls this.
std::optional<size_t>
SimulatedTEALBootloader::commandLength(const std::vector<uint8_t>& payload) const {
    switch (payload[0]) {
    case 0x13:
        return 12;
    case 0x14:
        // For plain records with blocks of 2048 this is 1 + 8 + 2048 = 2057.
        return 1 + (setup.encrypted ? 7 : 8) + setup.blockSize;
    case 0x27:
        return 5;
    case 0xCD:
        // The 5 are the command, EF, the two length bytes and the core command. A payload too
        // short to hold the length is given its own size here, and handle() counts it as an error.
        return payload.size() >= 4 ? 5 + static_cast<size_t>(payload[2] | payload[3] << 8)
                                   : payload.size();
    case 0x12:
    case 0x16:
    case 0x20:
    case 0x21:
        return 1;
    default:
        return std::nullopt;
    }
}

void SimulatedTEALBootloader::input(std::span<const uint8_t> bytes) {
    std::vector<Frame> complete;
    {
        std::lock_guard guard(lock);
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        size_t pos = 0;
        while (pos < pending.size()) {
            // Outside a frame, bytes are skipped one at a time up to the next 0xAA. 0x55 is
            // counted apart, so it does not show up as a protocol error.
            if (pending[pos] != 0xAA) {
                if (pending[pos] == 0x55)
                    ++resync;
                else
                    ++errors;
                ++pos;
                continue;
            }
            // The count sits in the fourth and fifth bytes, so nothing can be decided before five
            // bytes are there.
            if (pending.size() - pos < 5)
                break;
            const size_t count = pending[pos + 3] | pending[pos + 4] << 8;
            // A partial frame stays in the buffer from its 0xAA on, and the next call continues
            // it.
            if (pending.size() - pos < 5 + count)
                break;
            Frame frame;
            frame.address = pending[pos + 1];
            frame.wire.assign(pending.begin() + static_cast<std::ptrdiff_t>(pos),
                              pending.begin() + static_cast<std::ptrdiff_t>(pos + 5 + count));
            // Such a frame is skipped whole and is neither recorded nor handled. The count test
            // also protects the payload[0] reads below.
            if (pending[pos + 2] != 0 || count == 0) {
                ++errors;
            } else {
                std::vector<uint8_t> payload(frame.wire.begin() + 5, frame.wire.end());
                // The bootloader knows how long each command is, and so
                // which count it must come with.
                // Commands of other codes are taken as they come.
                if (const auto length = commandLength(payload)) {
                    // Normally an even length gets a pad byte: the 12 bytes of 0x13 travel as 13,
                    // while the single byte of 0x21 stays 1. Reversed, 0x13 stays 12 and 0x21
                    // becomes 2.
                    const bool padWanted =
                        setup.reversedPadding ? *length % 2 == 1 : *length % 2 == 0;
                    // A wrong count or pad value is only counted; the frame is still recorded and
                    // handled.
                    if (count != *length + (padWanted ? 1 : 0) ||
                        (padWanted && payload.back() != 0x55))
                        ++errors;
                    if (padWanted && count == *length + 1) {
                        frame.padded = true;
                        payload.pop_back();
                    }
                }
                frame.command = payload[0];
                frame.data.assign(payload.begin() + 1, payload.end());
                complete.push_back(frame);
                received.push_back(frame);
            }
            pos += 5 + count;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    // Handled in order of arrival and after the lock is released, because handle() takes it again.
    for (const auto& frame : complete)
        handle(frame);
}

// The length field gives the full data size even when the frame is cut. cut counts from the 0xAA:
// 3 leaves the start byte, the status and the low length byte.
void SimulatedTEALBootloader::reply(uint8_t status, const std::vector<uint8_t>& data,
                                    std::optional<size_t> cut) {
    std::vector<uint8_t> bytes{0xAA, status};
    Put(bytes, data.size(), 2);
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (cut)
        bytes.resize(std::min(bytes.size(), *cut));
    device->sendBytes(std::move(bytes));
}

void SimulatedTEALBootloader::handle(const Frame& frame) {
    std::unique_lock guard(lock);
    const auto& keys = HandshakeKeys::Get();
    const Bootloader::Key128 deviceKey = keys.deviceKey(setup.serial);
    uint8_t command = frame.command;
    std::vector<uint8_t> data = frame.data;
    if (command == 0xCD) {
        // The tunnel: EF, length16, the core command, its data.
        if (data.size() < 4 || data[0] != 0xEF ||
            static_cast<size_t>(data[1] | data[2] << 8) != data.size() - 4) {
            ++errors;
            return;
        }
        // Core command 1 becomes 0xC1, so the switch below can serve both kinds of code.
        command = static_cast<uint8_t>(0xC0 | data[3]); // kept apart from the outer codes
        data.erase(data.begin(), data.begin() + 4);
    }
    // Either code may be listed: 0xCD silences the whole tunnel, 0xC1 just that core command.
    // Being unanswered wins over failing, and neither changes any state below.
    if (setup.unanswered.count(frame.command) || setup.unanswered.count(command))
        return;
    if (setup.failing.count(frame.command) || setup.failing.count(command)) {
        guard.unlock();
        reply(Failed);
        return;
    }
    std::vector<uint8_t> out;
    switch (command) {
    case 0x12:
        Put(out, setup.version, 4);
        Put(out, 0, 3);
        Put(out, setup.blockSize, 2);
        Put(out, 0, 4);
        Put(out, setup.reportedSerial.value_or(setup.serial), 8);
        Put(out, 0, 3);
        // The fields above add up to 4 + 3 + 2 + 4 + 8 + 3 = 24 bytes. Another versionLength cuts
        // the tail or fills it with zeros.
        out.resize(setup.versionLength);
        break;
    case 0x13: {
        // With silentHandshakes at 2, the calls counted 0 and 1 return here and the third is
        // answered.
        if (handshakes++ < setup.silentHandshakes)
            return;
        const auto key = keys.modelKeys.find(setup.productId);
        if (data.size() != 11 || key == keys.modelKeys.end()) {
            guard.unlock();
            reply(Failed);
            return;
        }
        uint32_t block[2] = {LE32(data, 3), LE32(data, 7)};
        // The order matters: the model stage works on the words the device stage leaves.
        Cipher::Decipher(block, deviceKey, keys.tealDeviceStage);
        Cipher::Decipher(block, key->second, keys.tealModelStage);
        if (setup.answerBitOff)
            block[1] ^= 0x00010000;
        out.push_back(0);
        Put(out, block[0], 4);
        Put(out, block[1], 4);
        break;
    }
    case 0x14: {
        const size_t head = setup.encrypted ? 7 : 8;
        if (data.size() < head) {
            ++errors;
            return;
        }
        // The address is the last four bytes of the head, so it starts at offset 3 for enciphered
        // records and 4 for plain ones.
        const uint32_t address = LE32(data, head - 4);
        std::vector<uint8_t> block(data.begin() + static_cast<std::ptrdiff_t>(head), data.end());
        if (setup.encrypted)
            Cipher::DecipherBytes(block.data(), block.size(), deviceKey, keys.image);
        // A second record for the same address replaces the first.
        written[address] = std::move(block);
        break;
    }
    case 0x21:
        // Done in place because leave() would lock the mutex already held here. The diversion ends
        // before the Ok goes out, so what the host sends on seeing it no longer comes to input().
        inside = false;
        guard.unlock();
        device->divert({});
        reply(Ok);
        return;
    case 0xC0: // core: the next block
        core.insert(core.end(), data.begin(), data.end());
        break;
    case 0xC1: // core: program
        programming = true;
        coreStep = 0;
        break;
    case 0xC2: { // core: progress
        if (!programming || setup.coreCounts.empty())
            return;
        // Counts of {5, 9} answer 5, then 9 for each later query. The step starts again at 0 with
        // the next program command.
        Put(out, setup.coreCounts[std::min(coreStep, setup.coreCounts.size() - 1)], 4);
        if (setup.coreCountsAfterFailure.count(coreStep++)) {
            guard.unlock();
            // Both frames go out in one write, the failure first. This bypasses reply(), so
            // truncation does not apply.
            std::vector<uint8_t> bytes{0xAA, Failed, 0, 0, 0xAA, Ok, 4, 0};
            bytes.insert(bytes.end(), out.begin(), out.end());
            device->sendBytes(std::move(bytes));
            return;
        }
        break;
    }
    // Codes without a case, such as 0x16 or 0x20, get an Ok with no data.
    default:
        break;
    }
    std::optional<size_t> cut;
    // Looked up by the outer code, so tunnelled replies are cut under 0xCD. Failed replies are not
    // cut.
    if (const auto it = setup.truncated.find(frame.command); it != setup.truncated.end())
        cut = it->second;
    guard.unlock();
    reply(Ok, out, cut);
}

std::vector<SimulatedTEALBootloader::Frame> SimulatedTEALBootloader::frames() const {
    std::lock_guard guard(lock);
    return received;
}

// Takes no lock itself, since frames() does. Tunnelled commands appear as 0xCD.
std::vector<uint8_t> SimulatedTEALBootloader::commands() const {
    std::vector<uint8_t> out;
    for (const auto& f : frames())
        out.push_back(f.command);
    return out;
}

std::map<uint32_t, std::vector<uint8_t>> SimulatedTEALBootloader::records() const {
    std::lock_guard guard(lock);
    return written;
}

std::vector<uint8_t> SimulatedTEALBootloader::coreImage() const {
    std::lock_guard guard(lock);
    return core;
}

// One frame can count twice, once for its length in input() and once for its content in handle().
size_t SimulatedTEALBootloader::protocolErrors() const {
    std::lock_guard guard(lock);
    return errors;
}

size_t SimulatedTEALBootloader::resyncBytes() const {
    std::lock_guard guard(lock);
    return resync;
}

} // namespace qorzen::sim

/*
 * Plays a bootloader on a SimulatedDevice by diverting the device's incoming bytes to input. There
 * each write is cut into probes and requests under the lock; the answers follow after that lock is
 * released, with handle choosing the reply by request type and reply sending it. Setup selects the
 * wire mode and the scripted failures, and configure can change it between requests. A transfer
 * builds up state across requests: 3 clears the chunks, 4 appends to them, 6 restarts the progress
 * polls that 8 steps through, and 11 compares the end of the image.
 */
#include "sim/simulated_vel_bootloader.h"

#include "qorzen/bootloader/communication.h"
#include "sim/seed_answer.h"

#include <algorithm>

namespace qorzen::sim {

namespace {

const std::vector<uint8_t> ProbeFirst{0xAA, 0x1B, 0xA0, 0xAF};
const std::vector<uint8_t> ProbeSecond{0x1B, 0xA0};
const std::vector<uint8_t> FramedAnswer{0xA0, 0x01, 0xAA, 0xAA, 0x55, 0x55};
const std::vector<uint8_t> UnframedAnswer{0xA0, 0x01, 0x00, 0x00, 0x00, 0x00};
const std::vector<uint8_t> Sync{0xAA, 0xAA, 0x55, 0x55};

bool StartsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool HasFlashBuffer(uint8_t chip) {
    return chip == 0x58 || chip == 0x6C || chip == 0x6E;
}

} // namespace

SimulatedVELBootloader::SimulatedVELBootloader(std::shared_ptr<SimulatedDevice> dev, Setup s,
                                               bool inBootloader)
    : device(std::move(dev)), setup(std::move(s)) {
    device->on(Command::EnterBootloader, [this](const HostFrame&) {
        enter();
        return std::vector<DevicePacket>{};
    });
    if (inBootloader)
        enter();
}

// Both callbacks capture this while the device is shared and may live on, so each is replaced
// before the object goes.
SimulatedVELBootloader::~SimulatedVELBootloader() {
    device->divert({});
    device->on(Command::EnterBootloader,
               [](const HostFrame&) { return std::vector<DevicePacket>{}; });
}

// The change runs under the lock, so it must not call back into this object.
void SimulatedVELBootloader::configure(const std::function<void(Setup&)>& change) {
    std::lock_guard guard(lock);
    change(setup);
}

void SimulatedVELBootloader::enter() {
    {
        std::lock_guard guard(lock);
        inside = true;
        // Half a request left from an earlier stay would otherwise be read as the start of the
        // next one. The chunks and counters are kept.
        pending.clear();
    }
    device->divert([this](std::span<const uint8_t> bytes) { input(bytes); });
}

void SimulatedVELBootloader::leave() {
    {
        std::lock_guard guard(lock);
        inside = false;
    }
    device->divert({});
}

bool SimulatedVELBootloader::active() const {
    std::lock_guard guard(lock);
    return inside;
}

std::vector<SimulatedVELBootloader::Request> SimulatedVELBootloader::requests() const {
    std::lock_guard guard(lock);
    return received;
}

std::vector<uint8_t> SimulatedVELBootloader::types() const {
    std::lock_guard guard(lock);
    std::vector<uint8_t> out;
    for (const auto& r : received)
        out.push_back(r.type);
    return out;
}

std::vector<uint8_t> SimulatedVELBootloader::image() const {
    std::lock_guard guard(lock);
    return chunks;
}

int SimulatedVELBootloader::probes() const {
    std::lock_guard guard(lock);
    return probeCount;
}

// Leaves an incomplete request at the front of pending, so a frame split over several writes is
// finished by a later call.
void SimulatedVELBootloader::parse(std::vector<Request>& complete, bool& probed) {
    size_t pos = 0;
    const auto rest = [&] {
        return std::vector<uint8_t>(pending.begin() + static_cast<std::ptrdiff_t>(pos),
                                    pending.end());
    };
    while (pos < pending.size()) {
        const auto tail = rest();
        // The whole first probe has to be matched before anything is skipped: it holds 1B A0 from
        // its second byte on, which would otherwise count as the second probe. Only the second one
        // asks for an answer.
        if (StartsWith(tail, ProbeFirst)) {
            pos += ProbeFirst.size();
        } else if (StartsWith(tail, ProbeSecond)) {
            pos += ProbeSecond.size();
            probed = true;
        } else if (StartsWith(tail, Sync)) {
            if (tail.size() < 6)
                break;
            // Little-endian, and it counts the type byte with the payload. AA AA 55 55 03 00 04 10
            // 20 has count 3: type 4, payload 10 20, nine bytes taken.
            const size_t count = tail[4] | tail[5] << 8;
            if (tail.size() < 6 + count)
                break;
            Request request;
            request.wire.assign(tail.begin(),
                                tail.begin() + static_cast<std::ptrdiff_t>(6 + count));
            // A count of zero leaves type 0, which handle refuses like other unknown types.
            if (count > 0) {
                request.type = tail[6];
                request.payload.assign(tail.begin() + 7,
                                       tail.begin() + static_cast<std::ptrdiff_t>(6 + count));
            }
            complete.push_back(request);
            pos += 6 + count;
        } else if (tail.size() < Sync.size() &&
                   std::equal(tail.begin(), tail.end(), Sync.begin())) {
            break; // a sync cut short
        } else {
            ++pos; // not a request
        }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pos));
}

void SimulatedVELBootloader::input(std::span<const uint8_t> bytes) {
    std::vector<Request> complete;
    bool probed = false;
    {
        std::unique_lock guard(lock);
        const std::vector<uint8_t> write(bytes.begin(), bytes.end());
        const bool vel = write == ProbeFirst || write == ProbeSecond || StartsWith(write, Sync);
        // A non-empty pending means this write may continue a split frame, so it stays here even
        // when it does not look like a VEL request.
        if (setup.passThrough && !vel && pending.empty()) {
            // The device's parser can run the 0xA0 handler, and enter takes this same mutex.
            guard.unlock();
            device->parse(bytes);
            return;
        }
        // Unframed mode uses the parser for probes or leftover bytes; otherwise the write is one
        // request, so 04 10 20 becomes type 4 with payload 10 20.
        if (setup.framed || write == ProbeFirst || write == ProbeSecond || !pending.empty()) {
            pending.insert(pending.end(), write.begin(), write.end());
            parse(complete, probed);
        } else if (!write.empty()) {
            complete.push_back({write[0], {write.begin() + 1, write.end()}, write});
        }
        // Recorded before handling, so requests that get no answer are listed too.
        received.insert(received.end(), complete.begin(), complete.end());
        if (probed)
            ++probeCount;
    }
    if (probed) {
        std::vector<uint8_t> answer;
        {
            std::lock_guard guard(lock);
            answer = setup.probeAnswer.value_or(setup.framed ? FramedAnswer : UnframedAnswer);
        }
        device->sendBytes(std::move(answer));
    }
    for (const auto& request : complete)
        handle(request);
}

void SimulatedVELBootloader::reply(uint8_t type, uint8_t status, std::vector<uint8_t> data,
                                   std::chrono::milliseconds delay) {
    std::vector<uint8_t> bytes{type, status};
    bytes.insert(bytes.end(), data.begin(), data.end());
    device->sendBytes(std::move(bytes), delay);
}

void SimulatedVELBootloader::handle(const Request& request) {
    std::unique_lock guard(lock);
    const uint8_t type = request.type;
    // Returns before the switch, so an unanswered request also has no effect: an unanswered 2
    // stays in the bootloader. A failing one still does its work and only reports status 0.
    if (setup.unanswered.count(type))
        return;
    const uint8_t status = setup.failing.count(type) ? 0 : 1;
    const size_t ackLength = setup.framed ? 2 : 0;
    std::vector<uint8_t> data;
    std::chrono::milliseconds delay{0};
    switch (type) {
    case 1:
        data.assign(24, 0);
        data[0] = 0x01;
        data[23] = setup.chipId;
        break;
    case 2:
        // leave locks the same mutex. This request gets no reply.
        guard.unlock();
        leave();
        if (onLeave)
            onLeave();
        return;
    case 3:
        chunks.clear();
        break;
    case 4:
        chunks.insert(chunks.end(), request.payload.begin(), request.payload.end());
        // The chunk is stored either way, but only the chips with a flash buffer acknowledge it;
        // the default chip 102 (0x66) does not.
        if (!HasFlashBuffer(setup.chipId))
            return;
        data.assign(ackLength, 0);
        break;
    case 5:
        break;
    case 6:
        pollStep = 0;
        data.assign(ackLength, 0);
        break;
    case 7:
        // Added in 64 bits so that the offset may be negative: 1000 bytes with an offset of -4
        // report 996.
        Put32(data, static_cast<uint32_t>(static_cast<int64_t>(chunks.size()) + setup.countOffset));
        break;
    case 8: {
        const auto& counts = setup.programmingCounts;
        // With counts 100 and 200, successive polls report 100, 200, 200, until request 6 starts
        // over.
        const uint32_t count = counts.empty() ? static_cast<uint32_t>(chunks.size())
                                              : counts[std::min(pollStep, counts.size() - 1)];
        ++pollStep;
        Put32(data, count);
        delay = setup.pollDelay;
        break;
    }
    case 9: {
        // The payload is two little-endian 32-bit words; another length, or no nonce for them,
        // gets no answer.
        if (request.payload.size() != 8)
            return;
        const auto nonce = NonceOf(Bootloader::Communication::readLE32(request.payload.data()),
                                   Bootloader::Communication::readLE32(request.payload.data() + 4),
                                   setup.productId, setup.serial);
        if (!nonce)
            return;
        Put32(data, (*nonce)[0] ^ (setup.handshakeBitOff ? 1u : 0u));
        Put32(data, (*nonce)[1]);
        break;
    }
    case 10:
        // With silentLinkChecks at 2 the third check is the first one answered. The count runs on
        // when the bootloader is entered again.
        if (linkChecks++ < setup.silentLinkChecks)
            return;
        data.assign(8, 0x33);
        break;
    case 11: {
        // The request must repeat the last four image bytes exactly. A mismatch shows in the first
        // data byte, not in the status.
        const bool matches =
            chunks.size() >= 4 && std::equal(chunks.end() - 4, chunks.end(),
                                             request.payload.begin(), request.payload.end());
        data = {matches ? setup.imageCheckByte : uint8_t{0}, 0};
        break;
    }
    case 15:
        data.assign(2, 0);
        break;
    default:
        guard.unlock();
        reply(type, 0, {});
        return;
    }
    guard.unlock();
    reply(type, status, std::move(data), delay);
}

} // namespace qorzen::sim

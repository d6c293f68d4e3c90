/*
 * Answers the device's update, handshake, reboot, network and status commands from a configurable
 * script. update() decodes and records a command and picks its first answer. An answer of -4 makes
 * the command pending, and status polls then step through the scripted progress until the final 0.
 * Handlers return their immediate answers, while delayed ones go through the device's send(). One
 * mutex guards the script and the recorded state.
 */
#include "sim/simulated_update_responder.h"

#include "qorzen/bootloader/cipher.h"
#include "qorzen/bootloader/communication.h"
#include "qorzen/bootloader/handshake_keys.h"

namespace qorzen::sim {

namespace {

using Bootloader::Cipher;
using Bootloader::HandshakeKeys;

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
    return Bootloader::Communication::readLE32(b.data() + at);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// These are the values of byte 4 of an update command that get special treatment; other codes are
// recorded and by default answered with 0.
constexpr uint8_t StartCode = 1;
constexpr uint8_t StatusCode = 2;
constexpr uint8_t DataCode = 0;
constexpr uint8_t ValidateComponentCode = 6;

DevicePacket Result(int32_t response) {
    return reply::ExtendedResult(ExtendedCommand::FirmwareUpdate, response);
}

} // namespace

// The handlers capture this, so the object must stay alive for as long as the device can call
// them.
SimulatedUpdateResponder::SimulatedUpdateResponder(std::shared_ptr<SimulatedDevice> dev, Setup s)
    : device(std::move(dev)), setup(std::move(s)) {
    device->on(ExtendedCommand::FirmwareUpdate,
               [this](const HostFrame& frame) { return update(frame); });
    device->on(Command::AuthenticateUpdate,
               [this](const HostFrame& frame) { return handshake(frame); });
    device->on(ExtendedCommand::Reboot, [this](const HostFrame&) {
        {
            std::lock_guard guard(lock);
            ++rebootCount;
        }
        // Called after the lock is released, so the callback may use reboots() or configure(). The
        // count already includes this reboot.
        if (onReboot)
            onReboot();
        return std::vector<DevicePacket>{};
    });
    device->on(Command::EnableNetworkCommunication, [this](const HostFrame& frame) {
        const auto args = frame.arguments();
        std::lock_guard guard(lock);
        // A command without arguments turns the network off.
        networkOn = !args.empty() && args[0] != 0;
        lagLeft = setup.lagging;
        enabledAt = std::chrono::steady_clock::now();
        return std::vector<DevicePacket>{};
    });
    device->on(Command::RequestStatusUpdate, [this](const HostFrame&) { return status(); });
}

// change runs with the lock held, so it must not call this object's accessors, which would lock
// again.
void SimulatedUpdateResponder::configure(const std::function<void(Setup&)>& change) {
    std::lock_guard guard(lock);
    change(setup);
}

std::vector<DevicePacket> SimulatedUpdateResponder::status() {
    std::lock_guard guard(lock);
    // Requests inside the silent time return before the lag is touched, so they do not use it up.
    if (!setup.statusReports ||
        std::chrono::steady_clock::now() - enabledAt < setup.silentAfterEnable)
        return {};
    bool shown = networkOn;
    // With lagging at 2, switching from off to on gives two reports of 0x00 and then 0x02.
    if (lagLeft > 0) {
        --lagLeft;
        shown = !shown;
    }
    std::vector<uint8_t> payload(22);
    payload[4] = shown ? 0x02 : 0x00;
    return {DevicePacket{Network::NetID::ResetStatus, std::move(payload)}};
}

std::vector<DevicePacket> SimulatedUpdateResponder::update(const HostFrame& frame) {
    const auto bytes = frame.extendedData();
    // The header is chip (0 to 3), code (4), target (5), value (6 to 9) and size (10 to 13).
    // Anything shorter is neither recorded nor answered.
    if (bytes.size() < 14)
        return {};
    Update u;
    u.chip = LE32(bytes, 0);
    u.code = bytes[4];
    u.target = bytes[5];
    u.value = LE32(bytes, 6);
    u.size = LE32(bytes, 10);
    u.header.assign(bytes.begin(), bytes.begin() + 14);
    u.data.assign(bytes.begin() + 14, bytes.end());
    // Leaves before the lock is taken, because poll() takes it itself. Polls are counted but do
    // not appear in updates().
    if (u.code == StatusCode)
        return poll();

    std::lock_guard guard(lock);
    received.push_back(u);
    if (u.code == DataCode) {
        // Deciphering works on a copy, so updates() keeps the bytes as sent and blocks() holds the
        // plain ones. The block is stored whatever the answer will be.
        auto block = u.data;
        if (setup.encrypted) {
            const auto& keys = HandshakeKeys::Get();
            Cipher::DecipherBytes(block.data(), block.size(), keys.deviceKey(setup.serial),
                                  keys.image);
        }
        data[u.value] = std::move(block);
    }
    const auto it = setup.answers.find(u.code);
    // A configured answer wins; without one, Start gets -4 and other codes get 0.
    const int32_t answer = it != setup.answers.end() ? it->second : u.code == StartCode ? -4 : 0;
    // Any other answer is final at once and leaves an earlier pending command as it was.
    if (answer != -4)
        return {Result(answer)};
    pending = u.code;
    progressStep = 0;
    // Commands that are not polled get their final answer on their own.
    if ((u.code == DataCode || u.code == ValidateComponentCode) &&
        !setup.neverFinal.count(u.code)) {
        pending.reset();
        // The delay puts the final 0 behind the -4 returned below. Clearing pending first keeps a
        // poll from giving a second final answer.
        device->send(Result(0), std::chrono::milliseconds(20));
    }
    return {Result(-4)};
}

std::vector<DevicePacket> SimulatedUpdateResponder::poll() {
    std::lock_guard guard(lock);
    ++pollCount;
    if (setup.silentPolls || !pending)
        return {};
    // Progress of {10, 20} gives 10, then 20, then the final 0; a fourth poll gets nothing, since
    // pending is cleared by then.
    if (progressStep < setup.progress.size()) {
        // Read before progressStep advances below, so that it refers to the step being reported.
        const bool bare = setup.barePending.count(progressStep) != 0;
        // Ten zero bytes and the four of the count make the 14-byte header, with the count where
        // update() reads the size.
        std::vector<uint8_t> header(10, 0);
        Put32(header, setup.progress[progressStep++]);
        // The report: sub-id 0x1B, the length word, then an update header
        // whose size field holds the count.
        auto report = reply::Extended(ExtendedCommand::FirmwareUpdate, header);
        // Overwrites just the length word, low byte first, so a test can announce a length that
        // differs from the bytes sent.
        report.payload[2] = static_cast<uint8_t>(setup.progressLength);
        report.payload[3] = static_cast<uint8_t>(setup.progressLength >> 8);
        if (bare)
            report = Result(-4);
        if (setup.reportDelay.count() > 0) {
            // The device sends this report later, so returning it as well would deliver it twice.
            device->send(report, setup.reportDelay);
            return {};
        }
        return {report};
    }
    // pending stays set, so further polls are met with the same silence.
    if (setup.neverFinal.count(*pending))
        return {};
    pending.reset();
    return {Result(0)};
}

std::vector<DevicePacket> SimulatedUpdateResponder::handshake(const HostFrame& frame) {
    const auto args = frame.arguments();
    std::lock_guard guard(lock);
    // Counted before the checks, so handshakes() includes those that get no answer.
    ++handshakeCount;
    const auto& keys = HandshakeKeys::Get();
    const auto key = keys.modelKeys.find(setup.productId);
    if (args.size() != 8 || key == keys.modelKeys.end())
        return {};
    uint32_t block[2] = {LE32(args, 0), LE32(args, 4)};
    // Each stage works on the words the one before left, so the order is fixed. The serial enters
    // the first two stages, the model key the third.
    Cipher::Decipher(block, keys.seedKey(setup.serial), keys.seedFinalStage);
    Cipher::DecipherWithTerms(block, setup.serial, keys.seedWord);
    Cipher::Decipher(block, key->second, keys.seedModelStage);
    if (setup.handshakeBitOff)
        block[0] ^= 1;
    std::vector<uint8_t> answer;
    Put32(answer, block[0]);
    Put32(answer, block[1]);
    answer.push_back(0x5A);
    // Two words and the 0x5A make 9 bytes, the default length. A shorter setting cuts from the
    // end, a longer one adds zeros.
    answer.resize(setup.handshakeLength, 0);
    return {reply::Main51(Command::AuthenticateUpdate, answer)};
}

std::vector<SimulatedUpdateResponder::Update> SimulatedUpdateResponder::updates() const {
    std::lock_guard guard(lock);
    return received;
}

std::map<uint32_t, std::vector<uint8_t>> SimulatedUpdateResponder::blocks() const {
    std::lock_guard guard(lock);
    return data;
}

int SimulatedUpdateResponder::reboots() const {
    std::lock_guard guard(lock);
    return rebootCount;
}

size_t SimulatedUpdateResponder::polls() const {
    std::lock_guard guard(lock);
    return pollCount;
}

size_t SimulatedUpdateResponder::handshakes() const {
    std::lock_guard guard(lock);
    return handshakeCount;
}

} // namespace qorzen::sim

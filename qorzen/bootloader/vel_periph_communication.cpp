/*
 * Updates a peripheral chip by wrapping each request in a device command and reading the reply
 * raw, so reads stay paused from open until close succeeds. open brings the chip into its
 * bootloader, flash does the update, and close sends the chip back to its application. Within
 * flash the order matters: getVersion fetches the device word that both the handshake and the
 * image key need, and only then can authenticate and flashSector work. `lastMode` carries the last
 * mode seen from getMode to open and close.
 */
#include "qorzen/bootloader/vel_periph_communication.h"

#include "qorzen/bootloader/handshake_keys.h"
#include "qorzen/bootloader/kxf.h"
#include "qorzen/bootloader/log_error.h"
#include "qorzen/bootloader/timing.h"

#include <algorithm>

namespace qorzen::Bootloader {

namespace {

using namespace std::chrono_literals;
using R = VELPeriphCommunication::Request;

constexpr std::chrono::milliseconds ModeRetryPause = 500ms;
constexpr std::chrono::milliseconds SectorPause = 400ms;
constexpr std::chrono::milliseconds LeavePause = 5000ms;
constexpr std::chrono::milliseconds ReconnectTimeout = 30000ms;
constexpr std::chrono::milliseconds ReconnectInterval = 100ms;
constexpr std::chrono::milliseconds ConnectTimeout = 30000ms;
constexpr int OpenAttempts = 4;
constexpr size_t VersionRecordBytes = 21;

// Reply length and whether the acknowledge byte is required, by code.
std::pair<size_t, bool> ReplyShape(R request) {
    // No shape is shorter than 3 bytes, so sendRequest can index bytes 1 and 2 of a complete reply
    // without a further length check.
    switch (request) {
    case R::Version:
        return {24, true};
    case R::Authenticate:
        return {13, true};
    case R::SectorData:
    case R::ValidateFirmware:
    case R::BeginUpdate:
        return {3, true};
    case R::Mode:
        return {6, false};
    default:
        return {3, false};
    }
}

std::string CodeText(R request) {
    return std::to_string(static_cast<unsigned>(request));
}

} // namespace

VELPeriphCommunication::VELPeriphCommunication(Device& device, const ChipInfo& info)
    : Communication(device), chip{0, info} {
    // This is only the starting key; getVersion replaces its first word with the one the device
    // reports.
    key = HandshakeKeys::Get().periphKey(0);
}

// Covers an open or close that failed midway and left the reads paused.
VELPeriphCommunication::~VELPeriphCommunication() {
    if (device.getCommunication() && link().readsArePaused())
        link().resumeReads();
}

bool VELPeriphCommunication::isOpen() {
    return device.getCommunication() && link().readsArePaused();
}

bool VELPeriphCommunication::sendRequestNR(Request request, ChipID target,
                                           std::vector<uint8_t>&& payload) {
    // The target and code go in front of the payload: a Version request with payload {0} travels
    // as target, 18, 0.
    payload.insert(payload.begin(), {static_cast<uint8_t>(target), static_cast<uint8_t>(request)});
    return link().sendCommand(Command::CoreMiniPeripheral, std::move(payload));
}

bool VELPeriphCommunication::sendRequestNR(Request request, std::vector<uint8_t>&& payload) {
    return sendRequestNR(request, chip.info.id, std::move(payload));
}

VELPeriphCommunication::Reply
VELPeriphCommunication::sendRequest(Request request, ChipID target, std::vector<uint8_t>&& payload,
                                    std::chrono::milliseconds timeout) {
    const auto [length, acknowledged] = ReplyShape(request);
    auto& driver = *link().driver;
    // Replies are recognised by byte count alone, so bytes left from an earlier exchange would be
    // taken for this reply if the ring were not emptied before sending.
    driver.rxRing.clear();
    if (!sendRequestNR(request, target, std::move(payload))) {
        LogError("Failed to send peripheral request " + CodeText(request));
        return {};
    }
    if (!driver.waitForRx(length, Timing::Of(timeout))) {
        LogError("No reply to peripheral request " + CodeText(request));
        return {};
    }
    Reply reply;
    reply.bytes.resize(length);
    driver.rxRing.read(reply.bytes.data(), 0, length);
    // Byte 1 must be 1 for success. A failure here still returns the bytes with `ok` false, while
    // a missing acknowledge returns an empty reply, so callers must test `ok` before indexing.
    if (reply.bytes[1] != 1) {
        LogError("Peripheral request " + CodeText(request) + " failed");
        return reply;
    }
    if (acknowledged && reply.bytes[2] != Acknowledge) {
        LogError("Peripheral request " + CodeText(request) + " was not acknowledged");
        return {};
    }
    reply.ok = true;
    return reply;
}

VELPeriphCommunication::Reply
VELPeriphCommunication::sendRequest(Request request, std::vector<uint8_t>&& payload,
                                    std::chrono::milliseconds timeout) {
    return sendRequest(request, chip.info.id, std::move(payload), timeout);
}

uint8_t VELPeriphCommunication::getMode() {
    const Reply reply = sendRequest(R::Mode, {}, 2000ms);
    // Zero stands for a failed request, which is how open tells silence from a real mode.
    lastMode = reply.ok ? reply.bytes[4] : 0;
    return lastMode;
}

bool VELPeriphCommunication::getVersion(BootloaderVersionResponse& version) {
    const Reply reply = sendRequest(R::Version, {0}, 2000ms);
    if (!reply.ok)
        return false;
    version = {};
    // The 24-byte reply less its 3-byte head leaves 21 bytes for the record; its last 3 stay zero.
    // The device word is at reply bytes 16-19, thus record bytes 13-16.
    std::copy_n(reply.bytes.begin() + 3, VersionRecordBytes, version.bytes.begin());
    word = readLE32(reply.bytes.data() + 16);
    key[0] = word;
    return true;
}

bool VELPeriphCommunication::validateFirmware() {
    return sendRequest(R::ValidateFirmware, {0}, 2000ms).ok;
}

bool VELPeriphCommunication::sendPeriphTest() {
    // This request goes to target 0 instead of the chip, and its answer byte is 0xFF rather than
    // Acknowledge, so it is checked here and not in sendRequest.
    const Reply reply = sendRequest(R::ConnectionTest, static_cast<ChipID>(0), {0}, 2000ms);
    if (!reply.ok)
        return false;
    if (reply.bytes[2] != 0xFF) {
        LogError("The peripheral connection test gave an unexpected answer");
        return false;
    }
    return true;
}

bool VELPeriphCommunication::waitForConnect(std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (timeout.count() <= 0)
        return false;
    const auto limit = Timing::Of(timeout);
    // The limit is tested only after a failed try, so a positive timeout gives at least one test,
    // and the last one may run past the limit.
    while (!sendPeriphTest())
        if (std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start) >= limit)
            return false;
    return true;
}

bool VELPeriphCommunication::reconnect() {
    return device.reconnect(Timing::Of(ReconnectTimeout), Timing::Of(ReconnectInterval)) &&
           waitForConnect(ConnectTimeout);
}

bool VELPeriphCommunication::open() {
    link().pauseReads();
    // Each pass reads the mode afresh. After EnterBootloader and a reconnect, it is the next pass
    // that confirms the chip has changed mode.
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        if (getMode() == 0) {
            Timing::Sleep(ModeRetryPause);
            if (getMode() == 0)
                return false;
        }
        if (lastMode == BootloaderMode)
            return true;
        if (lastMode == ApplicationMode) {
            if (!sendRequestNR(R::EnterBootloader, {}) || !reconnect())
                return false;
        }
    }
    return false;
}

bool VELPeriphCommunication::close() {
    // Any other last mode, including 0 after a failed getMode, skips the switch and just resumes
    // reads. The switch itself ends with getMode, which needs the raw link, so reads resume after
    // it.
    if (lastMode == BootloaderMode) {
        if (!sendRequestNR(R::EnterApplication, {}))
            return false;
        Timing::Sleep(LeavePause);
        if (!reconnect() || getMode() != ApplicationMode)
            return false;
    }
    link().resumeReads();
    return true;
}

bool VELPeriphCommunication::authenticate() {
    bool found = false;
    const Key128 modelKey = getModelKey(device, &found);
    if (!found) {
        LogError("Failed to get model key (not implemented)");
        return false;
    }
    uint32_t nonce[2] = {}, answer[2] = {};
    // The device word and model key go into the seed, so getVersion must have run before.
    generateSeed(word, nonce, answer, modelKey);
    // Three zero bytes come first, then the two answer words at offsets 3 and 7, 11 bytes in all.
    // The handshake passes only if the reply holds both nonce words at offsets 4 and 8.
    std::vector<uint8_t> payload(11, 0);
    writeLE32(payload.data() + 3, answer[0]);
    writeLE32(payload.data() + 7, answer[1]);
    const Reply reply = sendRequest(R::Authenticate, std::move(payload), 3000ms);
    return reply.ok && readLE32(reply.bytes.data() + 4) == nonce[0] &&
           readLE32(reply.bytes.data() + 8) == nonce[1];
}

bool VELPeriphCommunication::flashSector(const Sector& sector) {
    const BytesView& data = sector.second;
    if (data.length < SectorHead) {
        LogError("A peripheral sector is shorter than 1024 bytes");
        return false;
    }
    const auto& schedule = HandshakeKeys::Get().periphImage;
    // A sector goes out in two messages. The first has 7 plain bytes (three zeros and the sector's
    // 32-bit number, low byte first) and 1024 enciphered ones; the second has the enciphered rest.
    // A 4096-byte sector gives payloads of 1031 and 3072 bytes. Enciphering works on copies, so
    // the image's own bytes stay unchanged.
    std::vector<uint8_t> first(7, 0);
    writeLE32(first.data() + 3, sector.first);
    first.insert(first.end(), data.begin(), data.begin() + SectorHead);
    Cipher::EncipherBytes(first.data() + 7, SectorHead, key, schedule);
    if (!sendRequestNR(R::SectorData, std::move(first)))
        return false;
    Timing::Sleep(SectorPause);
    std::vector<uint8_t> second(data.begin() + SectorHead, data.end());
    Cipher::EncipherBytes(second.data(), second.size(), key, schedule);
    // Only this second message waits for an acknowledge; sendRequest first clears whatever the
    // first one left in the ring.
    return sendRequest(R::SectorData, std::move(second), 3000ms).ok;
}

bool VELPeriphCommunication::flash(const FWRepo& repo, const StatusCallback& status) {
    BootloaderVersionResponse version;
    if (!getVersion(version) || !authenticate())
        return false;
    if (!sendRequest(R::BeginUpdate, {}, 2000ms).ok) {
        LogError("The peripheral chip refused to begin the update");
        return false;
    }
    KXF image;
    if (!readImage(repo, chip, image) || !imageFits(image, chip))
        return false;
    const std::string text = statusText();
    status(Device::OpenStatusType::Progress, text, std::nullopt);
    uint32_t total = 0;
    for (const auto& sector : image.getSectors())
        total += static_cast<uint32_t>(sector.second.length);
    uint32_t written = 0;
    // Progress is the share of bytes sent: two equal sectors report 0.5, then 1.0. An image
    // without sectors never reaches the division and goes straight to validateFirmware.
    for (const auto& sector : image.getSectors()) {
        if (!flashSector(sector))
            return false;
        written += static_cast<uint32_t>(sector.second.length);
        status(Device::OpenStatusType::Progress, text,
               static_cast<double>(written) / static_cast<double>(total));
    }
    return validateFirmware();
}

std::string VELPeriphCommunication::statusText() const {
    return std::string("Sending firmware to ") + chip.info.name + "...";
}

} // namespace qorzen::Bootloader

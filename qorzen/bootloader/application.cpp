/*
 * Drives a firmware update over the device's message channel: it announces the total size with
 * Start, sends the image in Data commands and asks the device to validate it. flash reads and
 * checks the image, runs the optional handshake and hands the sectors to sendSoftware; a second
 * overload takes a flat image instead. Update commands go through sendCommand, which waits for the
 * first reply and, if that is Pending, for the final one. A failed step ends the update with
 * false. flash does not call finalize, validateFirmware or rebootDevice.
 */
#include "qorzen/bootloader/application.h"

#include "qorzen/bootloader/bootloader.h"
#include "qorzen/bootloader/handshake_keys.h"
#include "qorzen/bootloader/kxf.h"
#include "qorzen/bootloader/log_error.h"
#include "qorzen/bootloader/timing.h"
#include "qorzen/message/extended_response_message.h"
#include "qorzen/message/main51_message.h"

#include <condition_variable>
#include <mutex>

namespace qorzen::Bootloader {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds ShortTimeout = 3000ms;
// Used for Start and ValidateComponent; the other update commands here get ShortTimeout.
constexpr std::chrono::milliseconds LongTimeout = 45000ms;
constexpr std::chrono::milliseconds ProgressReportWait = 5000ms;
constexpr std::chrono::milliseconds HandshakeWait = 200ms;
constexpr std::chrono::milliseconds SFPStartPause = 4000ms;

constexpr uint16_t ProgressSubId = 0x1B;
constexpr uint16_t ProgressLength = 14;
// Offset of the count in the reply data, counted from the sub-id. It is independent of
// ProgressLength, which has the same value.
constexpr size_t ProgressCountAt = 14;

// Does no bounds check; take makes sure of four bytes before calling it.
uint16_t LE16(const std::vector<uint8_t>& data, size_t at) {
    return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

// The filter names only the message type, so take and sendCommand each check the reply's command
// themselves.
std::shared_ptr<MessageFilter> UpdateReplies() {
    auto filter = std::make_shared<MessageFilter>(Message::Type::ExtendedResponse);
    filter->allowInternal = true;
    return filter;
}

// What the reply listener shares with the waiting caller.
struct Exchange {
    // Guards the fields below. The listener takes it for each reply, and sendCommand gives it up
    // only inside its waits.
    std::mutex lock;
    std::condition_variable changed;
    bool first = true;
    // Set by a reply with response 0 and not cleared again.
    bool complete = false;
    // Set by each valid progress report and cleared by sendCommand before each poll.
    bool reported = false;
    uint32_t count = 0;

    // Sorts a reply by its response code: 0 finishes the exchange and Pending carries a progress
    // report. Replies that are logged as errors return early and do not wake the waiter.
    void take(const std::shared_ptr<Message>& message) {
        const auto reply = std::static_pointer_cast<ExtendedResponseMessage>(message);
        std::lock_guard guard(lock);
        // The first reply is the one the caller already waited for.
        if (first) {
            first = false;
            return;
        }
        if (reply->command != ExtendedCommand::FirmwareUpdate) {
            LogError("Firmware update: a reply for another command came in");
            return;
        }
        if (reply->response == 0) {
            complete = true;
        } else if (reply->response == Application::Pending) {
            // Sub-id in bytes 0-1, length in bytes 2-3 and, for ProgressSubId, the count in bytes
            // 14-17, so such a report needs 18 bytes.
            const auto& data = reply->data;
            if (data.size() < 4) {
                LogError("Firmware update: a progress report too short for its sub-id");
                return;
            }
            const uint16_t subId = LE16(data, 0);
            if (subId == ProgressSubId) {
                if (LE16(data, 2) != ProgressLength) {
                    LogError("Firmware update: a progress report of the wrong length");
                    return;
                }
                if (data.size() < ProgressCountAt + 4) {
                    LogError("Firmware update: a progress report too short for its header");
                    return;
                }
                count = Communication::readLE32(data.data() + ProgressCountAt);
            } else if (subId == 0) {
                // Sub-id 0 carries no count but still answers the poll, so the waiter is woken.
                count = 0;
            } else {
                LogError("Firmware update: a progress report of an unknown kind");
                return;
            }
            reported = true;
        } else {
            LogError("Firmware update: an unexpected response code " +
                     std::to_string(reply->response));
            return;
        }
        changed.notify_all();
    }
};

} // namespace

Application::Application(Device& device, const ChipInfo& info, bool authenticate, bool encrypt)
    : Communication(device), chip{0, info}, authenticateFlag(authenticate), encryptFlag(encrypt) {}

std::string Application::startText() const {
    return "Starting the " + std::string(chip.info.name) + " update";
}

std::string Application::progressText() const {
    return "Writing the " + std::string(chip.info.name) + " firmware";
}

bool Application::rebootDevice() {
    return device.getCommunication()->sendCommand(ExtendedCommand::Reboot);
}

// Chip address in byte 0, command code in byte 4, target in byte 5, value in bytes 6-9 and size in
// bytes 10-13, both little-endian. The other bytes stay zero.
std::vector<uint8_t> Application::header(Update code, uint32_t value, uint32_t size) const {
    std::vector<uint8_t> bytes(HeaderSize, 0);
    bytes[0] = chip.address();
    bytes[4] = static_cast<uint8_t>(code);
    bytes[5] = chip.target;
    writeLE32(bytes.data() + 6, value);
    writeLE32(bytes.data() + 10, size);
    return bytes;
}

// Returns true only when the device has answered with response 0, either at once or after Pending.
// While pending, Data and ValidateComponent simply wait, and the other commands are polled with
// Status.
bool Application::sendCommand(Update code, uint32_t value, uint32_t size, const Progress& progress,
                              std::chrono::milliseconds timeout, const std::vector<uint8_t>& data) {
    auto& com = *device.getCommunication();
    // Shared with the callback, which keeps it alive even if it outlasts this call.
    auto exchange = std::make_shared<Exchange>();
    // Registered before the command goes out, so a final reply close behind the first one is not
    // missed.
    const int listener = com.addMessageCallback(std::make_shared<MessageCallback>(
        [exchange](std::shared_ptr<Message> message) { exchange->take(message); },
        UpdateReplies()));
    // Removes the listener on every return path. guard is declared later and so destroyed first,
    // which frees the exchange lock before the removal.
    struct Remove {
        qorzen::Communication& com;
        int id;
        ~Remove() { com.removeMessageCallback(id); }
    } remove{com, listener};

    std::vector<uint8_t> command = header(code, value, size);
    command.insert(command.end(), data.begin(), data.end());
    const auto first = com.waitForMessageSync(
        [&] { return com.sendCommand(ExtendedCommand::FirmwareUpdate, command); }, UpdateReplies(),
        Timing::Reply(timeout));
    if (!first) {
        LogError("Firmware update: no reply to update command " +
                 std::to_string(static_cast<int>(code)));
        return false;
    }
    const auto reply = std::static_pointer_cast<ExtendedResponseMessage>(first);
    if (reply->command != ExtendedCommand::FirmwareUpdate) {
        LogError("Firmware update: the reply answers another command");
        return false;
    }
    if (reply->response == 0)
        return true;
    if (reply->response != Pending) {
        LogError("Firmware update: update command " + std::to_string(static_cast<int>(code)) +
                 " was refused with " + std::to_string(reply->response));
        return false;
    }

    // Counted from the Pending reply, so the wait for the first reply does not use up any of it.
    const auto deadline = std::chrono::steady_clock::now() + Timing::Of(timeout);
    // Held while polls are sent and while progress runs; the waits release it so that take can get
    // in.
    std::unique_lock guard(exchange->lock);
    if (code != Update::Data && code != Update::ValidateComponent) {
        const std::vector<uint8_t> poll = header(Update::Status, 0, 0);
        while (std::chrono::steady_clock::now() < deadline && !exchange->complete) {
            // Cleared so that a report already handled does not end the next wait.
            exchange->reported = false;
            if (!com.sendCommand(ExtendedCommand::FirmwareUpdate, poll)) {
                LogError("Firmware update: the progress poll could not be sent");
                return false;
            }
            // A final answer ends the wait as well: a device that is done
            // need not answer the poll.
            if (!exchange->changed.wait_for(guard, Timing::Reply(ProgressReportWait), [&] {
                    return exchange->reported || exchange->complete;
                })) {
                LogError("Firmware update: no progress report came in");
                return false;
            }
            // Finalize and the like report against a size of 0.
            if (exchange->reported && progress && size != 0)
                progress(static_cast<double>(exchange->count) / size);
        }
    }
    // Data and ValidateComponent do their whole wait here. A polled command that is complete
    // passes straight through.
    exchange->changed.wait_until(guard, deadline, [&] { return exchange->complete; });
    return exchange->complete;
}

bool Application::finalize() {
    return sendCommand(Update::Finalize, 0, 0, {}, ShortTimeout);
}

bool Application::validateComponent() {
    return sendCommand(Update::ValidateComponent, 0, 0, {}, LongTimeout);
}

bool Application::validateFirmware(const DeviceAppVersion& version) {
    // The size field counts the two version bytes that follow the header.
    return sendCommand(Update::ValidateFirmware, 0, 2, {}, ShortTimeout,
                       {version.major, version.minor});
}

// generateSeed fills nonce and answer from the serial and the model key. The device is sent
// answer, and the handshake succeeds only if its reply begins with the two nonce words, low byte
// first.
bool Application::authenticate() {
    bool found = false;
    const Key128 modelKey = getModelKey(device, &found);
    if (!found) {
        LogError("Failed to get model key (not implemented)");
        return false;
    }
    const uint32_t serial = Device::SerialStringToNum(device.getSerial());
    uint32_t nonce[2], answer[2];
    generateSeed(serial, nonce, answer, modelKey);
    std::vector<uint8_t> bytes(8);
    writeLE32(bytes.data(), answer[0]);
    writeLE32(bytes.data() + 4, answer[1]);
    auto& com = *device.getCommunication();
    auto filter = std::make_shared<Main51MessageFilter>(Command::AuthenticateUpdate);
    filter->allowInternal = true;
    const auto message =
        com.waitForMessageSync([&] { return com.sendCommand(Command::AuthenticateUpdate, bytes); },
                               filter, Timing::Reply(HandshakeWait));
    if (!message) {
        LogError("Firmware update: no answer to the handshake");
        return false;
    }
    const auto& data = std::static_pointer_cast<Main51Message>(message)->data;
    if (data.size() != 9) {
        LogError("Firmware update: a handshake answer of " + std::to_string(data.size()) +
                 " bytes");
        return false;
    }
    return readLE32(data.data()) == nonce[0] && readLE32(data.data() + 4) == nonce[1];
}

// The image is read and checked before any command goes out, so an unsuitable one fails without
// touching the device. VersionCheck runs only after a successful handshake, and only when
// authenticateFlag is set.
bool Application::flash(const FWRepo& repo, const StatusCallback& status) {
    const FirmwareSourceVersion version = repo.getVersion();
    KXF image;
    if (!readImage(repo, chip, image))
        return false;
    status(Device::OpenStatusType::Progress, startText(), std::nullopt);
    if (!imageFits(image, chip))
        return false;
    if (authenticateFlag &&
        (!authenticate() ||
         !sendCommand(Update::VersionCheck, 0, 4, {}, ShortTimeout,
                      {version.major, version.minor, version.patch, version.build})))
        return false;
    // Has to come before sendSoftware, which enciphers the sectors with this key.
    if (encryptFlag)
        deviceKey = generateDeviceKey();
    const auto& sectors = image.getSectors();
    if (sectors.empty())
        return false;
    // The first sector's size becomes the address unit, so sector addresses count sectors: with
    // 2048-byte sectors, address 3 is sent as 6144.
    return sendSoftware(sectors, static_cast<uint32_t>(sectors.front().second.size()), status);
}

// Sends a flat image as consecutive blocks, each addressed by its byte offset. The bytes go out as
// given, without the cipher step of the sector overload.
bool Application::sendSoftware(const std::vector<uint8_t>& image, const StatusCallback& status) {
    status(Device::OpenStatusType::Progress, startText(), std::nullopt);
    const auto size = static_cast<uint32_t>(image.size());
    const auto reportStart = [&](double fraction) {
        status(Device::OpenStatusType::Progress, startText(), fraction);
    };
    if (!sendCommand(Update::Start, 0, size, reportStart, LongTimeout))
        return false;
    status(Device::OpenStatusType::Progress, progressText(), std::nullopt);
    // An empty image makes this 0, but the loop below is then not entered.
    const size_t block = std::min<size_t>(size, DataBlock);
    for (size_t at = 0; at < size; at += block) {
        // The last block may be shorter: a size of 2500 in blocks of 1000 ends with 500.
        const size_t n = std::min(block, size - at);
        const std::vector<uint8_t> data(image.begin() + static_cast<std::ptrdiff_t>(at),
                                        image.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (!sendCommand(Update::Data, static_cast<uint32_t>(at), static_cast<uint32_t>(n), {},
                         ShortTimeout, data))
            return false;
        status(Device::OpenStatusType::Progress, progressText(),
               static_cast<double>(at + n) / size);
    }
    return validateComponent();
}

bool Application::sendSoftware(const std::vector<Sector>& sectors, uint32_t addressUnit,
                               const StatusCallback& status) {
    if (sectors.empty())
        return false;
    status(Device::OpenStatusType::Progress, startText(), std::nullopt);
    // Summed in 64 bits because Start has a 32-bit size field; a total of 0 or one that does not
    // fit is refused before anything is sent.
    uint64_t total = 0;
    for (const auto& [address, data] : sectors) {
        if (data.size() > 0xFFFFFFFFu)
            return false;
        total += data.size();
    }
    if (total == 0 || total > 0xFFFFFFFFu)
        return false;
    // Runs inside sendCommand while Start is pending, with the device's count divided by the
    // total.
    const auto reportStart = [&](double fraction) {
        status(Device::OpenStatusType::Progress, startText(), fraction);
    };
    if (!sendCommand(Update::Start, 0, static_cast<uint32_t>(total), reportStart, LongTimeout))
        return false;
    if (isSFPChip(chip))
        Timing::Sleep(SFPStartPause);
    status(Device::OpenStatusType::Progress, progressText(), std::nullopt);
    const auto& keys = HandshakeKeys::Get();
    uint64_t sent = 0;
    for (const auto& [address, view] : sectors) {
        // Enciphering overwrites its buffer, so it works on a copy of the sector.
        std::vector<uint8_t> data = view.copy();
        if (encryptFlag) {
            // The cipher takes whole 8-byte blocks, so a 12-byte sector fails here, possibly after
            // earlier sectors were sent.
            if (data.size() % 8 != 0)
                return false;
            Cipher::EncipherBytes(data.data(), data.size(), deviceKey, keys.image);
        }
        if (!sendCommand(Update::Data, address * addressUnit, static_cast<uint32_t>(data.size()),
                         {}, ShortTimeout, data))
            return false;
        // Enciphering keeps the length, so sent ends equal to total and the last fraction is 1.
        sent += data.size();
        status(Device::OpenStatusType::Progress, progressText(),
               static_cast<double>(sent) / static_cast<double>(total));
    }
    // Accepted Data commands are not enough: the result is the device's verdict on the whole
    // component.
    return validateComponent();
}

} // namespace qorzen::Bootloader

/*
 * Talks to one chip's bootloader: a handshake if asked for, a version query, then a firmware image
 * written as address-tagged blocks. Each step is one synchronous command from the base class, and
 * the first failure ends the sequence. open comes before flash, since it makes the key that flash
 * enciphers with and replaces the default block size by the reported one. A failed handshake
 * exchange or version check sends the chip back to its application, while a failure inside flash
 * just returns false.
 */
#include "qorzen/bootloader/teal_communication.h"

#include "qorzen/bootloader/handshake_keys.h"
#include "qorzen/bootloader/kxf.h"
#include "qorzen/bootloader/log_error.h"
#include "qorzen/bootloader/timing.h"

#include <algorithm>

namespace qorzen::Bootloader {

namespace {

constexpr std::chrono::seconds CommandTimeout{1};
constexpr std::chrono::seconds StartTimeout{45};

// Reads a little-endian number of at most 8 bytes, so 34 12 gives 0x1234. Nothing is
// bounds-checked: the caller makes sure that at + bytes stays within the data. Each byte is
// widened before the shift, because shifting an int by 32 or more would be undefined.
uint64_t LE(const std::vector<uint8_t>& data, size_t at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value |= uint64_t{data[at + i]} << (8 * i);
    return value;
}

} // namespace

TEALCommunication::CRxVersionDecoder
TEALCommunication::CRxVersionDecoder::Decode(const std::vector<uint8_t>& data) {
    // The fields lie end to end without alignment (0-3, 4-5, 6, 7-8, 9-12, 13-20, 21, 22-23), so
    // they are assembled from bytes rather than overlaid with a struct.
    CRxVersionDecoder d;
    d.version = static_cast<uint32_t>(LE(data, 0, 4));
    d.word4 = static_cast<uint16_t>(LE(data, 4, 2));
    d.byte6 = data[6];
    d.blockSize = static_cast<uint16_t>(LE(data, 7, 2));
    d.word9 = static_cast<uint32_t>(LE(data, 9, 4));
    d.serial = LE(data, 13, 8);
    d.byte21 = data[21];
    d.word22 = static_cast<uint16_t>(LE(data, 22, 2));
    return d;
}

TEALCommunication::TEALCommunication(Device& device, const ChipInfo& info, bool authenticate,
                                     bool encrypt)
    : TEALCommunicationBase(device, info), authenticateFlag(authenticate), encryptFlag(encrypt) {}

bool TEALCommunication::enterApplication() {
    return sendCommand(LeaveBootloader, {}, CommandTimeout, true);
}

bool TEALCommunication::giveUp(const std::string& why) {
    LogError(why);
    // The result is dropped, because the caller is failing already whether or not the chip leaves.
    enterApplication();
    return false;
}

bool TEALCommunication::open() {
    TEALCommunicationBase::open();
    // Made even without a handshake, because flash may encipher with it; it must precede
    // authenticate, whose second stage uses it.
    deviceKey = generateDeviceKey();
    if (authenticateFlag && !authenticate(true))
        return false;
    return getVersion();
}

// Enciphers a fresh nonce under the model key and then the device key, and expects the plain nonce
// back. When the command itself fails and retry is set, it resynchronises the link and calls
// itself once with retry off, so there are at most two attempts.
bool TEALCommunication::authenticate(bool retry) {
    bool found = false;
    const Key128 modelKey = getModelKey(device, &found);
    if (!found) {
        LogError("Failed to get model key (not implemented)");
        return false;
    }
    const auto& keys = HandshakeKeys::Get();
    const uint64_t nonce = DrawNonce();
    // Low word first: nonce 0x1122334455667788 becomes 0x55667788, 0x11223344. The reply is joined
    // in the same order.
    uint32_t block[2] = {static_cast<uint32_t>(nonce), static_cast<uint32_t>(nonce >> 32)};
    Cipher::Encipher(block, modelKey, keys.tealModelStage);
    Cipher::Encipher(block, deviceKey, keys.tealDeviceStage);
    std::vector<uint8_t> data{0x09, 0x00, 0x00};
    data.resize(11);
    writeLE32(data.data() + 3, block[0]);
    writeLE32(data.data() + 7, block[1]);
    if (sendCommand(Authenticate, data, CommandTimeout, false)) {
        // A successful sendCommand without discard leaves at least one frame, so back() is valid.
        // The nonce sits in bytes 1 to 8, hence the minimum of 9.
        const auto& last = received.back();
        const bool answered = last.length >= 9 && last.data.size() >= 9 &&
                              (uint64_t{readLE32(last.data.data() + 1)} |
                               uint64_t{readLE32(last.data.data() + 5)} << 32) == nonce;
        // This destroys the frame that last refers to, so the comparison has to be finished before
        // it.
        received.clear();
        if (answered)
            return true;
        return giveUp("The " + std::string(chip.info.name) +
                      " bootloader refused the handshake answer");
    }
    if (retry) {
        // Something on the link may have lost step: a block of pad bytes
        // lets the bootloader find the next frame start again.
        std::vector<uint8_t> resync(ResyncLength, Pad);
        link().sendPacket(resync);
        // The outcome does not matter: whatever arrives is thrown away before the second attempt.
        waitForRx(Timing::Of(std::chrono::milliseconds(100)));
        received.clear();
        return authenticate(false);
    }
    return giveUp("The " + std::string(chip.info.name) +
                  " bootloader did not answer the handshake");
}

bool TEALCommunication::getVersion() {
    // The order of the tests matters: front() needs the frame that a successful command leaves,
    // and Decode reads up to byte 23 without checking.
    if (!sendCommand(Version, {}, CommandTimeout, false) ||
        received.front().status != TEALPacketizer::Success ||
        received.front().data.size() < CRxVersionDecoder::Size) {
        received.clear();
        return giveUp("The " + std::string(chip.info.name) +
                      " bootloader gave no usable version reply");
    }
    versionRecord = CRxVersionDecoder::Decode(received.front().data);
    received.clear();
    if (authenticateFlag &&
        versionRecord.serial != uint64_t{Device::SerialStringToNum(device.getSerial())})
        return giveUp("The " + std::string(chip.info.name) +
                      " bootloader reports another serial number than the device");
    blockSize = versionRecord.blockSize;
    // Only the low 16 bits of the version are kept: 0x00010203 is stored as 0x0203.
    device.setBootloaderVersion(static_cast<uint16_t>(versionRecord.version));
    return true;
}

bool TEALCommunication::flash(const FWRepo& repo, const StatusCallback& status) {
    const FirmwareSourceVersion version = repo.getVersion();
    KXF image;
    // Everything that can be refused from the image alone is refused here, before the chip
    // receives a command.
    if (!readImage(repo, chip, image) || !imageFits(image, chip))
        return false;
    // The cipher works on whole 8-byte blocks of the buffer.
    if (encryptFlag && (blockSize == 0 || blockSize % 8 != 0)) {
        LogError("The " + std::string(chip.info.name) + " bootloader's block size " +
                 std::to_string(blockSize) + " cannot be enciphered");
        return false;
    }
    if (authenticateFlag && device.supportsSwVersionValidate() &&
        !sendCommand(VersionCheck, {version.major, version.minor, version.patch, version.build},
                     CommandTimeout, true))
        return false;

    const std::string name = chip.info.name;
    status(Device::OpenStatusType::Progress, "Starting the " + name + " update", std::nullopt);
    if (!sendCommand(Start, {}, StartTimeout, true))
        return false;

    const auto& sectors = image.getSectors();
    const std::string progress = "Writing the " + name + " firmware";
    const auto& keys = HandshakeKeys::Get();
    std::vector<uint8_t> data;
    for (size_t k = 0; k < sectors.size(); ++k) {
        status(Device::OpenStatusType::Progress, progress,
               static_cast<double>(k) / static_cast<double>(sectors.size()));
        const auto& [address, record] = sectors[k];
        // A longer record would run past the block-sized space that the copy below fills.
        if (record.size() > blockSize)
            return false;
        data.clear();
        // The plain form has an 8-byte head: a flag holding the address's top bit, three zeros and
        // the address, low byte first. Address 0x80001000 gives 01 00 00 00 00 10 00 80. The
        // enciphered form leaves the flag out, so its head is 7 bytes.
        if (!encryptFlag)
            data.push_back((address & 0x80000000u) ? 1 : 0);
        data.insert(data.end(), {0, 0, 0});
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<uint8_t>(address >> (8 * i)));
        const size_t at = data.size();
        // Every record goes out as a full block: 100 bytes with a block size of 2048 are followed
        // by 1948 zeros.
        data.resize(at + blockSize, 0);
        std::copy(record.begin(), record.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        // Runs after the padding, so the whole block is enciphered; the head before it stays
        // plain.
        if (encryptFlag)
            Cipher::EncipherBytes(data.data() + at, blockSize, deviceKey, keys.image);
        if (!sendCommand(WriteRecord, data, CommandTimeout, true))
            return false;
    }
    status(Device::OpenStatusType::Progress, progress, 1.0);
    status(Device::OpenStatusType::Progress, "Finishing the update", std::nullopt);
    return sendCommand(Finish, {}, CommandTimeout, true);
}

} // namespace qorzen::Bootloader

#pragma once

#include "qorzen/bootloader/teal_communication_base.h"

#include <cstdint>

namespace qorzen::Bootloader {

// The TEAL bootloader protocol: an optional handshake and a version query at
// open, then a KXF image written record by record.
class TEALCommunication : public TEALCommunicationBase {
public:
    // The decoded reply to the version query.
    struct CRxVersionDecoder {
        uint32_t version = 0;
        uint8_t byte6 = 0;
        uint8_t byte21 = 0;
        uint16_t word4 = 0;
        uint32_t word9 = 0;
        uint64_t serial = 0;
        uint16_t blockSize = 0;
        uint16_t word22 = 0;

        static constexpr size_t Size = 24;
        // `data` holds at least Size bytes.
        static CRxVersionDecoder Decode(const std::vector<uint8_t>& data);
    };

    enum Code : uint8_t {
        Version = 0x12,
        Authenticate = 0x13,
        WriteRecord = 0x14,
        Finish = 0x16,
        Start = 0x20,
        LeaveBootloader = 0x21,
        VersionCheck = 0x27,
    };

    TEALCommunication(Device& device, const ChipInfo& chip, bool authenticate, bool encrypt);

    bool enterApplication() override;
    bool flash(const FWRepo& repo, const StatusCallback& status) override;
    bool open() override;

    bool authenticate(bool retry);
    bool getVersion();

    uint64_t getBlockSize() const { return blockSize; }
    const CRxVersionDecoder& getVersionRecord() const { return versionRecord; }

    static constexpr size_t ResyncLength = 4096;

private:
    // Logs `why`, sends the chip back to its application and gives false.
    bool giveUp(const std::string& why);

    bool authenticateFlag;
    bool encryptFlag;
    Key128 deviceKey{};
    uint64_t blockSize = 2048;
    CRxVersionDecoder versionRecord;
};

} // namespace qorzen::Bootloader

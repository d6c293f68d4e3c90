#pragma once

#include "qorzen/bootloader/bytes_view.h"
#include "qorzen/bootloader/communication.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace qorzen::Bootloader {

// The version record of a peripheral chip's bootloader: filled from the 21
// bytes its reply holds after the 3-byte head, the rest zero. No caller
// reads its fields.
struct BootloaderVersionResponse {
    std::array<uint8_t, 24> bytes{};
};

// A peripheral chip that the device's main processor reaches for the host:
// every request is the payload of device command 0x83 (target chip, code,
// payload) and the replies are read raw from the driver's receive ring while
// the library's read thread is paused.
class VELPeriphCommunication : public Communication {
public:
    enum class Request : uint8_t {
        EnterApplication = 1,
        EnterBootloader = 2,
        Version = 18,
        Authenticate = 19,
        SectorData = 20,
        ValidateFirmware = 22,
        BeginUpdate = 32,
        Mode = 173,
        ConnectionTest = 175,
    };
    struct Reply {
        bool ok = false;
        std::vector<uint8_t> bytes;
    };
    using Sector = std::pair<uint32_t, BytesView>;

    static constexpr uint8_t BootloaderMode = 0xFE;
    static constexpr uint8_t ApplicationMode = 0xAF;
    static constexpr uint8_t Acknowledge = 0x77;
    static constexpr size_t SectorHead = 1024;

    VELPeriphCommunication(Device& device, const ChipInfo& chip);
    // Gives the read thread back when the protocol still holds it.
    ~VELPeriphCommunication() override;

    // The chip leaves its bootloader in close.
    bool enterApplication() override { return true; }
    bool hasFinalizationStep() const override { return false; }
    bool finalize() override { return true; }
    bool flash(const FWRepo& repo, const StatusCallback& status) override;
    bool open() override;
    bool close() override;
    bool isOpen() override;

    bool sendRequestNR(Request request, ChipID target, std::vector<uint8_t>&& payload);
    bool sendRequestNR(Request request, std::vector<uint8_t>&& payload);
    Reply sendRequest(Request request, ChipID target, std::vector<uint8_t>&& payload,
                      std::chrono::milliseconds timeout);
    Reply sendRequest(Request request, std::vector<uint8_t>&& payload,
                      std::chrono::milliseconds timeout);

    uint8_t getMode();
    bool getVersion(BootloaderVersionResponse& version);
    bool validateFirmware();
    bool sendPeriphTest();
    bool waitForConnect(std::chrono::milliseconds timeout);
    bool authenticate();
    bool flashSector(const Sector& sector);

    uint8_t mode() const { return lastMode; }
    uint32_t deviceWord() const { return word; }
    const Key128& imageKey() const { return key; }

private:
    qorzen::Communication& link() const { return *device.getCommunication(); }
    bool reconnect();
    std::string statusText() const;

    uint8_t lastMode = 0;
    Key128 key{};
    Chip chip;
    uint32_t word = 0;
};

} // namespace qorzen::Bootloader

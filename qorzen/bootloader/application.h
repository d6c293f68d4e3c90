#pragma once

#include "qorzen/bootloader/bytes_view.h"
#include "qorzen/bootloader/communication.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qorzen::Bootloader {

// Flashing through the running application: update commands travel as
// extended command 0x1B on the normal command channel, the library's read
// thread keeps running, and replies and progress reports come through
// message callbacks.
class Application : public Communication {
public:
    enum class Update : uint8_t {
        Data = 0,
        Start = 1,
        Status = 2,
        VersionCheck = 5,
        ValidateComponent = 6,
        Finalize = 7,
        ValidateFirmware = 9,
    };
    using Progress = std::function<void(double)>;
    using Sector = std::pair<uint32_t, BytesView>;

    static constexpr size_t HeaderSize = 14;
    static constexpr size_t DataBlock = 2048;
    // The device's answer while it is still working.
    static constexpr int32_t Pending = -4;

    Application(Device& device, const ChipInfo& chip, bool authenticate, bool encrypt);

    // Reboots the device; nothing is awaited.
    bool enterApplication() override { return rebootDevice(); }
    bool hasFinalizationStep() const override { return true; }
    bool finalize() override;
    bool flash(const FWRepo& repo, const StatusCallback& status) override;
    bool open() override { return true; }
    bool close() override { return true; }
    bool isOpen() override { return true; }

    bool rebootDevice();
    void setTarget(uint8_t target) { chip.target = target; }

    // Sends one update command and waits for its final answer, polling the
    // progress of long commands (all but Data and ValidateComponent).
    bool sendCommand(Update code, uint32_t value, uint32_t size, const Progress& progress,
                     std::chrono::milliseconds timeout, const std::vector<uint8_t>& data = {});
    bool sendSoftware(const std::vector<uint8_t>& image, const StatusCallback& status);
    bool sendSoftware(const std::vector<Sector>& sectors, uint32_t addressUnit,
                      const StatusCallback& status);
    bool validateComponent();
    bool validateFirmware(const DeviceAppVersion& version);
    bool authenticate();

    // The 14-byte header of an update command.
    std::vector<uint8_t> header(Update code, uint32_t value, uint32_t size) const;

private:
    std::string startText() const;
    std::string progressText() const;

    Chip chip;
    bool authenticateFlag;
    bool encryptFlag;
    Key128 deviceKey{};
};

} // namespace qorzen::Bootloader

#pragma once

#include "qorzen/bootloader/teal_communication_base.h"

namespace qorzen::Bootloader {

// Writes a raw image to a core chip through the TEAL bootloader's tunnel
// command, then waits until the chip reports every byte programmed.
class TEALCoreCommunication : public TEALCommunicationBase {
public:
    enum CoreCode : uint8_t { WriteBlock = 0x00, Program = 0x01, ProgressQuery = 0x02 };
    static constexpr uint8_t Tunnel = 0xCD;
    static constexpr size_t BlockSize = 1536;

    TEALCoreCommunication(Device& device, const ChipInfo& chip)
        : TEALCommunicationBase(device, chip) {}

    // The core chip cannot be started from here.
    bool enterApplication() override { return false; }
    bool flash(const FWRepo& repo, const StatusCallback& status) override;
    // Outer command 0xCD with EF, length16, the inner command and its data.
    bool sendCommandRaw(uint8_t command, const std::vector<uint8_t>& data) override;
};

} // namespace qorzen::Bootloader

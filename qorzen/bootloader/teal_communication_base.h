#pragma once

#include "qorzen/bootloader/communication.h"
#include "qorzen/bootloader/teal_packetizer.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace qorzen::Bootloader {

// The transport the two TEAL protocols share: command frames written raw to
// the link, reply frames parsed from the driver's receive ring while the
// library's read thread is paused, and one synchronous command call.
class TEALCommunicationBase : public Communication {
public:
    TEALCommunicationBase(Device& device, const ChipInfo& chip);
    // Resumes the library's reads whatever state the protocol was left in.
    ~TEALCommunicationBase() override;

    bool hasFinalizationStep() const override { return false; }
    bool finalize() override { return true; }
    bool open() override;
    bool close() override;
    bool isOpen() override { return opened; }

    // AA, chip address, 00, count16, then the command byte, the data and a
    // 0x55 pad that makes the count odd (even on the ONYX 2). False, nothing
    // written, when the count field cannot hold the payload.
    virtual bool sendCommandRaw(uint8_t command, const std::vector<uint8_t>& data);

    static constexpr uint8_t Pad = 0x55;

protected:
    // Parses what the ring holds; true, the received frames replaced by the
    // complete ones, when any is complete. Runs with the receive lock held.
    bool handleData();
    bool waitForRx(std::chrono::milliseconds timeout);
    // Clears earlier frames, the ring and the parser, writes the command and
    // waits for the first complete reply; true when its status is success.
    // Unless `discard` is set, the reply frames stay in `received`.
    bool sendCommand(uint8_t command, const std::vector<uint8_t>& data,
                     std::chrono::seconds timeout, bool discard);

    qorzen::Communication& link() const { return *device.getCommunication(); }

    Chip chip;
    std::vector<TEALPacketizer::RxFrame> received;
    TEALPacketizer packetizer;
    bool opened = false;
};

} // namespace qorzen::Bootloader

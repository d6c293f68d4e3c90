/*
 * Writes an image to a chip behind the bootloader by wrapping every inner command in the tunnel
 * command. Because sendCommandRaw is virtual, the inherited sendCommand sends wrapped commands
 * too. flash sends the blocks in order, as they carry no address, then the total size with the
 * program command, and finally polls until the chip's count reaches that size.
 */
#include "qorzen/bootloader/teal_core_communication.h"

#include "qorzen/bootloader/timing.h"

#include <algorithm>
#include <thread>

namespace qorzen::Bootloader {

namespace {

constexpr std::chrono::seconds BlockTimeout{1};
constexpr std::chrono::seconds ProgramTimeout{60};
constexpr std::chrono::milliseconds ProgressReplyWait{3000};

} // namespace

bool TEALCoreCommunication::sendCommandRaw(uint8_t command, const std::vector<uint8_t>& data) {
    if (data.size() > 0xFFFF)
        return false;
    // A full 1536-byte block (0x0600) starts EF 00 06 00: marker, length low, length high, then
    // command 0.
    std::vector<uint8_t> outer{0xEF, static_cast<uint8_t>(data.size()),
                               static_cast<uint8_t>(data.size() >> 8), command};
    outer.insert(outer.end(), data.begin(), data.end());
    return TEALCommunicationBase::sendCommandRaw(Tunnel, outer);
}

bool TEALCoreCommunication::flash(const FWRepo& repo, const StatusCallback& status) {
    std::vector<uint8_t> image;
    if (!repo.getFW(chip.info.imageName, image))
        return false;
    const auto size = static_cast<uint32_t>(image.size());
    const std::string text = "Writing the " + std::string(chip.info.name) + " firmware";
    // Rounds up: 4000 bytes need 3 blocks, the last one holding 928.
    const size_t blocks = (size + BlockSize - 1) / BlockSize;
    for (size_t i = 0; i < blocks; ++i) {
        status(Device::OpenStatusType::Progress, text,
               static_cast<double>(i) / static_cast<double>(blocks));
        const size_t at = i * BlockSize;
        const size_t n = std::min<size_t>(BlockSize, size - at);
        const std::vector<uint8_t> block(image.begin() + static_cast<std::ptrdiff_t>(at),
                                         image.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (!sendCommand(WriteBlock, block, BlockTimeout, true))
            return false;
    }
    status(Device::OpenStatusType::Progress, text, std::nullopt);
    if (!sendCommand(Program,
                     {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                      static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)},
                     ProgramTimeout, true))
        return false;

    // The chip programs on its own; poll its count, keeping any partial
    // reply for the next read.
    uint32_t programmed = 0;
    // One deadline bounds all polls together, counted from the moment the program command was
    // acknowledged.
    const auto deadline = std::chrono::steady_clock::now() + Timing::Of(ProgramTimeout);
    while (programmed < size) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        received.clear();
        // Sent raw because sendCommand would clear the ring and the parser, and with them a reply
        // that is still arriving.
        if (!sendCommandRaw(ProgressQuery, {})) {
            // A poll that could not be written waits as long as one that got
            // no reply.
            std::this_thread::sleep_until(std::min(
                std::chrono::steady_clock::now() + Timing::Of(ProgressReplyWait), deadline));
            continue;
        }
        if (!waitForRx(Timing::Of(ProgressReplyWait)))
            continue;
        const uint32_t before = programmed;
        for (const auto& frame : received) {
            // An unsuccessful frame drops the rest of this batch, but polling goes on until the
            // deadline.
            if (frame.status != TEALPacketizer::Success)
                break;
            // Taking the maximum keeps progress from running backwards: after 3072, a late reply
            // of 1536 changes nothing. Frames of another length are not counts.
            if (frame.data.size() == 4)
                programmed = std::max(programmed, readLE32(frame.data.data()));
            if (programmed >= size)
                break;
        }
        received.clear();
        if (programmed != before)
            status(Device::OpenStatusType::Progress, text,
                   std::min(static_cast<double>(programmed) / size, 1.0));
    }
    // A count above the size ends the loop too, but is reported as failure, as is a deadline that
    // passes early.
    return programmed == size;
}

} // namespace qorzen::Bootloader

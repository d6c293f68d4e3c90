#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorzen {

// Carries the device byte stream in raw Ethernet frames: outgoing chunks are
// cut into frames of at most MaxPayload bytes, received frames are filtered
// and their pieces joined back into the stream.
//
// Frame layout (24-byte header):
//   0 destination MAC, 6 source MAC, 12 EtherType (BE), 14 marker AA AA 55 55,
//   18 payload size (LE), 20 packet number (LE), 22 flags (bit 0 first piece,
//   bit 1 last piece), 23 flags high byte (0x01 from the host), 24 payload.
class EthernetPacketizer {
public:
    using MACAddress = std::array<uint8_t, 6>;

    static constexpr size_t HeaderLength = 24;
    static constexpr size_t MaxPayload = 1490;
    static constexpr uint16_t HostEtherType = 0xCAB1;
    static constexpr uint16_t DeviceEtherType = 0xCAB2;
    // A received chunk holds at most one long-form packet, whose 16-bit length
    // caps it at 0xFFFF bytes, plus its pad byte; a chunk growing past that is
    // broken and dropped rather than buffered without bound.
    static constexpr size_t MaxChunk = 0xFFFF + 1;

    struct EthernetPacket {
        EthernetPacket() = default;
        explicit EthernetPacket(const std::vector<uint8_t>& bytes);
        EthernetPacket(const uint8_t* bytes, size_t length);

        // Returns the decode error: true when the bytes are shorter than a header.
        bool loadBytestream(const std::vector<uint8_t>& bytes);
        bool loadBytestream(const uint8_t* bytes, size_t length);
        std::vector<uint8_t> getBytestream() const;

        bool decodeError = false;
        MACAddress destinationMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        MACAddress sourceMac = {0x00, 0xFC, 0x70, 0xFF, 0xFF, 0xFF};
        uint16_t etherType = HostEtherType;
        uint32_t marker = 0xAAAA5555;
        uint16_t payloadSize = 0; // 0 when sending: the payload's real length
        uint16_t packetNumber = 0;
        bool firstPiece = true;
        bool lastPiece = true;
        bool auxFlag = false; // a device status bit, not acted on here
        std::vector<uint8_t> payload;
    };

    // Starts an outgoing frame addressed from hostMac to deviceMac. A first
    // piece takes the next packet number; a continuation repeats the number
    // of the frame before it.
    EthernetPacket& newSendPacket(bool first);
    // Adds one outgoing chunk; chunks given between two outputDown calls share
    // a frame while they fit.
    void inputDown(const std::vector<uint8_t>& bytes, bool first = true);
    std::vector<std::vector<uint8_t>> outputDown();

    // Takes one captured frame; true when stream bytes wait for outputUp.
    bool inputUp(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> outputUp();

    MACAddress hostMac = {0x00, 0xFC, 0x70, 0xFF, 0xFF, 0xFF};
    MACAddress deviceMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bool acceptAnySourceMac = false; // discovery: the device's address is not known yet

private:
    void abandonReassembly();

    bool reassembling = false;
    uint16_t reassemblyPacketNumber = 0;
    std::vector<uint8_t> reassemblyBuffer;
    uint16_t nextPacketNumber = 0;
    std::vector<uint8_t> processedUpBytes;
    std::vector<EthernetPacket> pendingFrames;
};

} // namespace qorzen

#pragma once

// What the simulated device sends: packets in the framing the host's
// packetizer reads, and builders for the device's reply formats.

#include "qorzen/base/command.h"
#include "qorzen/base/network.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qorzen::sim {

// One packet from the device, before framing.
struct DevicePacket {
    enum class Form : uint8_t {
        Auto,     // short when the network id and length allow it, else long
        Short,    // AA, length<<4 | id, payload, checksum of the payload
        Long,     // AA, 00, length16, netid16, payload
        DiskData, // AA AA AA 55 55, length16, payload
    };

    Network::NetID netId = Network::NetID::Main51;
    std::vector<uint8_t> payload;
    Form form = Form::Auto;

    // The bytes on the wire. A short form that cannot carry the packet falls
    // back to the long form; the even-length pad the host drops after a
    // disk-data packet is included.
    std::vector<uint8_t> frame() const;
};

// The settings block checksum: 16-bit words, least significant bit first,
// shifted through a register with feedback polynomial 0xA001. Odd blocks
// have none.
std::optional<uint16_t> GSChecksum(const std::vector<uint8_t>& block);

namespace reply {

using Version = std::pair<uint8_t, uint8_t>; // major, minor

// A one-byte-command reply on NetID 11: the command byte, then `data`.
DevicePacket Main51(Command cmd, std::vector<uint8_t> data = {});
// A reply on the extended channel (NetID 240): code16, length16, body.
DevicePacket Extended(ExtendedCommand cmd, const std::vector<uint8_t>& body);

DevicePacket SerialNumber(uint32_t serial,
                          const std::optional<std::array<uint8_t, 6>>& mac = std::nullopt,
                          const std::optional<std::array<uint8_t, 16>>& board = std::nullopt);
DevicePacket MainVersion(Version version);
// An empty entry is a chip without a version.
DevicePacket SecondaryVersions(const std::vector<std::optional<Version>>& chips);

struct LogicalDisk {
    bool connected = true;
    uint32_t numSectors = 0;
    uint32_t word6 = 0;
    uint32_t bytesPerSector = 512;
};
DevicePacket LogicalDiskInfo(const LogicalDisk& disk);

struct Component {
    bool valid = true;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint32_t identifier = 0;
    uint32_t dotVersion = 0;
    uint32_t word12 = 0;
};
DevicePacket ComponentVersions(const std::vector<Component>& components);

// The protobuf reply to a client-id get; without an id the command message
// part is left out, as the device does for a message with nothing set.
DevicePacket ClientId(std::optional<uint32_t> id);

// The generic extended reply: the command it answers and a response code.
DevicePacket ExtendedResult(ExtendedCommand answered, int32_t response);
// A network-mutex message (a status reply or a lock event) naming networks.
DevicePacket NetworkMutexReport(const std::vector<uint16_t>& networks,
                                std::optional<uint8_t> event = std::nullopt);

// The reply to a generic binary file's size request (0x30).
DevicePacket GenericBinaryStatus(uint64_t size, uint32_t status = 0);
// A chunk of a generic binary file on NetID 242: operation, index, offset
// and length (u32 each), then the data.
DevicePacket BinaryChunk(uint32_t operation, uint32_t index, uint32_t offset, uint32_t length,
                         const std::vector<uint8_t>& data = {});

// The live-data status reply: format version 1, command 0, the handle, the
// command it answers and the status.
DevicePacket LiveDataStatus(uint32_t handle, uint32_t requested, uint32_t status);

// The data that follows a settings reply's own header: settings version 5,
// block length, block checksum, then the block.
std::vector<uint8_t> SettingsData(const std::vector<uint8_t>& block);
// The settings reply on NetID 60: the response code, nine header bytes and
// the settings data. A non-zero code other than 7 carries the code alone.
DevicePacket Settings(uint8_t response, const std::vector<uint8_t>& block);

} // namespace reply

} // namespace qorzen::sim

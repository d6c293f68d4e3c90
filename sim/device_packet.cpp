/*
 * Lays out what the simulated device sends. The builders in `reply` fill a payload, low byte
 * first, and return a packet, many by way of Main51 or Extended, which put the command in front.
 * frame() then adds the marker, the length and the network id. Nothing is shared between calls,
 * and field values go out as given, without a check.
 */
#include "sim/device_packet.h"

#include "commands/network/v1/mutex.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/base/packetizer.h"

namespace qorzen::sim {

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 goes out as AC 02.
// Zero still takes one byte.
void PutVarint(std::vector<uint8_t>& out, uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// The short header packs id and length into four bits each, so neither may pass 15. An empty
// payload goes out in the long form.
bool ShortFormFits(const DevicePacket& p) {
    const auto id = static_cast<uint16_t>(p.netId);
    const size_t n = p.payload.size();
    // Length 10 on id 10 is the disk-data marker AA AA.
    return id < 16 && n >= 1 && n <= 15 && !(id == 10 && n == 10);
}

} // namespace

std::vector<uint8_t> DevicePacket::frame() const {
    const auto id = static_cast<uint16_t>(netId);
    const size_t n = payload.size();
    std::vector<uint8_t> out;
    // Eight is the most a form adds: five marker bytes, two of length and one of padding for disk
    // data.
    out.reserve(n + 8);
    out.push_back(0xAA);
    Form chosen = form;
    if (chosen == Form::Auto || chosen == Form::Short)
        chosen = ShortFormFits(*this) ? Form::Short : Form::Long;
    switch (chosen) {
    case Form::Short:
        // Three bytes on id 11 give 3B.
        out.push_back(static_cast<uint8_t>((n << 4) | id));
        out.insert(out.end(), payload.begin(), payload.end());
        // The checksum ends the packet; returning here skips the pad below, even on id 10.
        out.push_back(Packetizer::QORChecksum(payload));
        return out;
    case Form::DiskData:
        // This form does not carry the id, but the pad below still depends on it, so disk data
        // needs `netId` 10. The length counts the payload alone.
        out.insert(out.end(), {0xAA, 0xAA, 0x55, 0x55});
        PutU16(out, static_cast<uint16_t>(n));
        break;
    default:
        out.push_back(0x00);
        // The length includes the six header bytes: a payload of 20 is sent as 26, or 1A 00. It
        // has 16 bits, so the payload may have at most 65529 bytes.
        PutU16(out, static_cast<uint16_t>(n + 6));
        PutU16(out, id);
        break;
    }
    out.insert(out.end(), payload.begin(), payload.end());
    // The host drops one byte after an even-length packet on NetID 10.
    if (id == 10 && n % 2 == 0)
        out.push_back(0x00);
    return out;
}

// The register starts at zero, so an empty block and a block of zeros both give 0, which is not
// the same as the missing result for an odd size. The bytes 00 80 form the word 0x8000: fifteen
// clear bits leave the register at 0, and the last one turns it into 0xA001.
std::optional<uint16_t> GSChecksum(const std::vector<uint8_t>& block) {
    if (block.size() % 2 != 0)
        return std::nullopt;
    uint16_t reg = 0;
    for (size_t i = 0; i < block.size(); i += 2) {
        const uint16_t word = static_cast<uint16_t>(block[i] | (block[i + 1] << 8));
        for (int bit = 0; bit < 16; ++bit) {
            // The register's top bit has to be read before the shift drops it.
            const bool feedback = ((reg >> 15) ^ (word >> bit)) & 1;
            reg = static_cast<uint16_t>(reg << 1);
            if (feedback)
                reg ^= 0xA001;
        }
    }
    return reg;
}

namespace reply {

DevicePacket Main51(Command cmd, std::vector<uint8_t> data) {
    DevicePacket p{Network::NetID::Main51, std::move(data)};
    p.payload.insert(p.payload.begin(), static_cast<uint8_t>(cmd));
    return p;
}

DevicePacket Extended(ExtendedCommand cmd, const std::vector<uint8_t>& body) {
    DevicePacket p{Network::NetID::ExtendedCommand, {}};
    PutU16(p.payload, static_cast<uint16_t>(cmd));
    PutU16(p.payload, static_cast<uint16_t>(body.size()));
    p.payload.insert(p.payload.end(), body.begin(), body.end());
    return p;
}

DevicePacket SerialNumber(uint32_t serial, const std::optional<std::array<uint8_t, 6>>& mac,
                          const std::optional<std::array<uint8_t, 16>>& board) {
    std::vector<uint8_t> data;
    PutU32(data, serial);
    PutU32(data, 0);
    // The data has 8 bytes with the serial alone, 14 with a MAC and 30 with a board. A board
    // without a MAC gets six zeros in the MAC's place, so the board bytes start at offset 14
    // either way.
    if (mac || board) {
        const std::array<uint8_t, 6> none{};
        const auto& m = mac ? *mac : none;
        data.insert(data.end(), m.begin(), m.end());
    }
    if (board)
        data.insert(data.end(), board->begin(), board->end());
    return Main51(Command::RequestSerialNumber, std::move(data));
}

DevicePacket MainVersion(Version version) {
    return Main51(Command::GetMainVersion, {version.first, version.second});
}

DevicePacket SecondaryVersions(const std::vector<std::optional<Version>>& chips) {
    std::vector<uint8_t> data;
    // Three bytes a chip, also for one without a version, so later chips keep their position. The
    // leading flag tells a missing version from 0.0.
    for (const auto& chip : chips) {
        data.push_back(chip ? 1 : 0);
        data.push_back(chip ? chip->first : 0);
        data.push_back(chip ? chip->second : 0);
    }
    return Main51(Command::GetSecondaryVersions, std::move(data));
}

DevicePacket LogicalDiskInfo(const LogicalDisk& disk) {
    DevicePacket p{Network::NetID::LogicalDiskInfo, {}};
    PutU16(p.payload, disk.connected ? 1 : 0);
    PutU32(p.payload, disk.numSectors);
    PutU32(p.payload, disk.word6);
    PutU32(p.payload, disk.bytesPerSector);
    return p;
}

DevicePacket ComponentVersions(const std::vector<Component>& components) {
    std::vector<uint8_t> body;
    PutU16(body, static_cast<uint16_t>(components.size()));
    // Each entry takes 16 bytes, so two components make a body of 2 + 32 = 34 bytes.
    for (const auto& c : components) {
        body.push_back(c.valid ? 1 : 0);
        body.push_back(c.byte1);
        body.push_back(c.byte2);
        body.push_back(0);
        PutU32(body, c.identifier);
        PutU32(body, c.dotVersion);
        PutU32(body, c.word12);
    }
    return Extended(ExtendedCommand::GetComponentVersions, body);
}

DevicePacket ExtendedResult(ExtendedCommand answered, int32_t response) {
    std::vector<uint8_t> body;
    PutU16(body, static_cast<uint16_t>(answered));
    PutU32(body, static_cast<uint32_t>(response));
    // The outer code is 0; the answered command travels inside the body.
    return Extended(static_cast<ExtendedCommand>(0), body);
}

DevicePacket NetworkMutexReport(const std::vector<uint16_t>& networks,
                                std::optional<uint8_t> event) {
    common::v1::ProtoHeader header;
    header.set_proto_id(common::v1::PROTO_ID_NETWORK_MUTEX);
    header.set_version(1);
    header.set_api_command(common::v1::PROTO_API_CMD_GET);
    commands::network::v1::NetworkMutex report;
    for (uint16_t id : networks)
        report.add_network_ids(static_cast<commands::network::v1::NetworkId>(id));
    if (event)
        report.set_event(static_cast<commands::network::v1::MutexEvent>(*event));
    std::vector<uint8_t> body;
    for (const std::string& part : {header.SerializeAsString(), report.SerializeAsString()}) {
        // Each part follows its own length. A report with nothing set still adds a length of 0,
        // whereas ClientId leaves its second part out.
        PutVarint(body, static_cast<uint32_t>(part.size()));
        body.insert(body.end(), part.begin(), part.end());
    }
    return Extended(ExtendedCommand::Protobuf, body);
}

DevicePacket GenericBinaryStatus(uint64_t size, uint32_t status) {
    std::vector<uint8_t> body;
    PutU32(body, static_cast<uint32_t>(size));
    PutU32(body, static_cast<uint32_t>(size >> 32));
    PutU32(body, status);
    return Extended(ExtendedCommand::GenericBinaryInfo, body);
}

DevicePacket BinaryChunk(uint32_t operation, uint32_t index, uint32_t offset, uint32_t length,
                         const std::vector<uint8_t>& data) {
    DevicePacket p{Network::NetID::ExtendedData, {}};
    for (uint32_t word : {operation, index, offset, length})
        PutU32(p.payload, word);
    p.payload.insert(p.payload.end(), data.begin(), data.end());
    return p;
}

DevicePacket LiveDataStatus(uint32_t handle, uint32_t requested, uint32_t status) {
    std::vector<uint8_t> body;
    for (uint32_t word : {1u, 0u, handle, requested, status})
        PutU32(body, word);
    return Extended(ExtendedCommand::LiveData, body);
}

DevicePacket ClientId(std::optional<uint32_t> id) {
    // ProtoHeader: proto_id 4 (client id), version 1, api_command 1 (get),
    // auth_method 1 (none).
    const std::vector<uint8_t> header{0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01};
    std::vector<uint8_t> body;
    PutVarint(body, static_cast<uint32_t>(header.size()));
    body.insert(body.end(), header.begin(), header.end());
    // An id of 0 is still written, as 08 00, and so differs from no id. For 300 the part is 03 08
    // AC 02: the length, the field tag and the varint.
    if (id) {
        std::vector<uint8_t> message{0x08}; // field 1, varint
        PutVarint(message, *id);
        PutVarint(body, static_cast<uint32_t>(message.size()));
        body.insert(body.end(), message.begin(), message.end());
    }
    return Extended(ExtendedCommand::Protobuf, body);
}

std::vector<uint8_t> SettingsData(const std::vector<uint8_t>& block) {
    std::vector<uint8_t> data;
    PutU16(data, 5);
    PutU16(data, static_cast<uint16_t>(block.size()));
    PutU16(data, GSChecksum(block).value_or(0));
    data.insert(data.end(), block.begin(), block.end());
    return data;
}

DevicePacket Settings(uint8_t response, const std::vector<uint8_t>& block) {
    DevicePacket p{Network::NetID::ReadSettings, {response}};
    if (response == 0 || response == 7) {
        // Resizing keeps the response code and adds nine zeros, so the settings data starts at
        // offset 10 and the block itself at 16.
        p.payload.resize(10, 0x00);
        const auto data = SettingsData(block);
        p.payload.insert(p.payload.end(), data.begin(), data.end());
    }
    return p;
}

} // namespace reply

} // namespace qorzen::sim

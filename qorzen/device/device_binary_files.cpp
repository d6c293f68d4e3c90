// Generic binary files the firmware keeps by index, moved in chunks of 2048
// bytes, and the MACsec configuration stored as one of them.

#include "qorzen/device/device.h"
#include "qorzen/device/reply_filters.h"
#include "qorzen/message/codec/generic_binary_status_packet.h"
#include "qorzen/protocol/macsec_config.h"

#include <algorithm>
#include <ostream>
#include <span>

namespace qorzen {

namespace {

using namespace std::chrono_literals;

// Moves a file between host and device one chunk at a time, each request waiting for its reply
// before the next goes out. A read asks for the file's size first and uses it to bound the loop,
// while a write is bounded by the data it is given. The first failure ends the transfer, and
// chunks already moved are not undone. writeMACsecConfig checks the configuration against the
// device and then uses the same write path.
constexpr size_t ChunkSize = 2048;
constexpr auto SizeWait = 2000ms;
constexpr auto ChunkWait = 100ms;

// These values go out as the first argument word, so they are part of the command's format.
enum class ChunkOperation : uint32_t { Read = 13, Write = 14 };

// Command 0xF2's arguments: operation, index, offset, length (u32 each),
// and for a write the chunk padded to 2048 bytes.
std::vector<uint8_t> ChunkRequest(ChunkOperation operation, uint16_t index, size_t offset,
                                  std::span<const uint8_t> chunk, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(16 + ChunkSize);
    // Each word goes out low byte first. A read of 100 bytes at offset 2048 of file 3 sends 0D 00
    // 00 00, 03 00 00 00, 00 08 00 00, 64 00 00 00.
    for (uint32_t word : {static_cast<uint32_t>(operation), uint32_t{index},
                          static_cast<uint32_t>(offset), static_cast<uint32_t>(length)})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<uint8_t>(word >> shift));
    if (operation == ChunkOperation::Write) {
        out.insert(out.end(), chunk.begin(), chunk.end());
        // A short last chunk still fills the whole block; the length word tells how much of it is
        // data.
        out.resize(16 + ChunkSize, 0);
    }
    return out;
}

} // namespace

std::shared_ptr<Message> Device::requestChunk(std::vector<uint8_t> arguments) {
    // Matches by network, not by message type, so readBinaryFile still has to check that the reply
    // carries raw bytes.
    static const auto filter = NetworkFilter(Network::NetID::ExtendedData);
    auto reply =
        request([this, &arguments] { return com->sendCommand(Command::ExtendedData, arguments); },
                filter, ChunkWait);
    if (!reply)
        raise(APIEvent::Type::NoDeviceResponse);
    return reply;
}

std::optional<size_t> Device::getGenericBinarySize(uint16_t index) {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return std::nullopt;
    }
    static const auto filter = TypeFilter(Message::Type::GenericBinaryStatus);
    auto reply = std::dynamic_pointer_cast<GenericBinaryStatusMessage>(request(
        [this, index] {
            return com->sendCommand(ExtendedCommand::GenericBinaryInfo,
                                    GenericBinaryStatusPacket::EncodeArguments(index));
        },
        filter, SizeWait));
    if (!reply) {
        raise(APIEvent::Type::NoDeviceResponse);
        return std::nullopt;
    }
    return reply->binarySize;
}

bool Device::readBinaryFile(std::ostream& out, uint16_t index) {
    const auto size = getGenericBinarySize(index);
    if (!size)
        return false;
    // A 5000-byte file is read as 2048, 2048 and 904 bytes. A size of 0 skips the loop and
    // succeeds with nothing written.
    for (size_t offset = 0; offset < *size; offset += ChunkSize) {
        const size_t length = std::min(*size - offset, ChunkSize);
        auto reply = requestChunk(ChunkRequest(ChunkOperation::Read, index, offset, {}, length));
        if (!reply)
            return false;
        // A short chunk would shift the rest of the file; bytes past the
        // asked length belong to no one.
        auto chunk = std::dynamic_pointer_cast<RawMessage>(reply);
        if (!chunk || chunk->data.size() < length) {
            raise(APIEvent::Type::UnexpectedResponse);
            return false;
        }
        out.write(reinterpret_cast<const char*>(chunk->data.data()),
                  static_cast<std::streamsize>(length));
        // A failing stream ends the read without an event; the caller can tell it from a device
        // failure by the stream's own state.
        if (out.fail())
            return false;
    }
    return true;
}

bool Device::writeBinaryFile(const std::vector<uint8_t>& data, uint16_t index) {
    // Empty data sends no request and returns true.
    for (size_t offset = 0; offset < data.size(); offset += ChunkSize) {
        const size_t length = std::min(data.size() - offset, ChunkSize);
        const std::span<const uint8_t> chunk(data.data() + offset, length);
        if (!requestChunk(ChunkRequest(ChunkOperation::Write, index, offset, chunk, length)))
            return false;
    }
    return true;
}

bool Device::writeMACsecConfig(const MACsecConfig& config) {
    if (!config) {
        raise(APIEvent::Type::MACsecNotSupported);
        return false;
    }
    // The configuration names the device type it was made for; on a mismatch nothing is serialized
    // or sent.
    if (static_cast<uint32_t>(config.getType().getDeviceType()) != data.type) {
        raise(APIEvent::Type::MACsecConfigDeviceMismatch);
        return false;
    }
    return writeBinaryFile(config.serialize(), config.getBinIndex());
}

} // namespace qorzen

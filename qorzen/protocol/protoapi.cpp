/*
 * Frames protobuf commands as a varint length and a header, then a varint length and a message,
 * and takes replies apart the same way. Both getPayload specialisations only choose the header's
 * id and share buildPayload. Parsing runs on one position that each part moves forward, so the
 * header has to be taken before the message.
 */
#include "qorzen/protocol/protoapi.h"

#include "commands/generic/v1/client_id.pb.h"
#include "commands/network/v1/mutex.pb.h"
#include "common/v1/proto_header.pb.h"

#include <limits>

namespace qorzen::protoapi {

namespace {

constexpr uint32_t HeaderVersion = 1;

// Counts seven-bit groups, at least one: 127 needs one byte, 128 two. It must agree with
// writeVarint for the reservation to be exact.
size_t varintSize(uint32_t value) {
    size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

std::vector<uint8_t> buildPayload(common::v1::ProtoId id, Command command,
                                  const google::protobuf::MessageLite& message) {
    common::v1::ProtoHeader header;
    header.set_proto_id(id);
    header.set_version(HeaderVersion);
    // The verb travels as its number whether or not the enumeration names it.
    header.set_api_command(static_cast<common::v1::ApiCommand>(static_cast<uint8_t>(command)));
    header.set_auth_method(common::v1::PROTO_API_AUTH_NONE);

    // ByteSizeLong also caches the sizes that SerializeWithCachedSizesToArray relies on, so
    // neither message may change between the two calls.
    const auto h = static_cast<uint32_t>(header.ByteSizeLong());
    const auto m = static_cast<uint32_t>(message.ByteSizeLong());
    std::vector<uint8_t> out;
    out.reserve(varintSize(h) + h + (m ? varintSize(m) + m : 0));
    writeVarint(out, h);
    size_t at = out.size();
    out.resize(at + h);
    header.SerializeWithCachedSizesToArray(out.data() + at);
    if (m != 0) {
        writeVarint(out, m);
        at = out.size();
        out.resize(at + m);
        message.SerializeWithCachedSizesToArray(out.data() + at);
    }
    return out;
}

// Takes one length-prefixed part starting at pos; false when the prefix or the
// part runs past the end.
bool takePart(std::span<const uint8_t> bytes, size_t& pos, std::span<const uint8_t>& part) {
    uint32_t length = 0;
    // readVarint leaves pos at or below the size, so the subtraction cannot wrap, while pos +
    // length might. When the length is too large, pos already stands past the prefix.
    if (!readVarint(bytes, pos, length) || length > bytes.size() - pos)
        return false;
    part = bytes.subspan(pos, length);
    pos += length;
    return true;
}

bool parsePart(std::span<const uint8_t> part, google::protobuf::MessageLite& message) {
    // ParseFromArray takes an int length, so a larger part is refused before the cast.
    if (part.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    return message.ParseFromArray(part.data(), static_cast<int>(part.size()));
}

} // namespace

template <>
std::vector<uint8_t> getPayload(Command command, const commands::generic::v1::ClientId& message) {
    return buildPayload(common::v1::PROTO_ID_GET_CLIENT_ID, command, message);
}

template <>
std::vector<uint8_t> getPayload(Command command,
                                const commands::network::v1::NetworkMutex& message) {
    return buildPayload(common::v1::PROTO_ID_NETWORK_MUTEX, command, message);
}

void writeVarint(std::vector<uint8_t>& out, uint32_t value) {
    while (value >= 0x80) {
        // The cast keeps the low eight bits, with the top one set to announce another byte: 300
        // becomes AC 02, and 0 a single 00.
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

bool readVarint(std::span<const uint8_t> bytes, size_t& pos, uint32_t& value) {
    uint64_t result = 0;
    // Five groups cover 32 bits with three to spare, hence the 64-bit sum: a fifth byte of 0x10
    // gives 2^32 and is refused. On failure value is untouched, but pos may have moved.
    for (unsigned shift = 0; shift < 35; shift += 7) {
        if (pos >= bytes.size())
            return false;
        const uint8_t b = bytes[pos++];
        result |= static_cast<uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            if (result > std::numeric_limits<uint32_t>::max())
                return false;
            value = static_cast<uint32_t>(result);
            return true;
        }
    }
    return false;
}

bool parseReplyHeader(std::span<const uint8_t> payload, common::v1::ProtoHeader& header) {
    size_t pos = 0;
    std::span<const uint8_t> part;
    return takePart(payload, pos, part) && parsePart(part, header);
}

bool parseReply(std::span<const uint8_t> payload, common::v1::ProtoHeader& header,
                google::protobuf::MessageLite& message) {
    size_t pos = 0;
    std::span<const uint8_t> part;
    if (!takePart(payload, pos, part) || !parsePart(part, header))
        return false;
    if (pos == payload.size()) {
        // Clearing keeps fields of an earlier reply from surviving in a reused message.
        message.Clear();
        return true;
    }
    return takePart(payload, pos, part) && parsePart(part, message);
}

} // namespace qorzen::protoapi

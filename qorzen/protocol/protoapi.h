#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace google::protobuf {
class MessageLite;
}
namespace common::v1 {
class ProtoHeader;
}
namespace commands::generic::v1 {
class ClientId;
}
namespace commands::network::v1 {
class NetworkMutex;
}

// Requests and replies of the protobuf command channel (extended command 0x41):
// a length-prefixed ProtoHeader followed by a length-prefixed command message,
// the message part left out when it serialises to nothing.
namespace qorzen::protoapi {

// The verb of a request; the values are the ApiCommand numbers of the header.
enum class Command : uint8_t {
    Get = 1,
    Put = 2,
};

template <typename M> std::vector<uint8_t> getPayload(Command command, const M& message);

template <>
std::vector<uint8_t> getPayload(Command command, const commands::generic::v1::ClientId& message);
template <>
std::vector<uint8_t> getPayload(Command command,
                                const commands::network::v1::NetworkMutex& message);

// Appends value as a protobuf varint, least significant group first.
void writeVarint(std::vector<uint8_t>& out, uint32_t value);

// Reads a varint at pos, advancing pos past it. False when it runs past the
// end or does not fit 32 bits.
bool readVarint(std::span<const uint8_t> bytes, size_t& pos, uint32_t& value);

// Parses only the header of a reply payload.
bool parseReplyHeader(std::span<const uint8_t> payload, common::v1::ProtoHeader& header);

// Parses header and command message of a reply payload. A payload that ends
// right after the header has an empty message part; bytes after the message
// part are ignored.
bool parseReply(std::span<const uint8_t> payload, common::v1::ProtoHeader& header,
                google::protobuf::MessageLite& message);

} // namespace qorzen::protoapi

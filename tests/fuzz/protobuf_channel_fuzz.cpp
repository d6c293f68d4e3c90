// Reply parsing of the protobuf command channel on arbitrary payloads.
#include "commands/generic/v1/client_id.pb.h"
#include "commands/network/v1/mutex.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/message/network_mutex_message.h"
#include "qorzen/message/status_messages.h"
#include "qorzen/protocol/protoapi.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy so that any read past the payload is caught.
    const std::vector<uint8_t> payload(data, data + size);
    const std::span<const uint8_t> bytes(payload);

    qorzen::NetworkMutexMessage::DecodeToMessage(bytes);
    qorzen::ClientIdMessage::DecodeToMessage(bytes);

    common::v1::ProtoHeader header;
    if (!qorzen::protoapi::parseReplyHeader(bytes, header))
        return 0;

    commands::generic::v1::ClientId clientId;
    qorzen::protoapi::parseReply(bytes, header, clientId);
    commands::network::v1::NetworkMutex mutex;
    qorzen::protoapi::parseReply(bytes, header, mutex);
    return 0;
}

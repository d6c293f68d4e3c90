/*
 * Reads four fixed-offset fields into a new message after a single length check.
 */
#include "qorzen/message/codec/logical_disk_info_packet.h"

#include "qorzen/base/wire.h"

namespace qorzen {

// [connected u16][sectors u32][word u32][bytes per sector u32]
std::shared_ptr<LogicalDiskInfoMessage>
LogicalDiskInfoPacket::DecodeToMessage(std::span<const uint8_t> b) {
    // The last field covers bytes 10 to 13, so 14 bytes are needed; extra bytes are ignored.
    if (b.size() <= 13)
        return nullptr;
    auto msg = std::make_shared<LogicalDiskInfoMessage>();
    msg->connected = wire::u16(b, 0) != 0;
    msg->numSectors = wire::u32(b, 2);
    msg->recordWord6 = wire::u32(b, 6);
    msg->bytesPerSector = wire::u32(b, 10);
    return msg;
}

} // namespace qorzen

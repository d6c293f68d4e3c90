/*
 * Builds one message from either version reply: the main decoder makes a single entry, the
 * secondary one walks three-byte groups after the command byte.
 */
#include "qorzen/message/codec/hardware_version_packet.h"

namespace qorzen {

std::shared_ptr<VersionMessage>
HardwareVersionPacket::DecodeMainToMessage(std::span<const uint8_t> b) {
    if (b.size() < 3)
        return nullptr;
    auto msg = std::make_shared<VersionMessage>();
    msg->versions.emplace_back(DeviceAppVersion{b[1], b[2]});
    return msg;
}

std::shared_ptr<VersionMessage>
HardwareVersionPacket::DecodeSecondaryToMessage(std::span<const uint8_t> b) {
    auto msg = std::make_shared<VersionMessage>();
    msg->secondary = true;
    for (size_t at = 1; at + 3 <= b.size(); at += 3) {
        // An absent chip still takes an entry, so the index stays the chip's position in the
        // reply.
        if (b[at] == 0)
            msg->versions.emplace_back();
        else
            msg->versions.emplace_back(DeviceAppVersion{b[at + 1], b[at + 2]});
    }
    return msg;
}

} // namespace qorzen

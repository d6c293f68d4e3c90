/*
 * Reads the manufacture date, hardware revision and bootloader version from fixed offsets in a
 * reply. The last offset read is 10, so at least 11 bytes are needed.
 */
#include "qorzen/message/codec/hardware_info_packet.h"

#include "qorzen/base/wire.h"

namespace qorzen {

// [0xB7][-][day][month][year u16][rev major][rev minor][-][boot major][boot minor]
std::shared_ptr<HardwareInfo> HardwareInfoPacket::DecodeToMessage(std::span<const uint8_t> b) {
    if (b.size() <= 10)
        return nullptr;
    auto msg = std::make_shared<HardwareInfo>();
    msg->manufactureDate = {b[2], b[3], wire::u16(b, 4)};
    msg->hardwareRevision = {b[6], b[7]};
    msg->bootloaderVersion = {b[9], b[10]};
    return msg;
}

} // namespace qorzen

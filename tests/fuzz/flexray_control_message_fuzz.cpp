// Arbitrary reply bytes of the FlexRay controllers. Nothing may read past the
// packet; a decoded reply names a controller the device has, answers a read,
// and holds exactly the whole words of its data.
#include "qorzen/message/flexray_control_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024)
        return 0;
    qorzen::Packet packet;
    packet.network = qorzen::Network(qorzen::Network::NetID::FlexRayControl, false);
    packet.data.assign(data, data + size);
    const qorzen::FlexRayControlMessage message(packet);
    if (!message.decoded)
        return 0;
    const bool status = message.opcode == 4;
    if (message.controller > 1 || (message.opcode != 1 && !status))
        std::abort();
    if (message.registers.size() != (size - 2) / 4)
        std::abort();
    if (status && (size - 2 < 32 || message.pocStatus != (message.registers[0] & 0x3F)))
        std::abort();
    return 0;
}

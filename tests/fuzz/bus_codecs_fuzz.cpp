// Arbitrary bytes into every bus, reply and status decoder; whatever decodes is
// encoded again where the bus has an encoder.
#include "qorzen/message/codec/airtap_command_packet.h"
#include "qorzen/message/codec/generic_binary_status_packet.h"
#include "qorzen/message/codec/hardware_a2b_packet.h"
#include "qorzen/message/codec/hardware_can_packet.h"
#include "qorzen/message/codec/hardware_ethernet_packet.h"
#include "qorzen/message/codec/hardware_ethernet_phy_register_packet.h"
#include "qorzen/message/codec/hardware_flexray_packet.h"
#include "qorzen/message/codec/hardware_i2c_packet.h"
#include "qorzen/message/codec/hardware_iso9141_packet.h"
#include "qorzen/message/codec/hardware_lin_packet.h"
#include "qorzen/message/codec/hardware_mdio_packet.h"
#include "qorzen/message/codec/hardware_spi_packet.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace qorzen;

// Hands the same whole input to each decoder in turn, an empty one included. No result is checked:
// a run fails only by crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    const ReportFunction report = [](APIEvent::Type, APIEvent::Severity) {
    };
    // Shared by all encoders and not cleared in between, so each is handed the buffer as the one
    // before left it.
    std::vector<uint8_t> out;

    // The decoded message need not be a CANMessage. The cast gives null for other kinds, and those
    // are not encoded.
    if (auto m = HardwareCANPacket::DecodeToMessage(in))
        if (auto can = std::dynamic_pointer_cast<CANMessage>(m))
            HardwareCANPacket::EncodeFromMessage(*can, out, report);
    if (auto m = HardwareEthernetPacket::DecodeToMessage(in))
        HardwareEthernetPacket::EncodeFromMessage(*m, out, report);
    if (auto m = HardwareLINPacket::DecodeToMessage(in))
        HardwareLINPacket::EncodeFromMessage(*m, out, report);
    // Decoded only, like the Airtap and status packets below.
    HardwareFlexRayPacket::DecodeToMessage(in);
    if (auto m = HardwareA2BPacket::DecodeToMessage(in))
        HardwareA2BPacket::EncodeFromMessage(*m, out);
    if (auto m = HardwareSPIPacket::DecodeToMessage(in))
        HardwareSPIPacket::EncodeFromMessage(*m, out);
    if (auto m = HardwareI2CPacket::DecodeToMessage(in))
        HardwareI2CPacket::EncodeFromMessage(*m, out, report);
    if (auto m = HardwareMDIOPacket::DecodeToMessage(in))
        HardwareMDIOPacket::EncodeFromMessage(*m, out, report);
    Airtap::CommandPacket::DecodeToMessage(in);
    GenericBinaryStatusPacket::DecodeToMessage(in);
    // The encoder runs only for a message that holds at least one entry.
    if (auto m = HardwareEthernetPhyRegisterPacket::DecodeToMessage(in, report);
        m && m->getMessageCount())
        HardwareEthernetPhyRegisterPacket::EncodeFromMessage(*m, out, report);

    // The K-Line reassembler keeps state: feed it the input as a run of packets,
    // each as long as its first byte says (24 to 87 bytes).
    HardwareISO9141Packet::Decoder kline;
    size_t at = 0;
    while (at < size) {
        // The length byte is not skipped but stays the packet's first byte: 0x41 gives 24 + 1 = 25
        // bytes. The last packet is cut to what is left and may be as short as one byte. As the
        // length is never zero, the loop always ends.
        const size_t length = std::min<size_t>(24 + (data[at] & 0x3F), size - at);
        // One decoder takes all the packets in order, so what an earlier packet left in it meets
        // the later ones.
        kline.decodeToMessage(in.subspan(at, length));
        at += length;
    }
    return 0;
}

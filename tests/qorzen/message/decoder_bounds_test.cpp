// Every decoder against inputs cut short or grown long. Each input lives in a
// heap buffer of exactly its size, so a read past its end trips AddressSanitizer.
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
#include "tests/qorzen/message/bytes.h"

#include <functional>
#include <gtest/gtest.h>

namespace qorzen {
namespace {

using test::Bytes;

// One row per decoder. `minimum` may be smaller than the sample: A2B must refuse fewer than 29
// bytes while its sample has 40, and for the lengths in between the outcome is left open.
struct DecoderCase {
    const char* name;
    std::function<bool(std::span<const uint8_t>)> decodes;
    Bytes sample;     // a record the decoder accepts
    size_t minimum;   // shorter prefixes must yield nothing
    bool exactLength; // longer inputs must yield nothing too
};

// Turns a decoder that returns a pointer into a yes/no predicate. `f` is captured by value because
// the returned function outlives this call.
template <class F> std::function<bool(std::span<const uint8_t>)> by(F f) {
    return [f](std::span<const uint8_t> b) {
        return f(b) != nullptr;
    };
}

// Builds each sample so that the lengths it announces fit its buffer. Where `minimum` equals the
// sample size, a single missing byte must already be refused.
std::vector<DecoderCase> cases() {
    // A CAN FD record announcing 64 bytes: the record must hold all of them.
    Bytes can(84, 0);
    can[1] = 0x20;
    // 15 is the CAN FD length code for 64 bytes.
    can[4] = 15;
    can[23] = 0x80;

    Bytes ethernet(28 + 10, 0);
    ethernet[0] = 0x01; // frame check sequence in the 10 counted bytes
    // With the 28 bytes in front, 10 counted bytes make the 38 that the table gives as the
    // minimum.
    ethernet[26] = 10;

    Bytes lin(24, 0);
    lin[4] = 15;

    Bytes flexray(28 + 6, 0);
    flexray[2] = 3 << 1;
    flexray[6] = 20;
    flexray[23] = 0x80;
    flexray[26] = 10;

    Bytes kline(24, 0);
    // 0x2C is 0x20, the mark of a message's last packet, plus a count of 12, so this one record
    // completes a message by itself.
    kline[4] = 0x2C;

    Bytes a2b(40, 0);
    Bytes spi(45, 0);

    Bytes i2c(28 + 5, 0);
    i2c[2] = 2 << 1;
    i2c[26] = 5;

    Bytes mdio(28, 0);

    // Two entries of 38 bytes after the first 10 end at byte 86, the minimum. The last two bytes
    // may be missing.
    Bytes airtap(10 + 2 * 38 + 2, 0);
    airtap[0] = 0x10;
    airtap[8] = 2;

    Bytes phy(4 + 2 * 8, 0);
    phy[0] = 2;
    phy[2] = 1;
    phy[3] = 8;

    return {
        {"CAN", by(HardwareCANPacket::DecodeToMessage), can, 84, false},
        {"Ethernet", by(HardwareEthernetPacket::DecodeToMessage), ethernet, 38, false},
        {"LIN", by(HardwareLINPacket::DecodeToMessage), lin, 24, false},
        {"FlexRay", by(HardwareFlexRayPacket::DecodeToMessage), flexray, 34, false},
        {"K-Line",
         [](std::span<const uint8_t> b) {
             // This decoder keeps partial messages between calls, so each input gets a new one.
             // Otherwise a shorter input could affect the result of the next.
             HardwareISO9141Packet::Decoder decoder;
             return decoder.decodeToMessage(b) != nullptr;
         },
         kline, 24, false},
        {"A2B", by(HardwareA2BPacket::DecodeToMessage), a2b, 29, false},
        {"SPI", by(HardwareSPIPacket::DecodeToMessage), spi, 33, false},
        {"I2C", by(HardwareI2CPacket::DecodeToMessage), i2c, 33, true},
        {"MDIO", by(HardwareMDIOPacket::DecodeToMessage), mdio, 28, true},
        {"Airtap", by(Airtap::CommandPacket::DecodeToMessage), airtap, 86, false},
        {"PHY register batch",
         [](std::span<const uint8_t> b) {
             // The reports are ignored here. A batch without entries counts as nothing decoded,
             // even if the pointer is set.
             auto m = HardwareEthernetPhyRegisterPacket::DecodeToMessage(b, [](auto, auto) {});
             return m && m->getMessageCount() > 0;
         },
         phy, 20, true},
        {"generic binary status", by(GenericBinaryStatusPacket::DecodeToMessage), Bytes(16, 0), 16,
         false},
    };
}

TEST(DecoderBounds, TruncatedInputsYieldNothingAndReadNothingBeyond) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // Without this check a sample that is refused at full length would pass every expectation
        // below.
        ASSERT_TRUE(c.decodes(c.sample));
        for (size_t length = 0; length < c.sample.size(); ++length) {
            const Bytes cut(c.sample.begin(), c.sample.begin() + length);
            const bool got = c.decodes(cut);
            if (length < c.minimum) {
                EXPECT_FALSE(got) << "length " << length;
            }
        }
    }
}

TEST(DecoderBounds, OversizedInputs) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // 70000 is more than a 16-bit length can express, so a size narrowed to 16 bits would
        // wrap.
        for (size_t extra : {1, 64, 70000}) {
            Bytes grown = c.sample;
            grown.resize(grown.size() + extra, 0xFF);
            const bool got = c.decodes(grown);
            if (c.exactLength) {
                EXPECT_FALSE(got) << "extra " << extra;
            }
        }
        // All bits set: every length field at its largest.
        const Bytes ones(c.sample.size(), 0xFF);
        // The buffer keeps the sample's size while its fields claim far more. The result is open;
        // only the reads matter.
        c.decodes(ones);
    }
}

} // namespace
} // namespace qorzen

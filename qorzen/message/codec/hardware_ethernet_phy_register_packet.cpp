/*
 * Packs a list of PHY register accesses into equal entries behind a 4-byte header, and unpacks
 * replies of the same layout. Encoding checks all entries before it writes any, so a refused
 * message leaves the output as it was. Decoding tells two failures apart: a reply too short for
 * the header gives null and an event, while one whose header doesn't fit gives an empty message
 * and no event.
 */
#include "qorzen/message/codec/hardware_ethernet_phy_register_packet.h"

#include "qorzen/base/wire.h"

namespace qorzen {

namespace {

// Both constants go into the header on encoding and must match on decoding, so a change to the
// entry layout has to keep both directions in step.
constexpr uint8_t kVersion = 1;
constexpr uint8_t kEntrySize = 8;

// PHY, port, device and clause 22 register addresses are 5-bit numbers, hence the limit of 31.
// Only the view selected by clause45Enable is tested.
bool addressesInRange(const PhyMessage& e) {
    if (e.clause45Enable)
        return e.clause45.portAddress <= 31 && e.clause45.deviceAddress <= 31;
    return e.clause22.phyAddress <= 31 && e.clause22.registerAddress <= 31;
}

} // namespace

bool HardwareEthernetPhyRegisterPacket::EncodeFromMessage(const EthPhyMessage& m,
                                                          std::vector<uint8_t>& out,
                                                          const ReportFunction& report) {
    using T = APIEvent::Type;
    constexpr auto E = APIEvent::Severity::Error;
    const size_t n = m.phyMessages.size();
    if (n == 0) {
        report(T::RequiredParameterNull, E);
        return false;
    }
    if (n > MaxEntries) {
        report(T::MessageMaxLengthExceeded, E);
        return false;
    }
    // A separate pass before writing, so that the loop below can dereference each entry and a bad
    // last entry leaves no partial payload behind.
    for (const auto& entry : m.phyMessages) {
        if (!entry) {
            report(T::RequiredParameterNull, E);
            return false;
        }
        if (!addressesInRange(*entry)) {
            report(T::ParameterOutOfRange, E);
            return false;
        }
    }

    // Existing content of the output stays; the payload is appended to it.
    out.reserve(out.size() + 4 + kEntrySize * n);
    wire::putU16(out, static_cast<uint16_t>(n));
    out.push_back(kVersion);
    out.push_back(kEntrySize);
    for (const auto& entry : m.phyMessages) {
        const PhyMessage& e = *entry;
        // Flags in bits 0 to 2, reserved in bits 8 to 11, version in bits 12 to 15. An enabled
        // clause 22 write with version 1 and reserved 0 gives 0x1003. The masks keep an oversized
        // field from spilling into its neighbour.
        wire::putU16(
            out, static_cast<uint16_t>((e.enabled ? 0x01 : 0) | (e.writeEnable ? 0x02 : 0) |
                                       (e.clause45Enable ? 0x04 : 0) | ((e.reserved & 0x0F) << 8) |
                                       ((e.version & 0x0F) << 12)));
        // Both address views share these six bytes.
        out.push_back(e.clause22.phyAddress);
        out.push_back(e.clause22.page);
        wire::putU16(out, e.clause22.registerAddress);
        wire::putU16(out, e.clause22.registerValue);
    }
    return true;
}

std::shared_ptr<EthPhyMessage>
HardwareEthernetPhyRegisterPacket::DecodeToMessage(std::span<const uint8_t> b,
                                                   const ReportFunction& report) {
    using namespace wire;
    if (b.size() < 4) {
        report(APIEvent::Type::RequiredParameterNull, APIEvent::Severity::Error);
        return nullptr;
    }
    auto msg = std::make_shared<EthPhyMessage>();
    const size_t n = u16(b, 0);
    // The size must match exactly, so trailing bytes are refused as well: two entries take 4 + 8 *
    // 2 = 20 bytes.
    if (b[2] != kVersion || b[3] != kEntrySize || n == 0 || n > MaxEntries ||
        b.size() != 4 + kEntrySize * n)
        return msg;
    msg->phyMessages.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = 4 + kEntrySize * i;
        auto e = std::make_shared<PhyMessage>();
        const uint16_t flags = u16(b, at);
        e->enabled = flags & 0x01;
        e->writeEnable = flags & 0x02;
        e->clause45Enable = flags & 0x04;
        e->reserved = (flags >> 8) & 0x0F;
        e->version = (flags >> 12) & 0x0F;
        // Filled through the clause 22 view whatever clause45Enable says, mirroring the encoder,
        // which also writes the shared bytes through that view.
        e->clause22 = {b[at + 2], b[at + 3], u16(b, at + 4), u16(b, at + 6)};
        msg->phyMessages.push_back(std::move(e));
    }
    return msg;
}

} // namespace qorzen

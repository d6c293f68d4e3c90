#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/eth_phy_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// Batches of PHY register accesses: the request payload one way, the device's
// reply (the same layout, with the values read or written) the other.
class HardwareEthernetPhyRegisterPacket {
public:
    // Null, with an event, for fewer than 4 bytes. A reply whose version, entry
    // size, count or length is wrong gives an empty batch without an event.
    static std::shared_ptr<EthPhyMessage> DecodeToMessage(std::span<const uint8_t> bytes,
                                                          const ReportFunction& report);

    // Appends the payload: 1 to 128 entries with their addresses in range.
    // Nothing is appended on refusal.
    static bool EncodeFromMessage(const EthPhyMessage& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report);

    static constexpr size_t MaxEntries = 128;
};

} // namespace qorzen

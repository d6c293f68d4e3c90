#pragma once

#include "qorzen/base/reuse_pool.h"
#include "qorzen/event/api_event.h"
#include "qorzen/message/iso9141_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

class Packetizer;

// K-Line messages, which span several device packets: the encoder cuts and
// frames them, the Decoder joins them again.
class HardwareISO9141Packet {
public:
    // Reassembles one K-Line message from consecutive packets. One per device,
    // used by its read thread only.
    class Decoder {
    public:
        // The message once the packet that ends it arrives; otherwise null. A
        // packet under 24 bytes is not a K-Line packet and is ignored. A message
        // that grows past 500 data bytes is dropped up to its last packet.
        std::shared_ptr<ISO9141Message> decodeToMessage(std::span<const uint8_t> bytes);

    private:
        // Messages are reused once their holders let them go, so that a steady
        // stream of them allocates nothing.
        ReusePool<ISO9141Message> messages{32768};
        std::shared_ptr<ISO9141Message> current;
        uint64_t packetCount = 0;
        // The rest of a dropped message is still arriving; its packets are not the
        // start of a new one.
        bool skipping = false;
    };

    // Replaces the content of `out` with the framed packets of the message, one
    // after another; more than 4200 data bytes are refused and nothing is written.
    static bool EncodeFromMessage(const ISO9141Message& message, std::vector<uint8_t>& out,
                                  const ReportFunction& report, const Packetizer& packetizer);
};

} // namespace qorzen

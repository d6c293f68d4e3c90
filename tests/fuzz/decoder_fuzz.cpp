// Arbitrary device bytes through the stream packetizer and the packet decoder,
// as the read thread runs them. Nothing may read past a packet, throw, or hand
// out a null message as a success; a packet that yields nothing is reported,
// except where the decoder is allowed to stay silent (a K-Line message still in
// assembly, an extended reply its codec declined).
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 256 * 1024)
        return 0;
    // First byte: checksum option, tick resolution and the read size.
    const bool omitChecksum = data[0] & 0x80;
    const uint16_t resolution = (data[0] & 0x40) ? 10 : 25;
    const size_t step = 1 + (data[0] & 0x3F) * 16;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    static qorzen::RingBuffer ring(qorzen::Driver::RxRingSize);
    int reports = 0;
    auto count = [&](qorzen::APIEvent::Type, qorzen::APIEvent::Severity) {
        ++reports;
    };
    qorzen::Packetizer packetizer(count);
    packetizer.omitChecksum = omitChecksum;
    qorzen::Decoder decoder(count);
    decoder.timestampResolution = resolution;

    for (size_t offset = 0; offset < length; offset += step) {
        const size_t n = std::min(step, length - offset);
        if (!ring.write(stream + offset, n))
            std::abort();
        if (!packetizer.input(ring))
            continue;
        for (auto& packet : packetizer.output()) {
            const auto type = packet->network.getType();
            const auto netId = packet->network.getNetID();
            std::shared_ptr<qorzen::Message> message;
            reports = 0;
            if (decoder.decode(message, packet)) {
                if (!message)
                    std::abort();
                continue;
            }
            const bool mayBeSilent = type == qorzen::Network::Type::ISO9141 ||
                                     (type == qorzen::Network::Type::Internal &&
                                      (netId == qorzen::Network::NetID::ExtendedCommand ||
                                       netId == qorzen::Network::NetID::TEALOldFormat));
            if (reports == 0 && !mayBeSilent)
                std::abort();
        }
    }
    ring.clear();
    return 0;
}

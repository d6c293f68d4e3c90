// Arbitrary bytes into the stream packetizer: it must never throw, and cutting
// the stream into reads of any sizes must not change the packets it yields.
// A packet without checksum is judged by the byte behind it, which a read
// that ends there has not brought yet: the cut feed's reads end before a
// sync candidate (or at the stream's end), as a device's reads of whole
// packets do, and there every cut must agree with the whole stream.
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Result {
    std::vector<std::shared_ptr<qorzen::Packet>> packets;
    int reports = 0;
};

void Collect(qorzen::Packetizer& packetizer, qorzen::RingBuffer& ring, Result& result) {
    if (packetizer.input(ring)) {
        for (auto& p : packetizer.output())
            result.packets.push_back(std::move(p));
    }
}

bool Same(const Result& a, const Result& b) {
    if (a.reports != b.reports || a.packets.size() != b.packets.size())
        return false;
    for (size_t i = 0; i < a.packets.size(); ++i) {
        const auto& x = *a.packets[i];
        const auto& y = *b.packets[i];
        if (x.network.getNetID() != y.network.getNetID() ||
            x.network.getType() != y.network.getType() || x.data != y.data)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 256 * 1024)
        return 0;
    // First byte: the checksum option and the read size of the cut feed.
    const bool omitChecksum = data[0] & 0x80;
    const size_t step = 1 + (data[0] & 0x7F);
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    static qorzen::RingBuffer wholeRing(qorzen::Driver::RxRingSize);
    static qorzen::RingBuffer cutRing(qorzen::Driver::RxRingSize);

    Result whole, cut;
    qorzen::Packetizer a(
        [&](qorzen::APIEvent::Type, qorzen::APIEvent::Severity) { ++whole.reports; });
    qorzen::Packetizer b(
        [&](qorzen::APIEvent::Type, qorzen::APIEvent::Severity) { ++cut.reports; });
    a.omitChecksum = b.omitChecksum = omitChecksum;

    if (!wholeRing.write(stream, length))
        std::abort();
    Collect(a, wholeRing, whole);

    for (size_t offset = 0, n = 0; offset < length; offset += n) {
        n = std::min(step, length - offset);
        while (offset + n < length && stream[offset + n] != 0xAA)
            ++n;
        if (!cutRing.write(stream + offset, n))
            std::abort();
        Collect(b, cutRing, cut);
    }
    if (!Same(whole, cut) || wholeRing.size() != cutRing.size())
        std::abort();
    // What is left is at most one unfinished packet.
    if (wholeRing.size() > 0xFFFF + 7)
        std::abort();
    for (const auto& p : whole.packets) {
        if (p->data.size() > 0xFFFF)
            std::abort();
    }
    wholeRing.clear();
    cutRing.clear();
    return 0;
}

// TEAL bootloader replies come from the device: no byte stream may crash the
// reply parser, and however the stream is cut into reads, the frames are the
// same and each holds exactly the data its length announced.
#include "qorzen/bootloader/teal_packetizer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<qorzen::Bootloader::TEALPacketizer::RxFrame> Parse(std::uint8_t const* data,
                                                               std::size_t size, std::size_t cut) {
    qorzen::RingBuffer ring(size + 1);
    qorzen::Bootloader::TEALPacketizer packetizer;
    ring.write(data, cut);
    packetizer.input(ring);
    ring.write(data + cut, size - cut);
    packetizer.input(ring);
    if (ring.size() != 0)
        std::abort();
    return packetizer.output();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks where the stream is cut.
    std::size_t const cut = data[0] % size;
    auto const whole = Parse(data + 1, size - 1, 0);
    auto const split = Parse(data + 1, size - 1, cut > size - 1 ? size - 1 : cut);
    if (whole.size() != split.size())
        std::abort();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        auto const& f = whole[i];
        if (!f.complete || f.data.size() != f.length || (f.status & ~0x08) != 0x77)
            std::abort();
        if (f.data != split[i].data || f.status != split[i].status)
            std::abort();
    }
    return 0;
}

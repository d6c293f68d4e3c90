/*
 * Keeps a disk as a map from sector number to a 512-byte buffer, so untouched areas cost no
 * memory. Reads and writes cut their byte range at sector boundaries and visit one sector at a
 * time. A sector missing from the map stands for zeros. One lock covers each pass over the map, so
 * a read never sees half of a write.
 */
#include "sim/simulated_disk.h"

#include <algorithm>
#include <fstream>

namespace qorzen::sim {

std::vector<uint8_t> SimulatedDisk::read(uint64_t position, uint64_t amount) const {
    std::vector<uint8_t> out(amount, 0);
    std::lock_guard guard(lock);
    for (uint64_t done = 0; done < amount;) {
        const uint64_t at = position + done;
        const uint64_t within = at % SectorSize;
        // Stops at the sector's end: 1000 bytes at position 500 are taken as 12, 512 and 476.
        const uint64_t n = std::min(amount - done, SectorSize - within);
        if (auto it = sectors.find(at / SectorSize); it != sectors.end())
            std::copy_n(it->second.begin() + static_cast<std::ptrdiff_t>(within), n,
                        out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
    return out;
}

void SimulatedDisk::write(uint64_t position, const std::vector<uint8_t>& bytes) {
    std::lock_guard guard(lock);
    for (uint64_t done = 0; done < bytes.size();) {
        const uint64_t at = position + done;
        const uint64_t within = at % SectorSize;
        const uint64_t n = std::min<uint64_t>(bytes.size() - done, SectorSize - within);
        auto& sector = sectors[at / SectorSize];
        // A new entry starts empty and needs its full size before a partial copy; an existing
        // sector is unchanged.
        sector.resize(SectorSize, 0);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), n,
                    sector.begin() + static_cast<std::ptrdiff_t>(within));
        done += n;
    }
}

bool SimulatedDisk::load(const std::filesystem::path& image) {
    std::ifstream in(image, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> sector(SectorSize);
    std::lock_guard guard(lock);
    sectors.clear();
    for (uint64_t index = 0;
         in.read(reinterpret_cast<char*>(sector.data()), SectorSize) || in.gcount() > 0; ++index) {
        if (std::any_of(sector.begin(), sector.end(), [](uint8_t b) { return b != 0; }))
            sectors[index] = sector;
        // A short last read then leaves zeros after its bytes, not the previous sector's.
        std::fill(sector.begin(), sector.end(), 0);
    }
    return true;
}

size_t SimulatedDisk::sectorsHeld() const {
    std::lock_guard guard(lock);
    return sectors.size();
}

} // namespace qorzen::sim

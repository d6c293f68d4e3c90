#pragma once

// A device's storage for the simulated device: one sparse disk per memory
// type, of 512-byte sectors that read as zeros until written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace qorzen::sim {

class SimulatedDisk {
public:
    static constexpr uint64_t SectorSize = 512;

    std::vector<uint8_t> read(uint64_t position, uint64_t amount) const;
    void write(uint64_t position, const std::vector<uint8_t>& bytes);
    // Takes an image file's sectors; the all-zero ones are left out.
    bool load(const std::filesystem::path& image);
    // Sectors ever written (or loaded with data).
    size_t sectorsHeld() const;

private:
    mutable std::mutex lock;
    std::map<uint64_t, std::vector<uint8_t>> sectors;
};

} // namespace qorzen::sim

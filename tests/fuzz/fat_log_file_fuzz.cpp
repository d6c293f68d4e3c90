// Arbitrary bytes served as a disk to the log-file lookup: it must neither
// crash nor hang, whatever its boot sector, FAT chains and directory say.
#include "qorzen/disk/fat_log_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = [data, size](uint64_t position, uint8_t* into,
                                   uint64_t amount) -> std::optional<uint64_t> {
        if (position >= size)
            return std::nullopt;
        const uint64_t n = std::min<uint64_t>(amount, size - position);
        std::memcpy(into, data + position, n);
        return n;
    };
    (void)qorzen::Disk::FindBRXInFAT(read);
    return 0;
}

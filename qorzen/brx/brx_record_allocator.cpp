#include "qorzen/brx/brx_record_allocator.h"

#include <array>
#include <new>
#include <vector>

namespace qorzen {

namespace {

constexpr size_t Granule = 32;
constexpr size_t Sizes = 8; // blocks up to 256 bytes
constexpr size_t KeptPerSize = 8192;

// The sanitizer's allocator finds a use after free only in blocks it gets back.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Keep = false;
#else
constexpr bool Keep = true;
#endif

struct Kept {
    std::array<std::vector<void*>, Sizes> blocks;
    ~Kept();
};

// Set once the thread's blocks are gone: records freed later free their own.
thread_local bool gone = false;
thread_local Kept kept;

Kept::~Kept() {
    gone = true;
    for (auto& size : blocks)
        for (void* block : size)
            ::operator delete(block);
}

size_t SizeOf(size_t bytes) {
    return (bytes + Granule - 1) / Granule - 1;
}

} // namespace

void* BRXRecordBlocks::take(size_t bytes) {
    const size_t size = SizeOf(bytes);
    if (!Keep || size >= Sizes || gone)
        return ::operator new(bytes);
    auto& free = kept.blocks[size];
    if (free.empty())
        return ::operator new((size + 1) * Granule);
    void* block = free.back();
    free.pop_back();
    return block;
}

void BRXRecordBlocks::give(void* block, size_t bytes) {
    const size_t size = SizeOf(bytes);
    if (!Keep || size >= Sizes || gone) {
        ::operator delete(block);
        return;
    }
    auto& free = kept.blocks[size];
    if (free.size() >= KeptPerSize) {
        ::operator delete(block);
        return;
    }
    free.push_back(block);
}

} // namespace qorzen

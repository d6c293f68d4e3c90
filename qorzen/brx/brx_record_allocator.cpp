#include "qorzen/brx/brx_record_allocator.h"

#include <array>
#include <new>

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

// Each size's blocks gone, linked through their first bytes.
struct Kept {
    std::array<void*, Sizes> heads{};
    std::array<size_t, Sizes> counts{};
    ~Kept();
};

// Set once the thread's blocks are gone: records freed later free their own.
thread_local bool gone = false;
thread_local Kept kept;

Kept::~Kept() {
    gone = true;
    for (void* block : heads)
        while (block) {
            void* next = *static_cast<void**>(block);
            ::operator delete(block);
            block = next;
        }
}

size_t SizeOf(size_t bytes) {
    return (bytes + Granule - 1) / Granule - 1;
}

} // namespace

void* BRXRecordBlocks::take(size_t bytes) {
    const size_t size = SizeOf(bytes);
    if (!Keep || size >= Sizes || gone)
        return ::operator new(bytes);
    void*& head = kept.heads[size];
    if (!head)
        return ::operator new((size + 1) * Granule);
    void* block = head;
    head = *static_cast<void**>(block);
    --kept.counts[size];
    return block;
}

void BRXRecordBlocks::give(void* block, size_t bytes) {
    const size_t size = SizeOf(bytes);
    if (!Keep || size >= Sizes || gone || kept.counts[size] >= KeptPerSize) {
        ::operator delete(block);
        return;
    }
    *static_cast<void**>(block) = kept.heads[size];
    kept.heads[size] = block;
    ++kept.counts[size];
}

} // namespace qorzen

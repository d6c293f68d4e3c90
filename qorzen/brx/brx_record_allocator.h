#pragma once

// Extraction builds a record object per 32 bytes of log and lets go of a
// chunk's records at once, thousands at a time: more than malloc keeps at
// hand, so each chunk went through its slow paths. The blocks of records
// gone are kept per thread, a bounded number per size, for the next ones.

#include <cstddef>

namespace qorzen {

class BRXRecordBlocks {
public:
    static void* take(size_t bytes);
    static void give(void* block, size_t bytes);
};

// For std::allocate_shared of record objects.
template <class T> struct BRXRecordAllocator {
    using value_type = T;

    BRXRecordAllocator() = default;
    template <class U> BRXRecordAllocator(const BRXRecordAllocator<U>&) {}

    T* allocate(size_t n) { return static_cast<T*>(BRXRecordBlocks::take(n * sizeof(T))); }
    void deallocate(T* block, size_t n) { BRXRecordBlocks::give(block, n * sizeof(T)); }

    template <class U> friend bool operator==(BRXRecordAllocator, BRXRecordAllocator<U>) {
        return true;
    }
};

} // namespace qorzen

// The program's operator new and delete, counted for alloc_meter.h; every
// plain form is replaced, so no pointer crosses to another allocator.
#include "tests/core/firmware_probe/alloc_meter.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <vector>

namespace {

using namespace qor::testing;

void* take(std::size_t n) {
    void* const p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr)
        return nullptr;
    std::size_t const now = meter::live += malloc_usable_size(p);
    std::size_t seen = meter::peak.load();
    while (now > seen && !meter::peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void give(void* p) {
    if (p == nullptr)
        return;
    meter::live -= malloc_usable_size(p);
    std::free(p);
}

} // namespace

void* operator new(std::size_t n) {
    if (void* p = take(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, std::nothrow_t const&) noexcept {
    return take(n);
}
void* operator new[](std::size_t n, std::nothrow_t const&) noexcept {
    return take(n);
}
void operator delete(void* p) noexcept {
    give(p);
}
void operator delete[](void* p) noexcept {
    give(p);
}
void operator delete(void* p, std::size_t) noexcept {
    give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    give(p);
}
void operator delete(void* p, std::nothrow_t const&) noexcept {
    give(p);
}
void operator delete[](void* p, std::nothrow_t const&) noexcept {
    give(p);
}

TEST(AllocMeter, CountsWhatIsHeldAtThePeak) {
    meter::reset();
    std::size_t const base = meter::live;
    {
        std::vector<char> big(1 << 20, 1);
        std::vector<char> more(1 << 19, 2);
        // Read, so that no compiler leaves the blocks out.
        volatile char seen = static_cast<char>(big[1000] + more[1000]);
        (void)seen;
    }
    EXPECT_GE(meter::peak_above(base), (1u << 20) + (1u << 19));
    // A large block is a mapping of whole pages.
    EXPECT_LT(meter::peak_above(base), (1u << 20) + (1u << 19) + 16384);
}

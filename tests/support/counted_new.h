#pragma once

// Counts heap allocations while armed, to show that a path allocates
// nothing. It replaces the program's operator new and delete: include it in
// one source file of a test program only.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counted_new {
inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};
} // namespace counted_new

// Out of line, so that the compiler does not pair an inlined free() with a
// call to operator new and warn about a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (counted_new::counting.load(std::memory_order_relaxed))
        counted_new::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

#pragma once

// Counts heap allocations while armed, to show that a path allocates
// nothing, and the bytes held at any time, to show what a path keeps. It
// replaces the program's operator new and delete: include it in
// one source file of a test program only.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace counted_new {
inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};
// The usable size of every block allocated and not yet freed.
inline std::atomic<long long> liveBytes{0};
} // namespace counted_new

// Out of line, so that the compiler does not pair an inlined free() with a
// call to operator new and warn about a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (counted_new::counting.load(std::memory_order_relaxed))
        counted_new::allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    counted_new::liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)),
                                     std::memory_order_relaxed);
    return p;
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p)
        counted_new::liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)),
                                         std::memory_order_relaxed);
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    operator delete(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

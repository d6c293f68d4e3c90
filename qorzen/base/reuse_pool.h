#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace qorzen {

// Objects handed out by shared pointer and taken again, with the storage they
// have grown, once every holder has let them go: a steady stream of them costs
// no allocation.
//
// They are handed out in turn and come back in about that order. A batch (what
// is taken between two calls of `rewind`) is held whole by its taker, so the
// pool grows to cover the largest batch, however large. Beyond that it grows
// while its oldest object is held, up to `keep` objects; one still held when
// its turn comes again is let go for a new one.
template <typename T> class ReusePool {
public:
    explicit ReusePool(size_t keep) : keep(keep) {}

    // Starts a batch. When the first and the last object handed out are back,
    // the taker has most likely let them all go: the pool starts over from its
    // first object, whose storage is still in the cache, rather than going on
    // to colder ones.
    void rewind() {
        batch = 0;
        if (next != 0 && items.front().use_count() == 1 && items[next - 1].use_count() == 1)
            next = 0;
    }

    // An object only the pool holds; `fresh` makes one when none is free.
    template <typename Fresh>
    [[gnu::always_inline]] inline const std::shared_ptr<T>& take(Fresh&& fresh) {
        if (batch == items.size() && next != items.size()) {
            // Every object is this batch's: put them in the order taken, so
            // that the pool grows at its end.
            std::rotate(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(next),
                        items.end());
            next = items.size();
        }
        ++batch;
        if (next == items.size()) {
            const bool allThisBatch = batch > items.size();
            const bool oldestBack = !items.empty() && items.front().use_count() == 1;
            if (allThisBatch || (!oldestBack && items.size() < keep)) {
                ++next;
                return items.emplace_back(fresh());
            }
            next = 0;
        }
        // A batch's objects are far apart in memory: fetch the ones due next
        // early.
        if (next + PrefetchAhead < items.size())
            __builtin_prefetch(items[next + PrefetchAhead].get(), 1);
        auto& item = items[next++];
        if (item.use_count() != 1)
            item = fresh();
            // The holders' releases come before the reuse.
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer does not model a fence; a copy's count update is an
        // acquire it sees.
        { [[maybe_unused]] const std::shared_ptr<T> seen = item; }
#else
        std::atomic_thread_fence(std::memory_order_acquire);
#endif
        return item;
    }

    size_t size() const {
        return items.size();
    }

private:
    static constexpr size_t PrefetchAhead = 8;

    std::vector<std::shared_ptr<T>> items;
    size_t next = 0;
    size_t batch = 0;
    size_t keep;
};

// Puts `object`, made as a T and not as a class derived from it, in the state
// a new one has, but with the storage its `Kept` containers have grown, empty:
// nothing of its earlier content stays.
template <auto... Kept, typename T> void renewKeeping(T& object) {
    auto kept = std::make_tuple(std::move(object.*Kept)...);
    // The destructor needs no virtual call.
    object.T::~T();
    std::construct_at(&object);
    std::apply(
        [&](auto&... storage) { ((storage.clear(), object.*Kept = std::move(storage)), ...); },
        kept);
}

} // namespace qorzen

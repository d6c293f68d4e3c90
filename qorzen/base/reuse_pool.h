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
// pool grows to cover the largest batch, however large. An object still held
// when its turn comes is passed over for a free one just after it, or the pool
// grows by one, up to `keep` objects: a steady window of held objects costs
// nothing once the pool covers it. Only at `keep` is a held one let go for a
// new one. Once the objects far along the pool have gone unused for a while
// (a burst is over), the pool lets them go.
template <typename T> class ReusePool {
public:
    explicit ReusePool(size_t keep) : keep(keep) {}

    // Starts a batch. When the first and the last object handed out are back,
    // the taker has most likely let them all go: the pool starts over from its
    // first object, whose storage is still in the cache, rather than going on
    // to colder ones.
    void rewind() {
        taken += batch;
        batch = 0;
        if (next != 0 && items.front().use_count() == 1 && items[next - 1].use_count() == 1) {
            reach = std::max(reach, next);
            next = 0;
        }
        if (taken >= 2 * items.size() + TrimAfter)
            trim();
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
            if (batch > items.size()) {
                ++next;
                return items.emplace_back(fresh());
            }
            reach = items.size();
            next = 0;
        }
        // A batch's objects are far apart in memory: fetch the ones due next
        // early.
        if (next + PrefetchAhead < items.size())
            __builtin_prefetch(items[next + PrefetchAhead].get(), 1);
        if (items[next].use_count() != 1)
            passHeld(fresh);
        auto& item = items[next++];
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
    // Held objects looked past for a free one before the pool grows.
    static constexpr size_t LookAhead = 4;
    // Takes between two looks at how far along the pool they went, beyond
    // two rounds of the pool: time enough to go round it when it is in use.
    static constexpr size_t TrimAfter = 4096;

    // Puts a free object at `next` in place of the held one there, which stays
    // in the pool: one of the next few, else a new one.
    template <typename Fresh> [[gnu::noinline]] void passHeld(Fresh&& fresh) {
        for (size_t k = 1; k <= LookAhead && k < items.size(); ++k) {
            const size_t i = (next + k) % items.size();
            if (items[i].use_count() == 1) {
                std::swap(items[next], items[i]);
                return;
            }
        }
        if (items.size() < keep)
            items.push_back(std::move(items[next]));
        items[next] = fresh();
    }

    // Lets go of the objects past twice the farthest place taken since the
    // last look: what a burst grew and nothing takes now. Their holders, if
    // any, keep them.
    [[gnu::noinline]] void trim() {
        const size_t used = std::max({reach, next, size_t(1)});
        if (items.size() > 2 * used)
            items.resize(2 * used);
        taken = 0;
        reach = 0;
    }

    std::vector<std::shared_ptr<T>> items;
    size_t next = 0;
    size_t batch = 0;
    size_t keep;
    // Objects taken since the last trim, and the farthest place taken then.
    size_t taken = 0;
    size_t reach = 0;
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

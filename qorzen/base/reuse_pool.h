#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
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

    // Starts a batch. When the few objects handed out since the pool last
    // started over are all back, the pool starts over from its first object,
    // whose storage is still in the cache, rather than going on to colder
    // ones. Past those few it goes on round the pool: a taker that keeps some
    // of its objects and lets others go (as a filter does) leaves held ones
    // behind the cursor, and starting over would walk into them.
    void rewind() {
        taken += batch;
        batch = 0;
        if (next != 0 && next <= StartOverWithin && items[next - 1].use_count() == 1 &&
            (next == 1 || earlierBack(next - 1))) {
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

    // Counts the objects the pool let go, so that one known to be in it then
    // is known to be in it still while this has not changed.
    const uint64_t& dropped() const {
        return drops;
    }

    // Lets go of every object (holders keep theirs), as for a pool nothing
    // takes from any more.
    void clear() {
        drops += items.size();
        items.clear();
        ahead.clear();
        next = batch = taken = reach = 0;
    }

private:
    static constexpr size_t PrefetchAhead = 8;
    // How far along the pool may be for it to start over.
    static constexpr size_t StartOverWithin = 16;
    // Held objects looked past for a free one before the pool grows.
    static constexpr size_t LookAhead = 4;
    // Objects made ahead at once, at least and at most.
    static constexpr size_t LeastAhead = 16;
    static constexpr size_t MostAhead = 1024;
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
        if (items.size() < keep) {
            items.push_back(std::move(items[next]));
            items[next] = grown(fresh);
        } else {
            ++drops;
            items[next] = fresh();
        }
    }

    // A new object for the pool, from those made ahead: when it must grow, it
    // makes as many again as it has (within bounds) at once, so that a window
    // of held objects that varies about the largest seen yet (how many a
    // queue to another thread holds follows its timing and the traffic's
    // mix) costs nothing further. They wait aside until the pool needs them,
    // so that the objects in turn stay those the holders need.
    template <typename Fresh> std::shared_ptr<T> grown(Fresh&& fresh) {
        if (ahead.empty()) {
            // The held object has just moved to the end: the pool may be at
            // its keep now, yet this one is still due.
            const size_t count =
                std::max<size_t>(1, std::min(keep - std::min(keep, items.size()),
                                             std::clamp(items.size(), LeastAhead, MostAhead)));
            ahead.reserve(count);
            items.reserve(items.size() + count);
            for (size_t i = 0; i < count; ++i)
                ahead.push_back(fresh());
        }
        std::shared_ptr<T> item = std::move(ahead.back());
        ahead.pop_back();
        return item;
    }

    // Whether only the pool holds each of the first `count` objects.
    [[gnu::noinline]] bool earlierBack(size_t count) const {
        for (size_t i = 0; i < count; ++i)
            if (items[i].use_count() != 1)
                return false;
        return true;
    }

    // Lets go of the objects past twice the farthest place taken since the
    // last look: what a burst grew and nothing takes now. Their holders, if
    // any, keep them.
    [[gnu::noinline]] void trim() {
        const size_t used = std::max({reach, next, size_t(1)});
        if (items.size() > 2 * used) {
            drops += items.size() - 2 * used;
            items.resize(2 * used);
            // What holders kept is let go: so is what was made for more.
            std::vector<std::shared_ptr<T>>().swap(ahead);
        }
        taken = 0;
        reach = 0;
    }

    std::vector<std::shared_ptr<T>> items;
    // Made for the pool to grow by, not yet in it.
    std::vector<std::shared_ptr<T>> ahead;
    size_t next = 0;
    size_t batch = 0;
    size_t keep;
    // Objects taken since the last trim, and the farthest place taken then.
    size_t taken = 0;
    size_t reach = 0;
    uint64_t drops = 0;
};

// Buffers (vectors) whose room is a power of two up to 2^16 elements, set
// aside between the records that use them, so that records of a size that
// comes and goes do not allocate: a buffer taken for a record of another
// room is given back here and taken again for the next record of its room.
// A room keeps at most `KeptBytes` of spare buffers, and a room no buffer
// was taken from or given back to between calls of `look` (its records have
// stopped coming) lets its spares go: at the next look, or, for a room whose
// records came further apart before, once they are overdue.
template <typename V> class SpareBuffers {
public:
    static constexpr size_t LargestShift = 16;
    static constexpr size_t KeptBytes = 4 << 20;

    // Whether `capacity` is a room buffers are kept for.
    static constexpr bool IsRoom(size_t capacity) {
        return std::has_single_bit(capacity) && capacity <= size_t{1} << LargestShift;
    }

    // An empty buffer with room for exactly `room` elements (a room as
    // IsRoom says).
    V take(size_t room) {
        Room& r = rooms[std::countr_zero(room)];
        r.use();
        if (r.spare.empty()) {
            V fresh;
            fresh.reserve(room);
            return fresh;
        }
        V buffer = std::move(r.spare.back());
        r.spare.pop_back();
        return buffer;
    }

    // Sets `buffer` aside, emptied, or lets it go when its room is none kept
    // or full.
    void give(V&& buffer) {
        const size_t room = buffer.capacity();
        if (!IsRoom(room))
            return V().swap(buffer);
        Room& r = rooms[std::countr_zero(room)];
        r.use();
        if ((r.spare.size() + 1) * room * sizeof(typename V::value_type) > KeptBytes &&
            !r.spare.empty())
            return V().swap(buffer);
        buffer.clear();
        // A list grows by at least 16 at a time.
        if (r.spare.size() == r.spare.capacity())
            r.spare.reserve(std::max(KeptList, 2 * r.spare.size()));
        r.spare.push_back(std::move(buffer));
    }

    // Lets go of the spares of the rooms no buffer was taken from or given
    // back to for longer than their records were ever apart. Of the rooms in
    // `owedRooms` (bit n for 2^n elements), `owed` spares stay: those are the
    // rooms messages keep, and what messages now lent larger buffers left
    // there is theirs to take back.
    [[gnu::noinline]] void look(size_t owed = 0, uint32_t owedRooms = 0) {
        for (size_t shift = 0; shift <= LargestShift; ++shift) {
            Room& r = rooms[shift];
            if (r.used)
                r.idle = 0;
            else if (r.idle <= MostPatience)
                ++r.idle;
            if (!r.used && r.idle > r.patience) {
                const size_t stay = owedRooms >> shift & 1 ? owed : 0;
                // The list itself stays while it is short, so that the
                // room's next records do not grow it again.
                if (stay == 0 && r.spare.capacity() > KeptList)
                    std::vector<V>().swap(r.spare);
                else if (r.spare.size() > stay)
                    r.spare.resize(stay);
            }
            r.used = false;
        }
    }

    size_t spare(size_t room) const { return rooms[std::countr_zero(room)].spare.size(); }

private:
    struct Room {
        std::vector<V> spare;
        // A buffer taken or given back since the last look.
        bool used = false;
        // Looks in a row that found the room unused, and how many of them its
        // records have been apart (twice the most seen): a room whose few
        // records come further apart than the looks keeps its buffer.
        uint8_t idle = 0;
        uint8_t patience = 0;

        void use() {
            used = true;
            if (idle != 0)
                patience =
                    uint8_t(std::min<size_t>(MostPatience, std::max<size_t>(patience, 2 * idle)));
            idle = 0;
        }
    };
    // Spares a room's list has room for while the room is unused.
    static constexpr size_t KeptList = 16;
    // Looks a room is kept unused at most.
    static constexpr size_t MostPatience = 32;

    std::array<Room, LargestShift + 1> rooms;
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

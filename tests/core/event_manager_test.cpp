/*
 * Checks how an event's text is put together from the trace frames open on the raising thread, and
 * who gets to hear it. Frames come from add_trace and pop_trace pairs, from trace_scope objects or
 * from a frame_run, and belong to one manager on one thread, as do the two layout modes.
 * Callbacks, by contrast, belong to the manager and hear events from whichever thread raises them.
 * Most tests attach a recorder, push frames, raise an event and compare the whole text; later ones
 * cover thread exit, once-only events and per-thread listening.
 */
#include "core/event_manager.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using qor::core::event_level;
using qor::core::event_manager;

namespace {

// The callback holds a pointer to this object, so a recorder must not be copied or moved, and it
// must still exist whenever its manager raises an event. It has no lock, so it suits events raised
// on one thread.
struct recorder {
    std::vector<std::pair<std::string, event_level>> events;

    explicit recorder(event_manager& em) {
        em.add_event_callback(
            [this](std::string m, event_level l) { events.emplace_back(std::move(m), l); });
    }
    std::string last() const { return events.empty() ? "<none>" : events.back().first; }
};

struct composition_case {
    std::vector<std::string> frames;
    bool indent;
    bool new_line;
    std::string expected;
};

} // namespace

// Without indenting, each frame starts on a new line; with it, only the first does, and each later
// part gets two spaces per level. The new-line mode adds a break after each frame's colon and
// space. So A and B with both modes give A, then B behind two spaces, then the text behind four.
// With no frames, the modes change nothing.
TEST(event_manager, composes_frames_by_mode) {
    std::vector<composition_case> const cases = {
        {{}, false, false, "T"},
        {{}, true, true, "T"},
        {{"F"}, false, false, "\nF: T"},
        {{"F"}, true, true, "\nF: \n  T"},
        {{"A", "B"}, false, false, "\nA: \nB: T"},
        {{"A", "B"}, false, true, "\nA: \n\nB: \nT"},
        {{"A", "B"}, true, false, "\nA:   B:     T"},
        {{"A", "B"}, true, true, "\nA: \n  B: \n    T"},
        {{"A", "B", "C"}, true, false, "\nA:   B:     C:       T"},
        {{"A", "B", "C"}, false, false, "\nA: \nB: \nC: T"},
    };
    for (auto const& c : cases) {
        // A new manager for each case starts with no frames and no modes, so nothing needs to be
        // popped or reset between cases.
        event_manager em;
        recorder rec(em);
        em.set_indent_trace(c.indent);
        em.set_new_line_trace(c.new_line);
        for (auto const& f : c.frames) {
            em.add_trace(f);
        }
        em.add_event("T", event_level::warning);
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].first, c.expected)
            << c.frames.size() << " frames, indent " << c.indent << ", new line " << c.new_line;
        EXPECT_EQ(rec.events[0].second, event_level::warning);
    }
}

TEST(event_manager, balanced_traces_restore_the_former_composition) {
    event_manager em;
    recorder rec(em);
    em.add_trace(std::string("Reading settings"));
    {
        event_manager::trace_scope inner(&em, "Reading can1");
        em.add_trace("Reading array index 3");
        em.add_event("bad", event_level::error);
        EXPECT_EQ(rec.last(), "\nReading settings: \nReading can1: \nReading array index 3: bad");
        // Pops the array frame before the scope closes. Frames come off from the top, so the order
        // of pushing has to be undone in reverse.
        em.pop_trace();
    }
    em.add_event("bad", event_level::error);
    EXPECT_EQ(rec.last(), "\nReading settings: bad");
    em.pop_trace();
    em.pop_trace(); // one too many: ignored
    em.add_event("plain", event_level::info);
    EXPECT_EQ(rec.last(), "plain");
    em.add_trace("again");
    em.add_event("x", event_level::info);
    EXPECT_EQ(rec.last(), "\nagain: x");
}

// Frames given by view point at the caller's text; the others are copies,
// whatever becomes of the caller's string. Two managers' frames interleaved
// on one thread keep apart, and popping restores each one's composition.
TEST(event_manager, viewed_and_copied_frames_compose_alike) {
    event_manager em;
    event_manager other;
    recorder rec(em);
    recorder other_rec(other);
    char buffer[] = "Reading array index 7";
    std::string copied = "Reading a field with a long name";
    {
        event_manager::trace_scope outer(&em, std::string_view("Reading settings"));
        event_manager::trace_scope theirs(&other, copied);
        event_manager::trace_scope middle(&em, copied);
        // Both copied frames are already pushed, so the messages below must still show the old
        // text. Only a frame given as a view needs its characters to stay alive and unchanged.
        copied.assign("changed");
        event_manager::trace_scope inner(&em, std::string_view(buffer));
        // The length limits the view to "Reading", so the frame's text must be taken by length and
        // not up to the NUL.
        event_manager::trace_scope their_inner(&other, std::string_view(buffer, 7));
        em.add_event("bad", event_level::error);
        EXPECT_EQ(rec.last(), "\nReading settings: \nReading a field with a long name: "
                              "\nReading array index 7: bad");
        other.add_event("x", event_level::info);
        EXPECT_EQ(other_rec.last(), "\nReading a field with a long name: \nReading: x");
    }
    em.add_event("plain", event_level::info);
    EXPECT_EQ(rec.last(), "plain");
    em.add_trace(copied);
    em.add_event("x", event_level::info);
    EXPECT_EQ(rec.last(), "\nchanged: x");
    {
        // A manager that comes later takes over a state left idle.
        event_manager third;
        recorder third_rec(third);
        third.add_trace("third");
        other.add_trace(std::string("again"));
        third.add_event("x", event_level::info);
        other.add_event("y", event_level::info);
        em.add_event("z", event_level::info);
        EXPECT_EQ(third_rec.last(), "\nthird: x");
        EXPECT_EQ(other_rec.last(), "\nagain: y");
        EXPECT_EQ(rec.last(), "\nchanged: z");
        third.pop_trace();
        other.pop_trace();
    }
    em.pop_trace();
    other.add_event("plain", event_level::info);
    EXPECT_EQ(other_rec.last(), "plain");
}

// A run's frames compose as any others, among frames pushed the usual way;
// other managers taking up storage on the thread meanwhile leave the run's
// frames in place, and its entry is not taken over while the run holds it.
TEST(event_manager, a_frame_run_composes_as_trace_scopes_do) {
    event_manager em;
    recorder rec(em);
    {
        event_manager::frame_run run(&em);
        run.push("Reading channels");
        {
            event_manager::trace_scope inner(&em, std::string("Reading array index 3"));
            run.push("Reading mode");
            std::vector<std::unique_ptr<event_manager>> others;
            // Forty managers with an open frame at the same time make the thread's trace storage
            // grow while the run is in use. They are held by pointer so that each keeps its
            // address.
            for (int i = 0; i < 40; ++i) {
                others.push_back(std::make_unique<event_manager>());
                others.back()->add_trace("other");
            }
            em.add_event("bad", event_level::error);
            EXPECT_EQ(rec.last(),
                      "\nReading channels: \nReading array index 3: \nReading mode: bad");
            for (auto& other : others)
                other->pop_trace();
            // Takes off "Reading mode", the newest frame, while the scope beneath it is still
            // open; popping after the scope had closed would break the nesting.
            run.pop();
        }
        run.pop();
        event_manager later;
        recorder later_rec(later);
        later.add_trace("later");
        // The run is empty but still alive, and another manager has pushed a frame since. This
        // push must reach the run's own manager and not the newcomer's stack.
        run.push("Writing mode");
        em.add_event("x", event_level::info);
        later.add_event("y", event_level::info);
        EXPECT_EQ(rec.last(), "\nWriting mode: x");
        EXPECT_EQ(later_rec.last(), "\nlater: y");
        later.pop_trace();
        run.pop();
        run.pop(); // nothing left to pop: ignored
        em.add_event("x", event_level::info);
        EXPECT_EQ(rec.last(), "x");
    }
    // A run without a manager accepts pushes and pops and does nothing, so callers need no null
    // check.
    event_manager::frame_run none(nullptr);
    none.push("nowhere");
    none.pop();
    em.add_trace("after");
    em.add_event("z", event_level::info);
    EXPECT_EQ(rec.last(), "\nafter: z");
}

TEST(event_manager, callbacks_get_ids_in_order_and_own_copies) {
    event_manager em;
    std::vector<std::string> seen;
    // Takes the text by value and overwrites it after recording it. If the callbacks shared one
    // string, the second and third would record "clobbered".
    auto mutating = [&seen](std::string m, event_level) {
        seen.push_back(m);
        m.assign("clobbered");
    };
    EXPECT_EQ(em.add_event_callback(mutating), 0);
    EXPECT_EQ(em.add_event_callback(mutating), 1);
    EXPECT_EQ(em.add_event_callback(mutating), 2);
    em.add_event("hello", event_level::info);
    EXPECT_EQ(seen, (std::vector<std::string>{"hello", "hello", "hello"}));
}

TEST(event_manager, empty_callback_throws_and_releases_the_lock) {
    event_manager em;
    // An empty callback is accepted and uses up id 0, which is why the next one gets 1. It fails
    // only when an event tries to call it.
    em.add_event_callback({});
    EXPECT_THROW(em.add_event("x", event_level::info), std::bad_function_call);
    // The mutex must be free again, or this would deadlock.
    EXPECT_EQ(em.add_event_callback([](std::string, event_level) {}), 1);
}

TEST(event_manager, trace_stacks_and_modes_are_per_thread) {
    event_manager em;
    std::mutex m;
    std::vector<std::string> seen;
    em.add_event_callback([&](std::string msg, event_level) {
        std::lock_guard lock(m);
        seen.push_back(std::move(msg));
    });

    // The first latch holds both threads until each has its frames, and the second keeps them from
    // clearing modes or frames until both events are out. The main thread only waits on the first
    // and does not count it down.
    std::latch pushed(2);
    std::latch raised(2);
    auto operation = [&](std::string const& name, bool indent) {
        em.set_indent_trace(indent);
        em.set_new_line_trace(true);
        event_manager::trace_scope outer(&em, "Reading " + name);
        event_manager::trace_scope inner(&em, "Reading field");
        pushed.arrive_and_wait(); // both threads hold frames now
        em.add_event(name + " failed", event_level::error);
        raised.arrive_and_wait();
        em.set_indent_trace(false);
        em.set_new_line_trace(false);
    };
    std::thread a(operation, "a", true);
    std::thread b(operation, "b", false);
    pushed.wait();
    em.add_event("from main", event_level::info); // main has no frames of its own
    a.join();
    b.join();

    // The three events can arrive in any order, so they are sorted before being compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "\nReading a: \n  Reading field: \n    a failed",
                        "\nReading b: \n\nReading field: \nb failed",
                        "from main",
                    }));

    // Another manager on the same thread keeps its own stack.
    event_manager other;
    recorder rec(other);
    em.add_trace("mine");
    other.add_event("x", event_level::info);
    EXPECT_EQ(rec.last(), "x");
    em.pop_trace();
}

// The program's own manager goes among the statics, after the main thread's
// thread-local objects: a device closing then still raises events with its
// frames, and the manager's destructor still looks for its entry.
TEST(event_manager, outlives_the_threads_trace_storage) {
    auto* em = new event_manager;
    std::vector<std::string> seen;
    em->add_event_callback([&](std::string msg, event_level) { seen.push_back(std::move(msg)); });
    struct at_thread_exit {
        event_manager* em = nullptr;
        ~at_thread_exit() {
            {
                // This runs after the thread's trace storage is gone. The event must still reach
                // the callback, but its text is the bare "late", without the frame or the indent.
                event_manager::trace_scope frame(em, "Closing");
                em->set_indent_trace(true);
                em->add_event("late", event_level::info);
                em->set_indent_trace(false);
            }
            delete em;
        }
    };
    std::thread thread([em] {
        // Built before the storage, so destroyed after it.
        thread_local at_thread_exit late;
        late.em = em;
        em->add_trace("early");
        em->add_event("early", event_level::info);
        em->pop_trace();
    });
    // The thread-local object is destroyed as the thread ends, so both events are in the vector,
    // and the manager is deleted, once this returns.
    thread.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"\nearly: early", "late"}));
}

TEST(event_manager, an_event_once_per_key_and_manager) {
    event_manager em;
    recorder rec(em);
    EXPECT_TRUE(em.add_event_once("a", "first", event_level::warning));
    // The key decides, not the text: a different message under a used key is dropped, and the
    // result says so.
    EXPECT_FALSE(em.add_event_once("a", "again", event_level::warning));
    EXPECT_TRUE(em.add_event_once("b", "other key", event_level::warning));
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0], std::pair(std::string("first"), event_level::warning));
    EXPECT_EQ(rec.last(), "other key");
    // A manager starts afresh.
    event_manager later;
    recorder later_rec(later);
    EXPECT_TRUE(later.add_event_once("a", "first", event_level::warning));
}

// What one thread raised on one manager while it listened, with its frames,
// and nothing of other threads or managers.
TEST(event_manager, a_thread_keeps_what_it_raised_while_it_listens) {
    event_manager events;
    event_manager other;
    events.add_event("before", event_level::info);
    std::vector<std::string> kept;
    {
        event_manager::thread_events const raised(&events);
        event_manager::trace_scope frame(&events, "Opening");
        events.add_event("first", event_level::warning);
        other.add_event("elsewhere", event_level::error);
        std::thread([&] { events.add_event("another thread", event_level::error); }).join();
        {
            // Listeners nest: the inner one hears only "second", while the outer one keeps both
            // events raised on this thread.
            event_manager::thread_events const inner(&events);
            events.add_event("second", event_level::error);
            EXPECT_EQ(inner.texts().size(), 1u);
        }
        // Copied out because the listener, and the texts it holds, end with this block.
        kept = raised.texts();
    }
    events.add_event("after", event_level::info);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "\nOpening: first");
    EXPECT_EQ(kept[1], "\nOpening: second");
    event_manager::thread_events const none(nullptr);
    events.add_event("unheard", event_level::info);
    EXPECT_TRUE(none.texts().empty());
}

#include "core/event_manager.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::core {

namespace {

using trace_frame = event_manager::trace_frame;

// Kept between operations, with the capacity of its vectors, so that pushing
// and popping frames allocates nothing once the deepest operation has run.
struct trace_state {
    std::uint64_t owner; // 0: free for any manager
    std::vector<trace_frame> frames;
    std::string copies;
    bool indent = false;
    bool new_line = false;
    unsigned pins = 0; // frame_run objects that hold this entry

    bool idle() const { return frames.empty() && !indent && !new_line && pins == 0; }
    std::string_view text(trace_frame const& f) const {
        return f.copied_at == trace_frame::not_copied
                   ? std::string_view(f.text, f.size)
                   : std::string_view(copies).substr(f.copied_at, f.size);
    }
    void push_copy(std::string_view frame) {
        frames.push_back({nullptr, frame.size(), copies.size()});
        copies.append(frame);
    }
};

// One entry per event manager that this thread has frames or flags for, and
// idle ones that any manager takes over: nearly always one, so a linear
// search is the fastest lookup. Entries stay where they are as others are
// added, for frame_run.
struct trace_store {
    std::deque<trace_state> states;
    ~trace_store();
};

// Set once this thread's store is destroyed: a manager that outlives it (the
// program's own, destroyed among the statics after the main thread's
// thread-local objects) then finds no entries and keeps no frames.
thread_local bool t_store_gone = false;
thread_local trace_store t_traces;

trace_store::~trace_store() {
    t_store_gone = true;
}

std::atomic<std::uint64_t> g_next_serial{1};

// The event lists this thread keeps for thread_events objects, with their
// managers' serials.
thread_local std::vector<std::pair<std::uint64_t, std::vector<std::string>*>> t_kept;

trace_state* find_state(std::uint64_t owner) {
    if (t_store_gone) {
        return nullptr;
    }
    for (auto& s : t_traces.states) {
        if (s.owner == owner) {
            return &s;
        }
    }
    return nullptr;
}

// Null once the thread's store is gone. An idle entry is taken over, so
// threads that serve many managers in turn (a pool, tests) keep as many
// entries as managers have frames on them at once.
trace_state* get_state(std::uint64_t owner) {
    if (t_store_gone) {
        return nullptr;
    }
    trace_state* idle = nullptr;
    for (auto& s : t_traces.states) {
        if (s.owner == owner) {
            return &s;
        }
        if (idle == nullptr && s.idle()) {
            idle = &s;
        }
    }
    if (idle != nullptr) {
        idle->owner = owner;
        return idle;
    }
    return &t_traces.states.emplace_back(trace_state{owner, {}, {}});
}

std::string compose(trace_state const* s, std::string const& text) {
    if (s == nullptr || s->frames.empty()) {
        return text;
    }
    std::size_t size = text.size();
    for (auto const& f : s->frames) {
        size += f.size + 4 + (s->indent ? 4 * s->frames.size() : 0);
    }
    std::string out;
    out.reserve(size);
    std::size_t depth = 0;
    for (auto const& f : s->frames) {
        if (depth == 0) {
            out += '\n';
        }
        if (s->indent) {
            out.append(2 * depth, ' ');
            ++depth;
        }
        out += s->text(f);
        out += ": ";
        if (s->new_line) {
            out += '\n';
        }
    }
    if (s->indent) {
        out.append(2 * depth, ' ');
    }
    out += text;
    return out;
}

} // namespace

event_manager::trace_scope::trace_scope(event_manager* events, std::string const& frame)
    : events_(events) {
    if (events_ != nullptr) {
        events_->add_trace(frame);
    }
}

event_manager::trace_scope::trace_scope(event_manager* events, char const* frame)
    : events_(events) {
    if (events_ != nullptr) {
        events_->add_trace(frame);
    }
}

event_manager::trace_scope::trace_scope(event_manager* events, std::string_view frame)
    : events_(events) {
    if (events_ != nullptr) {
        events_->add_trace_view(frame);
    }
}

event_manager::trace_scope::~trace_scope() {
    if (events_ != nullptr) {
        events_->pop_trace();
    }
}

event_manager::frame_run::frame_run(event_manager* events) {
    if (events == nullptr) {
        return;
    }
    if (auto* s = get_state(events->serial_)) {
        ++s->pins;
        pins_ = &s->pins;
        frames_ = &s->frames;
    }
}

event_manager::frame_run::~frame_run() {
    if (pins_ != nullptr && !t_store_gone) {
        --*pins_;
    }
}

event_manager::event_manager() : serial_(g_next_serial.fetch_add(1, std::memory_order_relaxed)) {}

event_manager::thread_events::thread_events(event_manager* events)
    : owner_(events != nullptr ? events->serial_ : 0) {
    if (owner_ != 0) {
        t_kept.emplace_back(owner_, &texts_);
    }
}

event_manager::thread_events::~thread_events() {
    auto const at = std::find(t_kept.begin(), t_kept.end(), std::make_pair(owner_, &texts_));
    if (at != t_kept.end()) {
        t_kept.erase(at);
    }
}

event_manager::~event_manager() {
    std::vector<std::function<void()>> on_destroy;
    {
        std::lock_guard lock(mutex_);
        on_destroy.swap(destroy_callbacks_);
    }
    for (auto const& callback : on_destroy) {
        callback();
    }
    // Only the destroying thread's entry can be reached here; it is left
    // free for another manager. Entries of other threads were left idle by
    // their own balanced pops, and are taken over the same way.
    if (auto* s = find_state(serial_)) {
        s->owner = 0;
        s->frames.clear();
        s->copies.clear();
        s->indent = false;
        s->new_line = false;
    }
}

void event_manager::add_trace(std::string const& frame) {
    if (auto* s = get_state(serial_)) {
        s->push_copy(frame);
    }
}

void event_manager::add_trace(char const* frame) {
    if (auto* s = get_state(serial_)) {
        s->push_copy(frame);
    }
}

void event_manager::add_trace_view(std::string_view frame) {
    if (auto* s = get_state(serial_)) {
        s->frames.push_back({frame.data(), frame.size(), trace_frame::not_copied});
    }
}

void event_manager::pop_trace() {
    auto* s = find_state(serial_);
    if (s == nullptr || s->frames.empty()) {
        return;
    }
    if (auto const at = s->frames.back().copied_at; at != trace_frame::not_copied) {
        s->copies.resize(at);
    }
    s->frames.pop_back();
}

void event_manager::set_indent_trace(bool on) {
    auto* s = on ? get_state(serial_) : find_state(serial_);
    if (s != nullptr) {
        s->indent = on;
    }
}

void event_manager::set_new_line_trace(bool on) {
    auto* s = on ? get_state(serial_) : find_state(serial_);
    if (s != nullptr) {
        s->new_line = on;
    }
}

void event_manager::add_event(std::string const& text, event_level level) {
    // The frames are this thread's own, so the message is composed before
    // the lock is taken.
    std::string const message = compose(find_state(serial_), text);
    for (auto const& [owner, texts] : t_kept) {
        if (owner == serial_) {
            texts->push_back(message);
        }
    }
    std::lock_guard lock(mutex_);
    for (auto const& [id, callback] : callbacks_) {
        callback(message, level);
    }
}

bool event_manager::add_event_once(std::string const& key, std::string const& text,
                                   event_level level) {
    {
        std::lock_guard lock(mutex_);
        if (!raised_once_.insert(key).second) {
            return false;
        }
    }
    add_event(text, level);
    return true;
}

int event_manager::add_event_callback(event_callback const& callback) {
    std::lock_guard lock(mutex_);
    std::int32_t const id = next_id_++;
    callbacks_.emplace(id, callback);
    return id;
}

void event_manager::add_destroy_callback(std::function<void()> const& callback) {
    std::lock_guard lock(mutex_);
    destroy_callbacks_.push_back(callback);
}

} // namespace qor::core

#include "core/event_manager.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace qor::core {

namespace {

struct trace_state {
    std::uint64_t owner;
    std::vector<std::string> frames;
    bool indent = false;
    bool new_line = false;
};

// One entry per event manager that this thread currently has frames or flags
// for; nearly always zero or one, so a linear search is the fastest lookup.
struct trace_store {
    std::vector<trace_state> states;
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

// Null once the thread's store is gone.
trace_state* get_state(std::uint64_t owner) {
    if (t_store_gone) {
        return nullptr;
    }
    if (auto* s = find_state(owner)) {
        return s;
    }
    return &t_traces.states.emplace_back(trace_state{owner, {}});
}

// Drops the entry once it holds nothing, so threads that come and go (a pool)
// and managers that are destroyed leave no state behind.
void release_if_idle(trace_state* s) {
    if (s == nullptr || !s->frames.empty() || s->indent || s->new_line) {
        return;
    }
    auto& states = t_traces.states;
    states.erase(states.begin() + (s - states.data()));
}

std::string compose(trace_state const* s, std::string const& text) {
    if (s == nullptr || s->frames.empty()) {
        return text;
    }
    std::size_t size = text.size();
    for (auto const& f : s->frames) {
        size += f.size() + 4 + (s->indent ? 4 * s->frames.size() : 0);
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
        out += f;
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

event_manager::trace_scope::~trace_scope() {
    if (events_ != nullptr) {
        events_->pop_trace();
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
    // Only the destroying thread's entry can be reached here; others were
    // released by their own balanced pops.
    if (auto* s = find_state(serial_)) {
        auto& states = t_traces.states;
        states.erase(states.begin() + (s - states.data()));
    }
}

void event_manager::add_trace(std::string const& frame) {
    if (auto* s = get_state(serial_)) {
        s->frames.push_back(frame);
    }
}

void event_manager::add_trace(char const* frame) {
    if (auto* s = get_state(serial_)) {
        s->frames.emplace_back(frame);
    }
}

void event_manager::pop_trace() {
    auto* s = find_state(serial_);
    if (s == nullptr || s->frames.empty()) {
        return;
    }
    s->frames.pop_back();
    release_if_idle(s);
}

void event_manager::set_indent_trace(bool on) {
    auto* s = on ? get_state(serial_) : find_state(serial_);
    if (s != nullptr) {
        s->indent = on;
        release_if_idle(s);
    }
}

void event_manager::set_new_line_trace(bool on) {
    auto* s = on ? get_state(serial_) : find_state(serial_);
    if (s != nullptr) {
        s->new_line = on;
        release_if_idle(s);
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

#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qor::core {

enum class event_level : std::int32_t {
    info = 0,
    warning = 1,
    error = 2,
};

// The program-wide event sink. An event's text is prefixed with the trace
// frames of the raising thread, composed only when an event is raised; the
// trace stack and its two layout flags are kept per thread, so operations
// running at once never see each other's frames. Callbacks run on the
// raising thread with the manager's mutex held: a callback must neither raise
// an event nor register a callback.
class event_manager {
public:
    // A frame's text: the caller's own, or a copy kept with the thread's
    // frames.
    struct trace_frame {
        static constexpr std::size_t not_copied = std::string::npos;
        char const* text;
        std::size_t size;
        std::size_t copied_at;
    };

    using event_callback = std::function<void(std::string, event_level)>;

    // Pushes one frame for the lifetime of the scope; a null manager is allowed.
    // A text given by view is kept by pointer, not copied: it must outlive
    // the scope (the serializers' member names, a caller's buffer).
    class trace_scope {
    public:
        trace_scope(event_manager* events, std::string const& frame);
        trace_scope(event_manager* events, char const* frame);
        trace_scope(event_manager* events, std::string_view frame);
        ~trace_scope();
        trace_scope(trace_scope const&) = delete;
        trace_scope& operator=(trace_scope const&) = delete;

    private:
        event_manager* events_;
    };

    // This thread's frames on one manager, found once for an operation that
    // pushes and pops many in turn (a settings read or write), so that a
    // frame costs a store. Texts are kept by pointer, as trace_scope keeps a
    // view; frames are popped in the order of any others. With a null
    // manager, or once the thread's trace storage is gone, it keeps none.
    class frame_run {
    public:
        explicit frame_run(event_manager* events);
        ~frame_run();
        frame_run(frame_run const&) = delete;
        frame_run& operator=(frame_run const&) = delete;
        void push(std::string_view frame) {
            if (frames_ != nullptr) {
                frames_->push_back({frame.data(), frame.size(), trace_frame::not_copied});
            }
        }
        void pop() {
            if (frames_ != nullptr && !frames_->empty()) {
                frames_->pop_back();
            }
        }

    private:
        std::vector<trace_frame>* frames_ = nullptr;
        unsigned* pins_ = nullptr;
    };

    // For its life, keeps the text of every event the constructing thread
    // raises on `events` (null: none), as its callbacks are given it.
    class thread_events {
    public:
        explicit thread_events(event_manager* events);
        ~thread_events();
        thread_events(thread_events const&) = delete;
        thread_events& operator=(thread_events const&) = delete;
        std::vector<std::string> const& texts() const { return texts_; }

    private:
        std::uint64_t owner_;
        std::vector<std::string> texts_;
    };

    event_manager();
    ~event_manager();
    event_manager(event_manager const&) = delete;
    event_manager& operator=(event_manager const&) = delete;

    void add_trace(std::string const& frame);
    void add_trace(char const* frame);
    // Keeps the text by pointer until the frame is popped.
    void add_trace_view(std::string_view frame);
    // Popping an empty stack is ignored.
    void pop_trace();
    void set_indent_trace(bool on);
    void set_new_line_trace(bool on);

    void add_event(std::string const& text, event_level level);
    // Raises the event only the first time this manager is given the key: a
    // notice that comes once per run, not with every refresh. False when it
    // had been raised before.
    bool add_event_once(std::string const& key, std::string const& text, event_level level);
    // Ids start at 0 and are never reused; callbacks are never removed.
    int add_event_callback(event_callback const& callback);
    // Run once each, first thing in the destructor, while the manager can
    // still take events: for whatever feeds this manager from outside.
    void add_destroy_callback(std::function<void()> const& callback);

private:
    std::mutex mutex_;
    std::unordered_map<std::int32_t, event_callback> callbacks_;
    std::int32_t next_id_ = 0;
    std::vector<std::function<void()>> destroy_callbacks_;
    std::unordered_set<std::string> raised_once_;
    // Identifies this manager's entries in the per-thread trace storage; never
    // reused, unlike the object's address.
    std::uint64_t serial_;
};

} // namespace qor::core

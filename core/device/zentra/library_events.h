#pragma once

namespace qor::core {

class event_manager;

// For its lifetime, every event the device library raises on the calling
// thread reaches `em` with its text, errors included: the library would
// otherwise keep a thread's errors as its last error, which nobody reads.
// The forwarding of the library's events to `em` (one manager per process,
// until it is destroyed) is installed by the first scope or component.
class library_events {
public:
    explicit library_events(event_manager* em);
    ~library_events();
    library_events(library_events const&) = delete;
    library_events& operator=(library_events const&) = delete;

    // Installs the forwarding only; a null manager is ignored.
    static void forward_to(event_manager* em);

private:
    bool downgraded_ = false;
};

} // namespace qor::core

#pragma once

#include "core/event_manager.h"

#include <QObject>
#include <QPointer>
#include <mutex>
#include <string>

namespace qor::pd {

class main_window;

// Routes the event manager's events to the window: info to the log, warnings
// to the tray, errors to both. Safe to call on any thread; work for the window
// always runs on the GUI thread, and nothing reaches a window once detached.
class event_sink {
public:
    event_sink() = default;
    event_sink(event_sink const&) = delete;
    event_sink& operator=(event_sink const&) = delete;

    // On the GUI thread. The context receives the queued routing; its thread
    // is the GUI thread.
    void attach(main_window* window);
    // On the GUI thread, before the window is destroyed. Routing already
    // queued is dropped.
    void detach();

    void operator()(std::string const& text, core::event_level level);

private:
    void route(QString const& text, core::event_level level);

    std::mutex mutex_;
    main_window* window_ = nullptr;
};

} // namespace qor::pd

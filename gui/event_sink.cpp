#include "gui/event_sink.h"

#include "gui/main_window.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace qor::pd {

void event_sink::attach(main_window* window) {
    std::lock_guard lock(mutex_);
    window_ = window;
}

void event_sink::detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

void event_sink::operator()(std::string const& text, core::event_level level) {
    if (level != core::event_level::info && level != core::event_level::warning &&
        level != core::event_level::error)
        return;
    QString const message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    std::unique_lock lock(mutex_);
    if (window_ == nullptr)
        return;
    if (QThread::currentThread() == window_->thread()) {
        lock.unlock();
        route(message, level);
        return;
    }
    // The window is alive while the lock is held, so posting to it is safe;
    // QPointer drops the call if the window is gone when it runs, and the
    // check of window_ drops it once detached.
    QPointer<main_window> target(window_);
    QMetaObject::invokeMethod(
        window_,
        [this, target, message, level] {
            std::unique_lock relock(mutex_);
            if (target.isNull() || window_ != target.data())
                return;
            relock.unlock();
            route(message, level);
        },
        Qt::QueuedConnection);
}

// GUI thread only. Runs without the sink's lock: the window may raise events.
void event_sink::route(QString const& text, core::event_level level) {
    main_window* window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = window_;
    }
    if (window == nullptr)
        return;
    switch (level) {
    case core::event_level::info:
        window->log(text);
        break;
    case core::event_level::warning:
        window->add_event(text, error_page::level::warning, {});
        break;
    case core::event_level::error:
        window->log(text);
        window->add_event(text, error_page::level::error, {});
        break;
    }
}

} // namespace qor::pd

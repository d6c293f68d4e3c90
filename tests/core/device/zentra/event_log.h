/*
 * Records each text and level that an event manager reports, so that tests can search them
 * afterwards.
 */
#pragma once

#include "core/event_manager.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pd_testing {

// Everything a core event sink was given.
struct EventLog {
    explicit EventLog(qor::core::event_manager& em) {
        // The callback keeps a pointer to this log and is not removed here, so the log must stay
        // in place for as long as events can arrive.
        em.add_event_callback([this](std::string text, qor::core::event_level level) {
            std::lock_guard lk(lock);
            entries.emplace_back(std::move(text), level);
        });
    }
    std::vector<std::pair<std::string, qor::core::event_level>> all() const {
        std::lock_guard lk(lock);
        return entries;
    }
    bool has(std::string const& text) const {
        // Searches a copy for a substring. all() takes the lock itself, so holding it here as well
        // would deadlock.
        for (auto const& [t, l] : all())
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    }

    mutable std::mutex lock;
    std::vector<std::pair<std::string, qor::core::event_level>> entries;
};

} // namespace pd_testing

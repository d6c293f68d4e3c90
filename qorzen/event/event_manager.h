#pragma once

#include "qorzen/event/api_event.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qorzen {

struct EventCallback {
    std::function<void(std::shared_ptr<APIEvent>)> callback;
    std::shared_ptr<EventFilter> filter; // null matches every event

    EventCallback(std::function<void(std::shared_ptr<APIEvent>)> cb,
                  std::shared_ptr<EventFilter> f = std::make_shared<EventFilter>())
        : callback(std::move(cb)), filter(std::move(f)) {}
};

// The library's one process-wide event store and dispatcher.
class EventManager {
public:
    static EventManager& GetInstance();

    // Back to the initial contents; the next callback id becomes 0.
    void ResetInstance();

    void add(APIEvent event);
    void add(APIEvent::Type type, APIEvent::Severity severity,
             std::weak_ptr<const EventSource> device = {});

    // Moves up to `max` matching events (0: all) into `out`, oldest first.
    void get(std::vector<APIEvent>& out, size_t max = 0, EventFilter filter = {});
    // The calling thread's last error, once; "No errors were found." when there is none.
    APIEvent getLastError();
    void discard(EventFilter filter = {});
    size_t count(EventFilter filter = {}) const;

    void setEventLimit(size_t newLimit);
    size_t getEventLimit() const;

    int addEventCallback(const EventCallback& cb);
    // Once it returns the callback is not running and will not run again.
    bool removeEventCallback(int id);

    // The mark belongs to the calling thread and ends with it.
    void downgradeErrorsOnCurrentThread();
    void cancelErrorDowngradingOnCurrentThread();
    bool isDowngradingErrorsOnCurrentThread() const;

    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

private:
    EventManager() = default;
    ~EventManager() = default;

    void addEventInternal(APIEvent event);
    bool enforceLimit();
    void discardOldest(size_t count);
    void runCallbacks(const APIEvent& event);
    size_t countInternal(const EventFilter& filter) const;

    mutable std::mutex eventsMutex;
    mutable std::mutex errorsMutex;
    mutable std::mutex downgradedThreadsMutex;
    mutable std::mutex callbacksMutex;
    mutable std::mutex callbackIDMutex;
    mutable std::mutex eventLimitMutex;

    std::map<int, EventCallback> callbacks;
    int callbackID = 1;
    std::list<APIEvent> events;
    std::atomic<size_t> eventLimit{10000};
};

} // namespace qorzen

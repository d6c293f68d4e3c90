/*
 * Sorts raised events into two places. An error goes to the raising thread's own last-error slot,
 * where getLastError picks it up; whatever else is raised goes into one bounded list shared by the
 * process and then to the registered callbacks. A thread that has marked itself for downgrading
 * has its errors turned into warnings, which take the shared path. The list loses its oldest
 * entries when full and shows that by a marker at its end. Nested locks are taken in the order
 * limit, downgrade, errors, events, callbacks, id.
 */
#include "qorzen/event/event_manager.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace qorzen {

namespace {

// The threshold is read once per process, at the first event.
std::optional<uint8_t> readEchoThreshold() {
    const char* text = std::getenv("VAVEZIVIR_PRINT_EVENTS");
    if (text == nullptr)
        return std::nullopt;
    // strtol sets errno only on failure, so an old ERANGE would otherwise reject a valid number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    // The low byte is compared with the severity values: "32" echoes warnings and errors, "48"
    // errors only, while "256" wraps to 0 and echoes everything.
    return static_cast<uint8_t>(static_cast<unsigned long>(value) & 0xFF);
}

std::optional<uint8_t> echoThreshold() {
    static const std::optional<uint8_t> threshold = readEchoThreshold();
    return threshold;
}

// A thread's downgrade mark and last error live with the thread, so a later
// thread that happens to get the same id starts clean. ResetInstance bumps the
// generation, which invalidates every thread's state at its next access.
std::atomic<uint64_t> generation{0};

struct ThreadState {
    uint64_t generation = 0;
    bool downgrade = false;
    std::optional<APIEvent> lastError;
};

thread_local ThreadState threadState;

ThreadState& currentThreadState() {
    uint64_t now = generation.load(std::memory_order_acquire);
    if (threadState.generation != now) {
        threadState.generation = now;
        threadState.downgrade = false;
        threadState.lastError.reset();
    }
    return threadState;
}

bool isMarker(const APIEvent& event) {
    return event.getType() == APIEvent::Type::TooManyEvents;
}

// Markers are put straight into the list, so they are neither echoed nor passed to callbacks.
APIEvent makeMarker() {
    return APIEvent(APIEvent::Type::TooManyEvents, APIEvent::Severity::Warning);
}

} // namespace

EventManager& EventManager::GetInstance() {
    // Never destroyed: events may be raised from static destructors and
    // thread-exit paths.
    static EventManager* instance = new EventManager();
    return *instance;
}

void EventManager::ResetInstance() {
    std::lock_guard limitLock(eventLimitMutex);
    std::lock_guard downgradedLock(downgradedThreadsMutex);
    std::lock_guard errorsLock(errorsMutex);
    std::lock_guard eventsLock(eventsMutex);
    std::lock_guard callbacksLock(callbacksMutex);
    std::lock_guard idLock(callbackIDMutex);
    events.clear();
    callbacks.clear();
    // Other threads' state can't be reached from here; they clear their own when they next see the
    // new number.
    generation.fetch_add(1, std::memory_order_acq_rel);
    callbackID = 0;
    eventLimit = 10000;
}

void EventManager::add(APIEvent::Type type, APIEvent::Severity severity,
                       std::weak_ptr<const EventSource> device) {
    add(APIEvent(type, severity, std::move(device)));
}

void EventManager::add(APIEvent event) {
    // Echo with the severity the event was raised with.
    if (auto threshold = echoThreshold(); threshold && event.getRecord().severity >= *threshold) {
        std::string line = event.describe();
        line += '\n';
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    if (event.getSeverity() == APIEvent::Severity::Error) {
        std::unique_lock downgradedLock(downgradedThreadsMutex);
        if (!currentThreadState().downgrade) {
            std::lock_guard errorsLock(errorsMutex);
            // An error that has not been fetched is overwritten. This path ends here: the list and
            // the callbacks do not see the event.
            currentThreadState().lastError = std::move(event);
            return;
        }
        // Released before the callbacks run, so that a callback may itself query or change the
        // downgrade mark.
        downgradedLock.unlock();
        event.downgradeFromError();
    }

    {
        std::lock_guard eventsLock(eventsMutex);
        addEventInternal(event);
    }
    // The events lock is already released, so a callback may count or fetch events.
    runCallbacks(event);
}

void EventManager::get(std::vector<APIEvent>& out, size_t max, EventFilter filter) {
    std::lock_guard eventsLock(eventsMutex);
    out.clear();
    for (auto it = events.begin(); it != events.end() && (max == 0 || out.size() < max);) {
        if (filter.match(*it)) {
            out.push_back(std::move(*it));
            it = events.erase(it);
        } else {
            ++it;
        }
    }
}

APIEvent EventManager::getLastError() {
    std::lock_guard errorsLock(errorsMutex);
    auto& state = currentThreadState();
    if (!state.lastError)
        return APIEvent(APIEvent::Type::NoErrorFound, APIEvent::Severity::Info);
    APIEvent last = std::move(*state.lastError);
    // Moving out of the optional leaves it engaged; without the reset the next call would return a
    // moved-from event.
    state.lastError.reset();
    return last;
}

void EventManager::discard(EventFilter filter) {
    std::lock_guard eventsLock(eventsMutex);
    events.remove_if([&](const APIEvent& event) { return filter.match(event); });
}

size_t EventManager::count(EventFilter filter) const {
    std::lock_guard eventsLock(eventsMutex);
    return countInternal(filter);
}

size_t EventManager::countInternal(const EventFilter& filter) const {
    size_t n = 0;
    for (const auto& event : events)
        n += filter.match(event) ? 1 : 0;
    return n;
}

void EventManager::setEventLimit(size_t newLimit) {
    std::lock_guard limitLock(eventLimitMutex);
    if (newLimit == eventLimit)
        return;
    if (newLimit < 10) {
        add(APIEvent(APIEvent::Type::ParameterOutOfRange, APIEvent::Severity::Error));
        return;
    }
    // Must be stored before enforceLimit, which reads it. Going down to 10 with 25 events drops
    // 16, and the marker then makes 10. With room to spare, an old marker is removed and not
    // replaced.
    eventLimit = newLimit;
    std::lock_guard eventsLock(eventsMutex);
    if (enforceLimit())
        addEventInternal(makeMarker());
}

size_t EventManager::getEventLimit() const {
    std::lock_guard limitLock(eventLimitMutex);
    return eventLimit;
}

// The caller holds eventsMutex; the limit is atomic because eventLimitMutex may already be held by
// setEventLimit. With a limit of 10, nine events fit unmarked. The tenth pushes out the oldest,
// leaving nine and a marker. A marker passed in while there is room is not stored.
void EventManager::addEventInternal(APIEvent event) {
    enforceLimit();
    const size_t limit = eventLimit;
    if (events.size() == limit - 1) {
        if (!isMarker(event)) {
            discardOldest(1);
            events.push_back(std::move(event));
        }
        events.push_back(makeMarker());
    } else if (!isMarker(event)) {
        events.push_back(std::move(event));
    }
}

// Strips markers from the end, then reports whether events had to be dropped. The extra one
// dropped leaves a place for the new marker.
bool EventManager::enforceLimit() {
    while (!events.empty() && isMarker(events.back()))
        events.pop_back();
    const size_t limit = eventLimit;
    if (events.size() < limit)
        return false;
    discardOldest(events.size() - limit + 1);
    return true;
}

void EventManager::discardOldest(size_t n) {
    while (n-- > 0 && !events.empty())
        events.pop_front();
}

void EventManager::runCallbacks(const APIEvent& event) {
    // Held while the callbacks run, which is what lets removeEventCallback wait for a running one.
    // A callback must therefore not add or remove callbacks, as the mutex is not recursive.
    std::lock_guard callbacksLock(callbacksMutex);
    for (auto& [id, cb] : callbacks) {
        // Separate copies keep one callback's changes to the event from reaching the next.
        auto copy = std::make_shared<APIEvent>(event);
        if (!cb.filter || cb.filter->match(*copy))
            cb.callback(std::move(copy));
    }
}

int EventManager::addEventCallback(const EventCallback& cb) {
    std::lock_guard callbacksLock(callbacksMutex);
    std::lock_guard idLock(callbackIDMutex);
    int id = callbackID++;
    callbacks.try_emplace(id, cb);
    return id;
}

bool EventManager::removeEventCallback(int id) {
    std::lock_guard callbacksLock(callbacksMutex);
    return callbacks.erase(id) > 0;
}

void EventManager::downgradeErrorsOnCurrentThread() {
    std::lock_guard downgradedLock(downgradedThreadsMutex);
    // A flag, not a counter: a single cancel ends it however often it was set.
    currentThreadState().downgrade = true;
}

void EventManager::cancelErrorDowngradingOnCurrentThread() {
    std::lock_guard downgradedLock(downgradedThreadsMutex);
    currentThreadState().downgrade = false;
}

bool EventManager::isDowngradingErrorsOnCurrentThread() const {
    std::lock_guard downgradedLock(downgradedThreadsMutex);
    return currentThreadState().downgrade;
}

} // namespace qorzen

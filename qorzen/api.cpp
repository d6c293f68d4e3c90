/*
 * Forwards free functions to the device finder and to the event manager's instance, and keeps no
 * state of its own. The GetEvents overloads differ in argument order and in whether they return a
 * new vector or fill the caller's; each ends in the manager's `get`.
 */
#include "qorzen/api.h"

#include "qorzen/device_finder.h"
#include "qorzen/event/event_manager.h"

namespace qorzen {

std::vector<std::shared_ptr<Device>> FindAllDevices() {
    return DeviceFinder::FindAll();
}

std::vector<DeviceType> GetSupportedDevices() {
    return DeviceFinder::GetSupportedDevices();
}

size_t EventCount(EventFilter filter) {
    return EventManager::GetInstance().count(std::move(filter));
}

std::vector<APIEvent> GetEvents(EventFilter filter, size_t max) {
    std::vector<APIEvent> out;
    EventManager::GetInstance().get(out, max, std::move(filter));
    return out;
}

std::vector<APIEvent> GetEvents(size_t max, EventFilter filter) {
    // Passing the filter first selects the overload above; with `max` first this function would
    // call itself without end.
    return GetEvents(std::move(filter), max);
}

void GetEvents(std::vector<APIEvent>& out, EventFilter filter, size_t max) {
    EventManager::GetInstance().get(out, max, std::move(filter));
}

void GetEvents(std::vector<APIEvent>& out, size_t max, EventFilter filter) {
    EventManager::GetInstance().get(out, max, std::move(filter));
}

APIEvent GetLastError() {
    return EventManager::GetInstance().getLastError();
}

void DiscardEvents(EventFilter filter) {
    EventManager::GetInstance().discard(std::move(filter));
}

void SetEventLimit(size_t limit) {
    EventManager::GetInstance().setEventLimit(limit);
}

size_t GetEventLimit() {
    return EventManager::GetInstance().getEventLimit();
}

} // namespace qorzen

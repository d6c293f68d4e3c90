#pragma once

#include "qorzen/base/device_type.h"
#include "qorzen/device/device.h"
#include "qorzen/event/api_event.h"

#include <cstddef>
#include <memory>
#include <vector>

// The library's flat entry functions: discovery and the event store.
namespace qorzen {

std::vector<std::shared_ptr<Device>> FindAllDevices();
std::vector<DeviceType> GetSupportedDevices();

size_t EventCount(EventFilter filter = {});
// A `max` of 0 takes every matching event.
std::vector<APIEvent> GetEvents(EventFilter filter, size_t max = 0);
std::vector<APIEvent> GetEvents(size_t max = 0, EventFilter filter = {});
void GetEvents(std::vector<APIEvent>& out, EventFilter filter, size_t max = 0);
void GetEvents(std::vector<APIEvent>& out, size_t max = 0, EventFilter filter = {});
APIEvent GetLastError();
void DiscardEvents(EventFilter filter = {});
void SetEventLimit(size_t limit);
size_t GetEventLimit();

} // namespace qorzen

#include "qorzen/device/device.h"
#include "qorzen/event/api_event.h"

#include <algorithm>
#include <cstring>

// The members of an event that read its device.
namespace qorzen {

APIEvent::APIEvent(Type type, Severity severity, std::weak_ptr<Device> dev)
    : device(std::move(dev)) {
    if (auto locked = device.lock()) {
        serialNumber = locked->getSerial();
        // The record has room for six characters; the whole text stays in serialNumber.
        std::memcpy(record.serial, serialNumber.data(),
                    std::min(serialNumber.size(), sizeof(record.serial) - 1));
    }
    init(type, severity);
}

std::string APIEvent::describe() const {
    auto locked = device.lock();
    return describe(locked ? locked->describe() : "API");
}

bool APIEvent::isForDevice(const std::string& serial) const {
    if (serial.empty())
        return false;
    auto locked = device.lock();
    return locked && locked->getSerial() == serial;
}

} // namespace qorzen

#pragma once

#include <string>

namespace qorzen {

// What an event is about: a device, as far as the event reads it.
class EventSource {
public:
    // The whole serial text.
    virtual const std::string& getSerial() const = 0;
    // Product name, one blank, serial number.
    virtual std::string describe() const = 0;

protected:
    ~EventSource() = default;
};

} // namespace qorzen

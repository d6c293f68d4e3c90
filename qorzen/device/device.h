#pragma once

#include "qorzen/device/zendevice.h"
#include "qorzen/event/api_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qorzen {

// One attached interface device. Only identity and event reporting live
// here so far; the models derive from it and name themselves.
class Device : public std::enable_shared_from_this<Device> {
public:
    // The serial text is taken from the record.
    explicit Device(const zendevice_t& record);
    // For serial texts longer than the record holds: the record keeps a
    // bounded copy, the device the whole text.
    Device(const zendevice_t& record, std::string_view serialText);
    virtual ~Device() = default;

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // 0 and values above 2176782335 give "0"; up to 16796159 decimal digits;
    // above that six base-36 digits.
    static std::string SerialNumToString(uint32_t serial);

    virtual std::string getProductName() const = 0;
    // Product name, one blank, serial number.
    std::string describe() const;
    const std::string& getSerial() const { return serial; }
    const zendevice_t& getRecord() const { return data; }

    // Raises events attributed to this device without keeping it alive.
    ReportFunction makeEventHandler();

protected:
    zendevice_t data;

private:
    std::string serial;
};

} // namespace qorzen

#pragma once

#include "qorzen/device/zendevice.h"
#include "qorzen/event/api_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorzen {

class DeviceExtension;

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

    // Handed unchanged to the extensions; the device never reads it.
    using OpenFlags = uint32_t;
    // What an open reports to its caller, and what the caller answers.
    enum class OpenStatusType : uint8_t { Progress, Question };
    enum class OpenDirective : uint8_t { Continue, Skip, SkipAll, Abort };
    using OpenStatusHandler =
        std::function<OpenDirective(OpenStatusType, const std::string&, std::optional<double>)>;

    void addExtension(std::shared_ptr<DeviceExtension>&& extension);
    // The first extension added under exactly this name, or null.
    std::shared_ptr<DeviceExtension> getExtension(const std::string& name) const;
    // Walks a copy of the list, so a hook may add or look up extensions;
    // stops at the first call that returns false.
    void forEachExtension(const std::function<bool(const std::shared_ptr<DeviceExtension>&)>& fn);
    bool firmwareUpdateSupported();

    // Two leading digits make a serial decimal; else six base-36 digits.
    static bool SerialStringIsNumeric(const std::string& serial);
    static uint32_t SerialStringToNum(const std::string& serial);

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

    mutable std::mutex extensionsLock;
    std::vector<std::shared_ptr<DeviceExtension>> extensions;

private:
    std::string serial;
};

} // namespace qorzen

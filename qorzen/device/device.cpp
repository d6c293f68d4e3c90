#include "qorzen/device/device.h"

#include "qorzen/device/device_extension.h"
#include "qorzen/event/event_manager.h"

#include <array>
#include <cerrno>
#include <cstdlib>

namespace qorzen {

Device::Device(const zendevice_t& record) : data(record), serial(record.getSerial()) {
    data.device = this;
}

Device::Device(const zendevice_t& record, std::string_view serialText)
    : data(record), serial(serialText) {
    data.device = this;
    data.setSerial(serialText);
}

std::string Device::SerialNumToString(uint32_t num) {
    constexpr uint32_t lastDecimal = 16796159;   // "0A0000" in base 36 is the next value
    constexpr uint32_t lastBase36 = 2176782335u; // "ZZZZZZ"
    if (num == 0 || num > lastBase36)
        return "0";
    if (num <= lastDecimal)
        return std::to_string(num);
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text(6, '0');
    for (int i = 5; i >= 0; --i) {
        text[static_cast<size_t>(i)] = digits[num % 36];
        num /= 36;
    }
    return text;
}

std::string Device::describe() const {
    std::string text = getProductName();
    text += ' ';
    text += serial;
    return text;
}

ReportFunction Device::makeEventHandler() {
    std::weak_ptr<Device> self = weak_from_this();
    return [self](APIEvent::Type type, APIEvent::Severity severity) {
        EventManager::GetInstance().add(type, severity, self);
    };
}

bool Device::SerialStringIsNumeric(const std::string& serial) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9';
    };
    if (serial.empty())
        return false;
    if (serial.size() == 1)
        return digit(serial[0]);
    return digit(serial[0]) && digit(serial[1]);
}

uint32_t Device::SerialStringToNum(const std::string& serial) {
    if (SerialStringIsNumeric(serial)) {
        // Leading digits only; a value outside the int range gives 0.
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(serial.c_str(), &end, 10);
        if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN)
            return 0;
        return static_cast<uint32_t>(v);
    }
    if (serial.size() != 6)
        return 0;
    static const std::array<uint8_t, 256> values = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 10; ++i)
            t['0' + i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 26; ++i) {
            t['A' + i] = static_cast<uint8_t>(10 + i);
            t['a' + i] = static_cast<uint8_t>(10 + i);
        }
        return t;
    }();
    uint32_t v = 0;
    for (char c : serial)
        v = v * 36 + values[static_cast<uint8_t>(c)];
    return v;
}

void Device::addExtension(std::shared_ptr<DeviceExtension>&& extension) {
    std::lock_guard lk(extensionsLock);
    extensions.push_back(std::move(extension));
}

std::shared_ptr<DeviceExtension> Device::getExtension(const std::string& name) const {
    std::lock_guard lk(extensionsLock);
    for (const auto& ext : extensions)
        if (name == ext->getName())
            return ext;
    return nullptr;
}

void Device::forEachExtension(
    const std::function<bool(const std::shared_ptr<DeviceExtension>&)>& fn) {
    std::vector<std::shared_ptr<DeviceExtension>> copy;
    {
        std::lock_guard lk(extensionsLock);
        copy = extensions;
    }
    for (const auto& ext : copy)
        if (!fn(ext))
            break;
}

bool Device::firmwareUpdateSupported() {
    bool supported = false;
    forEachExtension([&supported](const std::shared_ptr<DeviceExtension>& ext) {
        supported = ext->providesFirmware();
        return !supported;
    });
    return supported;
}

} // namespace qorzen

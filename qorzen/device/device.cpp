#include "qorzen/device/device.h"

#include "qorzen/event/event_manager.h"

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

} // namespace qorzen

#pragma once

#include <cstdint>

namespace qorzen {

// A device model's 32-bit type code, kept in each device record.
class DeviceType {
public:
    enum Enum : uint32_t {
        Unknown = 0,
    };

    constexpr DeviceType(Enum value = Unknown) : value(value) {}
    constexpr Enum getDeviceType() const { return value; }
    constexpr operator Enum() const { return value; }

private:
    Enum value;
};

} // namespace qorzen

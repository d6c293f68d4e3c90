#pragma once

// The bytes of a USB device's sysfs descriptors file, built one descriptor
// at a time as a device reports them.

#include <cstdint>
#include <string>

namespace qorzen::sim {

struct UsbDescriptors {
    std::string bytes;

    UsbDescriptors& device(uint16_t vendor, uint16_t product) {
        const char d[18] = {18,
                            1,
                            0,
                            2,
                            0,
                            0,
                            0,
                            64,
                            char(vendor & 0xFF),
                            char(vendor >> 8),
                            char(product & 0xFF),
                            char(product >> 8),
                            0,
                            1,
                            1,
                            2,
                            3,
                            1};
        bytes.append(d, sizeof d);
        return *this;
    }
    UsbDescriptors& configuration(uint8_t interfaces) {
        const char d[9] = {9, 2, 32, 0, char(interfaces), 1, 0, char(0x80), 50};
        bytes.append(d, sizeof d);
        return *this;
    }
    UsbDescriptors& interface(uint8_t number) {
        const char d[9] = {9, 4, char(number), 0, 2, char(0xFF), char(0xFF), char(0xFF), 0};
        bytes.append(d, sizeof d);
        return *this;
    }
    UsbDescriptors& endpoint(uint8_t address, uint16_t maxPacket) {
        const char d[7] = {7, 5, char(address), 2, char(maxPacket & 0xFF), char(maxPacket >> 8), 0};
        bytes.append(d, sizeof d);
        return *this;
    }
    UsbDescriptors& raw(std::string more) {
        bytes += more;
        return *this;
    }
};

// A bulk device of one interface with the data pipes of every type: D2XX
// (0x81, 0x02 at 64) and D3XX (0x82, 0x01 at 512).
inline UsbDescriptors BulkUsbDevice(uint16_t vendor, uint16_t product) {
    return UsbDescriptors()
        .device(vendor, product)
        .configuration(1)
        .interface(0)
        .endpoint(0x81, 64)
        .endpoint(0x02, 64)
        .endpoint(0x82, 512)
        .endpoint(0x01, 512);
}

} // namespace qorzen::sim

#pragma once

// The program's own USB device library: finds FTDI-based devices through
// sysfs and talks to them through the kernel's usbdevfs nodes. Every
// function returns a status; records the library allocates are freed
// through it.

#include <atomic>
#include <cstddef>
#include <cstdint>

using libtorvex_status = uint32_t;
inline constexpr libtorvex_status LIBTORVEX_OK = 0;
inline constexpr libtorvex_status LIBTORVEX_ERROR_SYSTEM = 1; // errno tells why
inline constexpr libtorvex_status LIBTORVEX_ERROR_INTERRUPTED = 2;
inline constexpr libtorvex_status LIBTORVEX_ERROR_TIMEOUT = 3; // a bounded read saw nothing in time
inline constexpr libtorvex_status LIBTORVEX_ERROR_INVALID_ARGUMENT = 5;

enum libtorvex_device_type : uint32_t {
    LIBTORVEX_DEVICE_TYPE_D2XX = 0,
    LIBTORVEX_DEVICE_TYPE_D3XX = 1,
    LIBTORVEX_DEVICE_TYPE_FT260 = 2,
};

enum libtorvex_endpoint : uint32_t {
    LIBTORVEX_ENDPOINT_IO = 0,
    LIBTORVEX_ENDPOINT_FEATURE = 1, // the HID feature report, FT260 only
};

struct libtorvex_device_id {
    uint16_t vendor;
    uint16_t product;
};

struct libtorvex_find_filter {
    libtorvex_device_type type;
    uint16_t vendor;
    uint16_t product;
};

struct libtorvex_endpoint_info {
    uint8_t address;
    uint64_t max_packet_size;
};

struct libtorvex_found_device {
    char path[512];  // /dev/bus/usb/BBB/DDD
    char serial[16]; // empty without a serial file
    libtorvex_device_id id;
    libtorvex_device_type type;
    uint8_t interface_count;
    libtorvex_endpoint_info in_endpoint;
    libtorvex_endpoint_info out_endpoint;
};

struct libtorvex_device {
    libtorvex_found_device found;
    int fd;
    int cancel_read; // D3XX and FT260
    int cancel_write;
    uint8_t* bounce; // D2XX: one IN packet
    size_t bounce_size;
    std::atomic<bool> interrupted; // a read clears it as it begins
    // Set by every interrupt and never cleared: a write ends on an interrupt
    // that came before it, or that a read cleared meanwhile.
    std::atomic<bool> writes_interrupted;
};

// All records of one scan lie in one allocation, `(*devices)[0]` points to
// it; `*devices` is null when nothing matched.
libtorvex_status libtorvex_find_devices(const libtorvex_find_filter* filters, size_t filter_count,
                                        libtorvex_found_device*** devices, size_t* device_count);
libtorvex_status libtorvex_free_found(libtorvex_found_device** devices);
libtorvex_status libtorvex_get_serial(const libtorvex_found_device* found, char serial[16]);
libtorvex_status libtorvex_get_device_id(const libtorvex_found_device* found,
                                         libtorvex_device_id* id);
libtorvex_status libtorvex_get_device_type(const libtorvex_found_device* found,
                                           libtorvex_device_type* type);

libtorvex_status libtorvex_open_device(const libtorvex_found_device* found,
                                       libtorvex_device** handle);
libtorvex_status libtorvex_close_device(libtorvex_device* handle);
// Ends a waiting read (and a waiting write) with 2, within one transfer slice
// (50 ms) whatever the endpoints do; a write the device does not take ends so
// also after an interrupt that came before it. The cancel pipe is never
// drained: a handle is closed after its interrupt.
libtorvex_status libtorvex_interrupt(libtorvex_device* handle);
// `size`: the capacity on entry, the bytes placed on return (feature reports
// always move 64 bytes and leave it unchanged). A D2XX read gives one packet
// and needs room for the IN max packet size less 2.
libtorvex_status libtorvex_read(libtorvex_device* handle, uint8_t* buffer, size_t* size,
                                libtorvex_endpoint endpoint);
libtorvex_status libtorvex_write(libtorvex_device* handle, const uint8_t* buffer, size_t size,
                                 libtorvex_endpoint endpoint);
// An FT260 interrupt read that gives up after `timeout_ms` with 3. The
// transfer is then taken back from the kernel, so a report that comes later
// cannot land in a buffer its caller has given up, and the next read submits
// afresh. Other device types: 5.
libtorvex_status libtorvex_read_within(libtorvex_device* handle, uint8_t* buffer, size_t* size,
                                       unsigned timeout_ms);

namespace torvex {

// The first descriptor walk of a scan, over the bytes of a descriptors file:
// what the device type keeps of the configuration. False when the blob does
// not begin with a device descriptor shorter than the blob.
bool ReadDescriptors(const uint8_t* blob, size_t size, libtorvex_device_type type,
                     libtorvex_found_device& into);

} // namespace torvex

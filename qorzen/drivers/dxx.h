#pragma once

#include "libtorvex/libtorvex.h"
#include "qorzen/base/found_device.h"
#include "qorzen/base/zendevice.h"
#include "qorzen/communication/driver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace qorzen {

// Reaches devices with FTDI D2XX- or D3XX-class bulk endpoints through the
// program's USB library: a read thread fills the receive ring, a write
// thread sends the queued writes.
class DXX : public Driver {
public:
    static constexpr uint16_t Vendor = 0x093C;

    // Appends one entry per listed USB device with a serial number.
    static void Find(std::vector<FoundDevice>& found);

    DXX(const ReportFunction& report, zendevice_t& device, uint16_t productId,
        libtorvex_device_type type);
    // Closes a driver its owner left open, so no thread outlives it.
    ~DXX() override;

    bool open() override;
    bool isOpen() override;
    bool close() override;
    std::function<void(std::vector<FoundDevice>&)> getFinder() override;
    // The write thread's body below does not hide the base's queuing write.
    using Driver::write;

    uint16_t productId() const { return product; }
    libtorvex_device_type deviceType() const { return type; }

private:
    void read();
    void write();
    // Moves one received block into the ring, waiting for room rather than
    // dropping what does not fit yet.
    void keep(const uint8_t* bytes, size_t size);
    // Interrupts the handle until the read thread has ended: a D2XX read
    // clears the interrupt it starts with, so one interrupt can come too early.
    void stopReading();

    zendevice_t device;
    uint16_t product;
    libtorvex_device_type type;
    std::atomic<libtorvex_device*> handle{nullptr};
    std::thread readThread;
    std::thread writeThread;
    std::future<void> readEnded;
    std::future<void> writeEnded;
};

} // namespace qorzen

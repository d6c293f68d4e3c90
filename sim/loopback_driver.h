#pragma once

#include "qorzen/communication/driver.h"
#include "sim/simulated_device.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>

namespace qorzen::sim {

// An in-process transport to a simulated device: its write thread hands
// every queued write to the device, and the device's delivery thread (the
// one producer of the receive ring) pushes the replies in.
class LoopbackDriver : public Driver {
public:
    LoopbackDriver(ReportFunction report, std::shared_ptr<SimulatedDevice> device);
    ~LoopbackDriver() override;

    bool open() override;
    bool isOpen() override;
    bool close() override;
    std::function<void(std::vector<FoundDevice>&)> getFinder() override;

    // Makes open fail, as a transport that cannot reach the device.
    std::atomic<bool> refuseOpen{false};
    // While set, the link takes nothing (a stalled pipe): writes stay queued.
    std::atomic<bool> takesNothing{false};
    // Writes for which this holds fail, as on a transport that cannot take
    // them; called on the writing thread. Set while nothing writes.
    std::function<bool(const std::vector<uint8_t>&)> refuseWrite;
    bool writeInternal(const std::vector<uint8_t>& bytes) override;

    // What the link does to the bytes on their way (a framing of its own);
    // unset passes them unchanged. Set before open.
    using Wire = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;
    Wire toDevice;
    Wire toHost;

    SimulatedDevice& device() { return *sim; }

private:
    void writeLoop();

    std::shared_ptr<SimulatedDevice> sim;
    std::atomic<bool> opened{false};
    std::thread writer;
};

} // namespace qorzen::sim

#pragma once

#include "qorzen/base/found_device.h"
#include "qorzen/base/zendevice.h"
#include "qorzen/communication/driver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qorzen {

// Reaches devices that present a USB CDC-ACM serial interface, seen by the
// system as /dev/ttyACM<n>. Discovery walks sysfs; the driver runs the
// terminal raw and follows a device that leaves and comes back under a new
// node when it changes its mode.
class CDCACM : public Driver {
public:
    static constexpr uint16_t Vendor = 0x093C;
    // The handle is the terminal's number plus this.
    static constexpr int HandleBase = 10;

    // The waits, kept short by tests.
    struct Timing {
        std::chrono::milliseconds readWait{50};
        std::chrono::milliseconds writeWait{50};
        std::chrono::milliseconds writeQueueWait{100};
        std::chrono::milliseconds reopenInterval{100};
        int reopenAttempts = 50;
        std::chrono::milliseconds modeChangeWait{1000};
    };
    static void SetTiming(const Timing& timing);

    // Appends one entry per CDC-ACM interface of our vendor; reports nothing.
    static void Find(std::vector<FoundDevice>& found);
    static std::string HandleToTTY(int handle);
    // The product id of a device's uevent text, when its first "PRODUCT="
    // line is well formed and names our vendor.
    static std::optional<uint16_t> ProductOf(std::string_view uevent);

    CDCACM(const ReportFunction& report, zendevice_t& device);
    ~CDCACM() override;

    bool open() override;
    bool isOpen() override;
    void modeChangeIncoming() override;
    // Until the read thread has seen the device leave, at most modeChangeWait.
    void awaitModeChangeComplete() override;
    bool close() override;
    std::function<void(std::vector<FoundDevice>&)> getFinder() override;

    // The descriptor still answers a terminal query: the device is there.
    bool fdIsValid() const;

private:
    void readTask();
    void writeTask();
    // Writes one operation whole, unless the device goes or we close.
    void writeAll(const std::vector<uint8_t>& bytes);
    bool openNode();
    bool closeDescriptor();
    void joinNotifier(std::unique_lock<std::mutex>& lock);

    zendevice_t& device;
    std::atomic<int> fd{-1};
    std::optional<ino_t> rememberedInode;
    std::atomic<bool> modeChanging{false};
    std::thread modeChangeNotifier;
    std::mutex modeChangeLock;
    std::condition_variable modeChangeSignal;
    std::thread readThread;
    std::thread writeThread;
};

} // namespace qorzen

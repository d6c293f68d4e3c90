#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qor::core {
class device;
}

namespace qor::pd {

// Closes and destroys the devices the window lets go, each on a thread of
// its own: a device whose far end has stopped answering never holds the
// window's thread while its close waits out its bounds.
class device_closer {
public:
    device_closer() = default;
    ~device_closer();
    device_closer(device_closer const&) = delete;
    device_closer& operator=(device_closer const&) = delete;

    void release(std::unique_ptr<core::device> device);
    // Returns once every device released so far is closed and gone.
    void wait();
    // Whether every device released so far is closed and gone.
    bool idle();

private:
    struct closing {
        std::thread thread;
        std::shared_ptr<bool> done;
    };

    std::mutex lock;
    std::vector<closing> running;
};

} // namespace qor::pd

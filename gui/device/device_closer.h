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
// window's thread while its close waits out its bounds, and several such
// devices wait out their bounds together.
class device_closer {
public:
    device_closer() = default;
    ~device_closer();
    device_closer(device_closer const&) = delete;
    device_closer& operator=(device_closer const&) = delete;

    void release(std::unique_ptr<core::device> device);
    // Starts closing the device now, as release does, but keeps the object
    // for as long as the returned hold lives (what still refers to it); it
    // is destroyed off the caller's thread once both have ended.
    std::shared_ptr<void> close_kept(std::unique_ptr<core::device> device);
    // Returns once every device released so far is closed and gone.
    void wait();
    // Whether every device released so far is closed and gone.
    bool idle();

private:
    struct closing {
        std::thread thread;
        std::shared_ptr<bool> done;
    };
    template <class Body> void start(Body body);

    std::mutex lock;
    std::vector<closing> running;
};

} // namespace qor::pd

#pragma once

// Holds a simulated device's answer to a settings read until the test lets
// it go, so that a read, a write or a restore of defaults (each reads the
// block back) is caught in the middle of its exchange with the device.
#include "sim/device_packet.h"
#include "sim/simulated_device.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace qorzen::sim {

class ReadGate {
public:
    // Answers the device's settings reads from its state, as it does itself.
    explicit ReadGate(SimulatedDevice& device) : state(std::make_shared<shared>()) {
        device.on(Command::ReadSettings, [s = state, &device](const HostFrame&) {
            {
                std::unique_lock lock(s->mutex);
                if (s->holding) {
                    ++s->held;
                    s->changed.notify_all();
                    s->changed.wait(lock, [&] { return !s->holding; });
                }
            }
            const auto now = device.state();
            return std::vector{reply::Settings(now.settingsResponse, now.settingsBlock)};
        });
    }
    ~ReadGate() { release(); }

    // The next read waits until release().
    void hold() {
        std::lock_guard lock(state->mutex);
        state->holding = true;
    }
    // Waits until `count` reads have been held since the gate was made.
    bool waitHeld(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, timeout, [&] { return state->held >= count; });
    }
    void release() {
        {
            std::lock_guard lock(state->mutex);
            state->holding = false;
        }
        state->changed.notify_all();
    }

private:
    struct shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        size_t held = 0;
    };
    std::shared_ptr<shared> state;
};

} // namespace qorzen::sim

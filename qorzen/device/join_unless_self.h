#pragma once

#include <thread>

namespace qorzen {

// Joins a device thread that was told to stop. Released from within one of
// its own callbacks, the thread is detached instead: it leaves without
// touching the device again.
inline void JoinUnlessSelf(std::thread finished) {
    if (!finished.joinable())
        return;
    if (finished.get_id() == std::this_thread::get_id())
        finished.detach();
    else
        finished.join();
}

} // namespace qorzen

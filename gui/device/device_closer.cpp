#include "gui/device/device_closer.h"

#include "core/device/device.h"

#include <algorithm>
#include <utility>

namespace qor::pd {

device_closer::~device_closer() {
    wait();
}

void device_closer::release(std::unique_ptr<core::device> device) {
    if (!device)
        return;
    std::lock_guard hold(lock);
    // Those that have ended are joined now, so the list stays short.
    auto ended =
        std::partition(running.begin(), running.end(), [](closing const& c) { return !*c.done; });
    for (auto at = ended; at != running.end(); ++at)
        at->thread.join();
    running.erase(ended, running.end());

    auto done = std::make_shared<bool>(false);
    std::thread thread([this, done, owned = std::move(device)]() mutable {
        owned.reset();
        std::lock_guard mark(lock);
        *done = true;
    });
    running.push_back({std::move(thread), std::move(done)});
}

bool device_closer::idle() {
    std::lock_guard hold(lock);
    return std::all_of(running.begin(), running.end(), [](closing const& c) { return *c.done; });
}

void device_closer::wait() {
    std::vector<closing> all;
    {
        std::lock_guard hold(lock);
        all = std::move(running);
        running.clear();
    }
    for (auto& c : all)
        c.thread.join();
}

} // namespace qor::pd

#include "gui/device/device_closer.h"

#include "core/device/components/communication.h"
#include "core/device/device.h"

#include <algorithm>
#include <utility>

namespace qor::pd {

device_closer::~device_closer() {
    wait();
}

template <class Body> void device_closer::start(Body body) {
    std::lock_guard hold(lock);
    // Those that have ended are joined now, so the list stays short.
    auto ended =
        std::partition(running.begin(), running.end(), [](closing const& c) { return !*c.done; });
    for (auto at = ended; at != running.end(); ++at)
        at->thread.join();
    running.erase(ended, running.end());

    auto done = std::make_shared<bool>(false);
    std::thread thread([this, done, body = std::move(body)]() mutable {
        body();
        std::lock_guard mark(lock);
        *done = true;
    });
    running.push_back({std::move(thread), std::move(done)});
}

void device_closer::release(std::unique_ptr<core::device> device) {
    if (!device)
        return;
    start([owned = std::move(device)]() mutable { owned.reset(); });
}

std::shared_ptr<void> device_closer::close_kept(std::unique_ptr<core::device> device) {
    if (!device)
        return {};
    auto const* link = static_cast<core::communication const*>(
        device->get(core::device_component::type::communication));
    // A lost device may already read as closed, yet hold its channel.
    bool const close = device->close_on_destroy && (device->is_open() || (link && link->is_lost()));
    // The last of the two holds hands the object over to be destroyed here.
    std::shared_ptr<core::device> shared(
        device.release(), [this](core::device* d) { release(std::unique_ptr<core::device>(d)); });
    if (close)
        start([shared]() mutable {
            shared->close();
            shared.reset();
        });
    return shared;
}

bool device_closer::idle() {
    std::lock_guard hold(lock);
    return std::all_of(running.begin(), running.end(), [](closing const& c) { return *c.done; });
}

void device_closer::wait() {
    // A close that ends hands its device over to be destroyed: that joins
    // the list while the others are waited for.
    for (;;) {
        std::vector<closing> all;
        {
            std::lock_guard hold(lock);
            all = std::move(running);
            running.clear();
        }
        if (all.empty())
            return;
        for (auto& c : all)
            c.thread.join();
    }
}

} // namespace qor::pd

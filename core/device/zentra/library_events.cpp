#include "core/device/zentra/library_events.h"

#include "core/event_manager.h"
#include "qorzen/event/event_manager.h"

#include <memory>
#include <mutex>

namespace qor::core {

namespace {

// One per process, feeding the manager it was installed for. It is removed
// when that manager is destroyed, so a later one may install it again.
struct event_forwarder {
    std::mutex lock;
    bool installed = false;
    int id = -1;
};

// As long-lived as the library's event manager it registers with: a core
// manager destroyed at exit, after the function statics built since it was,
// still removes its forward here.
event_forwarder& forwarder() {
    static auto* const f = new event_forwarder;
    return *f;
}

} // namespace

void library_events::forward_to(event_manager* em) {
    if (em == nullptr) {
        return;
    }
    auto& f = forwarder();
    std::lock_guard guard(f.lock);
    if (f.installed) {
        return;
    }
    f.id = qorzen::EventManager::GetInstance().addEventCallback(
        qorzen::EventCallback([em](std::shared_ptr<qorzen::APIEvent> event) {
            em->add_event(event->describe(), event_level::info);
        }));
    f.installed = true;
    em->add_destroy_callback([] {
        auto& fw = forwarder();
        std::lock_guard g(fw.lock);
        // Waits for a running forward to finish; the manager is still whole here.
        qorzen::EventManager::GetInstance().removeEventCallback(fw.id);
        fw.installed = false;
        fw.id = -1;
    });
}

library_events::library_events(event_manager* em) {
    forward_to(em);
    auto& events = qorzen::EventManager::GetInstance();
    // Nested scopes and threads that already downgrade keep their mark.
    if (em != nullptr && !events.isDowngradingErrorsOnCurrentThread()) {
        events.downgradeErrorsOnCurrentThread();
        downgraded_ = true;
    }
}

library_events::~library_events() {
    if (downgraded_) {
        qorzen::EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
    }
}

} // namespace qor::core

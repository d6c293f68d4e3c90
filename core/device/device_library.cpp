/*
 * Asks once for the library's event manager so that it exists early.
 */
#include "core/device/device_library.h"

#include "qorzen/event/event_manager.h"

namespace qor::core {

void prepare_device_library() {
    qorzen::EventManager::GetInstance();
}

} // namespace qor::core

#include "qorzen/bootloader/extension.h"

namespace qorzen::Bootloader {

void Extension::setGenericData(void* data) {
    repo.reset(static_cast<FWRepo*>(data));
}

bool Extension::onDeviceCommunicationDead(Device::OpenFlags flags,
                                          const Device::OpenStatusHandler& handler) {
    if (!repo || !(flags & SkipUpdateCheck) || (flags & NoRecoveryFlash) || !device.getBootloader())
        return false;
    if (handler && handler(Device::OpenStatusType::RecoveryQuestion,
                           "The device does not answer; re-flash it from its recovery firmware?",
                           std::nullopt) != Device::OpenDirective::Continue)
        return false;
    return update(device, *repo, handler, false, true);
}

} // namespace qorzen::Bootloader

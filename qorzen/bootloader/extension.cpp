/*
 * Decides, when a device opens or does not answer, whether to run update with the held package,
 * asking the caller's handler where the flags call for it. Without a package or a recipe neither
 * path flashes. When an update does run, its result becomes the hook's result.
 */
#include "qorzen/bootloader/extension.h"

namespace qorzen::Bootloader {

namespace {

const Device::OpenStatusHandler& Callable(const Device::OpenStatusHandler& handler) {
    return handler ? handler : Device::IgnoreOpenStatus;
}

} // namespace

void Extension::setGenericData(void* data) {
    // The pointer must have been a FWRepo* when it became void*, and must come from new, since
    // unique_ptr deletes it. Pointers got earlier from getRepo dangle afterwards.
    repo.reset(static_cast<FWRepo*>(data));
}

bool Extension::onDeviceOpen(Device::OpenFlags flags, const Device::OpenStatusHandler& given) {
    // Tested first, so it wins over ForceUpdate when both are set.
    if (flags & SkipUpdateCheck)
        return true;
    if (!device.getBootloader() || !repo)
        return true;
    const bool force = flags & ForceUpdate;
    // Force skips the version comparison but not the question below.
    if (!force && !requiresUpdate(device, *repo))
        return true;
    const auto& handler = Callable(given);
    switch (handler(Device::OpenStatusType::UpdateQuestion,
                    "The device's firmware differs from the package; update it now?",
                    std::nullopt)) {
    case Device::OpenDirective::Stop:
        return false;
    case Device::OpenDirective::SkipUpdate:
        return true;
    default:
        return update(device, *repo, handler, false, force);
    }
}

bool Extension::onDeviceCommunicationDead(Device::OpenFlags flags,
                                          const Device::OpenStatusHandler& given) {
    // Without a recipe there is nothing to flash; the open simply tries again.
    if (!device.getBootloader())
        return true;
    if (!repo)
        return false;
    const auto& handler = Callable(given);
    // SkipUpdateCheck alone leads to the question, and any answer but Continue refuses. With no
    // flags, or with ForceUpdate, recovery starts unasked.
    if ((flags & SkipUpdateCheck) && !(flags & ForceUpdate) &&
        handler(Device::OpenStatusType::RecoveryQuestion,
                "The device does not answer; re-flash it from its recovery firmware?",
                std::nullopt) != Device::OpenDirective::Continue)
        return false;
    // A silent device is taken to wait in its bootloader already.
    return update(device, *repo, handler, true, true);
}

} // namespace qorzen::Bootloader

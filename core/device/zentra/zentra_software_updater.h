#pragma once

#include "core/device/components/software_updater.h"
#include "qorzen/bootloader/bootloader.h"
#include "qorzen/device/device.h"

#include <functional>
#include <memory>

namespace qor::core {

// Firmware of a Zentra-family device, flashed through the library's
// bootloader.
class zentra_software_updater : public software_updater {
public:
    // The library's update entry, replaceable so that the reopen after a
    // flash can be exercised without flashing protocols.
    using update_function = std::function<bool(qorzen::Device&, qorzen::Bootloader::FWRepo&,
                                               qorzen::Device::OpenStatusHandler const&,
                                               bool in_bootloader, bool force)>;

    explicit zentra_software_updater(std::shared_ptr<qorzen::Device> const& device);
    zentra_software_updater(std::shared_ptr<qorzen::Device> const& device, update_function update);

    // Flashes every chip the package holds (forced), then closes and reopens
    // the device without letting the reopen re-flash it.
    bool flash(fw_repo const& package, status_callback callback) override;
    bool requires_update(fw_repo const& package) const override;
    std::vector<chip_info> get_chip_info() override;

private:
    std::shared_ptr<qorzen::Device> device;
    update_function update;
};

} // namespace qor::core

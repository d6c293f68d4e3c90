#pragma once

#include "core/device/components/software_updater.h"
#include "core/sfp/sfp_info.h"
#include "core/sfp/sfp_updater.h"

#include <string>
#include <vector>

namespace qor::core {
class event_manager;
class fw_repo;
} // namespace qor::core

namespace qorzen::Bootloader {
class KXF;
}

// The module MCU's firmware, written through its bootloader from the KXF
// image a firmware package holds under the module's image name.
class sfp_software_updater : public qor::core::software_updater, public sfp_updater {
public:
    sfp_software_updater(sfp_handle* handle, sfp_info const* info, qor::core::event_manager* em);

    bool flash(qor::core::fw_repo const& package, qor::core::status_callback callback) override;
    bool requires_update(qor::core::fw_repo const& package) const override;
    std::vector<qor::core::chip_info> get_chip_info() override;

    bool require_bootloader() const override { return true; }
    bool read_status(std::uint8_t& status) const override;
    bool request_flash_init() override;
    bool request_firmware_erase(std::size_t size) override;
    bool send_firmware(std::uint8_t const* data, std::size_t length) override;
    bool flash_sent_firmware() override;
    bool switch_to_app() override;
    bool get_firmware_version(qor::core::fw_version& version) const override;

    // The package's image of that name, parsed; false after its event.
    static bool load_kxf(char const* image_name, qor::core::fw_repo const& package,
                         qorzen::Bootloader::KXF& image, qor::core::event_manager* em);

private:
    // Major and minor, as the running application reports them.
    bool read_version(qor::core::fw_version& version) const;

    sfp_info const* info_;
    qor::core::event_manager* em_;
};

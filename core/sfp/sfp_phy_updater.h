#pragma once

#include "core/device/components/accessory_flasher.h"
#include "core/sfp/sfp_updater.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace qor::core {
class event_manager;
}

// The module's PHY firmware, written through the MCU application from an
// image file sent as read. A subclass names the PHY.
class sfp_phy_updater : public qor::core::accessory_flasher, public sfp_updater {
public:
    static constexpr std::uint8_t FLASHING_MODE_SAM = 0;

    sfp_phy_updater(sfp_handle* handle, qor::core::event_manager* em);

    // An image that is empty or larger than the accessory's size is refused
    // before anything reaches the PHY.
    bool flash(unsigned index, std::vector<std::uint8_t> const& image,
               qor::core::status_callback callback) override;
    bool ok() override { return !get_info().empty(); }
    // 0.0.0 when the version cannot be read.
    std::string get_version(unsigned index) override;
    bool version_mismatch() override { return false; }

    bool require_bootloader() const override { return false; }
    bool read_status(std::uint8_t& status) const override;
    bool request_flash_init() override;
    // Sizes of 2^32 and more are refused without sending.
    bool request_firmware_erase(std::size_t size) override;
    bool send_firmware(std::uint8_t const* data, std::size_t length) override;
    bool flash_sent_firmware() override;
    bool switch_to_app() override;
    bool get_firmware_version(qor::core::fw_version& version) const override;

protected:
    qor::core::event_manager* em_;
    std::unordered_map<unsigned, accessory_info> accessories_;
};

// Marvell 88Q3244.
class sfp_phy_updater_mv3244 : public sfp_phy_updater {
public:
    using sfp_phy_updater::sfp_phy_updater;
    std::unordered_map<unsigned, accessory_info> const& get_info() override;
};

// Ethernovia ENT11100.
class sfp_phy_updater_ent11100 : public sfp_phy_updater {
public:
    using sfp_phy_updater::sfp_phy_updater;
    std::unordered_map<unsigned, accessory_info> const& get_info() override;
};

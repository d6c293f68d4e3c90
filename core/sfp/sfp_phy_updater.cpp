/*
 * Drives a PHY firmware update through the module's MCU application, which is why each command and
 * read here goes to the application's address. flash checks the image against the size that the
 * subclass's get_info gives and hands it to sfp_updater::flash, which calls the init, erase, send
 * and switch methods back in its own order. Those methods send one command each and do not wait;
 * the base polls read_status between them.
 */
#include "core/sfp/sfp_phy_updater.h"

#include "core/event_manager.h"
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_msa.h"

#include <array>
#include <limits>

sfp_phy_updater::sfp_phy_updater(sfp_handle* handle, qor::core::event_manager* em)
    : sfp_updater(handle), em_(em) {}

bool sfp_phy_updater::flash(unsigned index, std::vector<std::uint8_t> const& image,
                            qor::core::status_callback callback) {
    // A wrong file must not cost the PHY its firmware: the erase that comes
    // first cannot be undone.
    // The PHY is the one accessory; its entry bounds the image whatever the
    // index.
    auto const& accessories = get_info();
    auto found = accessories.find(index);
    if (found == accessories.end()) {
        found = accessories.find(0);
    }
    // With no entry at all the limit is 0, so every image is refused. The limit itself is still
    // allowed: for a size of 0x100000, 1048576 bytes pass and 1048577 do not.
    std::uint64_t const limit = found != accessories.end() ? found->second.size : 0;
    if (image.empty()) {
        event("PHY firmware image is empty");
        return false;
    }
    if (image.size() > limit) {
        event("PHY firmware image is larger than the PHY's firmware area");
        return false;
    }
    // The null pointer means that no version is known for the image, so the base only rejects a
    // PHY that reports 0.0.0 or 255.255.255 afterwards.
    return sfp_updater::flash(image, callback, nullptr);
}

std::string sfp_phy_updater::get_version(unsigned) {
    qor::core::fw_version version{};
    if (!get_firmware_version(version)) {
        version = {};
    }
    return version.to_string(qor::core::fw_version::level_patch);
}

bool sfp_phy_updater::read_status(std::uint8_t& status) const {
    return command_read(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_PHY_BL_STATUS, &status, 1);
}

bool sfp_phy_updater::request_flash_init() {
    std::uint8_t const mode = FLASHING_MODE_SAM;
    return command(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_PHY_BL_FLASH_INIT, &mode, 1);
}

bool sfp_phy_updater::request_firmware_erase(std::size_t size) {
    // Without this check the cast below would send the size modulo 2^32, and the PHY would be
    // asked to erase too little.
    if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    auto const n = static_cast<std::uint32_t>(size);
    // Least significant byte first: 256000 is 0x3E800 and goes out as 00 E8 03 00.
    std::array<std::uint8_t, 4> const le{
        static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
        static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    return command(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_PHY_BL_ERASE, le.data(),
                   le.size());
}

bool sfp_phy_updater::send_firmware(std::uint8_t const* data, std::size_t length) {
    return command(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_PHY_BL_SEND, data,
                   static_cast<std::uint32_t>(length));
}

bool sfp_phy_updater::flash_sent_firmware() {
    return command(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_PHY_BL_FLASH_SENT_FW);
}

bool sfp_phy_updater::switch_to_app() {
    return command(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_PHY_BL_SWITCH_TO_APP);
}

bool sfp_phy_updater::get_firmware_version(qor::core::fw_version& version) const {
    std::array<std::uint8_t, 3> reply{};
    if (!command_read(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_PHY_FW_VERSION, reply.data(),
                      reply.size())) {
        return false;
    }
    // Written only after the whole reply has arrived, so a failed read leaves the caller's version
    // untouched.
    version.major = reply[0];
    version.minor = reply[1];
    version.patch = reply[2];
    return true;
}

std::unordered_map<unsigned, qor::core::accessory_flasher::accessory_info> const&
sfp_phy_updater_mv3244::get_info() {
    // Filled on the first call and kept, so the returned reference stays good for the updater's
    // life. The key must be 0, the entry flash falls back to for an unknown index.
    if (accessories_.empty()) {
        accessories_.emplace(0u, accessory_info{0x100000, "Marvell MV-Q3244 (10GBASE-T1 PHY)"});
    }
    return accessories_;
}

std::unordered_map<unsigned, qor::core::accessory_flasher::accessory_info> const&
sfp_phy_updater_ent11100::get_info() {
    if (accessories_.empty()) {
        accessories_.emplace(0u, accessory_info{256000, "Ethernovia ENT11100 (10GBASE-T1 PHY)"});
    }
    return accessories_;
}

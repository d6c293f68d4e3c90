/*
 * Updates the MCU firmware of a module from a KXF image in a firmware package, and tells whether
 * an update is due. flash parses the image, joins its records into one run of bytes and passes
 * them to sfp_updater::flash together with the version the module must report afterwards. The
 * flashing commands go to the bootloader's address, while the version is asked of the application,
 * so it can be read only when the application runs.
 */
#include "core/sfp/sfp_software_updater.h"

#include "core/event_manager.h"
#include "core/firmware/fw_repo.h"
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_msa.h"
#include "qorzen/bootloader/kxf.h"

#include <array>

namespace {

void raise(qor::core::event_manager* em, char const* text, qor::core::event_level level) {
    if (em != nullptr) {
        em->add_event(text, level);
    }
}

} // namespace

sfp_software_updater::sfp_software_updater(sfp_handle* handle, sfp_info const* info,
                                           qor::core::event_manager* em)
    : sfp_updater(handle), info_(info), em_(em) {}

// Raises its own event for either failure, so a caller's event comes on top of it. The image is
// usable only when this returns true.
bool sfp_software_updater::load_kxf(char const* image_name, qor::core::fw_repo const& package,
                                    qorzen::Bootloader::KXF& image, qor::core::event_manager* em) {
    std::vector<std::uint8_t> bytes;
    if (!package.get_fw(image_name, bytes)) {
        raise(em, "Failed to get firmware binary", qor::core::event_level::error);
        return false;
    }
    if (!image.load(std::move(bytes))) {
        raise(em, "Failed to load KXF", qor::core::event_level::error);
        return false;
    }
    return true;
}

bool sfp_software_updater::flash(qor::core::fw_repo const& package,
                                 qor::core::status_callback callback) {
    qorzen::Bootloader::KXF image;
    if (!load_kxf(info_->image_name, package, image, em_)) {
        raise(em_, "Failed to load firmware binary", qor::core::event_level::error);
        return false;
    }
    // The records go end to end; the module places the image itself.
    std::vector<std::uint8_t> joined;
    // The addresses are dropped and gaps are not filled: records of 16 bytes at 0x0000 and 8 bytes
    // at 0x0100 become 24 bytes.
    for (auto const& [address, data] : image.getSectors()) {
        joined.insert(joined.end(), data.begin(), data.end());
    }
    if (joined.empty()) {
        raise(em_, "Empty firmware binary", qor::core::event_level::error);
        return false;
    }
    // The base compares this with what get_firmware_version returns once the application is back,
    // so a module still running another major or minor fails the update.
    qor::core::fw_version expected{};
    expected.major = image.major();
    expected.minor = image.minor();
    return sfp_updater::flash(joined, callback, &expected);
}

bool sfp_software_updater::read_version(qor::core::fw_version& version) const {
    std::array<std::uint8_t, 2> reply{};
    if (!command_read(qor::core::SFP_ADDR_APP, qor::core::SFP_CMD_APP_FW_VERSION, reply.data(),
                      reply.size())) {
        return false;
    }
    version.major = reply[0];
    version.minor = reply[1];
    // The reply carries two bytes only. Clearing the rest keeps leftovers in the caller's struct
    // out of the comparison with the expected version.
    version.patch = 0;
    version.build = 0;
    return true;
}

bool sfp_software_updater::requires_update(qor::core::fw_repo const& package) const {
    qorzen::Bootloader::KXF image;
    // Without a readable image there is nothing to flash, so no update is asked for.
    if (!load_kxf(info_->image_name, package, image, em_)) {
        return false;
    }
    qor::core::fw_version running{};
    if (!read_version(running)) {
        raise(em_, "Failed to get device firmware version", qor::core::event_level::warning);
        // A module that does not tell its version is treated as outdated, so that it can still be
        // given firmware.
        return true;
    }
    // Any difference counts, not just a newer package: 1.3 running against 1.2 in the package also
    // asks for an update.
    return running.major != image.major() || running.minor != image.minor();
}

std::vector<qor::core::chip_info> sfp_software_updater::get_chip_info() {
    qor::core::fw_version running{};
    if (!read_version(running)) {
        raise(em_, "Failed to get device firmware version", qor::core::event_level::error);
        return {};
    }
    // The version is the one read from the module, not the package's; when it cannot be read the
    // list stays empty.
    return {{info_->chip_vendor, info_->image_name, running, {}}};
}

// Asks the bootloader, since the application is not running while the base polls this.
bool sfp_software_updater::read_status(std::uint8_t& status) const {
    return command_read(qor::core::SFP_ADDR_BL, qor::core::SFP_CMD_BL_GET_STATUS, &status, 1);
}

bool sfp_software_updater::request_flash_init() {
    return command(qor::core::SFP_ADDR_BL, qor::core::SFP_CMD_BL_FLASH_INIT);
}

bool sfp_software_updater::request_firmware_erase(std::size_t) {
    // The bootloader erases its whole application area.
    std::array<std::uint8_t, 4> const none{};
    // The size is not used, but the command still carries four zero bytes.
    return command(qor::core::SFP_ADDR_BL, qor::core::SFP_CMD_BL_FLASH_ERASE, none.data(),
                   none.size());
}

bool sfp_software_updater::send_firmware(std::uint8_t const* data, std::size_t length) {
    return command(qor::core::SFP_ADDR_BL, qor::core::SFP_CMD_BL_SEND_FW, data,
                   static_cast<std::uint32_t>(length));
}

bool sfp_software_updater::flash_sent_firmware() {
    return command(qor::core::SFP_ADDR_BL, qor::core::SFP_CMD_BL_FLASH_START);
}

bool sfp_software_updater::switch_to_app() {
    // Only starts the change; the base waits and then checks that the bootloader has really been
    // left.
    return command(qor::core::SFP_ADDR_BL, qor::core::SFP_CMD_BL_RESET_TO_APP);
}

bool sfp_software_updater::get_firmware_version(qor::core::fw_version& version) const {
    return read_version(version);
}

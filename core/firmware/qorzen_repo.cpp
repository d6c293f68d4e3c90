/*
 * Lets the library's bootloader read a core firmware package. Each call is forwarded to the
 * package, and versions are converted to the library's types on the way out.
 */
#include "core/firmware/qorzen_repo.h"

qorzen_repo::qorzen_repo(qor::core::fw_repo const& package,
                         std::shared_ptr<qor::core::fw_repo const> keep)
    : package(&package), keep(std::move(keep)) {}

bool qorzen_repo::getFW(std::string const& image_name, std::vector<std::uint8_t>& image) const {
    return package->get_fw(image_name, image);
}

std::optional<qorzen::DeviceAppVersion>
qorzen_repo::getChipVersion(std::string const& image_name) const {
    qor::core::fw_version version;
    if (!package->get_chip_version(image_name, version)) {
        return std::nullopt;
    }
    return version.to_device_app_version();
}

qorzen::Bootloader::FirmwareSourceVersion const& qorzen_repo::getVersion() const {
    // The interface hands out a reference, so the converted value lives in this mutable member;
    // each call overwrites what earlier references show.
    version = package->get_version().to_source_version();
    return version;
}

namespace qor::core {

std::unique_ptr<qorzen::Bootloader::FWRepo> fw_repo::to_qorzen_repo() const {
    return std::make_unique<qorzen_repo>(*this);
}

} // namespace qor::core

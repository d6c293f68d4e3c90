/*
 * Presents a core firmware package through the library's repository interface. Lookups go straight
 * to the package; its bool-and-output-parameter results become optionals, empty when the lookup
 * fails.
 */
#include "core/firmware/qorzen_repo_adapter.h"

namespace qor::core {

qorzen_repo_adapter::qorzen_repo_adapter(fw_repo const& package,
                                         std::shared_ptr<fw_repo const> keep)
    : keep(std::move(keep)), package(package) {}

std::optional<std::vector<std::uint8_t>>
qorzen_repo_adapter::getImage(std::string const& image_name) const {
    std::vector<std::uint8_t> image;
    if (!package.get_fw(image_name, image)) {
        return std::nullopt;
    }
    return image;
}

std::optional<qorzen_repo_adapter::Version>
qorzen_repo_adapter::getChipVersion(std::string const& image_name) const {
    fw_version version;
    if (!package.get_chip_version(image_name, version)) {
        return std::nullopt;
    }
    return Version{version.major, version.minor};
}

qorzen_repo_adapter::Version qorzen_repo_adapter::getPackageVersion() const {
    auto const& version = package.get_version();
    return {version.major, version.minor};
}

std::unique_ptr<qorzen::Bootloader::FWRepo> fw_repo::to_qorzen_repo() const {
    // No `keep` is given, so the caller must hold the package alive as long as the returned
    // object.
    return std::make_unique<qorzen_repo_adapter>(*this);
}

} // namespace qor::core

#pragma once

#include "core/device/components/accessory_flasher.h"
#include "core/fw_version.h"
#include "qorzen/device/device.h"

#include <memory>

namespace qor::core {

// The 10G PHYs and Ethernet switches of the VEL-Marl and VEL-MarlXL.
class velmarl_accessory : public accessory_flasher {
public:
    explicit velmarl_accessory(std::shared_ptr<qorzen::Device> const& device);

    bool flash(unsigned index, std::vector<std::uint8_t> const& image,
               status_callback callback) override;
    bool ok() override { return !get_info().empty(); }
    // Only the PHYs (0 and 1) have a version; empty text otherwise or when
    // the read fails.
    std::string get_version(unsigned index) override;
    std::unordered_map<unsigned, accessory_info> const& get_info() override;
    bool version_mismatch() override { return false; }

private:
    std::shared_ptr<qorzen::Device> device;
    fw_version last_version;
};

} // namespace qor::core

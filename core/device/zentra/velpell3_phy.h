#pragma once

#include "core/device/components/accessory_flasher.h"
#include "core/fw_version.h"
#include "qorzen/device/device.h"

#include <memory>

namespace qor::core {

// The two Ethernet PHYs of a VEL-Pell 3.
class velpell3_phy : public accessory_flasher {
public:
    explicit velpell3_phy(std::shared_ptr<qorzen::Device> const& device);
    ~velpell3_phy() override;

    // Looks the PHY up in the table as it stands; `ok` or `get_info` fill it.
    bool flash(unsigned index, std::vector<std::uint8_t> const& image,
               status_callback callback) override;
    bool ok() override;
    // The last version read: a failed read repeats the previous text.
    std::string get_version(unsigned index) override;
    // Filled from the hardware revision once it could be read; empty until
    // then, so a later call asks again.
    std::unordered_map<unsigned, accessory_info> const& get_info() override;
    bool version_mismatch() override { return false; }

private:
    std::shared_ptr<qorzen::Device> device;
    std::unordered_map<unsigned, accessory_info> table;
    fw_version last_version;
};

} // namespace qor::core

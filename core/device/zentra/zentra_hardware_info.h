#pragma once

#include "core/device/components/hardware_info.h"
#include "qorzen/device/device.h"

#include <memory>

namespace qor::core {

// The information page's texts of a Zentra-family device, asked anew from
// the device on every call.
class zentra_hardware_info : public hardware_info {
public:
    explicit zentra_hardware_info(std::shared_ptr<qorzen::Device> const& device);

    std::map<std::string, std::map<std::string, std::string>> get() override;
    std::map<std::string, std::string> get_ext() override { return {}; }

private:
    std::shared_ptr<qorzen::Device> device;
};

} // namespace qor::core

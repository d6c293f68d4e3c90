#pragma once

#include "core/device/components/software_variant_selector.h"
#include "qorzen/device/device.h"

#include <memory>

namespace qor::core {

// The firmware variants of the VEL-Brontal 2 and the VEL-wBMS; other
// devices have none.
class zentra_variant_selector : public software_variant_selector {
public:
    explicit zentra_variant_selector(std::shared_ptr<qorzen::Device> const& device);

    std::map<std::string, unsigned> const& get_variants() override;
    void set_variant(unsigned variant) override;
    unsigned current_variant() override;

private:
    std::shared_ptr<qorzen::Device> device;
};

} // namespace qor::core

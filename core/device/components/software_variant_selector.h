#pragma once

#include "core/device/components/device_component.h"

#include <map>
#include <string>

namespace qor::core {

// Choice among firmware variants.
class software_variant_selector : public device_component {
public:
    type get_type() const override { return type::software_variant_selector; }

    // Variant name to variant number.
    virtual std::map<std::string, unsigned> const& get_variants() = 0;
    virtual void set_variant(unsigned variant) = 0;
    virtual unsigned current_variant() = 0;
};

} // namespace qor::core

#pragma once

#include "core/device/components/device_component.h"

#include <map>
#include <string>

namespace qor::core {

// Texts for the information page.
class hardware_info : public device_component {
public:
    type get_type() const override { return type::hardware_info; }

    // Section title to (key to text).
    virtual std::map<std::string, std::map<std::string, std::string>> get() = 0;
    virtual std::map<std::string, std::string> get_ext() = 0;
};

} // namespace qor::core

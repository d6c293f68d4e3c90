#pragma once

#include "core/device/components/hardware_info.h"

#include <map>
#include <string>

class sfp_handle;

// The module's identity for the information page, from the table cached at
// identification, and both SFF-8472 tables read anew as JSON.
class sfp_hardware_info : public qor::core::hardware_info {
public:
    explicit sfp_hardware_info(sfp_handle* handle) : handle_(handle) {}

    // "Hardware": serial, vendor, part number, manufacture date, revision.
    std::map<std::string, std::map<std::string, std::string>> get() override;
    // "MSA Table" and "DMI Table"; a table that cannot be read is left out.
    std::map<std::string, std::string> get_ext() override;

private:
    sfp_handle* handle_;
};

#pragma once

#include "qorzen/device/device.h"

#include <memory>
#include <string>
#include <string_view>

namespace pd_testing {

// A library device with a name and a serial only: no link at all, unlike TestDevice.
class NamedDevice : public qorzen::Device {
public:
    NamedDevice(std::string productName, std::string_view serialText)
        : Device(qorzen::zendevice_t{}, serialText), name(std::move(productName)) {}
    // The serial as the record holds it.
    NamedDevice(std::string productName, const qorzen::zendevice_t& record)
        : Device(record), name(std::move(productName)) {}

    std::string getProductName() const override { return name; }
    ProductID getProductID() const override { return 0; }

    static std::shared_ptr<NamedDevice> Make(std::string productName, std::string_view serial) {
        return std::make_shared<NamedDevice>(std::move(productName), serial);
    }

private:
    std::string name;
};

} // namespace pd_testing

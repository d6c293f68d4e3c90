/*
 * Declares models that take nearly everything from ModelDevice and override just a product name, a
 * status layout or the online switch.
 */
#pragma once

#include "qorzen/models/model_device.h"
#include "qorzen/models/settings/model_settings.h"

namespace qorzen {

class Tollbus4_2 : public ModelDevice {
public:
    Tollbus4_2(const zendevice_t& record, const DriverFactory& makeDriver);
    std::string getProductName() const override;
};

class Tollbus4_2EL : public ModelDevice {
public:
    Tollbus4_2EL(const zendevice_t& record, const DriverFactory& makeDriver);
    std::string getProductName() const override;

protected:
    // Byte 0: the Ethernet activation line.
    void handleDeviceStatus(const std::shared_ptr<RawMessage>& message) override;
};

class Tollbus4_4 : public ModelDevice {
public:
    Tollbus4_4(const zendevice_t& record, const DriverFactory& makeDriver);
    std::string getProductName() const override;
};

// Keeps the inherited getProductName. Since goOffline fails as well, its result cannot be used to
// confirm that the device is offline.
class Glimbus : public ModelDevice {
public:
    Glimbus(const zendevice_t& record, const DriverFactory& makeDriver);

    // Never online: both report 0x2023.
    bool goOnline() override;
    bool goOffline() override;
};

} // namespace qorzen

#pragma once

#include "qorzen/models/model_device.h"
#include "qorzen/models/settings/model_settings.h"

namespace qorzen {

// Common base of the Tollbus 4 models.
class Tollbus4 : public ModelDevice {
protected:
    Tollbus4(const zendevice_t& record, const char* className) : ModelDevice(record, className) {}
};

class Tollbus4_1 : public Tollbus4 {
public:
    using Wiring = ModelWiring<Tollbus4_1Settings, Disk::NullDriver, Disk::NullDriver>;
    Tollbus4_1(const zendevice_t& record, const DriverFactory& makeDriver);
};

class Tollbus4_2 : public Tollbus4 {
public:
    using Wiring = ModelWiring<Tollbus4_2Settings, Disk::NullDriver, Disk::NullDriver>;
    Tollbus4_2(const zendevice_t& record, const DriverFactory& makeDriver);
    std::string getProductName() const override;
};

class Tollbus4_2EL : public Tollbus4 {
public:
    using Wiring = ModelWiring<Tollbus4_2ELSettings, Disk::NullDriver, Disk::NullDriver>;
    Tollbus4_2EL(const zendevice_t& record, const DriverFactory& makeDriver);
    std::string getProductName() const override;

protected:
    // Byte 0: the Ethernet activation line.
    void handleDeviceStatus(const std::shared_ptr<RawMessage>& message) override;
};

class Tollbus4_4 : public Tollbus4 {
public:
    using Wiring = ModelWiring<Tollbus4_4Settings, Disk::NullDriver, Disk::NullDriver>;
    Tollbus4_4(const zendevice_t& record, const DriverFactory& makeDriver);
    std::string getProductName() const override;
};

class Tollbus4Industrial : public Tollbus4 {
public:
    using Wiring = ModelWiring<Tollbus4IndustrialSettings, Disk::NullDriver, Disk::NullDriver>;
    Tollbus4Industrial(const zendevice_t& record, const DriverFactory& makeDriver);
};

class Glimbus : public ModelDevice {
public:
    using Wiring = ModelWiring<GlimbusSettings, Disk::NullDriver, Disk::NullDriver>;
    Glimbus(const zendevice_t& record, const DriverFactory& makeDriver);

    // Never online: both report 0x2023.
    bool goOnline() override;
    bool goOffline() override;
};

QORZEN_PLAIN_MODEL(Tollbus3, Tollbus3Settings, Disk::NullDriver, Disk::NullDriver);
QORZEN_PLAIN_MODEL(Lanclip, LanclipSettings, Disk::NullDriver, Disk::NullDriver);
QORZEN_PLAIN_MODEL(zenOBD2PRO, NullSettings, Disk::NullDriver, Disk::NullDriver);
QORZEN_PLAIN_MODEL(zenOBD2SIM, NullSettings, Disk::NullDriver, Disk::NullDriver);

} // namespace qorzen

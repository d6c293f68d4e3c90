/*
 * Declares device models that share ModelDevice's behaviour and differ in status layout, chip
 * tables and how they go online. Two of them hold a value learned from the device, t1sVariant and
 * wilVersion, which getChipVersions fills in and getChipInfo reads. A local macro supplies the
 * common status handler and is undefined once the last class that needs it is closed.
 */
#pragma once

#include "qorzen/models/model_device.h"
#include "qorzen/models/settings/model_settings.h"

namespace qorzen {

// Models whose device-status message carries the Ethernet activation line
// in byte 3.
#define QORZEN_STATUS3_MODEL_BODY                                                                  \
protected:                                                                                         \
    void handleDeviceStatus(const std::shared_ptr<RawMessage>& message) override {                 \
        storeStatus(message, 4, {nullptr, nullptr, nullptr, &ethActivationStatus});                \
    }

class VELTessel : public ModelDevice {
public:
    VELTessel(const zendevice_t& record, const DriverFactory& makeDriver);
    // The macro switches the class to protected, so public members have to be declared above it.
    QORZEN_STATUS3_MODEL_BODY
};

class VELTessel2 : public ModelDevice {
public:
    VELTessel2(const zendevice_t& record, const DriverFactory& makeDriver);
    QORZEN_STATUS3_MODEL_BODY
};

class VELDorn : public ModelDevice {
public:
    VELDorn(const zendevice_t& record, const DriverFactory& makeDriver);
    QORZEN_STATUS3_MODEL_BODY
};

class VELBrontal : public ModelDevice {
public:
    VELBrontal(const zendevice_t& record, const DriverFactory& makeDriver);

    // Falls back to the application versions when the device does not support component versions,
    // so the result may hold two chips, one or none.
    std::vector<VersionReport> getChipVersions(bool refreshComponents = true) override;
    // Multi-chip or single-chip, by what the device reports now.
    BootloaderPipeline getBootloader() override;
    QORZEN_STATUS3_MODEL_BODY
};

class VELBrontal2 : public ModelDevice {
public:
    VELBrontal2(const zendevice_t& record, const DriverFactory& makeDriver);

    // Picks by t1sVariant; while that is still 2 it returns the same table as for 0.
    const std::vector<ChipInfo>& getChipInfo() const override;
    // Also settles t1sVariant, and for that may refresh the components even when passed false.
    std::vector<VersionReport> getChipVersions(bool refreshComponents = true) override;
    BootloaderPipeline getBootloader() override;

    // 0 the LIN build, 1 the CAN build, 2 not yet known.
    int32_t t1sVariant = 2;
    QORZEN_STATUS3_MODEL_BODY
};

#undef QORZEN_STATUS3_MODEL_BODY

class VELwBMS : public ModelDevice {
public:
    VELwBMS(const zendevice_t& record, const DriverFactory& makeDriver);

    // Looked up by wilVersion, so the table can change after getChipVersions has found the stack
    // version.
    const std::vector<ChipInfo>& getChipInfo() const override;
    std::vector<VersionReport> getChipVersions(bool refreshComponents = true) override;

    // Wireless stack version a.b.c.d, most significant byte first; 0 not yet known.
    uint32_t wilVersion = 0;
};

class VELPellmax : public ModelDevice {
public:
    VELPellmax(const zendevice_t& record, const DriverFactory& makeDriver);
    std::string getProductName() const override;
};

// Common base of the VEL-Pell 2 and VEL-Pell 2 ZL.
class VELPell2Base : public ModelDevice {
public:
    std::string getProductName() const override;
    // One command, no answer awaited, no keep-alive.
    bool goOnline() override;
    // Pure virtual, so this base cannot be created by itself and a new variant has to supply its
    // own number.
    virtual size_t getPhyAddrOrPort() const = 0;

protected:
    // Does not call wire; the constructor of each derived class has to do it.
    VELPell2Base(const zendevice_t& record, const char* className)
        : ModelDevice(record, className) {}
};

class VELPell2 : public VELPell2Base {
public:
    VELPell2(const zendevice_t& record, const DriverFactory& makeDriver);
    size_t getPhyAddrOrPort() const override { return 6; }
};

class VELPell2ZL : public VELPell2Base {
public:
    VELPell2ZL(const zendevice_t& record, const DriverFactory& makeDriver);
    size_t getPhyAddrOrPort() const override { return 1; }
};

} // namespace qorzen

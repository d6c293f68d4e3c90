#pragma once

#include "qorzen/models/model_device.h"
#include "qorzen/models/settings/model_settings.h"

namespace qorzen {

class ZentraONYX : public ModelDevice {
public:
    ZentraONYX(const zendevice_t& record, const DriverFactory& makeDriver);

protected:
    // The link starts with one raw 0x41 byte, unframed.
    bool afterCommunicationOpen() override;
};

class ZentraONYX2 : public ModelDevice {
public:
    ZentraONYX2(const zendevice_t& record, const DriverFactory& makeDriver);

    std::string getProductName() const override;
    // Needs a bootloader above 4.2.
    bool supportsSwVersionValidate() const override;
    const std::vector<ChipInfo>& getChipInfo() const override;
    // Settles the core variant first; while it is unknown the pipeline is
    // empty and an update fails rather than skip the core.
    BootloaderPipeline getBootloader() override;
    std::vector<VersionReport> getChipVersions(bool refreshComponents = true) override;
    std::vector<MiscIOPin> getMiscIO() const override;
    std::vector<MiscIOPin> getEMiscIO() const override;

    // 0 standard core, 1 SG4 core, 2 not yet known.
    int32_t coreVariant = 2;

protected:
    void setupSettings(IDeviceSettings& settings) override;
    void handleDeviceStatus(const std::shared_ptr<RawMessage>& message) override;

private:
    // From the stored bootloader version, else from one hardware-information
    // request (only while the device is open).
    void settleCoreVariant();
};

// Carries the FlexRay extension, as the QUARTZ and the JADE do.
class ZentraONYX3FlexRay : public ModelDevice {
public:
    ZentraONYX3FlexRay(const zendevice_t& record, const DriverFactory& makeDriver);

    std::vector<std::shared_ptr<FlexRay::Controller>> getFlexRayControllers() const override;

protected:
    void setupExtensions() override;
};

// Common base of the QUARTZ and the JADE.
class Quartzjade : public ModelDevice {
public:
    // Every network, in both directions.
    bool isSupportedRXNetwork(const Network&) const override { return true; }
    bool isSupportedTXNetwork(const Network&) const override { return true; }
    std::vector<std::shared_ptr<FlexRay::Controller>> getFlexRayControllers() const override;

protected:
    Quartzjade(const zendevice_t& record, const char* className) : ModelDevice(record, className) {}
    void handleDeviceStatus(const std::shared_ptr<RawMessage>& message) override;
    void setupExtensions() override;
    // Both speak through a one-channel multi-channel link.
    std::shared_ptr<Communication>
    makeCommunication(std::unique_ptr<Driver> driver,
                      Communication::PacketizerFactory packetizerFactory,
                      std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder) override;
};

class ZentraQUARTZ : public Quartzjade {
public:
    ZentraQUARTZ(const zendevice_t& record, const DriverFactory& makeDriver);
};

class ZentraJADE : public Quartzjade {
public:
    ZentraJADE(const zendevice_t& record, const DriverFactory& makeDriver);
};

} // namespace qorzen

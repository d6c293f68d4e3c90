/*
 * Implements models that need a special link start, a core-dependent firmware pipeline or FlexRay
 * support. For ZentraONYX2 the bootloader version drives the rest: settleCoreVariant derives
 * coreVariant from it, and getBootloader and getChipVersions call that before they use the
 * variant. The FlexRay models attach an extension to the device and later ask the same extension
 * for the controllers.
 */
#include "qorzen/models/zentra_models.h"

#include "qorzen/communication/multi_channel_communication.h"
#include "qorzen/flexray/extension.h"

#include <chrono>

namespace qorzen {

ZentraONYX::ZentraONYX(const zendevice_t& record, const DriverFactory& makeDriver)
    : ModelDevice(record, "ZentraONYX") {
    wire(makeDriver);
}

bool ZentraONYX::afterCommunicationOpen() {
    // A missing link or driver counts as a failure, just like a failed write.
    return com && com->driver && com->driver->write({0x41});
}

ZentraONYX2::ZentraONYX2(const zendevice_t& record, const DriverFactory& makeDriver)
    : ModelDevice(record, "ZentraONYX2") {
    wire(makeDriver);
}

std::string ZentraONYX2::getProductName() const {
    return editionName({{'K', "Kestrel NX-2"}});
}

// An unknown version counts as unsupported. Minor matters within major 4 alone: 4.2 fails, while
// 4.3 and 5.0 pass.
bool ZentraONYX2::supportsSwVersionValidate() const {
    if (!bootloaderVersion)
        return false;
    const auto [major, minor] = *bootloaderVersion;
    return major > 4 || (major == 4 && minor > 2);
}

const std::vector<ChipInfo>& ZentraONYX2::getChipInfo() const {
    // An unknown variant, 2, gets the standard core's table here, unlike in getBootloader, which
    // passes the raw value on.
    return FirmwareTables::ONYX2Chips(coreVariant == 1);
}

void ZentraONYX2::settleCoreVariant() {
    // Once settled the variant is kept, so later calls cost no request.
    if (coreVariant != 2)
        return;
    if (!bootloaderVersion) {
        // A closed device cannot be asked; the variant stays 2 and a later call tries again.
        if (!isOpen())
            return;
        const auto info = getHardwareInfo(std::chrono::milliseconds(1000));
        if (!info)
            return;
        // Stored so that supportsSwVersionValidate can use it too.
        bootloaderVersion = {info->bootloaderVersion.major, info->bootloaderVersion.minor};
    }
    // The major number alone decides: 4.9 gives 0 and 5.0 gives 1.
    coreVariant = bootloaderVersion->first > 4 ? 1 : 0;
}

BootloaderPipeline ZentraONYX2::getBootloader() {
    settleCoreVariant();
    return FirmwareTables::ONYX2Pipeline(coreVariant);
}

std::vector<VersionReport> ZentraONYX2::getChipVersions(bool refreshComponents) {
    // Comes first because getChipInfo chooses its table by coreVariant.
    settleCoreVariant();
    if (refreshComponents)
        refreshComponentVersions();
    return Device::getChipVersions(true);
}

std::vector<MiscIOPin> ZentraONYX2::getMiscIO() const {
    return {{5, true, true, false}, {6, true, true, false}};
}

std::vector<MiscIOPin> ZentraONYX2::getEMiscIO() const {
    return {{1, true, true, true}, {2, true, true, true}};
}

void ZentraONYX2::setupSettings(IDeviceSettings& s) {
    // Sets the flag over raw Ethernet and otherwise leaves it as it was.
    if (overRawEthernet())
        s.readOnly = true;
}

void ZentraONYX2::handleDeviceStatus(const std::shared_ptr<RawMessage>& message) {
    // The order of the pointers is the order of the status bytes, so the Ethernet activation line
    // is byte 3 here but byte 0 in Quartzjade.
    storeStatus(message, 10,
                {&backupPowerGood, &backupPowerEnabled, &usbHostPowerStatus, &ethActivationStatus});
}

QORZEN_MODEL_CTOR(ZentraONYX3FlexRay)

void ZentraONYX3FlexRay::setupExtensions() {
    FlexRay::Extension::AddTo(*this);
}

std::vector<std::shared_ptr<FlexRay::Controller>>
ZentraONYX3FlexRay::getFlexRayControllers() const {
    return FlexRay::Extension::ControllersOf(*this);
}

void Quartzjade::setupExtensions() {
    FlexRay::Extension::AddTo(*this);
}

std::vector<std::shared_ptr<FlexRay::Controller>> Quartzjade::getFlexRayControllers() const {
    return FlexRay::Extension::ControllersOf(*this);
}

void Quartzjade::handleDeviceStatus(const std::shared_ptr<RawMessage>& message) {
    storeStatus(message, 10, {&ethActivationStatus});
}

std::shared_ptr<Communication>
Quartzjade::makeCommunication(std::unique_ptr<Driver> driver,
                              Communication::PacketizerFactory packetizerFactory,
                              std::unique_ptr<Encoder> encoder, std::unique_ptr<Decoder> decoder) {
    // Ownership of the driver, encoder and decoder moves into the link; the parameters are empty
    // afterwards.
    return std::make_shared<MultiChannelCommunication>(report, std::move(driver),
                                                       std::move(packetizerFactory),
                                                       std::move(encoder), std::move(decoder), 1);
}

// Quartzjade's constructor does not call wire, so a new subclass has to call it as this one does.
ZentraQUARTZ::ZentraQUARTZ(const zendevice_t& record, const DriverFactory& makeDriver)
    : Quartzjade(record, "ZentraQUARTZ") {
    wire(makeDriver);
}

ZentraJADE::ZentraJADE(const zendevice_t& record, const DriverFactory& makeDriver)
    : Quartzjade(record, "ZentraJADE") {
    wire(makeDriver);
}

} // namespace qorzen

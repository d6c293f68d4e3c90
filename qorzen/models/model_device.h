#pragma once

#include "qorzen/device/device.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/models/firmware_tables.h"
#include "qorzen/models/model_table.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qorzen {

// A device model that answers the catalogue's constant questions from its
// row of the model table; model classes add only what is behaviour.
class ModelDevice : public Device {
public:
    ModelDevice(const zendevice_t& record, const char* className);
    ModelDevice(const zendevice_t& record, const ModelInfo& row) : Device(record), row(row) {}

    const ModelInfo& info() const { return row; }

    ProductID getProductID() const override { return row.productId; }
    const std::vector<ChipInfo>& getChipInfo() const override;
    BootloaderPipeline getBootloader() override;

    std::optional<uint64_t> getRuneletStartAddressFlash() const override {
        return row.runeletFlash;
    }
    std::optional<uint64_t> getRuneletStartAddressSD() const override { return row.runeletSD; }
    bool supportsEraseMemory() const override { return row.eraseMemory; }
    size_t getEthernetActivationLineCount() const override { return row.ethernetActivationLines; }
    size_t getUSBHostPowerCount() const override { return row.usbHostPower; }
    bool getBackupPowerSupported() const override { return row.backupPower; }
    bool currentDriverSupportsDFU() const override {
        return ModelInfo::Resolve(row.dfu, overRawEthernet());
    }
    bool getEthPhyRegControlSupported() const override { return row.ethPhyRegControl; }
    bool supportsAirtap() const override { return row.airtap; }
    bool supportsLiveData() const override { return row.liveData; }
    size_t getDiskCount() const override { return row.diskCount; }
    bool isOnlineSupported() const override { return row.onlineSupported; }
    bool supportsComponentVersions() const override {
        return row.componentVersions == ModelInfo::ComponentVersions::Always ||
               Device::supportsComponentVersions();
    }
    bool supportsTC10() const override { return row.tc10; }
    bool supportsGPTP() const override { return row.gptp; }
    bool supportsReboot() const override { return row.reboot; }

    // Whether the communication object runs over the raw-Ethernet driver.
    bool overRawEthernet() const;

protected:
    // Wires the object with the settings and the disk drivers its row names.
    void wire(const DriverFactory& makeDriver);

    void setupPacketizer(Packetizer& packetizer) override;
    void setupEncoder(Encoder& encoder) override;
    void setupDecoder(Decoder& decoder) override;
    void setupSupportedRXNetworks(std::vector<Network>& rx) override;
    void setupSupportedTXNetworks(std::vector<Network>& tx) override;
    bool requiresVehiclePower() const override { return row.requiresVehiclePower; }
    bool supportsGetAllMACAddresses() const override { return row.getAllMACAddresses; }

    // Stores one status per byte of a device-status message: each entry of
    // `targets` is set from the byte at its position (null: byte skipped).
    // Messages shorter than `minimum` change nothing.
    void storeStatus(const std::shared_ptr<RawMessage>& message, size_t minimum,
                     std::initializer_list<std::optional<bool>*> targets);

    // The edition name for the serial's last character, else the generic name.
    struct Edition {
        char serialEnd;
        const char* name;
    };
    std::string editionName(std::initializer_list<Edition> editions) const;

    const ModelInfo& row;
};

// A model class's constructor: the row of the class's own name, then the
// wiring.
#define QORZEN_MODEL_CTOR(Name)                                                                    \
    Name::Name(const zendevice_t& record, const DriverFactory& makeDriver)                         \
        : ModelDevice(record, #Name) {                                                             \
        wire(makeDriver);                                                                          \
    }

// A model whose every answer is its row: the row the factory chose for a row
// without a maker of its own (see MakePlain). Any number of plain rows may
// share a type code.
class PlainDevice : public ModelDevice {
public:
    PlainDevice(const zendevice_t& record, const ModelInfo& row, const DriverFactory& makeDriver)
        : ModelDevice(record, row) {
        wire(makeDriver);
    }
};

// The maker of every plain row: a PlainDevice over the row it is given.
std::shared_ptr<Device> MakePlain(const zendevice_t& record, const ModelInfo& row,
                                  const FoundDevice::DriverFactory& makeDriver);

// The one plain row of a type code; throws std::logic_error for none or two.
const ModelInfo& PlainRow(DeviceType::Enum type);

// The plain model of a type code that has one plain row (a short name for
// tests and probes; discovery makes a PlainDevice over the row it chose).
template <DeviceType::Enum Type> class PlainModel : public PlainDevice {
public:
    PlainModel(const zendevice_t& record, const DriverFactory& makeDriver)
        : PlainDevice(record, PlainRow(Type), makeDriver) {}
};

} // namespace qorzen

/*
 * Turns a catalogue row into a working device: the setup hooks copy the row's values into the
 * packetizer, encoder, decoder and network lists. Construction has two steps, first binding the
 * object to its row, then wiring it with a communication driver, settings and disk drivers. The
 * row is held by reference, so it must outlive the device. A missing or ambiguous row raises
 * std::logic_error.
 */
#include "qorzen/models/model_device.h"

#include "qorzen/disk/disk_driver.h"
#include "qorzen/models/settings/model_settings.h"

#include <cassert>
#include <stdexcept>

namespace qorzen {

namespace {

const ModelInfo& rowOf(const char* className) {
    const ModelInfo* info = ModelInfo::Find(className);
    if (!info)
        throw std::logic_error(std::string("no catalogue row for ") + className);
    return *info;
}

void appendNetworks(std::vector<Network>& list, const std::vector<Network::NetID>& ids) {
    for (Network::NetID id : ids)
        list.emplace_back(id);
}

template <class Driver> std::unique_ptr<Disk::ReadDriver> diskRead() {
    return std::make_unique<Driver>();
}
template <class Driver> std::unique_ptr<Disk::WriteDriver> diskWrite() {
    return std::make_unique<Driver>();
}

} // namespace

ModelDevice::ModelDevice(const zendevice_t& record, const char* className)
    : Device(record), row(rowOf(className)) {}

// Model constructors call this from their own body, where virtual calls already reach that class's
// overrides. Called from ModelDevice's constructor, they would stop at the versions of this class.
void ModelDevice::wire(const DriverFactory& makeDriver) {
    using namespace Disk;
    using Drivers = ModelInfo::DiskDrivers;
    // Captures nothing and reads the row through the device it is handed, so the cast requires
    // that device to be a ModelDevice.
    const auto settings = [](Device* device) {
        return MakeSettings(static_cast<ModelDevice*>(device)->row.settingsClass, device);
    };
    switch (row.disks) {
    case Drivers::Null:
        return initialize(makeDriver, settings, diskRead<NullDriver>, diskWrite<NullDriver>);
    case Drivers::ZenMemory:
        return initialize(makeDriver, settings, diskRead<ZenMemoryDiskDriver>,
                          diskWrite<ZenMemoryDiskDriver>);
    // This kind and Quartzjade replace only the read side; writes still go through the ZenMemory
    // driver.
    case Drivers::ExtExtractor:
        return initialize(makeDriver, settings, diskRead<ExtExtractorDiskReadDriver>,
                          diskWrite<ZenMemoryDiskDriver>);
    case Drivers::Quartzjade:
        return initialize(makeDriver, settings, diskRead<QuartzjadeDiskReadDriver>,
                          diskWrite<ZenMemoryDiskDriver>);
    }
    throw std::logic_error(std::string("no disk drivers for ") + row.className);
}

const ModelInfo& PlainRow(DeviceType::Enum type) {
    const ModelInfo* found = nullptr;
    for (const ModelInfo& row : ModelInfo::All()) {
        if (!row.plain || row.type != type)
            continue;
        // The scan goes on after the first hit so that a second plain row of the type is reported,
        // not silently passed over.
        if (found)
            throw std::logic_error(std::string("two plain rows of one type: ") + found->className +
                                   ", " + row.className);
        found = &row;
    }
    if (!found)
        throw std::logic_error("no plain row of type " + std::to_string(type));
    return *found;
}

std::shared_ptr<Device> MakePlain(const zendevice_t& record, const ModelInfo& row,
                                  const FoundDevice::DriverFactory& makeDriver) {
    // One control block type for all: the object goes through Device's virtual destructor.
    return std::shared_ptr<Device>(static_cast<Device*>(new PlainDevice(record, row, makeDriver)));
}

// The lookup goes by class name, not through this object's own row. A row whose name Find does not
// know therefore gives an empty table, even if its chips are filled in.
const std::vector<ChipInfo>& ModelDevice::getChipInfo() const {
    return FirmwareTables::ChipsFor(row.className);
}

BootloaderPipeline ModelDevice::getBootloader() {
    return FirmwareTables::FixedPipelineFor(row.className);
}

// Answers false while there is no communication object or driver, so settings that depend on the
// link then resolve as for a link other than raw Ethernet.
bool ModelDevice::overRawEthernet() const {
    return com && com->driver && com->driver->isEthernet();
}

void ModelDevice::setupPacketizer(Packetizer& packetizer) {
    packetizer.omitChecksum = row.omitChecksum;
    packetizer.padToEven = ModelInfo::Resolve(row.padToEven, overRawEthernet());
}

void ModelDevice::setupEncoder(Encoder& encoder) {
    encoder.canFdSupported = row.allowCANFD;
    encoder.ethPhySupported = row.allowEthPhyMessages;
}

void ModelDevice::setupDecoder(Decoder& decoder) {
    decoder.timestampResolution = row.timestampResolution;
}

void ModelDevice::setupSupportedRXNetworks(std::vector<Network>& rx) {
    appendNetworks(rx, row.receive);
}

void ModelDevice::setupSupportedTXNetworks(std::vector<Network>& tx) {
    switch (row.transmitKind) {
    case ModelInfo::TxList::SameAsReceive:
        // Through the virtual slot: a subclass's receive list is its transmit list too.
        setupSupportedRXNetworks(tx);
        break;
    case ModelInfo::TxList::Own:
        appendNetworks(tx, row.transmit);
        break;
    case ModelInfo::TxList::None:
        break;
    }
}

// The loop does not check the length again, so `minimum` must cover the last target that is not
// null. Targets {&a, nullptr, &b} read bytes 0 and 2 and need a minimum of at least 3. All are set
// under one hold of ioMutex, so a reader that takes it sees the values of a single message.
void ModelDevice::storeStatus(const std::shared_ptr<RawMessage>& message, size_t minimum,
                              std::initializer_list<std::optional<bool>*> targets) {
    if (!message || message->data.size() < minimum)
        return;
    std::lock_guard lock(ioMutex);
    size_t index = 0;
    for (std::optional<bool>* target : targets) {
        if (target)
            *target = message->data[index] != 0;
        ++index;
    }
}

std::string ModelDevice::editionName(std::initializer_list<Edition> editions) const {
    const std::string_view serial = data.getSerial();
    // back() is undefined on an empty view, so a device without a serial goes straight to the
    // generic name.
    if (!serial.empty())
        for (const Edition& edition : editions)
            if (serial.back() == edition.serialEnd)
                return edition.name;
    return Device::getProductName();
}

} // namespace qorzen

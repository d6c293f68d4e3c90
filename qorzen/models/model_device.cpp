#include "qorzen/models/model_device.h"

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

} // namespace

ModelDevice::ModelDevice(const zendevice_t& record, const char* className)
    : Device(record), row(rowOf(className)) {}

const std::vector<ChipInfo>& ModelDevice::getChipInfo() const {
    return FirmwareTables::ChipsFor(row.className);
}

BootloaderPipeline ModelDevice::getBootloader() {
    return FirmwareTables::FixedPipelineFor(row.className);
}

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
    if (!serial.empty())
        for (const Edition& edition : editions)
            if (serial.back() == edition.serialEnd)
                return edition.name;
    return Device::getProductName();
}

} // namespace qorzen

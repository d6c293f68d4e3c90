#pragma once

#include "qorzen/base/device_type.h"
#include "qorzen/base/network.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qorzen {

// What every model class answers as a constant, one row per model. A model
// class adds only what cannot be said as data (chips, pipelines, variants).
struct ModelInfo {
    // Disk read/write driver pair.
    enum class DiskDrivers : uint8_t {
        Null,         // NullDriver for both
        ZenMemory,    // ZenMemoryDiskDriver for both
        ExtExtractor, // ExtExtractorDiskReadDriver reads, ZenMemoryDiskDriver writes
        Quartzjade,   // QuartzjadeDiskReadDriver reads, ZenMemoryDiskDriver writes
    };
    // An answer that may depend on the transport in use.
    enum class Transport : uint8_t { No, Yes, NotRawEthernet };
    enum class ComponentVersions : uint8_t { ByList, Always };
    enum class TxList : uint8_t { SameAsReceive, Own, None };

    const char* className;
    DeviceType::Enum type;
    uint8_t productId;
    const char* settingsClass;
    size_t structureSize; // 0 for a model without a settings structure
    DiskDrivers disks;

    bool eraseMemory;
    Transport dfu;
    bool ethPhyRegControl;
    bool airtap;
    bool liveData;
    bool onlineSupported;
    ComponentVersions componentVersions;
    bool tc10;
    bool gptp;
    bool reboot;
    bool requiresVehiclePower;
    bool getAllMACAddresses;

    size_t diskCount;
    size_t ethernetActivationLines;
    size_t usbHostPower;
    bool backupPower;
    std::optional<uint64_t> runeletFlash;
    std::optional<uint64_t> runeletSD;

    bool omitChecksum;
    Transport padToEven;
    bool allowCANFD;
    bool allowEthPhyMessages;
    uint16_t timestampResolution;

    std::vector<Network::NetID> receive;
    TxList transmitKind;
    std::vector<Network::NetID> transmit; // only for TxList::Own

    static bool Resolve(Transport answer, bool rawEthernet) {
        return answer == Transport::Yes || (answer == Transport::NotRawEthernet && !rawEthernet);
    }

    // All rows, in catalogue order.
    static const std::vector<ModelInfo>& All();
    // Null for a name that is not a model class.
    static const ModelInfo* Find(std::string_view className);
};

} // namespace qorzen

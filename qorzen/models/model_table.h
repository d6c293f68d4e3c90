#pragma once

#include "qorzen/base/chip_info.h"
#include "qorzen/base/device_type.h"
#include "qorzen/base/found_device.h"
#include "qorzen/base/network.h"
#include "qorzen/base/zendevice.h"
#include "qorzen/models/firmware_tables.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qorzen {

class Device;

// How discovery recognises a model from a serial number.
struct SerialRule {
    enum class Kind : uint8_t {
        Prefix, // the first two characters equal `lowest`'s, case-sensitively
        Window, // SerialStringToNum of the serial lies in [lowest, highest]
    };
    Kind kind;
    const char* lowest;  // the prefix, or the window's bounds as serial texts
    const char* highest; // null for a prefix

    static constexpr SerialRule Prefix(const char* chars) { return {Kind::Prefix, chars, nullptr}; }
    static constexpr SerialRule Window(const char* lowest, const char* highest) {
        return {Kind::Window, lowest, highest};
    }
};

// A device library model, one row each: everything the library knows of it
// as data. A model class adds only what cannot be said as data (chips that
// vary, pipelines that depend on the device, status bytes, links).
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

    // The model's object for a found device's record and the row discovery
    // chose, wired, nothing opened. A row that names none is a plain model,
    // MakePlain's PlainDevice over the row (model_device.h).
    using Maker = std::shared_ptr<Device> (*)(const zendevice_t&, const ModelInfo&,
                                              const FoundDevice::DriverFactory&);
    Maker make = nullptr;
    SerialRule serial;
    // Among the types the finder lists as supported (a type listed once).
    bool listed;
    // The chips and the update pipeline of a model whose firmware does not
    // vary; empty where the class answers them.
    std::vector<ChipInfo> chips;
    FixedPipeline pipeline;
    // Set by the table for a row without a maker of its own.
    bool plain = false;

    static bool Resolve(Transport answer, bool rawEthernet) {
        return answer == Transport::Yes || (answer == Transport::NotRawEthernet && !rawEthernet);
    }

    // All rows, in the order the finder lists their types.
    static const std::vector<ModelInfo>& All();
    // Null for a name that is not a model class.
    static const ModelInfo* Find(std::string_view className);
};

} // namespace qorzen

/*
 * Names the command codes a device understands: one-byte codes, and sixteen-bit codes that travel
 * inside one of them. The values are protocol numbers with gaps between them, so an entry keeps
 * its number wherever it stands in the list. The underlying types fix the width each code has in a
 * message.
 */
#pragma once

#include <cstdint>

namespace qorzen {

// One-byte command codes sent to a device on the Main51 network.
enum class Command : uint8_t {
    EnableNetworkCommunication = 0x07,
    ReadMemory = 0x40,
    WriteMemory = 0x41,
    ClearScript = 0x42,
    StartScript = 0x43,
    GetRTC = 0x49,
    SetRTC = 0x50,
    CoreMiniPeripheral = 0x83,
    EnterBootloader = 0xA0,
    RequestSerialNumber = 0xA1,
    AuthenticateUpdate = 0xA2,
    GetMainVersion = 0xA3,
    SetSettings = 0xA4,
    SaveSettings = 0xA6,
    UpdateLEDState = 0xA7,
    SetDefaultSettings = 0xA8,
    GetSecondaryVersions = 0xA9,
    RequestHardwareInfo = 0xB7,
    GetLogicalDiskInfo = 0xBB,
    RequestStatusUpdate = 0xBC,
    ReadSettings = 0xC7,
    AirtapCommand = 0xDD,
    ScriptStatus = 0xE0,
    SetDigitalIO = 0xE7,
    EraseScriptMemory = 0xEA,
    PHYControlRegisters = 0xEF,
    // The payload begins with an ExtendedCommand: Reboot without data is 1C 00 00 00, the code and
    // then a length of 0.
    Extended = 0xF0,
    ExtendedData = 0xF2,
    FlexRayControl = 0xF3,
    PrepareScriptLoad = 0xF4,
    EnableLogData = 0xF6,
};

// Sixteen-bit codes carried inside Command::Extended as
// [code lo, code hi, length lo, length hi, data...].
enum class ExtendedCommand : uint16_t {
    GetDiskDetails = 0x10,
    DiskFormatStart = 0x11,
    DiskFormatCancel = 0x12,
    DiskFormatProgress = 0x13,
    DiskFormatUpdate = 0x14,
    ExtendedLogicalDiskRead = 0x15,
    GetSupportedFeatures = 0x18,
    GPTPStatus = 0x19,
    GetComponentVersions = 0x1A,
    FirmwareUpdate = 0x1B,
    Reboot = 0x1C,
    WILFunctionStatus = 0x1D,
    SetRootDirectoryEntryFlags = 0x27,
    TransmitSPI = 0x28,
    WILFunctionResult = 0x2E,
    WILFunctionRequest = 0x2F,
    GenericBinaryInfo = 0x30,
    LiveData = 0x35,
    SPIPortKey = 0x3C,
    RequestTC10Wake = 0x3D,
    RequestTC10Sleep = 0x3E,
    GetTC10Status = 0x3F,
    // Same number as Command::ReadMemory: the two enums are separate number spaces, and as enum
    // classes they cannot be mixed without a cast.
    GetAllMACAddresses = 0x40,
    Protobuf = 0x41,
    TransmitDescriptor = 0x42,
};

} // namespace qorzen

#pragma once

#include "qorzen/base/network.h"

#include <cstdint>
#include <vector>

namespace qorzen {

// Root of every message the library decodes or sends. Messages are plain data,
// made with std::make_shared and passed only by shared pointer; consumers look at
// `type` first and then down-cast.
class Message {
public:
    // 0x8000 is carried by no message: a message filter reads it as "any type".
    enum class Type : uint16_t {
        Frame = 0x0000,
        CANError = 0x0100,
        RawMessage = 0x8001,
        ReadSettings = 0x8002,
        ResetStatus = 0x8003,
        DeviceVersion = 0x8004,
        Main51 = 0x8005,
        FlexRayControl = 0x8006,
        EthernetPhyRegister = 0x8007,
        LogicalDiskInfo = 0x8008,
        ExtendedResponse = 0x8009,
        AirtapCommandResponse = 0x800A,
        ScriptStatus = 0x800B,
        ComponentVersions = 0x800C,
        SupportedFeatures = 0x800D,
        GenericBinaryStatus = 0x800E,
        LiveData = 0x800F,
        HardwareInfo = 0x8010,
        TC10Status = 0x8011,
        AppError = 0x8012,
        GPTPStatus = 0x8013,
        EthernetStatus = 0x8014,
        LogData = 0x8015,
        NetworkMutex = 0x8016,
        ClientId = 0x8017,
        AllMACAddresses = 0x8018,
        SPIPortKey = 0x8019,
        // 0x801A to 0x801F are unused.
        GenericAPIData = 0x8020,
        GenericAPIStatus = 0x8021,
    };

    virtual ~Message() = default;

    // Fixed by the concrete class's constructor.
    const Type type;
    // Device time; nanoseconds once the decoder has scaled it, 0 when the device
    // sends none.
    uint64_t timestamp = 0;

protected:
    explicit Message(Type t) : type(t) {}
    Message(const Message&) = default;
    Message& operator=(const Message&) = delete;
};

// A message that belongs to a network and carries bytes.
class RawMessage : public Message {
public:
    RawMessage() : Message(Type::RawMessage) {}

    Network network;
    std::vector<uint8_t> data;

protected:
    explicit RawMessage(Type t) : Message(t) {}
};

// Bus traffic: the only kind of message a device transmits.
class Frame : public RawMessage {
public:
    // The host's id of a frame it transmits, echoed in the transmit report.
    uint16_t description = 0;
    // This is the device's report of a frame this host transmitted.
    bool transmitted = false;
    bool error = false;

protected:
    Frame() : RawMessage(Type::Frame) {}
};

} // namespace qorzen

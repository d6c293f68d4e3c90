#pragma once

#include "qorzen/base/network.h"
#include "qorzen/message/message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// Small reply and report messages. Each decoder returns the message or null and
// raises no event; the packet decoder reports what yields nothing.
namespace qorzen {

// Text the device sends on the data-to-host network (NetID 70).
class LogDataMessage : public RawMessage {
public:
    LogDataMessage();

    // One character per 16-bit little-endian unit; an odd length gives null.
    static std::shared_ptr<LogDataMessage> DecodeToMessage(std::span<const uint8_t> payload);

    std::wstring logText;
};

// Reply to extended command 0x3F.
class TC10StatusMessage : public Message {
public:
    TC10StatusMessage() : Message(Type::TC10Status) {}

    static std::shared_ptr<TC10StatusMessage> DecodeToMessage(std::span<const uint8_t> reply);

    uint8_t statusByte4 = 0;
    uint8_t statusByte5 = 0;
};

// Reply to extended command 0x40: the MAC address of each network.
class AllMACAddressesMessage : public Message {
public:
    AllMACAddressesMessage() : Message(Type::AllMACAddresses) {}

    static std::shared_ptr<AllMACAddressesMessage> DecodeToMessage(std::span<const uint8_t> reply);

    std::unordered_map<Network::NetID, std::array<uint8_t, 6>> macAddresses;
};

// Link report of an Ethernet or automotive Ethernet network.
class EthernetStatusMessage : public RawMessage {
public:
    EthernetStatusMessage() : RawMessage(Type::EthernetStatus) {}

    // Takes the data bytes of the report record.
    static std::shared_ptr<EthernetStatusMessage> DecodeToMessage(std::span<const uint8_t> data);

    bool state = false;
    uint8_t speed = 0;
    bool duplex = false;
    uint8_t mode = 0;
};

// Reply to the protobuf client-id request.
class ClientIdMessage : public Message {
public:
    ClientIdMessage() : Message(Type::ClientId) {}

    // Takes the protobuf channel payload (the reply from its offset 4).
    static std::shared_ptr<ClientIdMessage> DecodeToMessage(std::span<const uint8_t> payload);

    std::optional<uint32_t> clientId;
};

// Reply to extended command 0x3C.
class SPIPortKeyMessage : public Message {
public:
    // Codes the device defines; the library passes them through.
    enum class Operation : uint8_t { SetKey = 0, QueryKey = 1, ClearKey = 2 };

    SPIPortKeyMessage() : Message(Type::SPIPortKey) {}

    static std::shared_ptr<SPIPortKeyMessage> DecodeToMessage(std::span<const uint8_t> reply);

    uint8_t portKeyByte = 0;
};

// Reply to extended command 0x2E.
class GenericAPIDataMessage : public Message {
public:
    GenericAPIDataMessage() : Message(Type::GenericAPIData) {}

    // A declared length beyond the reply gives null.
    static std::shared_ptr<GenericAPIDataMessage> DecodeToMessage(std::span<const uint8_t> reply);

    uint8_t apiIndex = 0;
    std::vector<uint8_t> data;
};

// Reply to extended command 0x1D.
class GenericAPIStatusMessage : public Message {
public:
    GenericAPIStatusMessage() : Message(Type::GenericAPIStatus) {}

    static std::shared_ptr<GenericAPIStatusMessage> DecodeToMessage(std::span<const uint8_t> reply);

    uint8_t functionType = 0;
    bool finished = false;
    uint16_t functionStatus = 0;
};

} // namespace qorzen

#pragma once

#include "qorzen/base/network.h"
#include "qorzen/event/api_event.h"
#include "qorzen/message/message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace qorzen {

// Kind of exclusivity a client asks for when it locks networks.
enum class NetworkMutexType : uint8_t {
    Shared = 0,
    TxExclusive = 1,
    ExternalExclusive = 2,
    FullyExclusive = 3,
};

// Network lock requests of one device's clients, and the replies and lock
// events the device sends back, over the protobuf command channel.
class NetworkMutexMessage : public Message {
public:
    NetworkMutexMessage() : Message(Type::NetworkMutex) {}

    // Request builders. Building cannot fail; the report function is never called.
    static std::vector<uint8_t> EncodeArgumentsForLock(uint32_t clientId, NetworkMutexType type,
                                                       uint32_t priority, uint32_t ttl,
                                                       const std::set<Network::NetID>& networks,
                                                       const ReportFunction& report);
    static std::vector<uint8_t> EncodeArgumentsForLockAll(uint32_t clientId, NetworkMutexType type,
                                                          uint32_t priority, uint32_t ttl,
                                                          const ReportFunction& report);
    static std::vector<uint8_t> EncodeArgumentsForUnlock(uint32_t clientId,
                                                         const std::set<Network::NetID>& networks,
                                                         const ReportFunction& report);
    static std::vector<uint8_t> EncodeArgumentsForUnlockAll(uint32_t clientId,
                                                            const ReportFunction& report);
    static std::vector<uint8_t> EncodeArgumentsForStatus(Network::NetID network,
                                                         const ReportFunction& report);

    // Takes the protobuf channel payload of a reply; null when it does not parse.
    static std::shared_ptr<NetworkMutexMessage> DecodeToMessage(std::span<const uint8_t> payload);

    std::optional<uint32_t> clientId;
    // Hides Message::type, which stays reachable as Message::type.
    std::optional<NetworkMutexType> type;
    std::optional<uint32_t> priority;
    std::optional<uint32_t> ttl;
    std::set<Network::NetID> networks;
    // A lock event: 0 released, 1 expired, 2 preempted, 3 queued, 4 acquired.
    std::optional<uint8_t> event;
};

} // namespace qorzen

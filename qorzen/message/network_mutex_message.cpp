/*
 * Builds the protobuf requests that lock, unlock or query networks, and turns the device's replies
 * into messages. Lock and unlock requests are both sent as Put on the same NetworkMutex type, and
 * the release flag tells them apart; a status query is a Get. The networks are either listed by id
 * or covered by the global flag, which the two "All" builders set in place of a list.
 */
#include "qorzen/message/network_mutex_message.h"

#include "commands/network/v1/mutex.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/protocol/protoapi.h"

namespace qorzen {

namespace {

using commands::network::v1::NetworkMutex;

// Ids come out of the set in ascending order without repeats. An empty set adds nothing, and the
// global flag stays unset, so it is not turned into a request for all networks.
void addNetworks(NetworkMutex& m, const std::set<Network::NetID>& networks) {
    // Every id goes out as its number, whether or not the schema names it.
    for (Network::NetID id : networks)
        m.mutable_network_ids()->Add(static_cast<int>(id));
}

void setLock(NetworkMutex& m, uint32_t clientId, NetworkMutexType type, uint32_t priority,
             uint32_t ttl) {
    m.set_client_id(clientId);
    m.set_priority(priority);
    m.set_ttl(ttl);
    // The type crosses by number, so the values of NetworkMutexType must stay equal to those of
    // the schema's MutexType.
    m.set_type(static_cast<commands::network::v1::MutexType>(type));
}

} // namespace

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForLock(
    uint32_t clientId, NetworkMutexType type, uint32_t priority, uint32_t ttl,
    const std::set<Network::NetID>& networks, const ReportFunction&) {
    NetworkMutex m;
    addNetworks(m, networks);
    setLock(m, clientId, type, priority, ttl);
    return protoapi::getPayload(protoapi::Command::Put, m);
}

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForLockAll(uint32_t clientId,
                                                                    NetworkMutexType type,
                                                                    uint32_t priority, uint32_t ttl,
                                                                    const ReportFunction&) {
    NetworkMutex m;
    setLock(m, clientId, type, priority, ttl);
    m.set_global(true);
    return protoapi::getPayload(protoapi::Command::Put, m);
}

// Unlocking names the client and the networks but carries no type, priority or ttl.
std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForUnlock(
    uint32_t clientId, const std::set<Network::NetID>& networks, const ReportFunction&) {
    NetworkMutex m;
    addNetworks(m, networks);
    m.set_client_id(clientId);
    m.set_release(true);
    return protoapi::getPayload(protoapi::Command::Put, m);
}

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForUnlockAll(uint32_t clientId,
                                                                      const ReportFunction&) {
    NetworkMutex m;
    m.set_client_id(clientId);
    m.set_global(true);
    m.set_release(true);
    return protoapi::getPayload(protoapi::Command::Put, m);
}

std::vector<uint8_t> NetworkMutexMessage::EncodeArgumentsForStatus(Network::NetID network,
                                                                   const ReportFunction&) {
    NetworkMutex m;
    // The single id goes through the same helper as the lists, so it too is sent as a plain
    // number.
    addNetworks(m, {network});
    return protoapi::getPayload(protoapi::Command::Get, m);
}

// Fields absent from the reply stay empty in the message, so a caller can tell a priority of 0
// that was sent from one that was not.
std::shared_ptr<NetworkMutexMessage>
NetworkMutexMessage::DecodeToMessage(std::span<const uint8_t> payload) {
    common::v1::ProtoHeader header;
    NetworkMutex reply;
    if (!protoapi::parseReply(payload, header, reply))
        return nullptr;
    auto msg = std::make_shared<NetworkMutexMessage>();
    if (reply.has_client_id())
        msg->clientId = reply.client_id();
    // `type` here is the optional lock type, not the message kind in Message::type. The number is
    // not checked against the enumerators, so a consumer may see a value outside them.
    if (reply.has_type())
        msg->type = static_cast<NetworkMutexType>(static_cast<uint8_t>(reply.type()));
    if (reply.has_priority())
        msg->priority = reply.priority();
    if (reply.has_ttl())
        msg->ttl = reply.ttl();
    if (reply.has_event())
        msg->event = static_cast<uint8_t>(reply.event());
    // Repeated ids collapse into one entry, and a reply without ids leaves the set empty.
    for (int id : reply.network_ids())
        msg->networks.insert(static_cast<Network::NetID>(static_cast<uint16_t>(id)));
    return msg;
}

} // namespace qorzen

// The network mutex: locks a client of a shared device holds on its networks.

#include "qorzen/device/device.h"
#include "qorzen/device/reply_filters.h"
#include "qorzen/message/extended_response_message.h"

namespace qorzen {

namespace {

using namespace std::chrono_literals;

// Asks the device to lock, unlock and report on networks, with encoded arguments sent under the
// Protobuf extended command. Lock and unlock calls first need the client id that goOnline obtains,
// then go through requestNetworkMutex, which returns the device's response code. requestLock adds
// the handling of an event callback around that exchange. trackNetworkLock serves as such a
// callback for goOnline and keeps lockedNetworks in step with the events, under
// lockedNetworksMutex.
constexpr auto NetworksWait = 250ms;
constexpr auto AllNetworksWait = 1000ms;
constexpr auto StatusWait = 1000ms;
// Accepted besides 0 by lock requests only.
constexpr int32_t LockAcceptedAlso = -4;

} // namespace

std::optional<int32_t> Device::requestNetworkMutex(std::vector<uint8_t> arguments,
                                                   std::chrono::milliseconds timeout) {
    auto reply = request(
        [this, &arguments] { return com->sendCommand(ExtendedCommand::Protobuf, arguments); },
        std::make_shared<ExtendedResponseFilter>(ExtendedCommand::Protobuf), timeout);
    // Silence and a reply of another type each raise their event here, so callers only see an
    // empty result and need not report it again.
    if (!reply) {
        raise(APIEvent::Type::NoDeviceResponse);
        return std::nullopt;
    }
    auto response = std::dynamic_pointer_cast<ExtendedResponseMessage>(reply);
    if (!response) {
        raise(APIEvent::Type::UnexpectedResponse);
        return std::nullopt;
    }
    return response->response;
}

std::optional<int> Device::requestLock(std::vector<uint8_t> arguments,
                                       std::chrono::milliseconds timeout,
                                       NetworkMutexCallback&& onEvent) {
    std::optional<int> callbackId;
    if (onEvent)
        callbackId = com->addMessageCallback(std::make_shared<MessageCallback>(
            std::move(onEvent), TypeFilter(Message::Type::NetworkMutex)));
    // Registered first so that no event of the new lock is missed.
    const auto response = requestNetworkMutex(std::move(arguments), timeout);
    // Both 0 and -4 keep the callback registered. Any other code, or no response at all, falls
    // through to its removal.
    if (response && (*response == 0 || *response == LockAcceptedAlso))
        return callbackId;
    // The caller gets no id to remove a refused lock's callback with.
    if (callbackId)
        com->removeMessageCallback(*callbackId);
    return std::nullopt;
}

// Raises the event itself when there is no id, so callers just return. goOnline stores the id
// before it takes its own lock, and goOffline unlocks before clearing it, because both requests
// are encoded with it.
std::optional<uint32_t> Device::networkMutexClientId() const {
    if (!supportsNetworkMutex) {
        raise(APIEvent::Type::NotSupported);
        return std::nullopt;
    }
    if (!assignedClientId)
        raise(APIEvent::Type::RequiredParameterNull);
    return assignedClientId;
}

std::optional<int> Device::lockNetworks(const std::set<Network::NetID>& networks, uint32_t priority,
                                        uint32_t ttl, NetworkMutexType type,
                                        NetworkMutexCallback&& onEvent) {
    const auto clientId = networkMutexClientId();
    if (!clientId)
        return std::nullopt;
    return requestLock(NetworkMutexMessage::EncodeArgumentsForLock(*clientId, type, priority, ttl,
                                                                   networks, report),
                       NetworksWait, std::move(onEvent));
}

std::optional<int> Device::lockAllNetworks(uint32_t priority, uint32_t ttl, NetworkMutexType type,
                                           NetworkMutexCallback&& onEvent) {
    const auto clientId = networkMutexClientId();
    if (!clientId)
        return std::nullopt;
    return requestLock(
        NetworkMutexMessage::EncodeArgumentsForLockAll(*clientId, type, priority, ttl, report),
        AllNetworksWait, std::move(onEvent));
}

bool Device::unlockNetworks(const std::set<Network::NetID>& networks) {
    const auto clientId = networkMutexClientId();
    // An empty optional never equals 0, so silence and a malformed reply give false just as a
    // refusal code does. The -4 that a lock accepts counts as failure here.
    return clientId && requestNetworkMutex(NetworkMutexMessage::EncodeArgumentsForUnlock(
                                               *clientId, networks, report),
                                           NetworksWait) == 0;
}

bool Device::unlockAllNetworks() {
    const auto clientId = networkMutexClientId();
    // Judged by the same comparison with 0 as in unlockNetworks, but given one second instead of a
    // quarter.
    return clientId &&
           requestNetworkMutex(NetworkMutexMessage::EncodeArgumentsForUnlockAll(*clientId, report),
                               AllNetworksWait) == 0;
}

std::shared_ptr<NetworkMutexMessage> Device::getNetworkMutexStatus(Network::NetID network) {
    // Asking needs no client id, so only support is checked.
    if (!supportsNetworkMutex) {
        raise(APIEvent::Type::NotSupported);
        return nullptr;
    }
    auto arguments = NetworkMutexMessage::EncodeArgumentsForStatus(network, report);
    static const auto filter = TypeFilter(Message::Type::NetworkMutex);
    // The answer is awaited as a NetworkMutex message, not as the extended response that the lock
    // and unlock calls wait for. Silence gives null, with no event raised here.
    return std::dynamic_pointer_cast<NetworkMutexMessage>(request(
        [this, &arguments] { return com->sendCommand(ExtendedCommand::Protobuf, arguments); },
        filter, StatusWait));
}

void Device::trackNetworkLock(const std::shared_ptr<Message>& message) {
    auto mutex = std::dynamic_pointer_cast<NetworkMutexMessage>(message);
    // An empty set has no first element to read below, and without an event there is nothing to
    // record.
    if (!mutex || mutex->networks.empty() || !mutex->event)
        return;
    constexpr uint8_t Queued = 3, Acquired = 4;
    const Network::NetID first = *mutex->networks.begin();
    std::lock_guard lk(lockedNetworksMutex);
    // Event 4 adds the network, 0 to 2 remove it, and 3 or anything above 4 leaves the record as
    // it is.
    if (*mutex->event == Acquired)
        lockedNetworks.insert(first);
    else if (*mutex->event < Queued)
        lockedNetworks.erase(first);
}

} // namespace qorzen

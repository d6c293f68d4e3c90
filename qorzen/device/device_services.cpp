// Request services: one command, and for most one awaited reply.

#include "qorzen/device/device.h"
#include "qorzen/device/device_clock.h"
#include "qorzen/device/reply_filters.h"
#include "qorzen/device/reply_wait_floor.h"
#include "qorzen/message/extended_response_message.h"
#include "qorzen/message/main51_message.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qorzen {

using namespace std::chrono_literals;

ExtendedResponseFilter::ExtendedResponseFilter(ExtendedCommand cmd)
    : MessageFilter(Message::Type::ExtendedResponse), command(cmd) {
    allowInternal = true;
}

// The base filter decides first; `command` and `response` then narrow the match only where they
// are set, so a filter with neither accepts what the base lets through.
bool ExtendedResponseFilter::match(const std::shared_ptr<Message>& message) const {
    if (!MessageFilter::match(message))
        return false;
    // The type test above guarantees the class.
    const auto& reply = static_cast<const ExtendedResponseMessage&>(*message);
    if (command && *command != reply.command)
        return false;
    if (response)
        return *response == reply.response;
    return true;
}

std::shared_ptr<MessageFilter> TypeFilter(Message::Type type) {
    auto filter = std::make_shared<MessageFilter>(type);
    filter->allowInternal = true;
    return filter;
}

std::shared_ptr<MessageFilter> NetworkFilter(Network::NetID id) {
    auto filter = std::make_shared<MessageFilter>(id);
    filter->networkType = Network::GetTypeOfNetID(id, false);
    // Internal traffic passes only when the requested network is itself internal, unlike
    // TypeFilter() and CommandFilter(), which let it pass outright.
    filter->allowInternal = filter->networkType == Network::Type::Internal;
    return filter;
}

std::shared_ptr<MessageFilter> CommandFilter(Command cmd) {
    auto filter = std::make_shared<Main51MessageFilter>(cmd);
    filter->allowInternal = true;
    return filter;
}

namespace {

// Guards defaultReplyWait, whose flag and value a reader could otherwise see half changed.
std::mutex defaultReplyWaitLock;
std::optional<std::chrono::milliseconds> defaultReplyWait;

// In milliseconds; negative: none.
std::atomic<int64_t> replyWaitFloor{-1};

} // namespace

// A negative floor is raised to 0, because negative values mark "no floor": -5 ms is stored as 0
// and read back as 0 ms, while an empty argument stores -1 and reads back as empty.
void SetReplyWaitFloor(std::optional<std::chrono::milliseconds> floor) {
    replyWaitFloor = floor ? std::max<int64_t>(floor->count(), 0) : -1;
}

std::optional<std::chrono::milliseconds> GetReplyWaitFloor() {
    // Loaded once, so the value tested is the value returned even if another thread changes the
    // floor in between.
    const int64_t floor = replyWaitFloor;
    if (floor < 0)
        return std::nullopt;
    return std::chrono::milliseconds(floor);
}

// With a floor of 200 ms a wait of 50 ms becomes 200 and one of 3000 ms stays 3000; without a
// floor the wait is unchanged.
std::chrono::milliseconds AtLeastReplyWaitFloor(std::chrono::milliseconds wait) {
    const auto floor = GetReplyWaitFloor();
    return floor ? std::max(wait, *floor) : wait;
}

void SetDefaultReplyWaitLimit(std::optional<std::chrono::milliseconds> limit) {
    std::lock_guard hold(defaultReplyWaitLock);
    defaultReplyWait = limit;
}

std::optional<std::chrono::milliseconds> GetDefaultReplyWaitLimit() {
    std::lock_guard hold(defaultReplyWaitLock);
    return defaultReplyWait;
}

// Null stands for a missing or disconnected link as well as for no matching reply, so callers
// cannot tell these apart. The floor lengthens the timeout first, then limitedWait() has the last
// word.
std::shared_ptr<Message> Device::request(const std::function<bool()>& send,
                                         const std::shared_ptr<MessageFilter>& filter,
                                         std::chrono::milliseconds timeout) const {
    // A lost device answers nothing: no reply is waited for.
    if (!com || com->isDisconnected())
        return nullptr;
    return com->waitForMessageSync(send, filter, limitedWait(AtLeastReplyWaitFloor(timeout)));
}

std::shared_ptr<HardwareInfo> Device::getHardwareInfo(std::chrono::milliseconds timeout) {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return nullptr;
    }
    auto reply = request([this] { return com->sendCommand(Command::RequestHardwareInfo); },
                         TypeFilter(Message::Type::HardwareInfo), timeout);
    // Also reached when the connection is gone, since request() returns null for that too.
    if (!reply) {
        raise(APIEvent::Type::Timeout);
        return nullptr;
    }
    // The filter goes by the message's type value; the cast checks that the object really has the
    // class.
    auto info = std::dynamic_pointer_cast<HardwareInfo>(reply);
    if (!info)
        raise(APIEvent::Type::UnexpectedResponse);
    return info;
}

// Asks for the whole table where the device supports it; when no such reply arrives, falls through
// to the serial-number reply, which yields at most one address. A closed device ends the first
// route with an event, whereas the second tests only `com`.
std::unordered_map<Network::NetID, std::array<uint8_t, 6>> Device::getMACAddresses() {
    if (supportsGetAllMACAddresses()) {
        if (!isOpen()) {
            raise(APIEvent::Type::DeviceCurrentlyClosed);
            return {};
        }
        auto reply =
            request([this] { return com->sendCommand(ExtendedCommand::GetAllMACAddresses); },
                    TypeFilter(Message::Type::AllMACAddresses), 100ms);
        if (auto all = std::dynamic_pointer_cast<AllMACAddressesMessage>(reply))
            return all->macAddresses;
    }
    if (!com)
        return {};
    auto serialReply = com->getSerialNumberSync(limitedWait(AtLeastReplyWaitFloor(50ms)));
    if (!serialReply || !serialReply->macAddress)
        return {};
    return {{Network::NetID::Ethernet_01, *serialReply->macAddress}};
}

std::optional<std::set<SupportedFeature>> Device::getSupportedFeatures() {
    auto reply = request([this] { return com->sendCommand(ExtendedCommand::GetSupportedFeatures); },
                         TypeFilter(Message::Type::SupportedFeatures), 100ms);
    if (!reply) {
        raise(APIEvent::Type::NoDeviceResponse);
        return std::nullopt;
    }
    auto features = std::dynamic_pointer_cast<SupportedFeaturesMessage>(reply);
    if (!features) {
        raise(APIEvent::Type::UnexpectedResponse);
        return std::nullopt;
    }
    return features->features;
}

std::optional<std::vector<uint8_t>> Device::getPCBSerial() {
    if (!com)
        return std::nullopt;
    auto reply = com->getSerialNumberSync(limitedWait(AtLeastReplyWaitFloor(50ms)));
    if (!reply || !reply->boardSerial)
        return std::nullopt;
    return std::vector<uint8_t>(reply->boardSerial->begin(), reply->boardSerial->end());
}

bool Device::reboot(bool flag) {
    if (!supportsReboot()) {
        raise(APIEvent::Type::NotSupported);
        return false;
    }
    // No reply is awaited: the result is that of sending, not proof of a restart.
    return com && com->sendCommand(ExtendedCommand::Reboot,
                                   std::vector<uint8_t>{static_cast<uint8_t>(flag ? 1 : 0)});
}

void Device::updateLEDState() {
    if (com)
        com->sendCommand(Command::UpdateLEDState, std::vector<uint8_t>{ledState});
}

bool Device::sendSPIPortKeyOperation(uint8_t port, SPIPortKeyMessage::Operation operation,
                                     std::array<uint8_t, 16> key) {
    // Layout: operation, port, two zero bytes, then the 16 key bytes, 20 in all.
    std::vector<uint8_t> args = {static_cast<uint8_t>(operation), port, 0, 0};
    args.insert(args.end(), key.begin(), key.end());
    return com && com->sendCommand(ExtendedCommand::SPIPortKey, std::move(args));
}

std::optional<Device::ClockTime> Device::getRTC() {
    // Built on the first call and shared by all devices afterwards, so it must not be changed. The
    // reply is recognised by its network, not by a command.
    static const std::shared_ptr<MessageFilter> filter = NetworkFilter(Network::NetID::TEALGetRTC);
    auto reply = request([this] { return com->sendCommand(Command::GetRTC); }, filter, 3000ms);
    auto raw = std::dynamic_pointer_cast<RawMessage>(reply);
    if (!raw)
        return std::nullopt;
    return DeviceClock::Decode(raw->data);
}

bool Device::setRTC(const ClockTime& time) {
    // A time that Encode() turns down fails here, before anything is sent.
    const auto record = DeviceClock::Encode(time);
    if (!record)
        return false;
    std::vector<uint8_t> args(record->begin(), record->end());
    auto reply = request([this, &args] { return com->sendCommand(Command::SetRTC, args); },
                         CommandFilter(Command::SetRTC), 100ms);
    if (!reply) {
        raise(APIEvent::Type::NoDeviceResponse);
        return false;
    }
    auto answer = std::dynamic_pointer_cast<Main51Message>(reply);
    // One or two bytes are a valid answer and the first tells the outcome: {1} gives true, {0, 0}
    // gives false, and three bytes raise MessageFormattingError.
    if (!answer || answer->data.empty() || answer->data.size() > 2) {
        raise(APIEvent::Type::MessageFormattingError);
        return false;
    }
    return answer->data[0] != 0;
}

} // namespace qorzen

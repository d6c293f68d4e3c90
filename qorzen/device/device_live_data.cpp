// Live data: subscriptions, values set on the device, and their ends, each
// judged by the device's status reply.

#include "qorzen/device/device.h"
#include "qorzen/device/reply_filters.h"
#include "qorzen/message/live_data_message.h"
#include "qorzen/message/live_data_util.h"

namespace qorzen {

namespace {

using namespace std::chrono_literals;
using Failure = std::optional<APIEvent::Type>;

// Sends live data requests to the device and turns its status reply into true, or into false with
// an event raised. The public calls check support and open state, then any arguments, and pass a
// message through requestLiveData, which encodes it and waits for a live data message.
// RequestFailure or EndFailure maps the reply to an event type, and succeeded raises it. The
// handle stored in a subscribing message is what a later unsubscribe names.
constexpr size_t MaxSubscribedArguments = 20;
constexpr auto LiveDataWait = 500ms;

std::shared_ptr<LiveDataMessage> EndRequest(LiveDataCommand cmd, uint32_t handle) {
    auto message = std::make_shared<LiveDataCommandMessage>();
    message->cmd = cmd;
    message->handle = handle;
    return message;
}

// Subscriptions and set values: a status for another command is no answer.
Failure RequestFailure(const std::shared_ptr<Message>& reply, LiveDataCommand cmd) {
    // A null reply casts to null too, so silence and a foreign message give the same event here.
    auto status = std::dynamic_pointer_cast<LiveDataStatusMessage>(reply);
    if (!status || status->requestedCommand != cmd)
        return APIEvent::Type::LiveDataNoDeviceResponse;
    switch (status->status) {
    case LiveDataStatus::Success:
        return std::nullopt;
    case LiveDataStatus::Error:
        return APIEvent::Type::LiveDataCommandFailed;
    case LiveDataStatus::InvalidHandle:
    case LiveDataStatus::InvalidHandleAlt:
        return APIEvent::Type::LiveDataInvalidHandle;
    case LiveDataStatus::MaxSignalsReached:
        return APIEvent::Type::LiveDataMaxSignalsReached;
    }
    // Reached by a status value outside the listed cases, which is treated like silence.
    return APIEvent::Type::LiveDataNoDeviceResponse;
}

// Unsubscribe and clear all: a reply that answers something else is malformed.
Failure EndFailure(const std::shared_ptr<Message>& reply, LiveDataCommand cmd) {
    // Silence is told apart before the cast, since afterwards a null reply and a wrong message
    // type would look alike and both be reported as a formatting error.
    if (!reply)
        return APIEvent::Type::LiveDataNoDeviceResponse;
    auto status = std::dynamic_pointer_cast<LiveDataStatusMessage>(reply);
    if (!status || status->requestedCommand != cmd)
        return APIEvent::Type::MessageFormattingError;
    // Any other status, an invalid handle included, is reported as a failed command.
    if (status->status != LiveDataStatus::Success)
        return APIEvent::Type::LiveDataCommandFailed;
    return std::nullopt;
}

} // namespace

bool Device::liveDataUsable() const {
    // Support is checked before open state, so a closed device without live data raises
    // LiveDataNotSupported.
    if (!supportsLiveData()) {
        raise(APIEvent::Type::LiveDataNotSupported);
        return false;
    }
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    return true;
}

bool Device::succeeded(std::optional<APIEvent::Type> failure) const {
    if (failure)
        raise(*failure);
    return !failure;
}

// There are two levels of emptiness: nullopt means that nothing was sent and the encoding event is
// already raised, while a contained null pointer means that no reply came. Callers therefore test
// the optional first and pass the pointer on to the failure check.
std::optional<std::shared_ptr<Message>>
Device::requestLiveData(const std::shared_ptr<Message>& message) {
    std::vector<uint8_t> bytes;
    if (!com->encoder || !com->packetizer ||
        !com->encoder->encode(*com->packetizer, bytes, message)) {
        raise(APIEvent::Type::LiveDataEncoding);
        return std::nullopt;
    }
    static const auto filter = TypeFilter(Message::Type::LiveData);
    return request([this, &bytes] { return com->sendPacket(bytes); }, filter, LiveDataWait);
}

bool Device::subscribeLiveData(std::shared_ptr<LiveDataCommandMessage> message) {
    if (!liveDataUsable())
        return false;
    if (!message) {
        raise(APIEvent::Type::RequiredParameterNull);
        return false;
    }
    // One to twenty arguments pass; none or 21 are refused before anything is sent.
    if (message->args.empty() || message->args.size() > MaxSubscribedArguments) {
        raise(APIEvent::Type::LiveDataInvalidArgument);
        return false;
    }
    // The encoder works on a copy, so the handle is issued here, where the
    // caller can take it to unsubscribe.
    if (message->handle == 0)
        message->handle = LiveDataUtil::getNewHandle();
    auto reply = requestLiveData(message);
    return reply && succeeded(RequestFailure(*reply, message->cmd));
}

bool Device::setValueLiveData(std::shared_ptr<LiveDataSetValueMessage> message) {
    if (!liveDataUsable())
        return false;
    if (!message) {
        raise(APIEvent::Type::RequiredParameterNull);
        return false;
    }
    // The counts must match, so two args with one value are refused. The limit of twenty is not
    // applied here.
    if (message->args.empty() || message->values.size() != message->args.size()) {
        raise(APIEvent::Type::LiveDataInvalidArgument);
        return false;
    }
    if (message->handle == 0)
        message->handle = LiveDataUtil::getNewHandle();
    auto reply = requestLiveData(message);
    return reply && succeeded(RequestFailure(*reply, message->cmd));
}

bool Device::unsubscribeLiveData(const uint32_t& handle) {
    if (!liveDataUsable())
        return false;
    // 0 marks a message whose handle has not been issued yet, so it cannot name a subscription.
    if (handle == 0) {
        raise(APIEvent::Type::RequiredParameterNull);
        return false;
    }
    auto reply = requestLiveData(EndRequest(LiveDataCommand::Unsubscribe, handle));
    return reply && succeeded(EndFailure(*reply, LiveDataCommand::Unsubscribe));
}

bool Device::clearAllLiveData() {
    if (!liveDataUsable())
        return false;
    // The handle is 0 because this command addresses no single subscription.
    auto reply = requestLiveData(EndRequest(LiveDataCommand::ClearAll, 0));
    return reply && succeeded(EndFailure(*reply, LiveDataCommand::ClearAll));
}

} // namespace qorzen

// Message intake, polling and transmit.

#include "qorzen/device/device.h"
#include "qorzen/device/device_extension.h"
#include "qorzen/message/codec/transmit_message.h"

namespace qorzen {

// Takes in messages from the device, queues them for polling clients and sends frames out.
// handleInternalMessage updates the device's kept state from the messages it knows, then hands
// each non-null message to the extensions. Polling runs beside it: a registered callback enqueues
// messages and trims the queue, and getMessages moves them into the caller's vector. A nonzero
// messagePollingCallbackID marks polling as on, and getMessages refuses to run without it.
// transmit lets extensions take a frame over before it is encoded.
void Device::handleInternalMessage(std::shared_ptr<Message> message) {
    if (!message)
        return;
    // The device network's status report decodes as a CAN frame, so frames
    // take this path as well as raw messages.
    if (message->type == Message::Type::RawMessage || message->type == Message::Type::Frame) {
        auto raw = std::static_pointer_cast<RawMessage>(message);
        const auto id = raw->network.getNetID();
        if (id == Network::NetID::Device) {
            // A message on this network that is not a CAN one is left to the extensions.
            if (auto can = std::dynamic_pointer_cast<CANMessage>(message))
                handleZentraMessage(std::move(can));
        } else if (static_cast<uint16_t>(id) == 513) {
            handleDeviceStatus(raw);
        }
    } else if (message->type == Message::Type::ResetStatus) {
        latestResetStatus = std::static_pointer_cast<ResetStatusMessage>(message);
    }
    // Returning true keeps the walk going, so one extension cannot hide a message from the next.
    // Messages handled above are passed on too.
    forEachExtension([&message](const std::shared_ptr<DeviceExtension>& ext) {
        ext->handleMessage(message);
        return true;
    });
}

void Device::handleZentraMessage(std::shared_ptr<CANMessage> message) {
    if (!message || message->arbitrationId != 0x103)
        return;
    const auto& d = message->data;
    // Demands at least 34 bytes; the highest index read below is 31, so the indexing stays in
    // range.
    if (d.size() <= 33) {
        raise(APIEvent::Type::PacketDecodingError, APIEvent::Severity::Warning);
        return;
    }
    constexpr double voltsPerCount = 0.01015511;
    std::lock_guard lk(ioMutex);
    // Two bytes, the low one first, make the count: 0xE8 and 0x03 give 1000, stored as 10.15511.
    miscAnalog[0] = (d[24] | (d[25] << 8)) * voltsPerCount;
    miscAnalog[1] = (d[26] | (d[27] << 8)) * voltsPerCount;
    miscDigital[0] = (d[28] & 1) != 0;
    miscDigital[1] = (d[29] & 1) != 0;
    miscDigital[4] = (d[30] & 1) != 0;
    miscDigital[5] = (d[31] & 1) != 0;
}

bool Device::enableMessagePolling(std::optional<MessageFilter> filter) {
    if (messagePollingCallbackID != 0) {
        raise(APIEvent::Type::DeviceCurrentlyPolling);
        return false;
    }
    if (!com)
        return false;
    std::shared_ptr<MessageFilter> f;
    if (filter) {
        f = std::make_shared<MessageFilter>(*filter);
    } else {
        // Without a caller's filter the default one is widened by allowInternal.
        f = std::make_shared<MessageFilter>();
        f->allowInternal = true;
    }
    messagePollingCallbackID = com->addMessageCallback(std::make_shared<MessageCallback>(
        [this](std::shared_ptr<Message> message) {
            pollingContainer.enqueue(std::move(message));
            enforcePollingMessageLimit();
        },
        f));
    return true;
}

bool Device::disableMessagePolling() {
    if (messagePollingCallbackID == 0) {
        raise(APIEvent::Type::DeviceNotCurrentlyPolling);
        return false;
    }
    const bool removed = com && com->removeMessageCallback(messagePollingCallbackID);
    // Drained through getMessages, so a closed or offline device keeps them.
    std::vector<std::shared_ptr<Message>> drained;
    // The id must still be set here, because getMessages refuses when it is 0.
    getMessages(drained);
    messagePollingCallbackID = 0;
    return removed;
}

size_t Device::getCurrentMessageCount() const {
    return pollingContainer.size_approx();
}

void Device::enforcePollingMessageLimit() {
    std::shared_ptr<Message> dropped;
    // With a limit of 100 and 102 queued, two messages are dropped, each with its own warning. The
    // size is approximate, so a failed dequeue ends the loop instead of letting it spin.
    while (pollingContainer.size_approx() > pollingMessageLimit) {
        if (!pollingContainer.try_dequeue(dropped))
            break;
        dropped.reset();
        raise(APIEvent::Type::PollingMessageOverflow, APIEvent::Severity::Warning);
    }
}

bool Device::getMessages(std::vector<std::shared_ptr<Message>>& out, size_t limit,
                         std::chrono::milliseconds timeout) {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    if (!isOnline()) {
        raise(APIEvent::Type::DeviceCurrentlyOffline);
        return false;
    }
    if (messagePollingCallbackID == 0) {
        raise(APIEvent::Type::DeviceNotCurrentlyPolling);
        return false;
    }
    // The four spare places leave room for messages that arrive during the call. With 10 queued, a
    // limit of 0 or 100 becomes 14 and a limit of 5 stays 5, so a huge limit cannot blow up the
    // vector.
    const size_t queued = pollingContainer.size_approx();
    if (limit == 0 || limit > queued + 4)
        limit = queued + 4;
    // The bulk dequeue writes through an iterator, so the elements must exist beforehand. The
    // final resize cuts the vector to what was taken, and nothing the caller had left in it
    // survives.
    if (out.size() < limit)
        out.resize(limit);
    size_t taken;
    // A negative timeout waits without a bound, while zero takes only what is there now.
    if (timeout.count() < 0)
        taken = pollingContainer.wait_dequeue_bulk(out.begin(), limit);
    else if (timeout.count() == 0)
        taken = pollingContainer.try_dequeue_bulk(out.begin(), limit);
    else
        taken = pollingContainer.wait_dequeue_bulk_timed(out.begin(), limit, timeout);
    out.resize(taken);
    return true;
}

std::pair<std::vector<std::shared_ptr<Message>>, bool> Device::getMessages() {
    std::vector<std::shared_ptr<Message>> out;
    const bool ok = getMessages(out, 0, std::chrono::milliseconds(0));
    return {std::move(out), ok};
}

bool Device::transmit(std::shared_ptr<Frame> frame) {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    if (!isOnline()) {
        raise(APIEvent::Type::DeviceCurrentlyOffline);
        return false;
    }
    if (!frame) {
        raise(APIEvent::Type::RequiredParameterNull);
        return false;
    }
    if (!isSupportedTXNetwork(frame->network)) {
        raise(APIEvent::Type::UnsupportedTXNetwork);
        return false;
    }
    bool takenOver = false;
    bool success = false;
    // A hook that returns false has taken the frame over and left its outcome in success. That
    // ends the walk, and nothing is sent below.
    forEachExtension([&](const std::shared_ptr<DeviceExtension>& ext) {
        takenOver = !ext->transmitHook(frame, success);
        return !takenOver;
    });
    if (takenOver)
        return success;

    // With a client id, which goOnline obtains, the frame travels as a command encoded with that
    // id; otherwise it goes out as an ordinary encoded packet.
    if (assignedClientId) {
        auto bytes = TransmitMessage::EncodeFromMessage(frame, *assignedClientId, report);
        if (bytes.empty())
            return false;
        return com->sendCommand(ExtendedCommand::TransmitDescriptor, std::move(bytes));
    }
    std::vector<uint8_t> bytes;
    if (!com->encoder || !com->packetizer || !com->encoder->encode(*com->packetizer, bytes, frame))
        return false;
    return com->sendPacket(bytes);
}

bool Device::transmit(std::vector<std::shared_ptr<Frame>> frames) {
    // Stops at the first failure, when earlier frames have already been handed over. An empty list
    // succeeds.
    for (auto& frame : frames)
        if (!transmit(frame))
            return false;
    return true;
}

} // namespace qorzen

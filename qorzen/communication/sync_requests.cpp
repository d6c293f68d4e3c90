// The synchronous requests of Communication: one command, one awaited reply.
#include "commands/generic/v1/client_id.pb.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/request_attempts.h"
#include "qorzen/message/component_versions_message.h"
#include "qorzen/message/logical_disk_info_message.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/read_settings_message.h"
#include "qorzen/message/status_messages.h"
#include "qorzen/message/version_message.h"
#include "qorzen/protocol/protoapi.h"

namespace qorzen {

namespace {

// Device replies: internal types on any network.
std::shared_ptr<MessageFilter> ReplyFilter(Message::Type type) {
    auto filter = std::make_shared<MessageFilter>(type);
    filter->allowInternal = true;
    return filter;
}

// Made once and never changed, so every request may share them.
const std::shared_ptr<MessageFilter>& SettingsFilter() {
    // The lambda runs on the first call only. Initialization of a function-local static is
    // thread-safe, so threads that ask at the same moment all get the one finished filter.
    static const std::shared_ptr<MessageFilter> filter = [] {
        auto f = std::make_shared<MessageFilter>(Network::NetID::ReadSettings);
        f->allowInternal = true;
        f->networkType = Network::Type::Internal;
        return f;
    }();
    return filter;
}

const std::shared_ptr<MessageFilter>& SerialNumberFilter() {
    static const std::shared_ptr<MessageFilter> filter = [] {
        auto f = std::make_shared<Main51MessageFilter>(Command::RequestSerialNumber);
        f->allowInternal = true;
        // The explicit conversion gives the lambda the base pointer type the static holds; the
        // object itself stays a Main51MessageFilter, so its overrides still apply.
        return std::shared_ptr<MessageFilter>(std::move(f));
    }();
    return filter;
}

// Version replies of the main chip or of the secondary ones: a main reply
// that comes late is no answer to the secondary request.
class VersionsReplyFilter : public MessageFilter {
public:
    explicit VersionsReplyFilter(bool secondary_)
        : MessageFilter(Message::Type::DeviceVersion), secondary(secondary_) {
        allowInternal = true;
    }
    bool match(const std::shared_ptr<Message>& message) const override {
        // The cast yields null for a message of another class, and the && chain tests for that
        // before it reads the flag. With the filter made for false, a reply whose flag is true is
        // refused, so it cannot end the wait for the main chip's answer.
        const auto* version = dynamic_cast<const VersionMessage*>(message.get());
        return MessageFilter::match(message) && version && version->secondary == secondary;
    }

private:
    bool secondary;
};

const std::shared_ptr<MessageFilter>& VersionsFilter(bool secondary) {
    // The first call makes both filters, whichever one it asks for.
    static const std::shared_ptr<MessageFilter> main = std::make_shared<VersionsReplyFilter>(false);
    static const std::shared_ptr<MessageFilter> others =
        std::make_shared<VersionsReplyFilter>(true);
    return secondary ? others : main;
}

const std::shared_ptr<MessageFilter>& LogicalDiskInfoFilter() {
    static const std::shared_ptr<MessageFilter> filter =
        ReplyFilter(Message::Type::LogicalDiskInfo);
    return filter;
}

const std::shared_ptr<MessageFilter>& ComponentVersionsFilter() {
    static const std::shared_ptr<MessageFilter> filter =
        ReplyFilter(Message::Type::ComponentVersions);
    return filter;
}

} // namespace

// On every path that returns false, `settings` stays as the caller passed it. A missing reply
// returns false with no event raised here, while a reply of another class or with an error code
// raises one first.
bool Communication::getSettingsSync(std::vector<uint8_t>& settings,
                                    std::chrono::milliseconds timeout) {
    auto reply = waitForMessageSync(
        [this] {
            return sendCommand(Command::ReadSettings, {0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
        },
        SettingsFilter(), timeout);
    if (!reply)
        return false;
    auto message = std::dynamic_pointer_cast<ReadSettingsMessage>(reply);
    if (!message) {
        report(APIEvent::Type::Unknown, APIEvent::Severity::Error);
        return false;
    }
    // Response 7 still counts as success: the data is handed over and an Info event tells that
    // defaults were used. Response 0 passes without an event, and another code, say 3, raises an
    // error and drops the data.
    if (message->response == 7) {
        report(APIEvent::Type::SettingsDefaultsUsed, APIEvent::Severity::Info);
    } else if (message->response != 0) {
        report(APIEvent::Type::SettingsReadError, APIEvent::Severity::Error);
        return false;
    }
    settings = std::move(message->data);
    return true;
}

std::shared_ptr<SerialNumberMessage>
Communication::getSerialNumberSync(std::chrono::milliseconds timeout) {
    // The lambda is the whole send step, because within a RequestAttempts scope it may have to run
    // several times for one awaited reply.
    auto reply = waitForMessageSync([this] { return sendCommand(Command::RequestSerialNumber); },
                                    SerialNumberFilter(), timeout);
    // A missing reply and a reply of another class both come out of the cast as null, so the
    // caller cannot tell them apart.
    return std::dynamic_pointer_cast<SerialNumberMessage>(reply);
}

std::optional<std::vector<std::optional<DeviceAppVersion>>>
Communication::getVersionsSync(std::chrono::milliseconds timeout) {
    auto main = std::dynamic_pointer_cast<VersionMessage>(waitForMessageSync(
        [this] { return sendCommand(Command::GetMainVersion); }, VersionsFilter(false), timeout));
    // Exactly one entry is required because the secondary versions are appended behind it: the
    // main chip has index 0, and two secondary versions would get 1 and 2.
    if (!main || main->secondary || main->versions.size() != 1)
        return std::nullopt;
    std::vector<std::optional<DeviceAppVersion>> versions = main->versions;

    // The secondary chips are optional: without their reply the list holds
    // the main chip alone. A device without them need not be asked again.
    const RequestAttempts once(1);
    // The single-send scope begins only after the main request, which therefore still goes out as
    // often as the caller's scope allows. It ends when this function returns.
    auto secondary = std::dynamic_pointer_cast<VersionMessage>(
        waitForMessageSync([this] { return sendCommand(Command::GetSecondaryVersions); },
                           VersionsFilter(true), timeout));
    if (secondary && secondary->secondary)
        versions.insert(versions.end(), secondary->versions.begin(), secondary->versions.end());
    return versions;
}

std::shared_ptr<LogicalDiskInfoMessage>
Communication::getLogicalDiskInfoSync(std::chrono::milliseconds timeout) {
    auto reply = waitForMessageSync([this] { return sendCommand(Command::GetLogicalDiskInfo); },
                                    LogicalDiskInfoFilter(), timeout);
    return std::dynamic_pointer_cast<LogicalDiskInfoMessage>(reply);
}

std::optional<std::vector<ComponentVersion>>
Communication::getComponentVersionsSync(std::chrono::milliseconds timeout) {
    auto reply = std::dynamic_pointer_cast<ComponentVersionsMessage>(
        waitForMessageSync([this] { return sendCommand(ExtendedCommand::GetComponentVersions); },
                           ComponentVersionsFilter(), timeout));
    // No value means that no usable reply came. An empty list is an answer of its own, and
    // Device::refreshComponentVersions stores it in place of the old list.
    if (!reply)
        return std::nullopt;
    return reply->versions;
}

std::optional<uint32_t> Communication::getClientIDSync(std::chrono::milliseconds timeout) {
    const commands::generic::v1::ClientId request;
    // Encoded once, outside the lambda, so repeated sends carry the same bytes. The lambda refers
    // to this local, so it must not be called after the function returns.
    auto payload = protoapi::getPayload(protoapi::Command::Get, request);
    auto reply = waitForMessageSync(
        [this, &payload] { return sendCommand(ExtendedCommand::Protobuf, payload); },
        ReplyFilter(Message::Type::ClientId), timeout);
    // Silence raises an event here, which the other requests above leave to their callers.
    if (!reply) {
        report(APIEvent::Type::NoDeviceResponse, APIEvent::Severity::Error);
        return std::nullopt;
    }
    auto message = std::dynamic_pointer_cast<ClientIdMessage>(reply);
    if (!message) {
        report(APIEvent::Type::UnexpectedResponse, APIEvent::Severity::Error);
        return std::nullopt;
    }
    return message->clientId;
}

} // namespace qorzen

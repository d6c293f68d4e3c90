/*
 * Turns gateway API calls into extended commands of the device library and the reply messages into
 * plain values. Exchanges that expect a reply hand the library a send action together with a
 * message filter, and the calling thread waits for a matching report or the timeout. The reply is
 * then cast to the expected message class, so a missing reply and one of another class both come
 * out as an empty result. Between calls the link holds nothing but the shared device.
 */
#include "core/device/zentra/generic_api_link.h"

#include "qorzen/base/command.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/message_filter.h"
#include "qorzen/device/device.h"
#include "qorzen/message/status_messages.h"

namespace qor::core {

namespace {

// function_result leaves the switch and shares the final return, which also gives a value outside
// the enum a defined result.
qorzen::ExtendedCommand extended(generic_api_link::command cmd) {
    switch (cmd) {
    case generic_api_link::command::function_request:
        return qorzen::ExtendedCommand::WILFunctionRequest;
    case generic_api_link::command::function_status:
        return qorzen::ExtendedCommand::WILFunctionStatus;
    case generic_api_link::command::function_result:
        break;
    }
    return qorzen::ExtendedCommand::WILFunctionResult;
}

qorzen::SPIPortKeyMessage::Operation key_op(generic_api_link::key_operation operation) {
    switch (operation) {
    case generic_api_link::key_operation::set:
        return qorzen::SPIPortKeyMessage::Operation::SetKey;
    case generic_api_link::key_operation::query:
        return qorzen::SPIPortKeyMessage::Operation::QueryKey;
    case generic_api_link::key_operation::clear:
        break;
    }
    return qorzen::SPIPortKeyMessage::Operation::ClearKey;
}

std::optional<generic_api_link::status> status_of(std::shared_ptr<qorzen::Message> const& reply) {
    // Casting a null pointer gives null, so a wait that ended without a message needs no check of
    // its own.
    auto const report = std::dynamic_pointer_cast<qorzen::GenericAPIStatusMessage>(reply);
    if (!report)
        return std::nullopt;
    return generic_api_link::status{report->functionType, report->finished, report->functionStatus};
}

// The channel is borrowed, not shared: callers use it within one call and do not store it.
qorzen::Communication* communication_of(qorzen::Device* device) {
    return device ? device->getCommunication().get() : nullptr;
}

// Matches on the message type alone; unlike request, it accepts a report about any function.
std::shared_ptr<qorzen::Message> exchange(qorzen::Device* device, generic_api_link::command cmd,
                                          generic_api_link::bytes const& payload,
                                          qorzen::Message::Type type,
                                          std::chrono::milliseconds timeout) {
    auto* com = communication_of(device);
    if (!com)
        return nullptr;
    // The send is handed to the wait as an action instead of being done beforehand, when a quick
    // reply could arrive with nobody waiting.
    return com->waitForMessageSync([&] { return com->sendCommand(extended(cmd), payload); },
                                   std::make_shared<qorzen::MessageFilter>(type), timeout);
}

} // namespace

generic_api_link::generic_api_link(std::shared_ptr<qorzen::Device> device)
    : device_(std::move(device)) {}

std::optional<generic_api_link::status>
generic_api_link::request(command cmd, std::uint8_t function,
                          std::function<std::optional<bytes>()> const& payload,
                          std::chrono::milliseconds timeout) const {
    auto* com = communication_of(device_.get());
    if (!com)
        return std::nullopt;
    auto const filter = std::make_shared<qorzen::GenericAPIStatusFilter>(function);
    return status_of(com->waitForMessageSync(
        [&] {
            // The payload is built only when the action runs; if it gives none, the short circuit
            // skips sendCommand and the action reports false.
            auto const body = payload();
            return body && com->sendCommand(extended(cmd), *body);
        },
        filter, timeout));
}

std::optional<generic_api_link::status>
generic_api_link::next_status(command cmd, bytes const& payload,
                              std::chrono::milliseconds timeout) const {
    return status_of(
        exchange(device_.get(), cmd, payload, qorzen::Message::Type::GenericAPIStatus, timeout));
}

std::optional<generic_api_link::bytes>
generic_api_link::next_data(command cmd, bytes const& payload,
                            std::chrono::milliseconds timeout) const {
    auto const report = std::dynamic_pointer_cast<qorzen::GenericAPIDataMessage>(
        exchange(device_.get(), cmd, payload, qorzen::Message::Type::GenericAPIData, timeout));
    if (!report)
        return std::nullopt;
    // An empty vector means a report that carried no data, unlike the empty optional above for no
    // report.
    return report->data;
}

std::vector<generic_api_link::component_version> generic_api_link::component_versions() const {
    std::vector<component_version> out;
    if (!device_)
        return out;
    // Copied into the link's own struct, so callers need no library types.
    for (auto const& component : device_->getComponentVersions())
        out.push_back({component.identifier, component.dotVersion});
    return out;
}

bool generic_api_link::send_key_operation(std::uint8_t port, key_operation operation,
                                          spi_key const& key) const {
    return device_ && device_->sendSPIPortKeyOperation(port, key_op(operation), key);
}

std::optional<std::uint8_t> generic_api_link::query_key(std::uint8_t port,
                                                        std::chrono::milliseconds timeout) const {
    auto* com = communication_of(device_.get());
    if (!com)
        return std::nullopt;
    // com is set only when device_ is, so the send action may use device_ without a check.
    auto const reply = std::dynamic_pointer_cast<qorzen::SPIPortKeyMessage>(com->waitForMessageSync(
        [&] { return device_->sendSPIPortKeyOperation(port, key_op(key_operation::query), {}); },
        std::make_shared<qorzen::MessageFilter>(qorzen::Message::Type::SPIPortKey), timeout));
    if (!reply)
        return std::nullopt;
    return reply->portKeyByte;
}

} // namespace qor::core

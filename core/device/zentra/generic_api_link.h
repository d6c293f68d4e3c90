#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qorzen {
class Device;
}

namespace qor::core {

// The generic API exchange of a gateway behind a Zentra-family device: a
// request goes out as an extended command, and the gateway answers with
// status and data reports. Each call sends one command and waits on the
// caller's thread for the report it asks for; none when the device, its
// channel or the report is missing. The link keeps its device alive.
class generic_api_link {
public:
    using bytes = std::vector<std::uint8_t>;
    using spi_key = std::array<std::uint8_t, 16>;

    enum class command { function_request, function_status, function_result };
    enum class key_operation { set, query, clear };

    struct status {
        std::uint8_t function_type = 0;
        bool finished = false;
        std::uint16_t function_status = 0;
    };
    struct component_version {
        std::uint32_t identifier = 0;
        std::uint32_t dot_version = 0;
    };

    explicit generic_api_link(std::shared_ptr<qorzen::Device> device);

    explicit operator bool() const { return device_ != nullptr; }

    // Sends what `payload` gives (nothing when it gives none) and takes the
    // status report on the function code `function` only, so that a stray
    // report on another function is passed over.
    std::optional<status> request(command cmd, std::uint8_t function,
                                  std::function<std::optional<bytes>()> const& payload,
                                  std::chrono::milliseconds timeout) const;
    // The next status report, whatever its function.
    std::optional<status> next_status(command cmd, bytes const& payload,
                                      std::chrono::milliseconds timeout) const;
    // The bytes of the next data report.
    std::optional<bytes> next_data(command cmd, bytes const& payload,
                                   std::chrono::milliseconds timeout) const;

    // The device's component versions as it reported them on opening.
    std::vector<component_version> component_versions() const;

    // Whether the SPI port key operation went out.
    bool send_key_operation(std::uint8_t port, key_operation operation, spi_key const& key) const;
    // Asks the port's key state; the reply's key byte, none without a reply.
    std::optional<std::uint8_t> query_key(std::uint8_t port,
                                          std::chrono::milliseconds timeout) const;

private:
    std::shared_ptr<qorzen::Device> device_;
};

} // namespace qor::core

#pragma once

// The wireless-BMS side of a simulated VEL-wBMS gateway: it answers WIL
// function requests (extended command 0x2F), status polls (0x1D), result
// fetches (0x2E) and SPI port key requests (0x3C) from a state it keeps
// (mode and node list per network, configuration record and key per port),
// lists its WIL stack as component 119 in the 0x1A reply, and takes
// per-test scripts for the answers that go wrong.

#include "sim/simulated_device.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qorzen::sim {

using WilNode = std::array<uint8_t, 8>;

struct WilNetwork {
    uint8_t mode = 0;
    std::vector<WilNode> nodes;
};

struct WilPort {
    // What a configuration query on this port reports.
    std::array<uint8_t, 48> record{};
    bool keySet = false;
    // The bytes of the last configuration load; empty when erased or never loaded.
    std::vector<uint8_t> configuration;
    size_t resets = 0;
};

// One answer that goes wrong, used up in order among those of its step and
// function (`times` exchanges each, or all with SimulatedDevice::Always).
struct WilScript {
    enum class Step : uint8_t {
        Request, // a function request of base code `function`
        Poll,    // a status poll
        Fetch,   // a result fetch of the function `function` left pending
        Key,     // an SPI port key request of operation `function`
    };
    enum class Kind : uint8_t {
        Silence,       // no answer
        Late,          // answered after `delay`
        Held,          // answered ahead of the next function request, poll or fetch
        WrongFunction, // the status names another function code
        Result,        // the status carries the result code `result`
        StillRunning,  // a poll finds the function not done yet
        ShortData,     // the result's data cut to `length` bytes
        Stray,         // a status on another function goes first
        Ignored,       // acknowledged, but the state is left as it was
        Data,          // the result's data are `data` instead of the state's
    };

    Step step = Step::Request;
    uint8_t function = 0;
    Kind kind = Kind::Silence;
    std::chrono::milliseconds delay{0};
    uint16_t result = 0;
    size_t length = 0;
    std::vector<uint8_t> data;
    int times = 1;
};

struct WilGatewayState {
    // The version of the WIL stack (component 119); none: not listed.
    std::optional<uint32_t> wilVersion = 0x03010009;
    std::array<WilNetwork, 2> networks;
    std::array<WilPort, 2> ports;
    // The port flags of the last connect.
    std::array<bool, 2> connected{};
    std::vector<WilScript> scripts;
    // When each status poll came in.
    std::vector<std::chrono::steady_clock::time_point> polls;
};

class SimulatedWilGateway {
public:
    // Installs the answers; the device keeps them after this object is gone.
    explicit SimulatedWilGateway(SimulatedDevice& device);

    void configure(const std::function<void(WilGatewayState&)>& change);
    WilGatewayState state() const;
    void script(WilScript script);

    // The modifier this gateway's version adds to every function code.
    static uint8_t Modifier(std::optional<uint32_t> wilVersion);
    // Where its refresh buffer keeps the count byte.
    static size_t CountOffset(std::optional<uint32_t> wilVersion);

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
};

} // namespace qorzen::sim

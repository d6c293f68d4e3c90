/*
 * Answers the WIL function frames a host sends to a SimulatedDevice. A request changes the gateway
 * state at once and returns a status, a poll reports whether the work is done, and a fetch takes
 * the result that the request left in pending. Each of these steps first looks for a matching
 * script, and deliver then sends, delays, holds or drops the answer accordingly. The handlers on
 * the device and the gateway object work on one Shared, whose lock guards the state, the waiting
 * results and the held answers.
 */
#include "sim/simulated_wil_gateway.h"

#include <algorithm>
#include <map>
#include <utility>

namespace qorzen::sim {

namespace {

constexpr uint32_t WilComponent = 119;
// Configuration records wait for their fetch under this target, beside networks 0 and 1; polls are
// answered with it as well.
constexpr uint8_t QueryTarget = 2;

// Numbers before Modifier is added. Where the modifier is 1, SetMode travels as 5.
enum Function : uint8_t {
    Connect = 2,
    SetMode = 4,
    GetMode = 5,
    UpdateACL = 6,
    RefreshACL = 7,
    QueryConfiguration = 8,
    LoadConfiguration = 10,
    EraseConfiguration = 11,
    ResetManager = 26,
};

// [0x01][target][function][result16][done]: what the host reads from byte 6 on.
DevicePacket Status(uint8_t target, uint8_t function, uint16_t result, bool done) {
    return reply::Extended(ExtendedCommand::WILFunctionStatus,
                           {0x01, target, function, static_cast<uint8_t>(result),
                            static_cast<uint8_t>(result >> 8), static_cast<uint8_t>(done)});
}

// [length16][0x01][target][function][data].
DevicePacket Result(uint8_t target, uint8_t function, const std::vector<uint8_t>& data) {
    // The length is little-endian and covers the data alone, not the three bytes after it: 497
    // bytes of data give F1 01.
    std::vector<uint8_t> body = {static_cast<uint8_t>(data.size()),
                                 static_cast<uint8_t>(data.size() >> 8), 0x01, target, function};
    body.insert(body.end(), data.begin(), data.end());
    return reply::Extended(ExtendedCommand::WILFunctionResult, body);
}

} // namespace

// Each handler holds a shared pointer to this, so it stays valid after the gateway object is gone.
struct SimulatedWilGateway::Shared {
    explicit Shared(SimulatedDevice& d) : device(&d) {}

    // The device holds the handlers that hold this, so it outlives them.
    SimulatedDevice* device;
    mutable std::mutex lock;
    WilGatewayState state;
    // Results waiting for a fetch, by target: the function and its data.
    std::map<uint8_t, std::pair<uint8_t, std::vector<uint8_t>>> pending;
    // The answers of a held script, sent with the next request's.
    std::vector<DevicePacket> held;

    // Needs `lock`.
    std::optional<WilScript> take(WilScript::Step step, uint8_t function) {
        auto& scripts = state.scripts;
        // The earliest added match wins. A poll names no function, so its scripts match on the
        // step alone.
        auto it = std::find_if(scripts.begin(), scripts.end(), [&](const WilScript& s) {
            return s.step == step && (step == WilScript::Step::Poll || s.function == function);
        });
        if (it == scripts.end())
            return std::nullopt;
        // Copied first because the script may be erased here. With times at 2 it serves two calls
        // and then goes; Always is not counted down.
        WilScript taken = *it;
        if (it->times != SimulatedDevice::Always && --it->times <= 0)
            scripts.erase(it);
        return taken;
    }

    // Nodes fill eight-byte slots from the front and the last byte holds their number. An offset
    // of 496 has room for 62 nodes; further ones are left out. The target must be a network, which
    // apply checks.
    std::vector<uint8_t> refreshBuffer(uint8_t target) const {
        std::vector<uint8_t> buffer(CountOffset(state.wilVersion) + 1, 0);
        const auto& nodes = state.networks[target].nodes;
        const size_t slots = std::min(nodes.size(), (buffer.size() - 1) / 8);
        for (size_t i = 0; i < slots; ++i)
            std::copy(nodes[i].begin(), nodes[i].end(), buffer.begin() + 8 * i);
        buffer.back() = static_cast<uint8_t>(slots);
        return buffer;
    }

    // What a function does to the gateway; needs `lock`.
    void apply(uint8_t function, uint8_t target, const std::vector<uint8_t>& data) {
        const bool network = target < 2;
        switch (function) {
        case Connect:
            if (data.size() >= 2)
                state.connected = {data[0] != 0, data[1] != 0};
            break;
        case SetMode:
            if (network && !data.empty())
                state.networks[target].mode = data[0];
            break;
        case GetMode:
            // Replaces a result for this target that was not fetched yet.
            if (network)
                pending[target] = {function, {state.networks[target].mode}};
            break;
        case UpdateACL:
            if (network && !data.empty()) {
                auto& nodes = state.networks[target].nodes;
                nodes.clear();
                // Stops at the announced count or at the last whole node, whichever comes first: a
                // count of 3 in 20 bytes gives two nodes, as the third would need 25. A count of 0
                // leaves the list empty.
                for (size_t i = 0; i < data[0] && 1 + 8 * (i + 1) <= data.size(); ++i) {
                    WilNode node;
                    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(1 + 8 * i), 8,
                                node.begin());
                    nodes.push_back(node);
                }
            }
            break;
        case RefreshACL:
            if (network)
                pending[target] = {function, refreshBuffer(target)};
            break;
        case QueryConfiguration:
            // The first byte picks the port, yet both ports share one waiting slot, so a second
            // query replaces an unfetched first.
            if (!data.empty() && data[0] < 2) {
                const auto& record = state.ports[data[0]].record;
                pending[QueryTarget] = {function, {record.begin(), record.end()}};
            }
            break;
        case LoadConfiguration:
        case EraseConfiguration:
        case ResetManager:
            for (size_t port = 0; port < 2; ++port) {
                if (!state.connected[port])
                    continue;
                auto& p = state.ports[port];
                // Applies to each connected port. A load skips the first ten data bytes and stores
                // the rest; with fewer than ten the old configuration stays.
                if (function == ResetManager)
                    ++p.resets;
                else if (function == EraseConfiguration)
                    p.configuration.clear();
                else if (data.size() >= 10)
                    p.configuration.assign(data.begin() + 10, data.end());
            }
            break;
        default:
            break;
        }
    }

    // Hands the packets over now, or later for a late or held script; the
    // answers held from the request before go first.
    std::vector<DevicePacket> deliver(const std::optional<WilScript>& script,
                                      std::vector<DevicePacket> packets) {
        // Takes the lock itself, so callers must have released it. If A was held and B comes next,
        // A and B go out together; if B is held too, only A goes out. Held answers are returned
        // even when the current script is silent or late.
        std::vector<DevicePacket> out;
        {
            std::lock_guard guard(lock);
            out = std::exchange(held, {});
            if (script && script->kind == WilScript::Kind::Held) {
                held = std::move(packets);
                return out;
            }
        }
        if (script && script->kind == WilScript::Kind::Silence)
            return out;
        if (script && script->kind == WilScript::Kind::Late) {
            for (const auto& p : packets)
                device->send(p, script->delay);
            return out;
        }
        out.insert(out.end(), packets.begin(), packets.end());
        return out;
    }

    std::vector<DevicePacket> request(const HostFrame& frame) {
        const auto d = frame.extendedData();
        if (d.size() < 5)
            return {};
        const uint8_t target = d[3];
        const uint8_t code = d[4];
        const std::vector<uint8_t> data(d.begin() + 5, d.end());
        std::unique_lock guard(lock);
        // Undoes the version's shift: code 9 with a modifier of 1 is QueryConfiguration. The
        // replies use the code as the host sent it.
        const uint8_t function = static_cast<uint8_t>(code - Modifier(state.wilVersion));
        const auto script = take(WilScript::Step::Request, function);
        using Kind = WilScript::Kind;
        // An ignored request still reports success. Under the other kinds, silence and error
        // results included, the function does take effect.
        if (!script || script->kind != Kind::Ignored)
            apply(function, target, data);
        guard.unlock();
        std::vector<DevicePacket> packets;
        // A finished status for a different function goes ahead of the right one, so the host has
        // to skip it.
        if (script && script->kind == Kind::Stray)
            packets.push_back(Status(target, static_cast<uint8_t>(code + 0x20), 0, true));
        const bool wrong = script && script->kind == Kind::WrongFunction;
        const uint16_t result = script && script->kind == Kind::Result ? script->result : 0;
        packets.push_back(
            Status(target, wrong ? static_cast<uint8_t>(code + 0x20) : code, result, true));
        return deliver(script, std::move(packets));
    }

    std::vector<DevicePacket> poll(const HostFrame&) {
        std::unique_lock guard(lock);
        // Noted before the script is looked up, so polls that get no answer are counted as well.
        state.polls.push_back(std::chrono::steady_clock::now());
        const auto script = take(WilScript::Step::Poll, 0);
        // A poll is answered with this code whichever function was requested before.
        const uint8_t code = static_cast<uint8_t>(QueryConfiguration + Modifier(state.wilVersion));
        guard.unlock();
        using Kind = WilScript::Kind;
        const bool wrong = script && script->kind == Kind::WrongFunction;
        // A StillRunning script with times at 3 gives three unfinished polls; the next one reports
        // done, unless another script matches.
        const bool running = script && script->kind == Kind::StillRunning;
        return deliver(
            script,
            {Status(QueryTarget, wrong ? static_cast<uint8_t>(code + 0x20) : code, 0, !running)});
    }

    std::vector<DevicePacket> fetch(const HostFrame& frame) {
        const auto d = frame.extendedData();
        if (d.size() < 2)
            return {};
        const uint8_t target = d[1];
        std::unique_lock guard(lock);
        std::pair<uint8_t, std::vector<uint8_t>> result;
        // The result is used up before the script is applied, so after a silenced fetch a second
        // one gets empty data. With nothing waiting the function is 0, and that is also what a
        // fetch script has to name to match.
        if (auto it = pending.find(target); it != pending.end()) {
            result = std::move(it->second);
            pending.erase(it);
        }
        const auto script = take(WilScript::Step::Fetch, result.first);
        const uint8_t code = static_cast<uint8_t>(result.first + Modifier(state.wilVersion));
        guard.unlock();
        if (script && script->kind == WilScript::Kind::Data)
            result.second = script->data;
        // Only ever shortens: a length of 100 cuts 497 bytes to 100, while a larger one changes
        // nothing. The length field then gives the shortened size.
        if (script && script->kind == WilScript::Kind::ShortData)
            result.second.resize(std::min(result.second.size(), script->length));
        return deliver(script, {Result(target, code, result.second)});
    }

    // [operation][port][0][0][key16]; only a query is answered.
    std::vector<DevicePacket> key(const HostFrame& frame) {
        const auto d = frame.extendedData();
        if (d.size() < 20 || d[1] >= 2)
            return {};
        std::lock_guard guard(lock);
        // Scripts for this step match on the operation number. Silence returns before the switch,
        // so a silenced set or clear leaves the port's key flag as it was.
        if (auto script = take(WilScript::Step::Key, d[0]);
            script && script->kind == WilScript::Kind::Silence)
            return {};
        auto& port = state.ports[d[1]];
        switch (d[0]) {
        case 0:
            port.keySet = true;
            return {};
        case 2:
            port.keySet = false;
            return {};
        case 1: {
            // Echoes the operation and port and adds the flag. The other bytes stay zero, as the
            // key's own bytes are not kept.
            std::vector<uint8_t> body(20, 0);
            body[0] = d[0];
            body[1] = d[1];
            body[2] = port.keySet ? 1 : 0;
            return {reply::Extended(ExtendedCommand::SPIPortKey, body)};
        }
        default:
            return {};
        }
    }
};

// 0x03010008 still gives 0 and 0x03010009 gives 1; without a version it is 0.
uint8_t SimulatedWilGateway::Modifier(std::optional<uint32_t> wilVersion) {
    return wilVersion && *wilVersion > 0x03010008 ? 1 : 0;
}

// Both offsets are whole numbers of eight-byte nodes, 64 and 62, with the count byte right behind
// them.
size_t SimulatedWilGateway::CountOffset(std::optional<uint32_t> wilVersion) {
    return wilVersion && *wilVersion == 0x0101000C ? 512 : 496;
}

SimulatedWilGateway::SimulatedWilGateway(SimulatedDevice& device)
    : shared(std::make_shared<Shared>(device)) {
    device.on(ExtendedCommand::WILFunctionRequest,
              [s = shared](const HostFrame& f) { return s->request(f); });
    device.on(ExtendedCommand::WILFunctionStatus,
              [s = shared](const HostFrame& f) { return s->poll(f); });
    device.on(ExtendedCommand::WILFunctionResult,
              [s = shared](const HostFrame& f) { return s->fetch(f); });
    device.on(ExtendedCommand::SPIPortKey, [s = shared](const HostFrame& f) { return s->key(f); });
    device.on(ExtendedCommand::GetComponentVersions, [s = shared](const HostFrame&) {
        auto components = s->device->state().components;
        std::optional<uint32_t> version;
        {
            std::lock_guard guard(s->lock);
            version = s->state.wilVersion;
        }
        // Without a version the reply lists just the device's own components, as if no WIL stack
        // were there.
        if (version) {
            reply::Component stack;
            stack.identifier = WilComponent;
            stack.dotVersion = *version;
            components.push_back(stack);
        }
        return std::vector{reply::ComponentVersions(components)};
    });
}

// Runs under the lock, so the change must not call back into the gateway.
void SimulatedWilGateway::configure(const std::function<void(WilGatewayState&)>& change) {
    std::lock_guard guard(shared->lock);
    change(shared->state);
}

// Returns a copy, including the poll times so far and the scripts not yet used up.
WilGatewayState SimulatedWilGateway::state() const {
    std::lock_guard guard(shared->lock);
    return shared->state;
}

void SimulatedWilGateway::script(WilScript script) {
    std::lock_guard guard(shared->lock);
    shared->state.scripts.push_back(std::move(script));
}

} // namespace qorzen::sim

#pragma once

#include "qorzen/message/message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qorzen {

enum class LiveDataCommand : uint32_t {
    Status = 0, // reply: the outcome of a request
    Subscribe = 1,
    Unsubscribe = 2,
    Response = 3, // reply: signal values
    ClearAll = 4,
    SetValue = 5,
};

// Status codes of a status reply.
enum class LiveDataStatus : uint32_t {
    Success = 0,
    Error = 1,
    InvalidHandle = 2,
    InvalidHandleAlt = 3,
    MaxSignalsReached = 4,
};

// One signal value; on the wire 12 bytes: [header u32][value i64].
struct LiveDataValue {
    uint32_t header = 0;
    // Fixed point with 32 fractional bits.
    int64_t value = 0;

    static constexpr size_t WireSize = 12;
};

// Names one signal; 14 bytes that go to the wire unchanged.
struct LiveDataArgument {
    std::array<uint8_t, 14> bytes{};

    static constexpr size_t WireSize = 14;
};

// Live-data traffic on the extended-command channel. The plain class is the
// unsubscribe and clear-all request.
class LiveDataMessage : public RawMessage {
public:
    LiveDataMessage() : RawMessage(Type::LiveData) {
        network = Network(Network::NetID::ExtendedCommand, true);
    }

    // Chosen by the host; 0 until one has been issued.
    uint32_t handle = 0;
    LiveDataCommand cmd = LiveDataCommand::Status;
};

// The subscribe request; only the low 32 bits of the parameters are sent.
class LiveDataCommandMessage : public LiveDataMessage {
public:
    uint64_t subscribeParam1 = 0;
    uint64_t subscribeParam2 = 0;
    std::vector<std::shared_ptr<LiveDataArgument>> args;
};

// The set-value request: one value per argument, in the same order.
class LiveDataSetValueMessage : public LiveDataMessage {
public:
    std::vector<std::shared_ptr<LiveDataArgument>> args;
    std::vector<std::shared_ptr<LiveDataValue>> values;
};

class LiveDataStatusMessage : public LiveDataMessage {
public:
    // The cmd of the request answered.
    LiveDataCommand requestedCommand = LiveDataCommand::Status;
    LiveDataStatus status = LiveDataStatus::Success;
};

class LiveDataValueMessage : public LiveDataMessage {
public:
    uint32_t numArgs = 0;
    std::vector<std::shared_ptr<LiveDataValue>> values;
};

} // namespace qorzen

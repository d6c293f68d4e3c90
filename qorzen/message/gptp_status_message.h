#pragma once

#include "qorzen/event/api_event.h"
#include "qorzen/message/message.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace qorzen {

// A snapshot of a device's IEEE 802.1AS time-synchronisation state, the reply
// to the gPTP status request. The reply's body length decides how many of the
// stages below are present; the others stay zero and `shortReply` is set.
class GPTPStatus : public Message {
public:
    using ClockIdentity = std::array<uint8_t, 8>;

    struct Timestamp {
        uint64_t seconds = 0; // 48 bits
        uint32_t nanoseconds = 0;
    };
    struct PortIdentity {
        ClockIdentity clockIdentity{};
        uint16_t portNumber = 0;
    };
    struct PriorityVector {
        uint8_t priority1 = 0;
        uint8_t clockClass = 0;
        uint8_t clockAccuracy = 0;
        uint16_t offsetScaledLogVariance = 0;
        uint8_t priority2 = 0;
        ClockIdentity clockIdentity{};
        uint16_t stepsRemoved = 0;
        PortIdentity sourcePortIdentity;
        uint16_t portNumber = 0;
    };
    struct ScaledNs {
        uint16_t nanosecondsMsb = 0;
        uint64_t nanosecondsLsb = 0;
        uint16_t fractionalNanoseconds = 0;
    };
    struct CurrentDS {
        uint16_t stepsRemoved = 0;
        int64_t offsetFromMaster = 0;
        ScaledNs lastGmPhaseChange;
        double lastGmFreqChange = 0;
        uint16_t gmTimebaseIndicator = 0;
        uint32_t gmChangeCount = 0;
        uint32_t timeOfLastGmChangeEvent = 0;
        uint32_t timeOfLastGmPhaseChangeEvent = 0;
        uint32_t timeOfLastGmFreqChangeEvent = 0;
    };
    struct ClockQuality {
        uint8_t clockClass = 0;
        uint8_t clockAccuracy = 0;
        uint16_t offsetScaledLogVariance = 0;
    };
    struct ParentDS {
        PortIdentity parentPortIdentity;
        int32_t cumulativeRateRatio = 0;
        ClockIdentity grandmasterIdentity{};
        ClockQuality grandmasterClockQuality;
        uint8_t grandmasterPriority1 = 0;
        uint8_t grandmasterPriority2 = 0;
    };

    GPTPStatus() : Message(Type::GPTPStatus) {}

    Timestamp firstTimestamp;
    PriorityVector priorityVector;
    int64_t int64Value1 = 0;
    uint8_t byteValue1 = 0;
    uint8_t byteValue2 = 0;
    int64_t int64Value2 = 0;
    uint8_t byteValue3 = 0;
    uint8_t byteValue4 = 0;
    uint8_t byteValue5 = 0;
    Timestamp secondTimestamp;
    CurrentDS currentDS;
    ParentDS parentDS;
    bool shortReply = false;

    // `bytes` is the whole reply: [0x19 u16][body length u16][body]. A reply
    // whose body length claims more bytes than it carries is refused with
    // 0x3104 through `report`.
    static std::shared_ptr<GPTPStatus> DecodeToMessage(std::span<const uint8_t> bytes,
                                                       const ReportFunction& report);
};

} // namespace qorzen

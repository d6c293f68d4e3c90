/*
 * Issues live-data handles from one process-wide atomic counter and converts between double and
 * signed fixed point with 32 fractional bits. A number that does not fit raises an error event and
 * yields no value, so callers must test the optional.
 */
#include "qorzen/message/live_data_util.h"

#include "qorzen/event/event_manager.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace qorzen {

namespace {

std::atomic<uint32_t> currentHandle{0};

constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo31 = 2147483648.0;

void raise(APIEvent::Type type) {
    EventManager::GetInstance().add(type, APIEvent::Severity::Error);
}

} // namespace

uint32_t LiveDataUtil::getNewHandle() {
    uint32_t current = currentHandle.load();
    uint32_t next;
    do {
        // A failed exchange reloads `current`, so `next` is worked out afresh and two threads
        // cannot take the same step of the counter.
        next = current + 1 == 0xFFFFFFFFu ? 1 : current + 1;
    } while (!currentHandle.compare_exchange_weak(current, next));
    // The first handle of the process is also 1, but comes from 0 and so raises nothing.
    if (next == 1 && current != 0)
        raise(APIEvent::Type::LiveDataInvalidHandle);
    return next;
}

double LiveDataUtil::liveDataValueToDouble(const LiveDataValue& v) {
    return static_cast<double>(v.value) / kTwo32;
}

std::optional<LiveDataValue> LiveDataUtil::liveDataDoubleToValue(const double& d) {
    LiveDataValue out;
    // Zero must leave before the precision check below, which would refuse it as too small.
    if (d == 0)
        return out;
    // NaN has no fixed-point form either.
    if (std::isnan(d) || d > kTwo31 || d < -kTwo31) {
        raise(APIEvent::Type::FixedPointOverflow);
        return std::nullopt;
    }
    if (std::fabs(d) < 1.0 / kTwo32) {
        raise(APIEvent::Type::FixedPointPrecision);
        return std::nullopt;
    }
    // Integer and fraction apart, so the half-up rounding of the fraction is
    // exact whatever the magnitude.
    const double whole = std::floor(d);
    // The floor keeps the fraction non-negative for negative input: -0.25 splits into high -1 and
    // low 0xC0000000, which join to -2^30.
    auto high = static_cast<int64_t>(whole);
    auto low = static_cast<int64_t>(std::floor((d - whole) * kTwo32 + 0.5));
    // A fraction just under 1 can round up to 2^32, which does not fit the low half and carries
    // into the integer.
    if (low == int64_t(1) << 32) {
        ++high;
        low = 0;
    }
    // Tested after the carry, this catches 2^31 itself, which the range check above lets through,
    // and values rounded up to it.
    if (high > std::numeric_limits<int32_t>::max()) {
        raise(APIEvent::Type::FixedPointOverflow);
        return std::nullopt;
    }
    out.value = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | uint64_t(low));
    return out;
}

} // namespace qorzen

/*
 * Builds the raw bytes tests work with, from hex text or from integers, and records the type and
 * severity of each reported event.
 */
#pragma once

#include "qorzen/event/api_event.h"

#include <cstdint>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace pd_testing {

// "AA 0b 01" -> {0xAA, 0x0B, 0x01}
inline std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> out;
    std::istringstream in{std::string(text)};
    unsigned v;
    // Reading stops at the first token that is not hex.
    while (in >> std::hex >> v)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Least significant byte first: 0x1234 at width 2 gives 34 12. `b` grows if needed; `width` must
// not exceed 8, the bytes in `v`.
inline void putLE(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t width) {
    if (b.size() < at + width)
        b.resize(at + width);
    for (size_t i = 0; i < width; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Collects what a library component reports.
struct ReportLog {
    using Entry = std::pair<qorzen::APIEvent::Type, qorzen::APIEvent::Severity>;
    std::vector<Entry> events;

    // The function keeps this log's address, so the log must outlive it and must not move.
    qorzen::ReportFunction function() {
        return [this](qorzen::APIEvent::Type t, qorzen::APIEvent::Severity s) {
            events.emplace_back(t, s);
        };
    }
};

} // namespace pd_testing

#pragma once

// Byte helpers shared by the codec tests.

#include "qorzen/event/api_event.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qorzen::test {

using Bytes = std::vector<uint8_t>;

// "AA 0C 13" -> {0xAA, 0x0C, 0x13}
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes counting(size_t n, uint8_t first = 1) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(first + i);
    return out;
}

inline void putLE(Bytes& b, size_t at, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Collects what a codec reports.
struct Reports {
    std::vector<std::pair<APIEvent::Type, APIEvent::Severity>> events;

    ReportFunction fn() {
        return [this](APIEvent::Type t, APIEvent::Severity s) {
            events.emplace_back(t, s);
        };
    }
    // The one event raised, or Any when none or several were.
    APIEvent::Type only() const {
        return events.size() == 1 ? events[0].first : APIEvent::Type::Any;
    }
    bool allErrors() const {
        for (auto& e : events)
            if (e.second != APIEvent::Severity::Error)
                return false;
        return true;
    }
};

} // namespace qorzen::test

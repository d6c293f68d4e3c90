#pragma once

// A module of ours as a simulated QK-SFP carrier holds it, for the window's
// tests and pictures.
#include "sim/simulated_ft260.h"

#include <cstring>
#include <string>

namespace sfp {

using qorzen::sim::SimulatedFt260;

// A module of ours with its A0h identity; its PHY block reads 1Gbps, Slave,
// IEEE, auto-negotiated, enabled, Auto.
inline SimulatedFt260::Module module_of(std::string const& part, std::string const& serial) {
    SimulatedFt260::Module module;
    auto put = [&](std::size_t at, std::string const& text) {
        std::memset(module.a0.data() + at, ' ', 16);
        std::memcpy(module.a0.data() + at, text.data(), text.size());
    };
    put(20, "QOR");
    put(40, part);
    put(68, serial);
    std::memcpy(module.a0.data() + 84, "250607", 6);
    std::memcpy(module.a0.data() + 56, "B2  ", 4);
    module.appReplies[0x02] = {2, 2, 0, 1, 1, 0};
    return module;
}

} // namespace sfp

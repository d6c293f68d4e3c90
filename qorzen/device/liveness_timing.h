#pragma once

#include <chrono>

namespace qorzen {

// The waits that watch an open device: the silence after which it counts as
// lost, the pause between connection checks while it is offline, and the
// period of the keep-alive while it is online. Process-wide; tests shorten
// them, and a change takes effect at the next start of a watch or keep-alive.
struct LivenessTiming {
    std::chrono::milliseconds heartbeatWindow{2000};
    std::chrono::milliseconds offlineCheck{100};
    std::chrono::milliseconds keepAlive{1250};
};

void SetLivenessTiming(const LivenessTiming& timing);
LivenessTiming GetLivenessTiming();

} // namespace qorzen

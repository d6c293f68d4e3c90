#pragma once
// Records every event of an event manager, and checks that a serializer call
// left the manager as it found it: no frame left behind or popped too many,
// both trace modes off.

#include "core/event_manager.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qor::testing {

struct recorder {
    core::event_manager events;
    std::vector<std::string> texts;

    recorder() {
        events.add_event_callback([this](std::string text, core::event_level level) {
            EXPECT_EQ(level, core::event_level::error);
            texts.push_back(std::move(text));
        });
    }

    std::vector<std::string> take() { return std::exchange(texts, {}); }

    // With one frame of our own and both modes off, an event reads exactly
    // "\n" "outer: " text; a stray frame or mode would show in it.
    void expect_clean() {
        auto const before = take();
        events.add_trace("outer");
        events.add_event("probe", core::event_level::error);
        events.pop_trace();
        events.add_event("bare", core::event_level::error);
        EXPECT_EQ(take(), (std::vector<std::string>{"\nouter: probe", "bare"}));
        texts = before;
    }
};

// "Reading a" / "Reading b" ... composed as the serializers' modes compose
// them: one frame per line, each indented by its depth, the text below.
inline std::string traced(std::vector<std::string> const& frames, std::string const& text) {
    std::string out;
    for (std::size_t i = 0; i < frames.size(); ++i)
        out += (i == 0 ? "\n" : std::string(2 * i, ' ')) + frames[i] + ": \n";
    return out + std::string(2 * frames.size(), ' ') + text;
}

} // namespace qor::testing

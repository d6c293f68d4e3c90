#pragma once

#include "core/device/components/device_component.h"

#include <cstdint>
#include <istream>

namespace qor::core {

// The on-board script engine.
class runelet_script : public device_component {
public:
    // 1 the device's flash memory, anything else its SD card.
    enum class memory_type : std::uint8_t { sd_card = 0, flash = 1 };

    type get_type() const override { return type::runelet_script; }

    virtual bool start(memory_type memory) = 0;
    virtual bool stop() = 0;
    virtual bool clear(memory_type memory) = 0;
    virtual bool upload(std::istream& script, memory_type memory) = 0;
};

} // namespace qor::core

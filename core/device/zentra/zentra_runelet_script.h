/*
 * Declares a thin script component that keeps no state of its own beyond a shared hold on the
 * library device, which therefore lives at least as long as the component.
 */
#pragma once

#include "core/device/components/runelet_script.h"
#include "qorzen/device/device.h"

#include <memory>

namespace qor::core {

// The on-board script engine of a Zentra-family device.
class zentra_runelet_script : public runelet_script {
public:
    explicit zentra_runelet_script(std::shared_ptr<qorzen::Device> const& device);

    bool start(memory_type memory) override;
    bool stop() override;
    bool clear(memory_type memory) override;
    bool upload(std::istream& script, memory_type memory) override;

private:
    std::shared_ptr<qorzen::Device> device;
};

} // namespace qor::core

#pragma once

#include "core/device/components/rtc.h"
#include "qorzen/device/device.h"

#include <memory>

namespace qor::core {

// The clock of a Zentra-family device.
class zentra_rtc : public rtc {
public:
    explicit zentra_rtc(std::shared_ptr<qorzen::Device> const& device);

    // The epoch, with `failed` set, when the device gives no time.
    std::chrono::system_clock::time_point get(bool& failed) override;
    bool set(std::chrono::system_clock::time_point const& time) override;

private:
    std::shared_ptr<qorzen::Device> device;
};

} // namespace qor::core

#pragma once

#include "core/device/components/communication.h"
#include "core/device/components/status_callback.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qorzen {
class Device;
}

namespace qor::core {

class event_manager;

// Communication component of a Zentra-family device. Besides opening and
// closing it offers the device's extended-data channel and, on top of it,
// the firmware update of accessories behind the device.
class zentra_communication : public communication {
public:
    // Waits of the accessory update; tests shorten them.
    struct timing {
        std::chrono::milliseconds reply{1000};
        std::chrono::milliseconds before_erase{100};
        std::chrono::milliseconds before_poll{3000};
        std::chrono::milliseconds programming{180000};
    };

    zentra_communication(std::shared_ptr<qorzen::Device> const& device, event_manager* em);
    ~zentra_communication() override;

    bool open(status_callback callback, unsigned long flags) override;
    bool is_open() const override;
    bool is_lost() const override;
    bool notify_reopen() override;
    bool close() override;
    void add_disconnect_handle(std::function<void()> const& handle) override;

    // Transfers in chunks of at most 2048 bytes, each answered by the device.
    bool read_extended_data(std::uint32_t opcode, std::uint32_t parameter, std::uint8_t* buffer,
                            std::uint32_t length);
    bool write_extended_data(std::uint32_t opcode, std::uint32_t parameter,
                             std::uint8_t const* data, std::uint32_t length);

    bool flash_accessory_firmware(std::uint8_t accessory, std::vector<std::uint8_t> const& image,
                                  status_callback callback, bool wait_for_programming);

    void set_timing(timing const& t) { timing_ = t; }

    // The library device, for callers that speak to it directly.
    std::shared_ptr<qorzen::Device> const& get_device() const { return device_; }

private:
    // Sends one request and takes the data bytes of its reply.
    bool transfer(std::vector<std::uint8_t> const& request, std::vector<std::uint8_t>& reply);

    std::shared_ptr<qorzen::Device> device_;
    int disconnect_callback_ = -1;
    timing timing_;
};

} // namespace qor::core

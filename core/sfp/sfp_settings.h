#pragma once

#include "core/device/components/settings.h"
#include "core/isettings_serializer.h"
#include "core/value.h"

#include <cstdint>
#include <memory>
#include <vector>

class sfp_handle;

namespace qor::core {
struct sfp_phy_settings;
}

// The module's settings block (the PHY block, then for T1S modules the
// T1S block) and its settings tree. The tree stays one object for the
// component's life; reads update its members in place.
class sfp_settings : public qor::core::settings {
public:
    // The block is zero-filled at the size of the module's settings profile.
    sfp_settings(sfp_handle* handle, std::unique_ptr<qor::core::isettings_serializer> serializer);

    std::uint8_t* get_serial() override { return block_.data(); }
    std::uint8_t const* get_serial() const override { return block_.data(); }
    std::uint32_t get_serial_size() const override {
        return static_cast<std::uint32_t>(block_.size());
    }
    bool refresh() override;
    bool apply_defaults(bool temporary) override;
    bool apply(bool temporary) override;
    qor::core::value read_settings() override;
    bool apply(qor::core::value const& tree, bool temporary) override;
    // Decodes the block when no tree is held yet; no bus traffic.
    qor::core::value* get() override;
    bool ok() const override;
    qor::core::settings_detail::member_type const* layout() const override;
    task start(operation op, bool temporary) override;
    void run(task& t) override;
    void finish(task& t) override;

    // The device's first read: sets what ok() needs when it succeeds.
    bool first_read();
    // The PHY block, its SerDes speed completed from the A0h table where the
    // module leaves it open.
    bool read(qor::core::sfp_phy_settings& phy) const;

private:
    bool read_blocks();
    bool send_blocks();
    // The serializer's set, an exception from a wrong-shaped tree becoming
    // one event naming `operation`.
    bool encode(qor::core::value const& tree, char const* operation);

    sfp_handle* handle_;
    qor::core::value tree_;
    bool read_ok_ = false;
    std::unique_ptr<qor::core::isettings_serializer> serializer_;
    std::vector<std::uint8_t> block_;
};

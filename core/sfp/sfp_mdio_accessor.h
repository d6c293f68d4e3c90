#pragma once

#include "core/device/components/mdio_accessor.h"

#include <cstdint>

class sfp_handle;

// The registers of the module's PHY through the module's MDIO bridge. The
// bridge reaches the module's one PHY, so the PHY address and the port are
// not sent; a clause-45 device number keeps its low 5 bits.
class sfp_mdio_accessor : public qor::core::mdio_accessor {
public:
    explicit sfp_mdio_accessor(sfp_handle* handle) : handle_(handle) {}

    bool read_clause_22(std::uint8_t phy, std::uint16_t reg, std::uint16_t& value) override;
    bool write_clause_22(std::uint8_t phy, std::uint16_t reg, std::uint16_t value) override;
    bool read_clause_45(std::uint8_t port, std::uint16_t device, std::uint16_t reg,
                        std::uint16_t& value) override;
    bool write_clause_45(std::uint8_t port, std::uint16_t device, std::uint16_t reg,
                         std::uint16_t value) override;

private:
    // The frame's first byte: clause 45, always bit 6, read, the device.
    static std::uint8_t opcode(bool clause_45, bool read, std::uint16_t device);
    bool read_frame(std::uint8_t op, std::uint16_t reg, std::uint16_t& value);
    bool write_frame(std::uint8_t op, std::uint16_t reg, std::uint16_t value);

    sfp_handle* handle_;
};

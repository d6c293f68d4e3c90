/*
 * Reads and writes PHY registers over MDIO in the two standard frame formats, with read values
 * returned through a reference.
 */
#pragma once

#include "core/device/components/device_component.h"

#include <cstdint>

namespace qor::core {

// PHY register access.
class mdio_accessor : public device_component {
public:
    type get_type() const override { return type::mdio_accessor; }

    // Clause 22 has 5-bit PHY and register addresses, so both run from 0 to 31.
    virtual bool read_clause_22(std::uint8_t phy, std::uint16_t reg, std::uint16_t& value) = 0;
    virtual bool write_clause_22(std::uint8_t phy, std::uint16_t reg, std::uint16_t value) = 0;
    // Clause 45 adds a device address within the port and widens register addresses to 16 bits.
    virtual bool read_clause_45(std::uint8_t port, std::uint16_t device, std::uint16_t reg,
                                std::uint16_t& value) = 0;
    virtual bool write_clause_45(std::uint8_t port, std::uint16_t device, std::uint16_t reg,
                                 std::uint16_t value) = 0;
};

} // namespace qor::core

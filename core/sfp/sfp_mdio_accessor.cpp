/*
 * Turns PHY register accesses into small frames for the module's MDIO bridge. The four public
 * methods differ in the opcode they build; read_frame and write_frame send it with the register
 * number through the handle, which selects the slot.
 */
#include "core/sfp/sfp_mdio_accessor.h"

#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_msa.h"

#include <array>

// A clause 45 read of device 1 gives 0x80 | 0x40 | 0x20 | 0x01 = 0xE1, a clause 22 write gives
// 0x40.
std::uint8_t sfp_mdio_accessor::opcode(bool clause_45, bool read, std::uint16_t device) {
    return static_cast<std::uint8_t>((clause_45 ? 0x80 : 0x00) | 0x40 | (read ? 0x20 : 0x00) |
                                     (device & 0x1F));
}

bool sfp_mdio_accessor::read_frame(std::uint8_t op, std::uint16_t reg, std::uint16_t& value) {
    // Big-endian on the wire.
    std::array<std::uint8_t, 3> const frame{op, static_cast<std::uint8_t>(reg >> 8),
                                            static_cast<std::uint8_t>(reg)};
    std::array<std::uint8_t, 2> reply{};
    if (!handle_->read(qor::core::SFP_ADDR_MDIO, frame, reply)) {
        return false;
    }
    // Set only after a successful read; the reply bytes 0x12, 0x34 give 0x1234.
    value = static_cast<std::uint16_t>((reply[0] << 8) | reply[1]);
    return true;
}

bool sfp_mdio_accessor::write_frame(std::uint8_t op, std::uint16_t reg, std::uint16_t value) {
    // The opcode goes out ahead of these as the handle's register byte: writing 0x8000 to clause
    // 22 register 0 sends 40 00 00 80 00.
    std::array<std::uint8_t, 4> const rest{
        static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return handle_->write(qor::core::SFP_ADDR_MDIO, op, rest.data(), rest.size());
}

bool sfp_mdio_accessor::read_clause_22(std::uint8_t, std::uint16_t reg, std::uint16_t& value) {
    return read_frame(opcode(false, true, 0), reg, value);
}

bool sfp_mdio_accessor::write_clause_22(std::uint8_t, std::uint16_t reg, std::uint16_t value) {
    return write_frame(opcode(false, false, 0), reg, value);
}

bool sfp_mdio_accessor::read_clause_45(std::uint8_t, std::uint16_t device, std::uint16_t reg,
                                       std::uint16_t& value) {
    return read_frame(opcode(true, true, device), reg, value);
}

bool sfp_mdio_accessor::write_clause_45(std::uint8_t, std::uint16_t device, std::uint16_t reg,
                                        std::uint16_t value) {
    return write_frame(opcode(true, false, device), reg, value);
}

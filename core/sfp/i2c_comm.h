#pragma once

#include <cstdint>

namespace qor::core {

// An I2C bus master, as the SFP module code sees the carrier it talks
// through. Every operation is one complete bus transaction; true on success.
class i2c_comm {
public:
    virtual ~i2c_comm() = default;

    // The register bytes, then the data bytes, as one write.
    virtual bool write(std::uint8_t address, std::uint8_t const* reg, std::uint32_t reg_length,
                       std::uint8_t const* data, std::uint32_t data_length) = 0;
    virtual bool read(std::uint8_t address, std::uint8_t* buffer, std::uint16_t length) = 0;
    // The register bytes as a write of their own, ended by STOP, then the
    // read; targets that answer only after a STOP depend on it.
    virtual bool read(std::uint8_t address, std::uint8_t const* reg, std::uint32_t reg_length,
                      std::uint8_t* buffer, std::uint16_t length) = 0;
    virtual bool set_i2c_speed(std::uint16_t khz) = 0;
    virtual bool check_i2c_status(bool& busy) = 0;
    virtual bool ok() const = 0;
};

} // namespace qor::core

#pragma once
// The memory maps and command set of an SFP module behind a QK-SFP carrier:
// its I2C addresses, the SFF-8472 A0h and A2h tables as the module lays them
// out, and the codes of its MCU's application and bootloader commands.

#include <array>
#include <cstdint>

namespace qor::core {

// A carrier slot: 1 or 2; other values are refused where a slot is used.
enum class sfp_slot : std::uint8_t { slot1 = 1, slot2 = 2 };

inline constexpr std::uint8_t SFP_ADDR_MSA = 0x50;
inline constexpr std::uint8_t SFP_ADDR_DMI = 0x51;
inline constexpr std::uint8_t SFP_ADDR_APP = 0x1C;
inline constexpr std::uint8_t SFP_ADDR_BL = 0x57;
inline constexpr std::uint8_t SFP_ADDR_MDIO = 0x40;

// The maker every module of ours carries in its A0h vendor name.
inline constexpr char MSA_VENDOR_NAME[] = "QOR";

// A command is its code, sent as a 1-byte register.
enum sfp_command_set : std::uint8_t {
    // Application, at SFP_ADDR_APP.
    SFP_CMD_APP_REQ_BOOTLOADER = 0x01,
    SFP_CMD_APP_PHY_UPDATE = 0x02,
    SFP_CMD_APP_FW_VERSION = 0x08,
    SFP_CMD_APP_PHY_FW_VERSION = 0x11,
    SFP_CMD_APP_PHY_BL_STATUS = 0x12,
    SFP_CMD_APP_PHY_BL_FLASH_INIT = 0x13,
    SFP_CMD_APP_PHY_BL_ERASE = 0x14,
    SFP_CMD_APP_PHY_BL_SEND = 0x15,
    SFP_CMD_APP_PHY_BL_FLASH_SENT_FW = 0x16,
    SFP_CMD_APP_PHY_BL_SWITCH_TO_APP = 0x17,
    SFP_CMD_APP_SET_T1S_SETTINGS = 0x1C,
    SFP_CMD_APP_SET_DEFAULT_SETTINGS = 0x1E,
};

// Bootloader, at SFP_ADDR_BL (codes overlap the application's).
enum sfp_bootloader_command : std::uint8_t {
    SFP_CMD_BL_GET_STATUS = 0x00,
    SFP_CMD_BL_SEND_FW = 0x14,
    SFP_CMD_BL_RESET = 0x15,
    SFP_CMD_BL_FLASH_INIT = 0x17,
    SFP_CMD_BL_FLASH_START = 0x18,
    SFP_CMD_BL_FLASH_ERASE = 0x20,
    SFP_CMD_BL_RESET_TO_APP = 0x21,
};

struct sfp_msa_vendor_manufacture_date {
    std::array<std::uint8_t, 2> year;
    std::array<std::uint8_t, 2> month;
    std::array<std::uint8_t, 2> day;
    std::array<std::uint8_t, 2> lot;
};

struct sfp_msa_vendor_specific_multi_g {
    std::uint8_t mdio_bridge;
    std::uint8_t persistent_settings;
    std::uint8_t status;
    std::uint8_t serdes_link_speed; // bits 2-3
    std::array<std::uint8_t, 4> reserved0;
    std::uint8_t tc10_sleep_active;
    std::array<std::uint8_t, 5> reserved1;
    std::array<std::uint8_t, 16> pcb_sn;
};
static_assert(sizeof(sfp_msa_vendor_specific_multi_g) == 30);

// The module firmware's own state, bytes 96 to 127.
struct sfp_msa_vendor_specific_qor {
    sfp_msa_vendor_specific_multi_g multi_g;
    std::uint8_t is_in_bootloader; // 0x03 or 0xAA: the MCU runs its bootloader
    std::uint8_t reserved0;
};
static_assert(sizeof(sfp_msa_vendor_specific_qor) == 32);

// SFF-8472 A0h.
struct sfp_msa_table {
    std::uint8_t id;
    std::uint8_t ext_id;
    std::uint8_t connector;
    std::array<std::uint8_t, 8> tranceiver_0;
    std::uint8_t encoding;
    std::uint8_t br_nominal;
    std::uint8_t rate;
    std::array<std::uint8_t, 4> link_len_fiber_0;
    std::uint8_t link_len_copper;
    std::uint8_t link_len_fiber_1;
    std::array<std::uint8_t, 16> vendor_name;
    std::uint8_t tranceiver_2;
    std::array<std::uint8_t, 3> vendor_oui;
    std::array<std::uint8_t, 16> vendor_part_number;
    std::array<std::uint8_t, 4> vendor_revision;
    std::array<std::uint8_t, 2> wavelength;
    std::uint8_t speed_fiber;
    std::uint8_t cc_base;
    std::array<std::uint8_t, 2> options;
    std::uint8_t br_max;
    std::uint8_t br_min;
    std::array<std::uint8_t, 16> vendor_serial;
    sfp_msa_vendor_manufacture_date vendor_manufacture_date;
    std::uint8_t diag_type;
    std::uint8_t enhanced_options;
    std::uint8_t sff_8472_compliance;
    std::uint8_t cc_ext;
    sfp_msa_vendor_specific_qor vendor_specific;
    std::array<std::uint8_t, 128> reserved;
};
static_assert(sizeof(sfp_msa_table) == 256);

struct sfp_dmi_diagnostics {
    std::array<std::uint8_t, 2> temperature;
    std::array<std::uint8_t, 2> vcc;
    std::array<std::uint8_t, 2> tx_bias;
    std::array<std::uint8_t, 2> tx_power;
    std::array<std::uint8_t, 2> rx_power;
    std::array<std::uint8_t, 2> laser_temp_wavelength;
    std::array<std::uint8_t, 2> tec_current;
    std::uint8_t status_control;
    std::uint8_t reserved;
};
static_assert(sizeof(sfp_dmi_diagnostics) == 16);

// SFF-8472 A2h.
struct sfp_dmi_table {
    std::array<std::uint8_t, 56> alarm_warning_thresholds;
    std::array<std::uint8_t, 36> ext_cal_constants;
    std::array<std::uint8_t, 3> reserved0;
    std::uint8_t cc_dmi;
    sfp_dmi_diagnostics diagnostics;
    std::array<std::uint8_t, 6> alarm_warning_flags;
    std::array<std::uint8_t, 2> ext_mod_ctrl_status;
    std::array<std::uint8_t, 7> vendor_specific;
    std::uint8_t page_select;
    std::array<std::uint8_t, 120> user_eeprom;
    std::array<std::uint8_t, 8> vendor_control;
};
static_assert(sizeof(sfp_dmi_table) == 256);

} // namespace qor::core

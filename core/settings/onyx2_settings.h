/*
 * Describes the 936-byte ONYX 2 block as one aggregate without logic of its own. A member's type
 * fixes how many bytes it takes, and its place in the list fixes its offset, so inserting,
 * removing or resizing one shifts everything after it. make_serializer is the way from this
 * description to an object that reads and writes such a block.
 */
#pragma once
// The whole settings block of the Zentra ONYX 2 (device type 0). Members are
// in block order, which is also the order of reading, writing and events:
// note dwcan_8 right after dwcan_1, lin_6 far from lin_1 to lin_5, and
// net_enables_3 among the idle wake-up words.

#include "core/enums/bus_enums.h"
#include "core/enums/device_enums.h"
#include "core/isettings_serializer.h"
#include "core/settings/can_settings.h"
#include "core/settings/disk_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/field_kinds.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/onyx3_flags.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"

#include <cstdint>
#include <memory>

namespace qor::core {

// A declaration is enough here, since the factory only takes a pointer.
class event_manager;

struct onyx2_settings {
    std::uint8_t enable_performance_blast_test;
    reserved<std::uint8_t> qor_core_reserved__1;
    dwcan_settings dwcan_1;
    dwcan_settings dwcan_8;
    dwcan_settings dwcan_2;
    dwcan_settings dwcan_3;
    dwcan_settings dwcan_4;
    dwcan_settings dwcan_5;
    dwcan_settings dwcan_6;
    dwcan_settings dwcan_7;
    swcan_settings swcan_1;
    le<std::uint16_t> net_enables_1;
    swcan_settings swcan_2;
    le<std::uint16_t> net_enables_2;
    lsftcan_settings lsftcan_1;
    lsftcan_settings lsftcan_2;
    // From here LIN records and unrelated 16-bit words alternate: 10 + 2 bytes per pair, so lin_2
    // starts 12 bytes after lin_1. The five records cannot be treated as an array.
    lin_settings lin_1;
    le<std::uint16_t> misc_io_initial_ddr;
    lin_settings lin_2;
    le<std::uint16_t> misc_io_initial_latch;
    lin_settings lin_3;
    le<std::uint16_t> misc_io_report_period;
    lin_settings lin_4;
    le<std::uint16_t> misc_io_on_report_events;
    lin_settings lin_5;
    le<std::uint16_t> misc_io_analog_enable;
    le<std::uint16_t> ain_sample_period;
    le<std::uint16_t> ain_threshold;
    le<std::uint32_t> pwr_man_timeout;
    le<power_management> pwr_man_enable;
    bool enable_network_on_boot;
    reserved<std::uint8_t> qor_core_reserved__2;
    le<std::int16_t> iso15765_offset;
    le<std::uint16_t> iso9141_kwp_enable_reserved; // an ordinary key despite its name
    // The condensed record is 114 bytes and the parity word after it 2, so each pair matches the
    // first 116 bytes of iso9141_kwp_settings. The tester resistor flags follow separately, after
    // all four pairs.
    iso9141_kwp_settings_condensed kline_1;
    le<iso9141_parity> iso_parity_1;
    iso9141_kwp_settings_condensed kline_2;
    le<iso9141_parity> iso_parity_2;
    iso9141_kwp_settings_condensed kline_3;
    le<iso9141_parity> iso_parity_3;
    iso9141_kwp_settings_condensed kline_4;
    le<iso9141_parity> iso_parity_4;
    // Each flag is one byte and its reserved neighbour fills the 16-bit slot, which makes 8 bytes
    // for the four networks.
    bool iso_enable_tester_resistor_1;
    reserved<std::uint8_t> qor_core_reserved__3;
    bool iso_enable_tester_resistor_2;
    reserved<std::uint8_t> qor_core_reserved__4;
    bool iso_enable_tester_resistor_3;
    reserved<std::uint8_t> qor_core_reserved__5;
    bool iso_enable_tester_resistor_4;
    reserved<std::uint8_t> qor_core_reserved__6;
    le<std::uint16_t> idle_wakeup_net_enables_1;
    le<std::uint16_t> idle_wakeup_net_enables_2;
    le<std::uint16_t> net_enables_3;
    le<std::uint16_t> idle_wakeup_net_enables_3;
    le<onyx2_selectable_network> can_switch_mode;
    text_api_settings text_api;
    le<std::uint64_t> can_terminations;
    lin_settings lin_6;
    ethernet_settings ethernet;
    le<std::uint16_t> slave_vnet_a;
    le<std::uint16_t> slave_vnet_b;
    // The pack spans 32 bits, of which onyx3_flags names the first six.
    bit_pack<onyx3_flags, 4> flags;
    le<std::uint16_t> digital_io_threshold_ticks;
    le<std::uint16_t> digital_io_threshold_enable;
    time_sync_settings time_sync;
    disk_settings disk;
    ethernet2_settings ethernet_2;

    // A static function takes no space in the block and is not counted as a member by reflection.
    static std::unique_ptr<isettings_serializer> make_serializer(event_manager* events);
};
// Catches a changed total size, but not two members of equal size being swapped, such as
// slave_vnet_a and slave_vnet_b.
static_assert(sizeof(onyx2_settings) == 936);

} // namespace qor::core

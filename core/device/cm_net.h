#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace qor::core {

// The core layer's network codes, 0 to 100. A code is also the network's bit
// position in the devices' network-enable words, so the numbering is part of
// the settings format. 255 is no network.
enum class cm_net : std::uint8_t {};

inline constexpr cm_net cm_net_invalid{255};

// The codes by name, one per display name ("MDIO 01" is mdio_1, "FlexRay 1A"
// flexray_1a, "RS232/UART 02" uart_2).
namespace nets {
inline constexpr cm_net dwcan_1{0};
inline constexpr cm_net dwcan_8{1};
inline constexpr cm_net lin_1{2};
inline constexpr cm_net lin_2{3};
inline constexpr cm_net virtual_net{4};
inline constexpr cm_net dwcan_2{5};
inline constexpr cm_net lsftcan_1{6};
inline constexpr cm_net swcan_1{7};
inline constexpr cm_net dwcan_3{8};
inline constexpr cm_net gmcgi{9};
inline constexpr cm_net j1850_vpw{10};
inline constexpr cm_net lin_3{11};
inline constexpr cm_net lin_4{12};
inline constexpr cm_net j1708{13};
inline constexpr cm_net dwcan_4{14};
inline constexpr cm_net dwcan_5{15};
inline constexpr cm_net kline_1{16};
inline constexpr cm_net kline_2{17};
inline constexpr cm_net kline_3{18};
inline constexpr cm_net kline_4{19};
inline constexpr cm_net flexray_1a{20};
inline constexpr cm_net uart_1{21};
inline constexpr cm_net uart_2{22};
inline constexpr cm_net lin_5{23};
inline constexpr cm_net most_25{24};
inline constexpr cm_net most_50{25};
inline constexpr cm_net flexray_1b{26};
inline constexpr cm_net swcan_2{27};
inline constexpr cm_net ethernet_daq{28};
inline constexpr cm_net ethernet_1{29};
inline constexpr cm_net flexray_2a{30};
inline constexpr cm_net flexray_2b{31};
inline constexpr cm_net dwcan_6{32};
inline constexpr cm_net dwcan_7{33};
inline constexpr cm_net lin_6{34};
inline constexpr cm_net lsftcan_2{35};
inline constexpr cm_net ae_1{36};
inline constexpr cm_net ae_2{37};
inline constexpr cm_net ae_3{38};
inline constexpr cm_net ae_4{39};
inline constexpr cm_net ae_5{40};
inline constexpr cm_net ae_6{41};
inline constexpr cm_net ae_7{42};
inline constexpr cm_net ae_8{43};
inline constexpr cm_net ae_9{44};
inline constexpr cm_net ae_10{45};
inline constexpr cm_net ae_11{46};
inline constexpr cm_net ae_12{47};
inline constexpr cm_net tcp_virtual{48};
inline constexpr cm_net udp_virtual{49};
inline constexpr cm_net flexray_01{50};
inline constexpr cm_net flexray_02{51};
inline constexpr cm_net forwarded_message{52};
inline constexpr cm_net i2c_1{53};
inline constexpr cm_net i2c_2{54};
inline constexpr cm_net i2c_3{55};
inline constexpr cm_net i2c_4{56};
inline constexpr cm_net ethernet_2{57};
inline constexpr cm_net a2b_monitor{58};
inline constexpr cm_net a2b_node{59};
inline constexpr cm_net ethernet_3{60};
inline constexpr cm_net wbms_1{61};
inline constexpr cm_net dwcan_9{62};
inline constexpr cm_net dwcan_10{63};
inline constexpr cm_net dwcan_11{64};
inline constexpr cm_net dwcan_12{65};
inline constexpr cm_net dwcan_13{66};
inline constexpr cm_net dwcan_14{67};
inline constexpr cm_net dwcan_15{68};
inline constexpr cm_net dwcan_16{69};
inline constexpr cm_net lin_7{70};
inline constexpr cm_net lin_8{71};
inline constexpr cm_net spi_1{72};
inline constexpr cm_net spi_2{73};
inline constexpr cm_net wbms_2{74};
inline constexpr cm_net mdio_1{75};
inline constexpr cm_net mdio_2{76};
inline constexpr cm_net mdio_3{77};
inline constexpr cm_net mdio_4{78};
inline constexpr cm_net mdio_5{79};
inline constexpr cm_net mdio_6{80};
inline constexpr cm_net mdio_7{81};
inline constexpr cm_net mdio_8{82};
inline constexpr cm_net ae_13{83};
inline constexpr cm_net ae_14{84};
inline constexpr cm_net ae_15{85};
inline constexpr cm_net ae_16{86};
inline constexpr cm_net spi_3{87};
inline constexpr cm_net spi_4{88};
inline constexpr cm_net spi_5{89};
inline constexpr cm_net spi_6{90};
inline constexpr cm_net spi_7{91};
inline constexpr cm_net spi_8{92};
inline constexpr cm_net lin_9{93};
inline constexpr cm_net lin_10{94};
inline constexpr cm_net lin_11{95};
inline constexpr cm_net lin_12{96};
inline constexpr cm_net lin_13{97};
inline constexpr cm_net lin_14{98};
inline constexpr cm_net lin_15{99};
inline constexpr cm_net lin_16{100};
} // namespace nets

// "Invalid" for any code above 100.
char const* network_to_string(cm_net net);
// Exact and case-sensitive, with a few aliases for the Ethernet networks; 255
// for an unknown name.
cm_net network_from_string(std::string const& name);

bool is_dwcan(cm_net net);
// DW CAN, LSFT CAN and SW CAN.
bool is_can(cm_net net);
bool is_lin(cm_net net);
bool is_kline(cm_net net);
bool is_ae(cm_net net);
bool is_ethernet(cm_net net);
bool is_spi(cm_net net);
bool is_a2b(cm_net net);
bool is_i2c(cm_net net);

// The family member with 1-based index n, or 255 outside the family.
cm_net get_dwcan(int n);
cm_net get_lin(int n);
cm_net get_kline(int n);
cm_net get_ae(int n);
cm_net get_ethernet(int n);
cm_net get_spi(int n);
cm_net get_i2c(int n);

// Appends get_<family>(i) for i from first to last inclusive.
void fill_dwcan(std::vector<cm_net>& out, int first, int last);
void fill_lin(std::vector<cm_net>& out, int first, int last);
void fill_kline(std::vector<cm_net>& out, int first, int last);
void fill_ae(std::vector<cm_net>& out, int first, int last);
void fill_ethernet(std::vector<cm_net>& out, int first, int last);
void fill_spi(std::vector<cm_net>& out, int first, int last);
void fill_i2c(std::vector<cm_net>& out, int first, int last);

// The networks of `list` that pass `test`, in list order.
template <class Test> std::vector<cm_net> filter(std::vector<cm_net> const& list, Test test) {
    std::vector<cm_net> out;
    std::copy_if(list.begin(), list.end(), std::back_inserter(out), test);
    return out;
}

// Bit (code modulo the width) of a network-enable word.
bool get_network_enable_8(std::uint8_t word, cm_net net);
bool get_network_enable_16(std::uint16_t word, cm_net net);
bool get_network_enable_32(std::uint32_t word, cm_net net);
bool get_network_enable_64(std::uint64_t word, cm_net net);
void set_network_enable_8(std::uint8_t& word, cm_net net, bool on);
void set_network_enable_16(std::uint16_t& word, cm_net net, bool on);
void set_network_enable_32(std::uint32_t& word, cm_net net, bool on);
void set_network_enable_64(std::uint64_t& word, cm_net net, bool on);

} // namespace qor::core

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

/*
 * Translates network codes to and from their names, sorts them into families, and reads or writes
 * their bits in enable words. A code is a position in the name table, and each family is a list of
 * such codes ordered by the family's own numbering from 1. The public functions are thin wrappers
 * that hand one family list or word type to a shared helper. Unknown names and numbers outside a
 * family give cm_net_invalid rather than an error.
 */
#include "core/device/cm_net.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

namespace qor::core {

namespace {

// The position is the code, so entries must not be reordered or inserted in the middle: that would
// shift later codes away from the family lists below. For example, position 5 is "DW CAN 02", the
// second entry of dwcan.
constexpr std::array<char const*, 101> names = {
    "DW CAN 01",
    "DW CAN 08",
    "LIN 01",
    "LIN 02",
    "Virtual",
    "DW CAN 02",
    "LSFT CAN 01",
    "SW CAN 01",
    "DW CAN 03",
    "GMCGI",
    "J1850_VPW",
    "LIN 03",
    "LIN 04",
    "J1708",
    "DW CAN 04",
    "DW CAN 05",
    "ISO9141/KeyWord 2000/K-Line 01",
    "ISO9141/KeyWord 2000/K-Line 02",
    "ISO9141/KeyWord 2000/K-Line 03",
    "ISO9141/KeyWord 2000/K-Line 04",
    "FlexRay 1A",
    "UART 01",
    "RS232/UART 02",
    "LIN 05",
    "MOST 25",
    "MOST 50",
    "FlexRay 1B",
    "SW CAN 02",
    "Ethernet DAQ",
    "Ethernet 01",
    "FlexRay 2A",
    "FlexRay 2B",
    "DW CAN 06",
    "DW CAN 07",
    "LIN 06",
    "LSFT CAN 02",
    "AE 01",
    "AE 02",
    "AE 03",
    "AE 04",
    "AE 05",
    "AE 06",
    "AE 07",
    "AE 08",
    "AE 09",
    "AE 10",
    "AE 11",
    "AE 12",
    "TCP Virtual",
    "UDP Virtual",
    "FlexRay 01",
    "FlexRay 02",
    "Forwarded Message",
    "I2C 01",
    "I2C 02",
    "I2C 03",
    "I2C 04",
    "Ethernet 02",
    "A2B Monitor",
    "A2B Node",
    "Ethernet 03",
    "WBMS 01",
    "DW CAN 09",
    "DW CAN 10",
    "DW CAN 11",
    "DW CAN 12",
    "DW CAN 13",
    "DW CAN 14",
    "DW CAN 15",
    "DW CAN 16",
    "LIN 07",
    "LIN 08",
    "SPI 01",
    "SPI 02",
    "WBMS 02",
    "MDIO 01",
    "MDIO 02",
    "MDIO 03",
    "MDIO 04",
    "MDIO 05",
    "MDIO 06",
    "MDIO 07",
    "MDIO 08",
    "AE 13",
    "AE 14",
    "AE 15",
    "AE 16",
    "SPI 03",
    "SPI 04",
    "SPI 05",
    "SPI 06",
    "SPI 07",
    "SPI 08",
    "LIN 09",
    "LIN 10",
    "LIN 11",
    "LIN 12",
    "LIN 13",
    "LIN 14",
    "LIN 15",
    "LIN 16",
};

// Family members in index order (index 1 first).
constexpr std::uint8_t dwcan[] = {0, 5, 8, 14, 15, 32, 33, 1, 62, 63, 64, 65, 66, 67, 68, 69};
// Codes within a family are not contiguous: LIN 02 is 3 but LIN 03 is 11. Hence lists instead of
// arithmetic on a first code.
constexpr std::uint8_t lin[] = {2, 3, 11, 12, 23, 34, 70, 71, 93, 94, 95, 96, 97, 98, 99, 100};
constexpr std::uint8_t kline[] = {16, 17, 18, 19};
constexpr std::uint8_t ae[] = {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 83, 84, 85, 86};
// "Ethernet DAQ", code 28, is not in the list, so is_ethernet is false for it.
constexpr std::uint8_t ethernet[] = {29, 57, 60};
constexpr std::uint8_t spi[] = {72, 73, 87, 88, 89, 90, 91, 92};
constexpr std::uint8_t a2b[] = {58, 59};
constexpr std::uint8_t i2c[] = {53, 54, 55, 56};
// The single-wire and LSFT networks, which count for is_can but not for is_dwcan. They have no
// numbering of their own here, so the order does not matter.
constexpr std::uint8_t other_can[] = {6, 7, 27, 35};

bool member(std::span<std::uint8_t const> family, cm_net net) {
    return std::find(family.begin(), family.end(), static_cast<std::uint8_t>(net)) != family.end();
}

cm_net index(std::span<std::uint8_t const> family, int n) {
    // The test for n < 1 comes first because a negative n would become a huge value in the cast.
    // For dwcan, n = 8 reads entry 7, which is code 1, "DW CAN 08".
    if (n < 1 || static_cast<std::size_t>(n) > family.size()) {
        return cm_net_invalid;
    }
    return cm_net{family[static_cast<std::size_t>(n - 1)]};
}

// Appends without clearing out, both ends included. Numbers past the family still add an entry:
// kline from 3 to 5 gives 18, 19 and cm_net_invalid. Nothing is added when first is greater than
// last.
void fill(std::span<std::uint8_t const> family, std::vector<cm_net>& out, int first, int last) {
    for (int i = first; i <= last; ++i) {
        out.push_back(index(family, i));
    }
}

// The code is reduced modulo the word's width, so the caller must pass the word that covers it.
// Code 35 is bit 3 of a 16-bit word and bit 35 of a 64-bit one.
template <class Word> bool get_bit(Word word, cm_net net) {
    return ((word >> (static_cast<unsigned>(net) % (sizeof(Word) * 8))) & 1u) != 0;
}

template <class Word> void set_bit(Word& word, cm_net net, bool on) {
    // The 1 has the word's own type, since shifting a plain int could not reach the upper bits of
    // a 64-bit word. The casts undo the promotion of narrow words to int.
    Word const bit =
        static_cast<Word>(Word{1} << (static_cast<unsigned>(net) % (sizeof(Word) * 8)));
    word = on ? static_cast<Word>(word | bit) : static_cast<Word>(word & ~bit);
}

} // namespace

char const* network_to_string(cm_net net) {
    auto const code = static_cast<std::size_t>(net);
    // Codes from 101 up have no entry and give "Invalid".
    return code < names.size() ? names[code] : "Invalid";
}

// Matches the exact spelling, case included. "Invalid" is not in the table, so it comes back as
// cm_net_invalid.
cm_net network_from_string(std::string const& name) {
    // Built on the first call and only read afterwards.
    static std::unordered_map<std::string, cm_net> const table = [] {
        std::unordered_map<std::string, cm_net> t;
        for (std::size_t i = 0; i < names.size(); ++i) {
            t.emplace(names[i], cm_net{static_cast<std::uint8_t>(i)});
        }
        // Further spellings accepted as input only; network_to_string gives the one name in the
        // table for a code.
        t.emplace("Ethernet 10G 01", nets::ethernet_1);
        t.emplace("SFP Ethernet 01", nets::ethernet_1);
        t.emplace("Ethernet 10G 02", nets::ethernet_2);
        t.emplace("SFP Ethernet 02", nets::ethernet_2);
        t.emplace("Ethernet 10G 03", nets::ethernet_3);
        return t;
    }();
    auto it = table.find(name);
    return it == table.end() ? cm_net_invalid : it->second;
}

bool is_dwcan(cm_net net) {
    return member(dwcan, net);
}
bool is_can(cm_net net) {
    return member(dwcan, net) || member(other_can, net);
}
bool is_lin(cm_net net) {
    return member(lin, net);
}
bool is_kline(cm_net net) {
    return member(kline, net);
}
bool is_ae(cm_net net) {
    return member(ae, net);
}
bool is_ethernet(cm_net net) {
    return member(ethernet, net);
}
bool is_spi(cm_net net) {
    return member(spi, net);
}
bool is_a2b(cm_net net) {
    return member(a2b, net);
}
bool is_i2c(cm_net net) {
    return member(i2c, net);
}

cm_net get_dwcan(int n) {
    return index(dwcan, n);
}
cm_net get_lin(int n) {
    return index(lin, n);
}
cm_net get_kline(int n) {
    return index(kline, n);
}
cm_net get_ae(int n) {
    return index(ae, n);
}
cm_net get_ethernet(int n) {
    return index(ethernet, n);
}
cm_net get_spi(int n) {
    return index(spi, n);
}
// There is no such lookup for the A2B pair, which can only be tested with is_a2b.
cm_net get_i2c(int n) {
    return index(i2c, n);
}

void fill_dwcan(std::vector<cm_net>& out, int first, int last) {
    fill(dwcan, out, first, last);
}
void fill_lin(std::vector<cm_net>& out, int first, int last) {
    fill(lin, out, first, last);
}
void fill_kline(std::vector<cm_net>& out, int first, int last) {
    fill(kline, out, first, last);
}
void fill_ae(std::vector<cm_net>& out, int first, int last) {
    fill(ae, out, first, last);
}
void fill_ethernet(std::vector<cm_net>& out, int first, int last) {
    fill(ethernet, out, first, last);
}
void fill_spi(std::vector<cm_net>& out, int first, int last) {
    fill(spi, out, first, last);
}
void fill_i2c(std::vector<cm_net>& out, int first, int last) {
    fill(i2c, out, first, last);
}

// With 8 bits, codes 5 and 13 both land on bit 5, so the word alone does not tell them apart.
bool get_network_enable_8(std::uint8_t word, cm_net net) {
    return get_bit(word, net);
}
bool get_network_enable_16(std::uint16_t word, cm_net net) {
    return get_bit(word, net);
}
bool get_network_enable_32(std::uint32_t word, cm_net net) {
    return get_bit(word, net);
}
bool get_network_enable_64(std::uint64_t word, cm_net net) {
    return get_bit(word, net);
}
// The setters change just the one bit and keep the rest of the word, so networks can be switched
// one after another.
void set_network_enable_8(std::uint8_t& word, cm_net net, bool on) {
    set_bit(word, net, on);
}
void set_network_enable_16(std::uint16_t& word, cm_net net, bool on) {
    set_bit(word, net, on);
}
void set_network_enable_32(std::uint32_t& word, cm_net net, bool on) {
    set_bit(word, net, on);
}
void set_network_enable_64(std::uint64_t& word, cm_net net, bool on) {
    set_bit(word, net, on);
}

} // namespace qor::core

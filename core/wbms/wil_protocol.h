#pragma once

// The frames and records of the wireless-BMS interface layer (WIL) that a
// VEL-wBMS gateway runs: what its function requests carry and how the data
// of their results read. Pure byte work, without Qt or a device, so a fuzz
// target can take it alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qor::core {

// One of the gateway's two wireless networks; the target byte of the
// functions that act on a network.
enum class wil_instance : std::uint8_t {
    first = 0,  // "wBMS 1", key wil_1
    second = 1, // "wBMS 2", key wil_2
};

// Base function codes; the gateway's WIL version adds a modifier.
enum class wil_function : std::uint8_t {
    connect = 2,
    disconnect = 3,
    set_mode = 4,
    get_mode = 5,
    update_acl = 6,
    refresh_acl = 7,
    query_configuration = 8,
    load_configuration = 10,
    erase_configuration = 11,
    reset_manager = 26,
};

// The five bytes before a function's data: data length (u16 LE), 0x01,
// target, function code plus modifier.
struct wil_function_header {
    std::uint16_t data_length = 0;
    std::uint8_t target = 0;
    std::uint8_t function = 0;

    static constexpr std::size_t size = 5;
};

// The only mode the program sends or tests for.
inline constexpr std::uint8_t wil_standby_mode = 1;
// The target byte of the configuration query and its status polls.
inline constexpr std::uint8_t wil_query_target = 2;
// Which managers `connect` addresses: 0 SPI port 1, 1 SPI port 2, 2 both.
inline constexpr std::uint8_t wil_both_managers = 2;

// A node's MAC address; node lists are written with at most 64 of them.
using node_mac = std::array<std::uint8_t, 8>;
using node_list = std::vector<node_mac>;
inline constexpr std::size_t max_acl_nodes = 64;
// The data of `update_acl`: a count byte and 64 slots of 8 bytes.
inline constexpr std::size_t update_acl_buffer_size = 1 + max_acl_nodes * 8;
// The data of `load_configuration`: ten fixed bytes and the file's start.
inline constexpr std::size_t max_configuration_file_bytes = 64;
inline constexpr std::array<std::uint8_t, 10> load_configuration_prefix = {
    0xF0, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40};

// The manager configuration record of the interface layer, 48 bytes on the
// wire (little-endian, gaps at 18 and 39).
struct adi_wil_configuration_1_x_t {
    node_mac mac{};
    node_mac peer_mac{};
    std::uint16_t sensor_buffer_count = 0;
    std::uint32_t configuration_hash = 0;
    bool dual_configuration = false;
    bool encryption_enabled = false;
    std::array<std::uint8_t, 13> nonce{};
    std::array<std::uint16_t, 4> software_version{};

    static constexpr std::size_t size = 48;

    friend bool operator==(adi_wil_configuration_1_x_t const&,
                           adi_wil_configuration_1_x_t const&) = default;
};

// The value the function table gives the data length field.
constexpr std::uint16_t wil_data_length_field(wil_function function) {
    switch (function) {
    case wil_function::update_acl:
        return static_cast<std::uint16_t>(update_acl_buffer_size);
    case wil_function::load_configuration:
        return static_cast<std::uint16_t>(load_configuration_prefix.size() +
                                          max_configuration_file_bytes);
    default:
        return 0;
    }
}

// The request bytes of one function: header, then data.
inline std::vector<std::uint8_t> wil_request(wil_function function, std::uint8_t target,
                                             std::uint8_t modifier,
                                             std::span<std::uint8_t const> data = {}) {
    std::uint16_t const length = wil_data_length_field(function);
    std::vector<std::uint8_t> out{
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0x01, target,
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(function) + modifier)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The data of `connect`: the two port flags, then the value (u16 LE).
inline std::array<std::uint8_t, 4> wil_connect_data(std::uint8_t manager_index,
                                                    std::uint16_t value) {
    bool const port_1 = manager_index == 0 || manager_index == wil_both_managers;
    bool const port_2 = manager_index == 1 || manager_index == wil_both_managers;
    return {static_cast<std::uint8_t>(port_1), static_cast<std::uint8_t>(port_2),
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

// The data of `update_acl`; none for a list the buffer cannot hold.
inline std::optional<std::vector<std::uint8_t>> wil_update_acl_buffer(node_list const& nodes) {
    if (nodes.size() > max_acl_nodes)
        return std::nullopt;
    std::vector<std::uint8_t> out(update_acl_buffer_size, 0);
    out[0] = static_cast<std::uint8_t>(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t k = 0; k < 8; ++k)
            out[1 + 8 * i + k] = nodes[i][k];
    return out;
}

// Where the refresh buffer keeps its count: after 64 slots on the one
// version whose buffer has them, after 62 on every other.
inline constexpr std::uint32_t wil_version_with_64_slots = 0x0101000C;
constexpr std::size_t wil_acl_count_offset(std::uint32_t wil_version) {
    return wil_version == wil_version_with_64_slots ? 512 : 496;
}

// The node list of a refresh result; none when the buffer does not reach its
// count byte or the count names more slots than lie before it (the count
// byte and what follows would otherwise be read as nodes).
inline std::optional<node_list> wil_decode_refresh_buffer(std::span<std::uint8_t const> buffer,
                                                          std::size_t count_offset) {
    if (buffer.size() <= count_offset)
        return std::nullopt;
    std::size_t const count = buffer[count_offset];
    if (count > count_offset / 8 || buffer.size() < count * 8)
        return std::nullopt;
    node_list nodes(count);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t k = 0; k < 8; ++k)
            nodes[i][k] = buffer[8 * i + k];
    return nodes;
}

// The record from the first 48 data bytes of a query result; none when
// fewer arrived. Flags are read as bytes (non-zero is true).
inline std::optional<adi_wil_configuration_1_x_t>
wil_decode_configuration(std::span<std::uint8_t const> data) {
    if (data.size() < adi_wil_configuration_1_x_t::size)
        return std::nullopt;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
    };
    adi_wil_configuration_1_x_t record;
    for (std::size_t k = 0; k < 8; ++k) {
        record.mac[k] = data[k];
        record.peer_mac[k] = data[8 + k];
    }
    record.sensor_buffer_count = u16(16);
    record.configuration_hash =
        static_cast<std::uint32_t>(u16(20)) | static_cast<std::uint32_t>(u16(22)) << 16;
    record.dual_configuration = data[24] != 0;
    record.encryption_enabled = data[25] != 0;
    for (std::size_t k = 0; k < record.nonce.size(); ++k)
        record.nonce[k] = data[26 + k];
    for (std::size_t k = 0; k < record.software_version.size(); ++k)
        record.software_version[k] = u16(40 + 2 * k);
    return record;
}

} // namespace qor::core

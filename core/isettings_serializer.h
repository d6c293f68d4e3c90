#pragma once

#include "core/value.h"

#include <cstdint>
#include <memory>

namespace qor::core {

class event_manager;

namespace settings_detail {
struct member_type;
}

// Code of a supported device kind: 0 to 7 and 9 to 27 the interface devices,
// 28 to 32 the SFP module kinds; 8 belongs to no kind.
enum class device_type : std::uint32_t {};

// The codes by kind.
namespace device_types {
inline constexpr device_type onyx2{0};
inline constexpr device_type onyx3{1};
inline constexpr device_type teal2{2};
inline constexpr device_type vela2b{3};
inline constexpr device_type velbrontal{4};
inline constexpr device_type velbrontal2{5};
inline constexpr device_type vellark2{6};
inline constexpr device_type vellark3{7};
inline constexpr device_type no_kind{8};
inline constexpr device_type velpell2{9};
inline constexpr device_type velpell3{10};
inline constexpr device_type velpellt1s{11};
inline constexpr device_type veltessel{12};
inline constexpr device_type veltessel2{13};
inline constexpr device_type velkite2{14};
inline constexpr device_type tollbus4_1{15};
inline constexpr device_type tollbus4_2{16};
inline constexpr device_type tollbus4_4{17};
inline constexpr device_type tollbus4_2el{18};
inline constexpr device_type tollbus4_industrial{19};
inline constexpr device_type span{20};
inline constexpr device_type onyx3_flexray{21};
inline constexpr device_type onyx3_t1s_lin{22};
inline constexpr device_type velmarl{23};
inline constexpr device_type velmarlxl{24};
inline constexpr device_type velholm{25};
inline constexpr device_type glimbus{26};
inline constexpr device_type velwbms{27};
inline constexpr device_type sfp_tarn_a2{28};
inline constexpr device_type sfp_brisk{29};
inline constexpr device_type sfp_crag{30};
inline constexpr device_type sfp_dune{31};
inline constexpr device_type sfp_esker{32};
} // namespace device_types

// Turns a device's raw settings block into a settings tree and back.
class isettings_serializer {
public:
    virtual ~isettings_serializer() = default;

    // Reads the block of `len` bytes into an object tree; problems become events.
    virtual value get(unsigned char* data, unsigned len) = 0;
    // Writes the tree into the block; false (after an event) when a member failed.
    virtual bool set(value const& tree, unsigned char* data, unsigned len) = 0;
    // Size in bytes of the complete packed structure.
    virtual std::uint32_t get_size() const = 0;
    // The layout's members, their kinds, sizes and codes (for tools that
    // build blocks of it); none when the serializer has no table.
    virtual settings_detail::member_type const* layout() const { return nullptr; }

    // The serializer of a device kind, or none when the kind has no settings
    // layout. The event manager must outlive the serializer.
    static std::unique_ptr<isettings_serializer> create(device_type type, event_manager* events);
};

// Bit cursor: `bit` (0 to 7, from the least significant bit) within byte `byte`
// of `data`. Fields are packed least significant bit first; a field that runs
// past a byte continues in bit 0 of the next one with its more significant
// bits. Widths are 1 to 63. No bounds checks: the caller keeps every field
// inside the block, and no byte outside the field is touched.

inline std::uint64_t read_bits(unsigned char* data, unsigned char& bit, unsigned long& byte,
                               unsigned char width) {
    std::uint64_t result = 0;
    unsigned done = 0;
    while (done < width) {
        unsigned const take = (8u - bit) < (width - done) ? (8u - bit) : (width - done);
        std::uint64_t const part = (data[byte] >> bit) & ((1u << take) - 1u);
        result |= part << done;
        done += take;
        bit = static_cast<unsigned char>(bit + take);
        if (bit == 8) {
            bit = 0;
            ++byte;
        }
    }
    return result;
}

inline void write_bits(unsigned char* data, unsigned char& bit, unsigned long& byte,
                       unsigned char width, unsigned long value) {
    unsigned done = 0;
    while (done < width) {
        unsigned const take = (8u - bit) < (width - done) ? (8u - bit) : (width - done);
        unsigned const mask = ((1u << take) - 1u) << bit;
        unsigned const part = static_cast<unsigned>((value >> done) << bit) & mask;
        data[byte] = static_cast<unsigned char>((data[byte] & ~mask) | part);
        done += take;
        bit = static_cast<unsigned char>(bit + take);
        if (bit == 8) {
            bit = 0;
            ++byte;
        }
    }
}

} // namespace qor::core

#pragma once

#include "core/value.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qor::core {

class event_manager;

namespace settings_detail {
struct member_type;
}

// Code of a supported device kind; core/model_registry.h names the codes,
// one row per model.
enum class device_type : std::uint32_t {};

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
    // layout (or the program links none). The event manager must outlive the
    // serializer.
    static std::unique_ptr<isettings_serializer> create(device_type type, event_manager* events);
};

using layout_maker = std::unique_ptr<isettings_serializer> (*)(event_manager*);

// A settings layout's registration, at namespace scope in the layout's own
// source: `model` is the row that owns the layout; rows that name it take it
// too. An SFP settings profile (sfp_info) registers its layout by number.
class layout_registrar {
public:
    layout_registrar(device_type model, layout_maker make);
    struct sfp_profile {
        std::uint32_t number;
    };
    layout_registrar(sfp_profile profile, layout_maker make);
};

// What the layouts registered are short of: a row whose layout is missing, a
// layout registered twice, or under a code that owns none; empty when whole.
std::string settings_layout_faults();

// The serializer of a module's settings profile (sfp_info): none for a
// profile without a layout.
std::unique_ptr<isettings_serializer> make_sfp_profile_serializer(std::uint32_t profile,
                                                                  event_manager* events);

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

// The gateway's refresh buffers and configuration records come off the wire:
// no data may crash the decoders, a decoded node list never reaches the
// count byte, and what it gives back is the buffer's bytes.
#include "core/wbms/wil_protocol.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the gateway's version, the rest are the data bytes.
    std::uint32_t const version = data[0] & 1 ? qor::core::wil_version_with_64_slots : 0x03010009;
    std::span<std::uint8_t const> const bytes(data + 1, size - 1);
    std::size_t const offset = qor::core::wil_acl_count_offset(version);

    if (auto const nodes = qor::core::wil_decode_refresh_buffer(bytes, offset)) {
        if (bytes.size() <= offset || nodes->size() != bytes[offset] || nodes->size() * 8 > offset)
            std::abort();
        for (std::size_t i = 0; i < nodes->size(); ++i)
            for (std::size_t k = 0; k < 8; ++k)
                if ((*nodes)[i][k] != bytes[8 * i + k])
                    std::abort();
        // What a refresh gives, an update can write back whole.
        auto const buffer = qor::core::wil_update_acl_buffer(*nodes);
        if (!buffer || buffer->size() != qor::core::update_acl_buffer_size ||
            (*buffer)[0] != nodes->size())
            std::abort();
    }

    auto const record = qor::core::wil_decode_configuration(bytes);
    if (record.has_value() != (bytes.size() >= qor::core::adi_wil_configuration_1_x_t::size))
        std::abort();
    if (record &&
        (record->mac[0] != bytes[0] || record->peer_mac[7] != bytes[15] ||
         record->dual_configuration != (bytes[24] != 0) || record->nonce[12] != bytes[38] ||
         record->software_version[3] != (bytes[46] | bytes[47] << 8)))
        std::abort();
    return 0;
}

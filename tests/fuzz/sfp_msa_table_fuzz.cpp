// Any A0h table into the text fields a module is identified by: each text
// stays inside its 16-byte field, keeps its leading bytes and loses only
// trailing spaces, and looking it up in the module table is safe.
#include "core/sfp/sfp_info.h"
#include "core/sfp/sfp_msa.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(const std::array<uint8_t, 16>& field) {
    const std::string text = qor::core::sfp_msa_text(field);
    if (text.size() > sizeof field || std::memcmp(text.data(), field.data(), text.size()) != 0)
        std::abort();
    if (!text.empty() && text.back() == ' ')
        std::abort();
    for (size_t i = text.size(); i < sizeof field; ++i)
        if (field[i] != ' ')
            std::abort();
    const sfp_info* info = qor::core::find_sfp_info(text);
    if (info && !qor::core::find_sfp_device_info(text))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qor::core::sfp_msa_table table{};
    std::memcpy(&table, data, size < sizeof table ? size : sizeof table);
    Check(table.vendor_name);
    Check(table.vendor_part_number);
    Check(table.vendor_serial);
    return 0;
}

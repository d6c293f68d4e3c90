/*
 * Reports the module's identity and its raw tables as text. get formats fields of the table the
 * handle cached at identification and does no transfer, while get_ext reads both tables from the
 * module and turns each into JSON through table_json, which follows the table's layout at compile
 * time and recurses into nested records.
 */
#include "core/sfp/sfp_hardware_info.h"

#include "core/settings/reflect.h"
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_info.h"
#include "core/sfp/sfp_msa.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace {

template <class T> struct is_byte_array : std::false_type {};
template <std::size_t N> struct is_byte_array<std::array<std::uint8_t, N>> : std::true_type {};

// A table member as JSON, from its bytes: a byte is a number, a byte array
// an array of numbers (text fields too), a record an object of its members
// in declaration order.
template <class T> nlohmann::ordered_json table_json(std::uint8_t const* bytes) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        return bytes[0];
    } else if constexpr (is_byte_array<T>::value) {
        auto out = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            out.push_back(bytes[i]);
        }
        return out;
    } else {
        // Members are found by their offset in the raw bytes, so a record has to pass is_packed to
        // be walked.
        static_assert(qor::core::reflect::is_packed<T>);
        auto out = nlohmann::ordered_json::object();
        // The index arrives as a type carrying a constant, so i can serve as a template argument
        // below.
        qor::core::reflect::for_each_field<T>([&](auto index) {
            constexpr std::size_t i = decltype(index)::value;
            using member = qor::core::reflect::field_type<T, i>;
            out[std::string(qor::core::reflect::field_name<T, i>())] =
                table_json<member>(bytes + qor::core::reflect::field_offset<T, i>);
        });
        return out;
    }
}

template <class Table> std::string table_text(Table const& table) {
    // Only numbers reach the JSON values. Raw text fields passed as strings could make dump throw,
    // as nlohmann's dump does on invalid UTF-8.
    return table_json<Table>(reinterpret_cast<std::uint8_t const*>(&table)).dump(4);
}

// The rule of sfp_msa_text for a field of any width: the 4-byte revision "B1" plus two spaces
// gives "B1".
template <std::size_t N> std::string trimmed(std::array<std::uint8_t, N> const& field) {
    std::size_t length = N;
    while (length > 0 && field[length - 1] == ' ') {
        --length;
    }
    return std::string(reinterpret_cast<char const*>(field.data()), length);
}

std::string chars(std::array<std::uint8_t, 2> const& pair) {
    return std::string(reinterpret_cast<char const*>(pair.data()), pair.size());
}

} // namespace

// Date digits "24", "03" and "15" come out as 2024-03-15. The digits are not checked, and the lot
// code is left out.
std::map<std::string, std::map<std::string, std::string>> sfp_hardware_info::get() {
    auto const& table = handle_->msa_table();
    auto const& date = table.vendor_manufacture_date;
    // The date code is YYMMDD, copied as it stands.
    return {{"Hardware",
             {{"Serial Number", handle_->vendor_serial()},
              {"Vendor", handle_->vendor_name()},
              {"Part Number", handle_->vendor_part_number()},
              {"Manufacture Date",
               "20" + chars(date.year) + "-" + chars(date.month) + "-" + chars(date.day)},
              {"Hardware Revision", trimmed(table.vendor_revision)}}}};
}

std::map<std::string, std::string> sfp_hardware_info::get_ext() {
    std::map<std::string, std::string> tables;
    qor::core::sfp_msa_table msa{};
    // This goes to the module, not to the handle's cached copy, so it shows the table as it is
    // now.
    if (handle_->read(qor::core::SFP_ADDR_MSA, int{0}, msa)) {
        tables["MSA Table"] = table_text(msa);
    }
    qor::core::sfp_dmi_table dmi{};
    if (handle_->read(qor::core::SFP_ADDR_DMI, int{0}, dmi)) {
        tables["DMI Table"] = table_text(dmi);
    }
    return tables;
}

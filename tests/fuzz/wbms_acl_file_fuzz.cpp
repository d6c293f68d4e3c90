// Node-list files are chosen by the user and may hold anything: every entry
// the import takes is eight fields of at most two hexadecimal digits, there
// are no more entries than lines, and an entry whose fields all have digits
// reads as the bytes it shows.
#include "gui/wbms/wil_acl_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace qor::pd;
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto const entries = acl_file_entries(text);
    if (entries.size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1)
        std::abort();
    for (auto const& entry : entries) {
        if (std::count(entry.begin(), entry.end(), ':') != 7 || !acl_file_entry(entry))
            std::abort();
        auto const mac = parse_acl_mac(entry);
        if (!mac) {
            if (entry.find("::") == std::string::npos && entry.front() != ':' &&
                entry.back() != ':')
                std::abort();
            continue;
        }
        // Shown again as two digits a field, it reads as the same bytes.
        char shown[24];
        std::snprintf(shown, sizeof shown, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", (*mac)[0],
                      (*mac)[1], (*mac)[2], (*mac)[3], (*mac)[4], (*mac)[5], (*mac)[6], (*mac)[7]);
        if (parse_acl_mac(shown) != mac)
            std::abort();
    }
    return 0;
}

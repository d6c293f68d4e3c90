// The firmware manifest comes from a server: any text must either be refused
// with the JSON library's error or give a listing of known ids that the
// local store lacks.
#include "core/firmware/fw_source.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using qor::core::fw_source;
    static qor::core::fw_listing const local = [] {
        qor::core::fw_listing l;
        l[{3, 1, 0, 0}] = {"onyx3", "velpell3"};
        l[{2, 0, 0, 0}] = {"span"};
        return l;
    }();
    std::string const text(reinterpret_cast<char const*>(data), size);
    qor::core::fw_listing remote;
    try {
        remote = fw_source::read_manifest(text.c_str(), local);
    } catch (nlohmann::json::exception const&) {
        return 0;
    }
    for (auto const& [version, ids] : remote) {
        if (ids.empty())
            std::abort();
        auto const held = local.find(version);
        for (auto const& id : ids)
            if (!fw_source::is_known_dist_id(id) || (held != local.end() && held->second.count(id)))
                std::abort();
    }
    return 0;
}

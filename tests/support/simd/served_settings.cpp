/*
 * Loads a YAML tree and has the core serializer write it into a byte block, treating a missing
 * layout, a failed write or a reported event as an error.
 */
#include "served_settings.h"

#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/value_yaml.h"

#include <stdexcept>

namespace qorzen::sim {

std::string Onyx2SettingsTreePath() {
    // The path is joined by literal concatenation, so PD_SOURCE_DIR must expand to a string
    // literal.
    return PD_SOURCE_DIR "/tests/support/simd/onyx2_settings.yml";
}

std::vector<uint8_t> Onyx2SettingsBlock(const std::string& path) {
    const qor::core::value tree(YAML::LoadFile(path));
    qor::core::event_manager events;
    std::string problems;
    // Events of every level are gathered, so even a mild one rejects the tree.
    events.add_event_callback(
        [&](std::string text, qor::core::event_level) { problems += text + "\n"; });
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{0}, &events);
    if (!serializer)
        throw std::runtime_error("no settings layout for the ONYX 2");
    std::vector<uint8_t> block(serializer->get_size(), 0);
    const bool written = serializer->set(tree, block.data(), static_cast<unsigned>(block.size()));
    // An event without a failed member is still a tree that does not fit.
    if (!written || !problems.empty())
        throw std::runtime_error(path + " does not fit the ONYX 2 settings:" + problems);
    return block;
}

} // namespace qorzen::sim

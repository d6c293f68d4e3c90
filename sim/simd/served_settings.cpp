/*
 * Turns YAML trees from the source folder into the binary settings blocks that simulated devices
 * hold. A table built on first use joins the program's model rows to library models and to the
 * tree file of the layout each one takes. The other functions look models up in it by class name,
 * and SettingsBlock writes the tree through the core serializer for that row's code, throwing when
 * anything is reported.
 */
#include "sim/simd/served_settings.h"

#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/model_registry.h"
#include "core/value_yaml.h"
#include "qorzen/models/model_table.h"

#include <cctype>
#include <stdexcept>

namespace qorzen::sim {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
std::string lowered(const char* text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The first library row of a type: the one the finder lists.
const ModelInfo* libraryRow(DeviceType::Enum type) {
    for (const ModelInfo& row : ModelInfo::All())
        if (row.type == type)
            return &row;
    return nullptr;
}

// The returned pointer stays valid, as the table is never changed once built.
const ServedTree* Find(const std::string& model) {
    for (const auto& tree : ServedTrees())
        if (model == tree.model->className)
            return &tree;
    return nullptr;
}

} // namespace

const std::vector<ServedTree>& ServedTrees() {
    static const std::vector<ServedTree> trees = [] {
        std::vector<ServedTree> out;
        for (const auto& row : qor::core::model_rows) {
            const ModelInfo* model = libraryRow(row.library_type);
            // A row may take its layout from another row, and the file name follows that other
            // row's library class.
            const auto* owner = qor::core::find_model(row.layout_of);
            const ModelInfo* layout = owner ? libraryRow(owner->library_type) : nullptr;
            // A row is left out unless both it and its layout's owner have a library model, and is
            // then served no tree.
            if (model && layout)
                out.push_back({model, row.type,
                               std::string(PD_SOURCE_DIR "/sim/simd/") +
                                   lowered(layout->className) + "_settings.yml"});
        }
        return out;
    }();
    return trees;
}

std::string SettingsTreePath(const std::string& model) {
    const ServedTree* tree = Find(model);
    return tree ? tree->path : std::string();
}

std::vector<uint8_t> SettingsBlock(const std::string& model, const std::string& path, size_t size) {
    const ServedTree* served = Find(model);
    if (!served)
        throw std::runtime_error("no settings layout for the " + model);
    const qor::core::value tree(YAML::LoadFile(path));
    // Gathers what the serializer reports, one line per event, for the exception text below.
    qor::core::event_manager events;
    std::string problems;
    events.add_event_callback(
        [&](std::string text, qor::core::event_level) { problems += text + "\n"; });
    auto serializer = qor::core::isettings_serializer::create(served->code, &events);
    if (!serializer)
        throw std::runtime_error("no settings layout for the " + model);
    // Size 0 takes the library's declared size, or the serializer's own when the library does not
    // know the class name.
    if (size == 0) {
        const ModelInfo* info = ModelInfo::Find(model);
        size = info ? info->structureSize : serializer->get_size();
    }
    // Starts from zeros, so bytes that the serializer does not write have a fixed value.
    std::vector<uint8_t> block(size, 0);
    const bool written = serializer->set(tree, block.data(), static_cast<unsigned>(block.size()));
    // An event without a failed member is still a tree that does not fit.
    if (!written || !problems.empty())
        throw std::runtime_error(path + " does not fit the " + model + " settings:" + problems);
    return block;
}

std::string Onyx2SettingsTreePath() {
    return SettingsTreePath("ZentraONYX2");
}

std::vector<uint8_t> Onyx2SettingsBlock(const std::string& path) {
    return SettingsBlock("ZentraONYX2", path);
}

} // namespace qorzen::sim

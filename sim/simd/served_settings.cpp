#include "sim/simd/served_settings.h"

#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/value_yaml.h"
#include "qorzen/models/model_table.h"

#include <stdexcept>

namespace qorzen::sim {

namespace {

struct ServedTree {
    const char* model;
    uint32_t deviceType; // the core kind whose layout writes the block
    const char* file;
};

constexpr ServedTree trees[] = {
    {"ZentraONYX2", 0, "onyx2_settings.yml"},
    {"ZentraONYX3", 1, "onyx3_settings.yml"},
    {"ZentraONYX3FlexRay", 21, "onyx3_flexray_settings.yml"},
    {"ZentraONYX3T1SLIN", 22, "onyx3_t1s_lin_settings.yml"},
    {"ZentraTEAL2", 2, "teal2_settings.yml"},
    {"ZentraSpan", 20, "zentra_span_settings.yml"},
    {"VELTessel", 12, "veltessel_settings.yml"},
    {"VELTessel2", 13, "veltessel2_settings.yml"},
    {"VELBrontal", 4, "velbrontal_settings.yml"},
    {"VELBrontal2", 5, "velbrontal2_settings.yml"},
    {"VELPell2", 9, "velpell2_settings.yml"},
    {"VELPell3", 10, "velpell3_settings.yml"},
    {"VELLark2", 6, "vellark2_settings.yml"},
    {"VELLark3", 7, "vellark3_settings.yml"},
    {"VELPellT1S", 11, "velpellt1s_settings.yml"},
    {"VELMarl", 23, "velmarl_settings.yml"},
    {"VELMarlXL", 24, "velmarl_settings.yml"}, // one layout, one tree
    {"VELHolm", 25, "velholm_settings.yml"},
    {"Tollbus4Industrial", 19, "tollbus4_industrial_settings.yml"},
    {"Tollbus4_4", 17, "tollbus4_4_settings.yml"},
    {"Tollbus4_2EL", 18, "tollbus4_4_settings.yml"}, // one layout, one tree
    {"Tollbus4_1", 15, "tollbus4_2_settings.yml"},
    {"Tollbus4_2", 16, "tollbus4_2_settings.yml"},
    {"VELA2B", 3, "vela2b_settings.yml"},
    {"VELKite2", 14, "velkite2_settings.yml"},
    {"Glimbus", 26, "glimbus_settings.yml"},
    {"VELwBMS", 27, "velwbms_settings.yml"},
};

const ServedTree* Find(const std::string& model) {
    for (const auto& tree : trees)
        if (model == tree.model)
            return &tree;
    return nullptr;
}

} // namespace

std::string SettingsTreePath(const std::string& model) {
    const ServedTree* tree = Find(model);
    return tree ? std::string(PD_SOURCE_DIR "/sim/simd/") + tree->file : std::string();
}

std::vector<uint8_t> SettingsBlock(const std::string& model, const std::string& path, size_t size) {
    const ServedTree* served = Find(model);
    if (!served)
        throw std::runtime_error("no settings layout for the " + model);
    const qor::core::value tree(YAML::LoadFile(path));
    qor::core::event_manager events;
    std::string problems;
    events.add_event_callback(
        [&](std::string text, qor::core::event_level) { problems += text + "\n"; });
    auto serializer = qor::core::isettings_serializer::create(
        qor::core::device_type{served->deviceType}, &events);
    if (!serializer)
        throw std::runtime_error("no settings layout for the " + model);
    if (size == 0) {
        const ModelInfo* info = ModelInfo::Find(model);
        size = info ? info->structureSize : serializer->get_size();
    }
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

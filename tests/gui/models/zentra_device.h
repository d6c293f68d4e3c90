#pragma once

// A Zentra device of the core layer holding the tree the simulated device's
// block decodes to, with a disk formatter and firmware chips of the test's
// choosing, for building its model page without a window.
#include "core/device/components/disk_formatter.h"
#include "gui/fake_device.h"
#include "gui/layout_trees.h"
#include "gui/qt_app.h"
#include "gui/settings/device_settings.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zentra {

// A disk formatter that answers from its record and formats nothing.
class idle_disk : public qor::core::disk_formatter {
public:
    bool get_details(qor::core::disk_details& d) override {
        d = details;
        return true;
    }
    bool update_config(qor::core::disk_details const&) override { return true; }
    bool format(qor::core::disk_details const&, progress_handler const&) override { return true; }
    std::uint64_t get_disk_count() const override { return details.disks.size(); }
    qor::core::disk_details details;
};

struct model {
    unsigned type;
    char const* served; // the simulated device's model
    char const* name;
};

inline constexpr model models[] = {
    {0, "ZentraONYX2", "Zentra ONYX 2"},
    {1, "ZentraONYX3", "Zentra ONYX 3"},
    {2, "ZentraTEAL2", "Zentra TEAL 2"},
    {20, "ZentraSpan", "Zentra Span"},
    {21, "ZentraONYX3FlexRay", "Zentra ONYX3 FlexRay"},
    {22, "ZentraONYX3T1SLIN", "Zentra ONYX3 T1S/LIN"},
};

inline model const& model_of(unsigned type) {
    for (auto const& m : models)
        if (m.type == type)
            return m;
    throw std::invalid_argument("no Zentra model of type " + std::to_string(type));
}

struct options {
    bool disk = true;
    bool updater = false;
    std::vector<qor::core::chip_info> chips;
};

// The device and the parts a test reaches into.
struct device {
    std::unique_ptr<qor::core::device> owned;
    fake::parts parts;
    idle_disk* disk = nullptr;

    qor::core::value& tree() { return parts.store->tree; }
    qor::core::device* get() const { return owned.get(); }
};

inline device make(unsigned type, qor::core::value tree, options const& o = {}) {
    device d;
    fake::recipe r;
    r.code = type;
    r.name = model_of(type).name;
    r.with_updater = o.updater;
    d.owned = fake::make(r, &d.parts);
    d.parts.store->tree = std::move(tree);
    if (d.parts.update)
        d.parts.update->chips = o.chips;
    if (o.disk) {
        d.disk = new idle_disk;
        d.owned->add_component(d.disk);
    }
    return d;
}

// The whole tree of the model's simulated block.
inline qor::core::value full_tree(unsigned type) {
    return layout::decoded(model_of(type).served, type);
}

inline std::vector<std::string> child_names(qor::pd::generic_setting const& root) {
    std::vector<std::string> names;
    for (auto const& child : root.get_children())
        names.push_back(child->get_name());
    return names;
}

template <class T> std::vector<T*> children_of(qor::pd::generic_setting const& root) {
    std::vector<T*> found;
    for (auto const& child : root.get_children())
        if (auto* t = dynamic_cast<T*>(child.get()))
            found.push_back(t);
    return found;
}

template <class T> T* child_of(qor::pd::generic_setting const& root) {
    auto const found = children_of<T>(root);
    return found.size() == 1 ? found.front() : nullptr;
}

} // namespace zentra

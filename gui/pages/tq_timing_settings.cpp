#include "gui/pages/tq_timing_settings.h"

#include "gui/settings/leaf_settings.h"

namespace qor::pd {

tq_timing_settings::tq_timing_settings(std::string const& name_, core::value* node)
    : form_container_settings(name_, node) {
    // A key the node lacks still gets its field, over a value of its own
    // that never reaches the tree.
    auto field = [this](char const* label, char const* key, bool wide) {
        if (wide)
            emplace<numeric_setting<unsigned short>>(label, member_of(value, key));
        else
            emplace<numeric_setting<unsigned char>>(label, member_of(value, key));
    };
    field("TQ Segment 1", "segment_1", false);
    field("TQ Segment 2", "segment_2", false);
    field("TQ Prop", "prop", false);
    field("Sync", "sync", false);
    field("BRP-1", "brp_1", true);
}

} // namespace qor::pd

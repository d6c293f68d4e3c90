#include "core/isettings_serializer.h"
#include "core/model_registry.h"
#include "core/withheld_layout.h"

#include <atomic>

namespace qor::core {

namespace {

// The layouts the program links, each under the model that owns it.
constinit model_classes<layout_maker> layouts;

// SFP settings profiles 0 and 1.
constinit std::array<layout_maker, 2> profile_layouts{};

// The code a withheld_layout hides, or -1. Devices are found on other
// threads than the test's.
std::atomic<long> withheld{-1};

} // namespace

layout_registrar::layout_registrar(device_type model, layout_maker make) {
    layouts.add(model, make);
}

layout_registrar::layout_registrar(sfp_profile profile, layout_maker make) {
    if (profile.number < profile_layouts.size())
        profile_layouts[profile.number] = make;
}

std::string settings_layout_faults() {
    return layouts.faults(&model_row::layout_of);
}

withheld_layout::withheld_layout(device_type type)
    : previous_(withheld.exchange(static_cast<long>(type))) {}

withheld_layout::~withheld_layout() {
    withheld.store(previous_);
}

std::unique_ptr<isettings_serializer> isettings_serializer::create(device_type type,
                                                                   event_manager* events) {
    if (static_cast<long>(static_cast<std::uint32_t>(type)) == withheld.load())
        return nullptr;
    auto const make = layouts.find(type, &model_row::layout_of);
    return make != nullptr ? make(events) : nullptr;
}

std::unique_ptr<isettings_serializer> make_sfp_profile_serializer(std::uint32_t profile,
                                                                  event_manager* events) {
    auto const make = profile < profile_layouts.size() ? profile_layouts[profile] : nullptr;
    return make != nullptr ? make(events) : nullptr;
}

} // namespace qor::core

/*
 * Declares the CAN timing fields of a network page and their layout, in a free function that takes
 * the page and its shape so that it is not tied to one class. The timing mode decides which of the
 * two ways of setting the bit rate may be written.
 */
#include "gui/pages/lsftcan_settings.h"

#include "gui/pages/tq_timing_settings.h"
#include "gui/settings/leaf_settings.h"

namespace qor::pd {

void declare_can_timing(network_settings& page, form_settings::form_shape& shape,
                        bool with_transceiver) {
    auto* mode = page.bind<enum_setting<core::can_mode>>("Mode", "mode");
    auto* timing = page.bind<enum_setting<core::can_timing_mode>>("Timing Mode", "timing_mode");
    auto* baud = page.bind<enum_setting<core::can_baud_rate>>("Baud Rate", "baud_rate");
    generic_setting* transceiver = nullptr;
    if (with_transceiver)
        transceiver =
            page.bind<enum_setting<core::swcan_transceiver>>("Transceiver", "transceiver_mode");
    auto* tq = page.bind<tq_timing_settings>("", "tq_timing");
    // Both levels capture by copy, since the conditions outlive this call. The text must be a
    // string literal or live as long, because only its pointer is kept.
    auto const timing_is = [timing](char const* text) {
        return [timing, text] {
            return generic_setting::text_of(timing) == text;
        };
    };
    generic_setting::add_write_conditions({baud}, timing, timing_is("Baud Rate"));
    generic_setting::add_write_conditions({tq}, timing, timing_is("TQ Timing"));
    // Without a transceiver its entry here is null.
    shape.header = {mode, transceiver, timing};
    shape.columns = {{"CAN Timing", {baud, tq}}};
}

lsftcan_settings::lsftcan_settings(std::string const& name_, core::value* node, bool container_)
    : network_settings(name_, node, container_) {}

void lsftcan_settings::declare() {
    declare_can_timing(*this, shape, false);
}

lsftcan_container_settings::lsftcan_container_settings(std::string const& name_, core::value* node)
    : lsftcan_settings(name_, node, true) {}

} // namespace qor::pd

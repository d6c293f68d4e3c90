/*
 * Lays out the page for a CAN network with optional CAN FD, and translates between two check boxes
 * and the single "fd_mode" text. An edit of either box runs read_fd_enables, which writes the
 * text; update goes the other way, splitting the text into the two box values before showing them.
 * Both directions need the boxes made by declare and do nothing to them while the pointers are
 * null. The remaining fields are bound to members of the node directly.
 */
#include "gui/pages/dwcan_settings.h"

#include "core/value.h"
#include "gui/pages/tq_timing_settings.h"
#include "gui/settings/leaf_settings.h"

namespace qor::pd {

namespace {

// The stored mode as text: a number in decimal, a boolean as true or false.
std::string text_at(core::value const* node) {
    if (!node || !node->can_conv<std::string>())
        return {};
    return node->conv<std::string>();
}

} // namespace

dwcan_settings::dwcan_settings(std::string const& name_, core::value* node, bool container_)
    : network_settings(name_, node, container_) {}

void dwcan_settings::declare() {
    auto* mode = bind<enum_setting<core::can_mode>>("Mode", "mode");
    auto* timing = bind<enum_setting<core::can_timing_mode>>("Timing Mode", "timing_mode");
    auto* baud = bind<enum_setting<core::can_baud_rate>>("Baud Rate", "baud_rate");
    auto* tq = bind<tq_timing_settings>("", "tq_timing");
    auto* retransmission = bind_in<check_box_setting>(
        getv("flags"), "Disable Automatic Retransmission", "disable_retransmission");
    // Built on no node, so the box holds a value of its own that has to be carried to and from
    // "fd_mode" by hand.
    fd_enabled = emplace<check_box_setting>("FD Enabled", nullptr);
    fd_iso = emplace<check_box_setting>("FD ISO", nullptr);
    auto* fd_baud = bind<enum_setting<core::canfd_baud_rate>>("FD Baud Rate", "fd_baud_rate");
    auto* fd_tq = bind<tq_timing_settings>("", "fd_tq_timing");
    auto* tdc = bind<numeric_setting<unsigned char>>("TDC", "tdc");

    auto* fd = fd_enabled;
    // The condition compares displayed text, so the literals passed in must match the timing mode
    // options letter for letter.
    auto const timing_is = [timing](char const* text) {
        return [timing, text] {
            return text_of(timing) == text;
        };
    };
    auto const fd_on = [fd] {
        return fd->get();
    };
    add_write_conditions({baud, fd_baud}, timing, timing_is("Baud Rate"));
    add_write_conditions({tq, fd_tq}, timing, timing_is("TQ Timing"));
    // fd_baud and fd_tq get a second condition here, beside the one on the timing mode.
    add_write_conditions({fd_baud, fd_tq, tdc, fd_iso}, fd, fd_on);
    fd_iso->add_callback([this](core::value const&) { read_fd_enables(); });
    fd_enabled->add_callback([this](core::value const&) { read_fd_enables(); });

    shape.header = {mode, timing, fd_enabled, fd_iso};
    shape.columns = {{"CAN Timing", {baud, tq, retransmission}},
                     {"CAN FD Timing", {fd_baud, fd_tq, tdc}}};
}

void dwcan_settings::read_fd_enables() {
    core::value* fd_mode = getv("fd_mode");
    if (!fd_mode || !fd_enabled || !fd_iso)
        return;
    bool const fd = fd_enabled->get();
    bool const iso = fd_iso->get();
    // A stored mode the boxes already show stays as it is ("Enabled" keeps
    // its switch setting): callbacks also run when a page is only shown.
    std::string const stored = text_at(fd_mode);
    // Any text but "None" counts as FD on, an empty one included.
    bool const stored_fd = stored != "None";
    bool const stored_iso = stored == "Enabled ISO" || stored == "Enabled BRS and ISO";
    // With "Enabled" stored, FD checked and ISO clear, nothing is written; checking ISO then
    // stores "Enabled BRS and ISO". While both sides say FD is off, the ISO box is ignored.
    if (fd == stored_fd && (!fd || iso == stored_iso))
        return;
    if (!fd)
        *fd_mode = "None";
    else
        *fd_mode = iso ? "Enabled BRS and ISO" : "Enabled BRS";
}

void dwcan_settings::update() {
    // The values are set before the loop below, so that reload shows the new state.
    if (fd_enabled && fd_iso) {
        std::string const mode = text_at(getv("fd_mode"));
        *fd_enabled->get_value() = mode != "None";
        *fd_iso->get_value() = mode == "Enabled ISO" || mode == "Enabled BRS and ISO";
    }
    // The FD boxes are shown without their edit paths: showing the page
    // never rewrites "fd_mode".
    for (auto const& child : children) {
        // A child that was never given a widget has nothing to refresh.
        if (!child->get_widget())
            continue;
        if (child.get() == fd_enabled || child.get() == fd_iso)
            child->reload();
        else
            child->update();
    }
}

dwcan_container_settings::dwcan_container_settings(std::string const& name_, core::value* node)
    : dwcan_settings(name_, node, true) {}

} // namespace qor::pd

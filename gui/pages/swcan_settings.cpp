/*
 * Takes its rows from the shared declare_can_timing; the container class differs only in passing
 * true for the container flag.
 */
#include "gui/pages/swcan_settings.h"

#include "gui/pages/lsftcan_settings.h"

namespace qor::pd {

swcan_settings::swcan_settings(std::string const& name_, core::value* node, bool container_)
    : network_settings(name_, node, container_) {}

void swcan_settings::declare() {
    declare_can_timing(*this, shape, true);
}

swcan_container_settings::swcan_container_settings(std::string const& name_, core::value* node)
    : swcan_settings(name_, node, true) {}

} // namespace qor::pd

/*
 * Gives the common Ethernet page a longer list of link speeds.
 */
#include "gui/pages/ethernet10g_settings.h"

namespace qor::pd {

// The part before the comma is stored as the speed, so a changed spelling changes what is written
// to the node.
QList<QString> const ETHERNET10G_OPTIONS = {
    "Auto Negotiation",     "10Mbps, Full Duplex",  "10Mbps, Half Duplex",
    "100Mbps, Full Duplex", "100Mbps, Half Duplex", "1Gbps, Full Duplex",
    "2.5Gbps, Full Duplex", "5Gbps, Full Duplex",   "10Gbps, Full Duplex"};

ethernet10g_settings::ethernet10g_settings(std::string const& name_, core::value* node,
                                           unsigned page_flags_)
    : ethernet2_settings(name_, ETHERNET10G_OPTIONS, node, page_flags_) {}

ethernet10g_settings::~ethernet10g_settings() = default;

} // namespace qor::pd

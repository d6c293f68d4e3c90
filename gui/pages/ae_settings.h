#pragma once

#include "gui/settings/network_settings.h"

#include <QList>
#include <QString>

namespace qor::pd {

// The page of one automotive-Ethernet port: master/slave mode, link speed,
// PHY mode, 802.3br preemption and MAC spoofing.
class ae_settings : public network_settings {
public:
    // Set bits leave fields out.
    enum page_flag : unsigned {
        no_link_speed = 1,
        no_phy_mode = 2,
        no_spoofing_direction = 4, // and no original address
    };

    ae_settings(std::string const& name, core::value* node, unsigned page_flags);
    ae_settings(std::string const& name, QList<QString> const& options, core::value* node,
                unsigned page_flags);

    static QList<QString> default_link_speed_options() {
        return {"100Mbps", "1Gbps", "Auto Negotiate"};
    }

    unsigned page_flags;
    QList<QString> link_speed_options;

protected:
    void declare() override;
};

} // namespace qor::pd

#pragma once

#include "gui/pages/ethernet2_settings.h"

namespace qor::pd {

// The link speeds of a multi-gigabit Ethernet port.
extern QList<QString> const ETHERNET10G_OPTIONS;

// An Ethernet port page offering the speeds up to 10 Gbit/s.
class ethernet10g_settings : public ethernet2_settings {
public:
    ethernet10g_settings(std::string const& name, core::value* node, unsigned page_flags);
    ~ethernet10g_settings() override;
};

} // namespace qor::pd

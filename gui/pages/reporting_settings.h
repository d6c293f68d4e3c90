#pragma once

#include "gui/settings/form_settings.h"

#include <cstdint>

namespace qor::pd {

// The device's two test switches; a null node is a switch the model lacks.
struct performance_options {
    core::value* blast_test = nullptr;
    core::value* latency_test = nullptr;
    explicit operator bool() const { return blast_test || latency_test; }
};

// The page "Performance Tests": the bandwidth blast and the latency report.
class performance_tests : public form_settings {
public:
    explicit performance_tests(performance_options const& options);

    value_type get_value_type() const override { return value_type::none; }

    performance_options const options;

protected:
    void declare() override;
};

// The page "Reporting": the periodic reports a model offers (bits of
// `report_mask`), each switched on with its interval.
class vel_reporting : public form_settings {
public:
    vel_reporting(std::uint64_t mask, core::value* node);

    std::uint64_t const report_mask;

protected:
    void declare() override;
    void fill(form* f) override;

private:
    struct report {
        generic_setting* enable = nullptr;
        generic_setting* interval = nullptr;
    };
    generic_setting* orb2 = nullptr;
    std::vector<report> reports;
    std::vector<generic_setting*> misc;
    generic_setting* misc_interval = nullptr;
};

} // namespace qor::pd

#pragma once

#include "core/value.h"
#include "gui/settings/generic_setting.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor::core {
class value;
} // namespace qor::core

namespace qor::pd {

class check_box_setting;
class list_setting;
template <class T> class numeric_setting;
template <class T> class spin_box_setting;

// The nodes of the ONYX pages, each null when the layout lacks its key.
struct onyx_misc_io_args {
    core::value* misc_io_report_period = nullptr;
    core::value* misc_io_on_report_events = nullptr;
    core::value* ain_threshold = nullptr;
    core::value* misc_io_analog_enable = nullptr;
    core::value* digital_io_threshold_ticks = nullptr;
    core::value* digital_io_threshold_enable = nullptr;
    core::value* misc_io_initial_ddr = nullptr;
    core::value* misc_io_initial_latch = nullptr;
};
using onyx2_misc_io_args = onyx_misc_io_args;
using onyx3_misc_io_args = onyx_misc_io_args;

struct veltessel_misc_io_args {
    core::value* misc_io_initial_ddr = nullptr;
    core::value* misc_io_analog_enable = nullptr;
    core::value* misc_io_initial_latch = nullptr;
};

// The base of the "MISC IO" pages. Their controls own their values: update
// copies the words' bits into them, and only a user's edit of a control
// writes its bit back, so showing or refreshing a page never changes a word.
class misc_io_page : public group_settings {
public:
    misc_io_page();

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }

    static bool get_bit(core::value* node, unsigned n);
    static void set_bit(core::value* node, unsigned n, bool on);

protected:
    // Runs `write` when the setting's value differs from what the page last
    // showed in it: an edit, never a refresh.
    void on_edit(generic_setting* setting, std::function<void(core::value const&)> write);
    // Gives an owned control the value to show, as the page's own copy.
    void show(generic_setting* setting, core::value const& v);

private:
    std::map<generic_setting const*, core::value> shown;
};

// The ONYX 2 and ONYX 3 pages: reporting, digital and analog inputs, and
// the four pins' direction and initial state.
class onyx_misc_io : public misc_io_page {
public:
    struct labels {
        std::vector<std::pair<char const*, unsigned>> report;  // after "Interval (ms)"
        std::vector<std::pair<char const*, unsigned>> digital; // with "PWM Input"
        std::vector<std::pair<char const*, unsigned>> analog;
        char const* enable_40v;
        std::vector<char const*> pins;
    };

    onyx_misc_io(onyx_misc_io_args const& args, labels const& rows);

    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    static std::vector<std::string> const& initial_value_options();
    // The most volts the 16-bit tick word can hold.
    static double max_threshold_volts();
    // Volts to ticks, truncated; nothing for what the word cannot hold.
    static std::optional<unsigned long> threshold_ticks(double volts);
    static double threshold_volts(unsigned long ticks);

    onyx_misc_io_args const args;
    std::vector<list_setting*> pin_settings;

private:
    check_box_setting* report_box(char const* label, unsigned bit);

    labels const rows;
    std::vector<std::pair<check_box_setting*, unsigned>> report_bits;
    std::vector<generic_setting*> digital_group, analog_group;
    check_box_setting* enable_40v = nullptr;
    numeric_setting<double>* threshold = nullptr;
    numeric_setting<unsigned char>* change = nullptr;
};

class onyx2_misc_io : public onyx_misc_io {
public:
    explicit onyx2_misc_io(onyx2_misc_io_args const& args);
};

class onyx3_misc_io : public onyx_misc_io {
public:
    explicit onyx3_misc_io(onyx3_misc_io_args const& args);
};

// The VEL-Tessel page: the mode of two pins and two analog outputs with
// their voltage.
class veltessel_misc_io : public misc_io_page {
public:
    explicit veltessel_misc_io(veltessel_misc_io_args const& args);

    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    static std::vector<std::string> const& misc_value_options();

    veltessel_misc_io_args const args;
    std::vector<generic_setting*> initial_setup_settings;

private:
    list_setting* modes[2] = {};
    check_box_setting* outputs[2] = {};
    spin_box_setting<unsigned char>* voltages[2] = {};
};

} // namespace qor::pd

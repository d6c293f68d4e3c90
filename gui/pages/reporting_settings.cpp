/*
 * Builds two settings forms whose rows depend on what the device offers. performance_tests adds a
 * box per non-null option. vel_reporting creates its settings in declare(), testing both a bit of
 * report_mask and the presence of the stored keys, and fill() then lays out whatever was declared;
 * members left null or empty there are not shown. An interval accepts writes only under a
 * condition tied to the boxes that switch its reports on.
 */
#include "gui/pages/reporting_settings.h"

#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"

#include <algorithm>

namespace qor::pd {

performance_tests::performance_tests(performance_options const& options_)
    : form_settings("Performance Tests", nullptr, false), options(options_) {}

void performance_tests::declare() {
    if (options.blast_test)
        emplace<check_box_setting>("Enable Performance Blast Test", options.blast_test)
            ->description = "Blasts simulated CAN or Ethernet Network Traffic to test Bandwidth.";
    if (options.latency_test)
        emplace<check_box_setting>("Enable Hardware COM Latency Test", options.latency_test)
            ->description = "Sends periodic Latency Report from the hardware.";
}

vel_reporting::vel_reporting(std::uint64_t mask, core::value* node)
    : form_settings("Reporting", node, false), report_mask(mask) {}

void vel_reporting::declare() {
    core::value* flags = getv("flags");
    auto const interval = [this](char const* key) -> generic_setting* {
        // bind() may give null, so the range is set only on a real setting. 0 to 65535 is all that
        // a 16-bit unsigned short can hold.
        auto* s = bind<numeric_setting<unsigned short>>("Interval (ms)", key);
        if (s)
            s->range(0, 65535);
        return s;
    };
    // A report whose keys the node lacks is left out whole.
    auto const has_flags = [flags](std::initializer_list<char const*> keys) {
        return std::all_of(keys.begin(), keys.end(),
                           [flags](char const* key) { return member_of(flags, key) != nullptr; });
    };
    if ((report_mask & 0x01) && has_flags({"orb2_gps_enable", "orb2_gps_enable_2"})) {
        orb2 = bind_in<check_box_setting>(flags, "Enable ORB2 GPS Reporting", "orb2_gps_enable");
        // The second bit follows the switch when the user flips it; a
        // refresh shows both as stored.
        orb2->add_edit_callback([mirror = member_of(flags, "orb2_gps_enable_2")](
                                    core::value const& v) { *mirror = v.conv<bool>(); });
    }
    struct offered {
        std::uint64_t bit;
        char const* label;
        char const* enable;
        char const* interval;
    };
    for (auto const& o :
         {offered{0x02, "Temperature Reporting", "temp_enable", "temperature_interval_ms"},
          offered{0x04, "GPS Reporting", "int_gps_enable", "gps_interval_ms"},
          offered{0x08, "SerDes Reporting", "serdes_enable", "serdes_interval_ms"},
          offered{0x10, "Fan Speed Reporting", "fan_speed_enable", "fan_speed_interval_ms"}}) {
        // With a mask of 0x06 the temperature and GPS rows pass the first test; each still needs
        // its enable flag and its interval key.
        if (!(report_mask & o.bit) || !has_flags({o.enable}) || !hasv(o.interval))
            continue;
        report r;
        r.enable = bind_in<check_box_setting>(flags, o.label, o.enable);
        r.interval = interval(o.interval);
        // The condition outlives r, so it captures the box pointer and not the local record.
        auto* box = r.enable;
        r.interval->add_write_condition(box, [box] { return text_of(box) == "true"; });
        reports.push_back(r);
    }
    // All three inputs share one interval, so the group appears only when every flag and the
    // interval exist.
    if ((report_mask & 0x20) && has_flags({"misc1_pwmin", "misc2_pwmin", "ain1"}) &&
        hasv("io_interval_ms")) {
        for (auto const& [label, key] : {std::pair{"MISC1 PWM Input Reporting", "misc1_pwmin"},
                                         std::pair{"MISC2 PWM Input Reporting", "misc2_pwmin"},
                                         std::pair{"Analog Input 1 Reporting", "ain1"}})
            misc.push_back(bind_in<check_box_setting>(flags, label, key));
        misc_interval = interval("io_interval_ms");
        // The copy of misc is taken after the loop has filled it; the interval stays writable
        // while at least one of the three boxes reads true.
        auto const any = [boxes = misc] {
            return std::any_of(boxes.begin(), boxes.end(),
                               [](auto* b) { return text_of(b) == "true"; });
        };
        for (auto* box : misc)
            misc_interval->add_write_condition(box, any);
    }
}

void vel_reporting::fill(form* f) {
    if (orb2)
        f->add(orb2);
    for (auto const& r : reports) {
        // Each report gets its own form: the enable box sits in the header and the interval is
        // added below it.
        auto* report_form = new generic_form(QString::fromStdString(r.enable->get_name()), f);
        auto* header = report_form->make_header(QString());
        header->add("Enable", r.enable->init(header->get_content()), false, r.enable);
        report_form->add(r.interval);
        f->add_row()->set(report_form);
    }
    if (misc_interval) {
        // Works on a copy so that misc keeps only the boxes.
        std::vector<generic_setting*> rows = misc;
        rows.push_back(misc_interval);
        f->add_row()->set("MISC IO", rows);
    }
}

} // namespace qor::pd

/*
 * Builds the MISC IO pages and translates between their controls and bits packed into shared
 * configuration words. init_ui creates controls only for the nodes that are present and registers
 * each one's write-back through on_edit; update decodes the words and hands the results to show.
 * Both sides share the map of last shown values, which is how an edit is told from a refresh. The
 * ONYX 2 and ONYX 3 classes differ only in the labels and bit numbers they pass to their common
 * base, while the VEL-Tessel page packs its words its own way.
 */
#include "gui/pages/misc_io_settings.h"

#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"

#include <cmath>

namespace qor::pd {

namespace {

// One tick is 41.595 / 4096, about 0.0102 V. The stored word may exceed 4096 ticks, so the largest
// threshold lies well above this voltage.
constexpr double full_scale_volts = 41.595;
constexpr double ticks_per_full_scale = 4096.0;

// The page's card, in the one section of its settings page.
std::pair<settings_page*, card_styled_form*> make_card(generic_setting* page, QWidget* parent) {
    auto* shown = new settings_page(page, parent);
    auto* section = shown->make_section();
    return {shown, new card_styled_form(section)};
}

// Called on every path out of init_ui, even for an empty card, because the card is not placed in
// its section until here. front() relies on make_card having made that section.
void finish(settings_page* page, card_styled_form* card) {
    card->align_fields(true);
    page->get_sections().front()->set(card);
}

} // namespace

misc_io_page::misc_io_page() : group_settings("MISC IO", value_type::none, nullptr) {}

// The node must not be null; callers test for the node, or for a control that exists only when the
// node does, before they get here.
bool misc_io_page::get_bit(core::value* node, unsigned n) {
    return ((node->conv<unsigned long>() >> n) & 1ul) != 0;
}

// Reads, changes and writes back the whole word, so the other bits keep their values. Setting bit
// 3 of 0x05 stores 0x0D; clearing bit 0 of that stores 0x0C.
void misc_io_page::set_bit(core::value* node, unsigned n, bool on) {
    unsigned long word = node->conv<unsigned long>();
    if (on)
        word |= 1ul << n;
    else
        word &= ~(1ul << n);
    *node = core::value(word);
}

// Takes the setting's present value as the baseline, so a first notification that repeats it
// writes nothing. The callback holds this page and the setting by pointer, so both must be alive
// whenever it runs.
void misc_io_page::on_edit(generic_setting* setting,
                           std::function<void(core::value const&)> write) {
    shown[setting] = *setting->get_value();
    setting->add_callback([this, setting, write = std::move(write)](core::value const& v) {
        auto& last = shown[setting];
        if (last == v)
            return;
        // Recorded before write runs, so a repeat of the same value arriving during or after the
        // write stops at the comparison above.
        last = v;
        write(v);
    });
}

// Puts the same value in the control and in the baseline. When the control later reports it, the
// callback in on_edit finds no difference and leaves the word alone; setting the control without
// the baseline would turn a refresh into a write.
void misc_io_page::show(generic_setting* setting, core::value const& v) {
    *setting->get_value() = v;
    shown[setting] = v;
}

onyx_misc_io::onyx_misc_io(onyx_misc_io_args const& args_, labels const& rows_)
    : args(args_), rows(rows_) {}

// The order matters: init_ui and update address these by index, with 0 for an output that starts
// off, 1 for an output that starts on and 2 for an input.
std::vector<std::string> const& onyx_misc_io::initial_value_options() {
    static std::vector<std::string> const options{"Digital Output (Initially Off)",
                                                  "Digital Output (Initially On)", "Digital Input"};
    return options;
}

// 65535 ticks come to about 665.51 V, which serves both as the control's maximum and as the limit
// in threshold_ticks.
double onyx_misc_io::max_threshold_volts() {
    return threshold_volts(0xffff);
}

std::optional<unsigned long> onyx_misc_io::threshold_ticks(double volts) {
    // Checked before converting: a cast of what the word cannot hold is
    // undefined, and 1e300 is a valid double.
    if (!std::isfinite(volts) || volts < 0 || volts > max_threshold_volts())
        return std::nullopt;
    // Truncation means a value can come back slightly lower: 5 V is 492.37 ticks, stored as 492,
    // which threshold_volts shows as about 4.996 V.
    return static_cast<unsigned long>(volts / full_scale_volts * ticks_per_full_scale);
}

double onyx_misc_io::threshold_volts(unsigned long ticks) {
    return static_cast<double>(ticks) * full_scale_volts / ticks_per_full_scale;
}

// Makes a check box that stands for one bit of the report events word. The pair kept in
// report_bits is what lets update find the bit again, so a box made without this method would not
// be refreshed with the others.
check_box_setting* onyx_misc_io::report_box(char const* label, unsigned bit) {
    auto* box = emplace<check_box_setting>(label, nullptr);
    on_edit(box, [this, bit](core::value const& v) {
        set_bit(args.misc_io_on_report_events, bit, v.conv<bool>());
    });
    report_bits.emplace_back(box, bit);
    return box;
}

QWidget* onyx_misc_io::init_ui(QWidget* parent) {
    auto [page, card] = make_card(this, parent);
    // The events word gates the whole page: without it the card stays empty, and update skips its
    // work on the same test.
    if (!args.misc_io_on_report_events) {
        finish(page, card);
        return page;
    }
    card->add(report_box("Report On Period", 0));
    // Bound straight to its node, unlike the controls around it, so it needs neither on_edit nor a
    // show call in update.
    auto* interval =
        emplace<numeric_setting<unsigned short>>("Interval (ms)", args.misc_io_report_period);
    interval->range(0, 65535);
    card->add(interval);
    for (auto const& [label, bit] : rows.report)
        card->add(report_box(label, bit));

    for (auto const& [label, bit] : rows.digital)
        digital_group.push_back(report_box(label, bit));
    if (args.digital_io_threshold_enable) {
        enable_40v = emplace<check_box_setting>(rows.enable_40v, nullptr);
        // Writes the whole word as 1 or 0 instead of changing a single bit.
        on_edit(enable_40v, [this](core::value const& v) {
            *args.digital_io_threshold_enable = core::value(v.conv<bool>() ? 1ul : 0ul);
        });
        digital_group.push_back(enable_40v);
    }
    if (args.digital_io_threshold_ticks) {
        threshold = emplace<numeric_setting<double>>("Threshold (V)", nullptr);
        threshold->tooltip = "41.595 resolution";
        threshold->max = max_threshold_volts();
        on_edit(threshold, [this](core::value const& v) {
            // Volts outside the word's range yield no ticks, and the node then keeps its previous
            // value.
            if (auto ticks = threshold_ticks(v.conv<double>()))
                *args.digital_io_threshold_ticks = core::value(*ticks);
        });
        digital_group.push_back(threshold);
    }

    for (auto const& [label, bit] : rows.analog)
        analog_group.push_back(report_box(label, bit));
    if (args.ain_threshold) {
        change = emplace<numeric_setting<unsigned char>>("Change (%)", nullptr);
        change->range(0, 100);
        on_edit(change, [this](core::value const& v) {
            *args.ain_threshold = core::value(v.conv<unsigned long>());
        });
        analog_group.push_back(change);
    }
    card->add_row()->set("Digital", digital_group);
    card->add_row()->set("Analog", analog_group);

    // A pin's choice is spread over both words, so the combos are made only when both exist. If
    // either is missing, pin_settings stays empty and the loop in update never touches the null
    // node.
    if (args.misc_io_initial_ddr && args.misc_io_initial_latch) {
        std::vector<generic_setting*> pins;
        for (unsigned p = 0; p < rows.pins.size(); ++p) {
            auto* combo = emplace<list_setting>(rows.pins[p], nullptr, initial_value_options());
            on_edit(combo, [this, p](core::value const& v) {
                auto const& options = initial_value_options();
                std::string const text = v.conv<std::string>();
                // Bit p of the first word means output and bit p of the second means on. Choosing
                // "Digital Output (Initially On)" for pin 2 sets bit 2 in both. An input clears
                // its latch bit too, and a text that matches no option changes nothing.
                if (text == options[0]) {
                    set_bit(args.misc_io_initial_ddr, p, true);
                    set_bit(args.misc_io_initial_latch, p, false);
                } else if (text == options[1]) {
                    set_bit(args.misc_io_initial_ddr, p, true);
                    set_bit(args.misc_io_initial_latch, p, true);
                } else if (text == options[2]) {
                    set_bit(args.misc_io_initial_ddr, p, false);
                    set_bit(args.misc_io_initial_latch, p, false);
                }
            });
            pin_settings.push_back(combo);
            pins.push_back(combo);
        }
        card->add_row()->set("Initial Setup", pins);
    }
    finish(page, card);
    return page;
}

void onyx_misc_io::update() {
    if (args.misc_io_on_report_events) {
        for (auto const& [box, bit] : report_bits)
            show(box, core::value(get_bit(args.misc_io_on_report_events, bit)));
        // These pointers are set only when init_ui found the matching node, so testing the control
        // also covers the node read beside it.
        if (enable_40v)
            show(enable_40v, core::value(args.digital_io_threshold_enable->conv<bool>()));
        if (threshold)
            show(threshold, core::value(threshold_volts(
                                args.digital_io_threshold_ticks->conv<unsigned long>())));
        if (change)
            show(change, core::value(args.ain_threshold->conv<unsigned long>()));
        auto const& options = initial_value_options();
        for (unsigned p = 0; p < pin_settings.size(); ++p) {
            bool const output = get_bit(args.misc_io_initial_ddr, p);
            bool const on = get_bit(args.misc_io_initial_latch, p);
            // The direction bit decides first: a pin that is not an output shows as an input
            // whatever its latch bit holds.
            show(pin_settings[p], core::value(!output ? options[2] : on ? options[1] : options[0]));
        }
    }
    group_settings::reload();
}

// A name may stand in two groups with different bits: "EMISC 1" reports its digital side through
// bit 1 and its analog side through bit 5. The order of the last list gives each pin its bit
// number in the initial state words.
onyx2_misc_io::onyx2_misc_io(onyx2_misc_io_args const& args_)
    : onyx_misc_io(
          args_, {{{"Enable GPS Reporting", 10}},
                  {{"EMISC 1", 1}, {"EMISC 2", 2}, {"MISC 5", 3}, {"MISC 6", 4}, {"PWM Input", 9}},
                  {{"EMISC 1", 5}, {"EMISC 2", 6}, {"Vehicle Battery", 7}, {"Temperature", 8}},
                  "Enable 40V (EMISC1-2)",
                  {"EMISC 1", "EMISC 2", "MISC 5", "MISC 6"}}) {}

// Analog reporting covers "MISC 2" alone among the pins, so no box stands for bit 5; if the word
// has it set, editing the other boxes leaves it set.
onyx3_misc_io::onyx3_misc_io(onyx3_misc_io_args const& args_)
    : onyx_misc_io(args_,
                   {{{"Enable GPS Reporting", 10}, {"Enable Orientation Reporting", 11}},
                    {{"MISC 1", 1}, {"MISC 2", 2}, {"MISC 3", 3}, {"MISC 4", 4}, {"PWM Input", 9}},
                    {{"MISC 2", 6}, {"Vehicle Battery", 7}, {"Temperature", 8}},
                    "Enable 40V (MISC2)",
                    {"MISC 1", "MISC 2", "MISC 3", "MISC 4"}}) {}

veltessel_misc_io::veltessel_misc_io(veltessel_misc_io_args const& args_) : args(args_) {}

std::vector<std::string> const& veltessel_misc_io::misc_value_options() {
    // Index i is the pin's two bits: bit 0 low, bit 1 high.
    static std::vector<std::string> const options{"Digital Output (Initially Off)",
                                                  "Digital Output (Initially On)", "Digital Input",
                                                  "Analog Input"};
    return options;
}

QWidget* veltessel_misc_io::init_ui(QWidget* parent) {
    auto [page, card] = make_card(this, parent);
    // All three words are needed or no control is made, which is why update can test modes[0]
    // alone.
    if (args.misc_io_initial_ddr && args.misc_io_analog_enable && args.misc_io_initial_latch) {
        for (unsigned p = 0; p < 2; ++p) {
            modes[p] =
                emplace<list_setting>(p == 0 ? "MISC 1" : "MISC 2", nullptr, misc_value_options());
            on_edit(modes[p], [this, p](core::value const& v) {
                auto const& options = misc_value_options();
                auto const it = std::find(options.begin(), options.end(), v.conv<std::string>());
                if (it == options.end())
                    return;
                // The option's index is the two-bit code, stored at bits 2p and 2p + 1. "Digital
                // Input" is 2, so for "MISC 2" it clears bit 2 and sets bit 3. Reordering the
                // options would change what gets stored.
                auto const code = static_cast<unsigned>(it - options.begin());
                set_bit(args.misc_io_initial_ddr, 2 * p, (code & 1u) != 0);
                set_bit(args.misc_io_initial_ddr, 2 * p + 1, (code & 2u) != 0);
            });
            initial_setup_settings.push_back(modes[p]);
        }
        for (unsigned p = 0; p < 2; ++p) {
            outputs[p] =
                emplace<check_box_setting>(p == 0 ? "Analog Output 1" : "Analog Output 2", nullptr);
            on_edit(outputs[p], [this, p](core::value const& v) {
                set_bit(args.misc_io_analog_enable, p, v.conv<bool>());
            });
            voltages[p] = emplace<spin_box_setting<unsigned char>>("Voltage (V)", nullptr);
            voltages[p]->range(0, 5, 1);
            // Each voltage fills four bits, in whole volts: bits 8 to 11 for the first output and
            // 12 to 15 for the second.
            unsigned const shift = 8 + 4 * p;
            on_edit(voltages[p], [this, shift](core::value const& v) {
                unsigned long word = args.misc_io_initial_latch->conv<unsigned long>();
                // Clears the old four bits before merging the new ones, leaving the rest of the
                // low 16 bits as they were. Setting the second output to 3 V in 0x1200 gives
                // 0x3200.
                word = (word & ~(0xful << shift)) | ((v.conv<unsigned long>() & 0xful) << shift);
                *args.misc_io_initial_latch = core::value(word & 0xfffful);
            });
            auto* box = outputs[p];
            // Ties writing the voltage to its own output's check box, so the condition holds while
            // that box is ticked.
            voltages[p]->add_write_condition(box, [box] { return box->get(); });
            initial_setup_settings.push_back(outputs[p]);
            initial_setup_settings.push_back(voltages[p]);
        }
        card->add_row()->set("Initial Setup", initial_setup_settings);
    }
    finish(page, card);
    return page;
}

void veltessel_misc_io::update() {
    if (modes[0]) {
        auto const& options = misc_value_options();
        for (unsigned p = 0; p < 2; ++p) {
            // Rebuilds the code the mode callback stored. Two bits give 0 to 3, and there are four
            // options, so the index stays in range.
            unsigned const code = (get_bit(args.misc_io_initial_ddr, 2 * p) ? 1u : 0u) |
                                  (get_bit(args.misc_io_initial_ddr, 2 * p + 1) ? 2u : 0u);
            show(modes[p], core::value(options[code]));
            show(outputs[p], core::value(get_bit(args.misc_io_analog_enable, p)));
            show(voltages[p],
                 core::value((args.misc_io_initial_latch->conv<unsigned long>() >> (8 + 4 * p)) &
                             0xful));
        }
    }
    group_settings::reload();
}

} // namespace qor::pd

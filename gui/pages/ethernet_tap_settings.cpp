/*
 * Presents the tap modes of two kinds of device as a "Port Function" choice with check boxes
 * beside it. The controls hold values of their own: update works them out from the stored mode
 * number and flags, and read_mode turns them back after an edit. In both classes mode 0 is a tap,
 * 2 is a tap with cut-through and 1 is no tap, with flags telling further cases apart. init_ui
 * creates the controls, so it must run before update or read_mode touches them.
 */
#include "gui/pages/ethernet_tap_settings.h"

#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

namespace qor::pd {

namespace {

// A node from a short block may lack any of these members: what it lacks is
// shown as off and never written.
core::value* flag(core::value* node, char const* key) {
    return generic_setting::member_of(generic_setting::member_of(node, "flags"), key);
}

bool is_set(core::value* node) {
    return node && node->conv<bool>();
}

void assign(core::value* node, bool on) {
    if (node)
        *node = core::value(on);
}

core::value* mode_of(core::value* general) {
    return generic_setting::member_of(general, "mode");
}

// The number is cut to its low eight bits, so 258 would be stored as 2. The mode member must
// exist, which both read_mode methods check before calling.
void set_mode(core::value* general, unsigned long mode) {
    *mode_of(general) = core::value(static_cast<unsigned long>(static_cast<std::uint8_t>(mode)));
}

// A check box owning its value, which starts false. A box in a form row is
// named by the row's label; one placed on its own carries its name.
check_box_setting* owned_box(generic_setting& page, char const* name, bool named) {
    auto* box = page.emplace<check_box_setting>(name, nullptr);
    *box->get_value() = core::value(false);
    box->show_name = named;
    return box;
}

// The choice starts as empty text, which stands for no known mode.
list_setting* owned_choice(generic_setting& page, std::vector<std::string> options) {
    auto* choice = page.emplace<list_setting>("Port Function", nullptr, std::move(options));
    *choice->get_value() = core::value("");
    return choice;
}

bool is_on(check_box_setting const* box) {
    return box->get();
}

} // namespace

veltessel2_tap::veltessel2_tap(std::string const& name_, core::value* general,
                               core::value* eth10g_1_, core::value* eth10g_2_)
    : group_settings(name_, value_type::object, general), eth10g_1(eth10g_1_), eth10g_2(eth10g_2_) {
}

// read_mode also checks a choice against this list, so an option added here needs a case there and
// in update.
std::vector<std::string> const& veltessel2_tap::mode_options() {
    static std::vector<std::string> const options{"AE Tap", "Independent", "10G Tap",
                                                  "AE Tap + 10G Tap"};
    return options;
}

QWidget* veltessel2_tap::init_ui(QWidget* parent) {
    // These three come first because the layout and the conditions below use their pointers.
    port_function = owned_choice(*this, mode_options());
    cut_through_ae = owned_box(*this, "Cut Through (AE)", true);
    cut_through_10g = owned_box(*this, "Cut Through (10G)", true);

    auto* page = new settings_page(this, parent);
    auto* box = new generic_form("Ethernet Tap settings", page->make_section());
    page->get_sections().front()->set(box);
    auto* row = box->add_row();
    auto* cells = new QWidget(row);
    cells->setObjectName("DarkWidget");
    auto* grid = new QGridLayout(cells);
    auto* choice = new QWidget(cells);
    auto* line = new QHBoxLayout(choice);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel("Port Function", choice));
    line->addWidget(port_function->init(choice));
    grid->addWidget(choice, 0, 0);
    grid->addWidget(new QLabel("Enable tap traffic to host", cells), 2, 0);

    // Written as exclusions, so the empty choice of an unknown mode passes too.
    auto const taps_allowed = [this] {
        std::string const text = text_of(port_function);
        return text != "Independent" && text != "10G Tap";
    };
    core::value* t_flags = value->getp("t_flags");
    for (int n = 1; n <= 8; ++n) {
        char label[16];
        // Pair 1 becomes "AE 01/02" with the key "tap_1", and pair 8 becomes "AE 15/16". The eight
        // characters and the terminator fit the buffer.
        std::snprintf(label, sizeof label, "AE %02d/%02d", 2 * n - 1, 2 * n);
        auto* pair = bind_in<check_box_setting>(t_flags, label, "tap_" + std::to_string(n));
        // A pair the node lacks gets no box, and its grid row stays empty.
        if (!pair)
            continue;
        pair->show_name = true;
        tap_boxes.push_back(pair);
        // Pairs 1 to 8 take rows 3 to 10, which is why the cut-through boxes start at row 11.
        grid->addWidget(pair->init(cells), n + 2, 0);
        pair->add_write_condition(port_function, taps_allowed);
    }
    grid->addWidget(new QWidget(cells), 0, 2, 8, 8);
    grid->addWidget(cut_through_ae->init(cells), 11, 2);
    grid->addWidget(cut_through_10g->init(cells), 12, 2);
    row->set(cells);

    // The pair boxes are left out: they are bound to their own members and play no part in working
    // out the mode.
    for (auto* s :
         std::initializer_list<generic_setting*>{port_function, cut_through_ae, cut_through_10g})
        s->add_edit_callback([this](core::value const&) { read_mode(); });
    cut_through_ae->add_write_condition(port_function, taps_allowed);
    // Mirrors taps_allowed for the 10G side, so both cut-through boxes are open in "AE Tap + 10G
    // Tap".
    cut_through_10g->add_write_condition(port_function, [this] {
        std::string const text = text_of(port_function);
        return text != "Independent" && text != "AE Tap";
    });
    return page;
}

void veltessel2_tap::update() {
    // No stored mode shows as a mode this program does not know.
    auto* stored = mode_of(value);
    // 3 lies just past the modes handled below, so a missing mode takes the same path as an
    // unknown one and the choice is left empty.
    unsigned long const mode = stored ? stored->conv<unsigned long>() : 3;
    // The state is read from the first 10G port alone; read_mode writes both ports alike.
    bool const ct = is_set(flag(eth10g_1, "cut_through_enabled"));
    bool const snf = is_set(flag(eth10g_1, "snf_tap_enabled"));
    *cut_through_ae->get_value() = core::value(false);
    *cut_through_10g->get_value() = core::value(false);
    char const* shown = "";
    if (mode <= 2) {
        // Either flag means the 10G side is tapped. Mode 2 with just "snf_tap_enabled" set shows
        // "AE Tap + 10G Tap", with the AE cut-through box checked and the 10G one clear.
        bool const tap_10g = ct || snf;
        if (mode == 1)
            shown = tap_10g ? "10G Tap" : "Independent";
        else
            shown = tap_10g ? "AE Tap + 10G Tap" : "AE Tap";
        *cut_through_ae->get_value() = core::value(mode == 2);
        *cut_through_10g->get_value() = core::value(ct);
    }
    *port_function->get_value() = core::value(shown);
    // Runs after the values are in place, so that the children show them.
    group_settings::update();
}

void veltessel2_tap::read_mode() {
    std::string const text = text_of(port_function);
    auto const& options = mode_options();
    // No known choice: the stored mode and flags stay as they are.
    if (std::find(options.begin(), options.end(), text) == options.end() || !mode_of(value))
        return;
    bool const tap_ae = text == "AE Tap" || text == "AE Tap + 10G Tap";
    bool const tap_10g = text == "10G Tap" || text == "AE Tap + 10G Tap";
    // At most one of the two flags is set. "10G Tap" gives cut-through if its box is checked and
    // "snf_tap_enabled" if not; without a 10G tap both are cleared.
    bool const ct = tap_10g && is_on(cut_through_10g);
    bool const snf = tap_10g && !ct;
    assign(flag(eth10g_1, "cut_through_enabled"), ct);
    assign(flag(eth10g_1, "snf_tap_enabled"), snf);
    // "AE Tap" stores 2 or 0 by its cut-through box, and a choice without AE stores 1. "10G Tap"
    // therefore has the same mode number as "Independent" and differs by the flags just written.
    set_mode(value, tap_ae ? (is_on(cut_through_ae) ? 2 : 0) : 1);
    // Without an AE tap the pairs are cleared too, and each box is reloaded to show it.
    if (!tap_ae) {
        for (auto* pair : tap_boxes) {
            *pair->get_value() = core::value(false);
            pair->reload();
        }
    }
    // Keeps the second port the same as the first, the one that update reads.
    assign(flag(eth10g_2, "cut_through_enabled"), ct);
    assign(flag(eth10g_2, "snf_tap_enabled"), snf);
}

tap_settings::tap_settings(std::string const& name_, core::value* general, unsigned short options_)
    : group_settings(name_, value_type::object, general), options(options_) {}

QWidget* tap_settings::init_ui(QWidget* parent) {
    // "Switch Mode" is shown, never offered.
    port_function = owned_choice(*this, {"Tap", "Independent"});
    cut_through_box = owned_box(*this, "Cut Through", false);
    // show_tx_box exists exactly when the no_switch_mode bit is clear, so the same test guards its
    // later uses.
    if (!(options & no_switch_mode))
        show_tx_box = owned_box(*this, "Show TX Messages", false);

    auto* page = new settings_page(this, parent);
    auto* card = new card_styled_form(page->make_section());
    // The children are the boxes just made, in the order of their creation.
    for (auto const& child : children)
        card->add(child.get());
    page->get_sections().front()->set(card);

    // Each control leads to read_mode, since the stored mode depends on them together.
    for (auto const& child : children)
        child->add_edit_callback([this](core::value const&) { read_mode(); });
    cut_through_box->add_write_condition(port_function,
                                         [this] { return text_of(port_function) == "Tap"; });
    // This box opens only in a mode that the list does not offer, so the stored state must already
    // be "Switch Mode".
    if (show_tx_box)
        show_tx_box->add_write_condition(
            port_function, [this] { return text_of(port_function) == "Switch Mode"; });
    return page;
}

void tap_settings::update() {
    // No stored mode shows as a mode this program does not know.
    auto* stored = mode_of(value);
    unsigned long const mode = stored ? stored->conv<unsigned long>() : 3;
    char const* shown = "";
    bool const switching = !(options & no_switch_mode);
    if (mode == 1) {
        // Mode 1 covers two cases, told apart by "enable_switch". If switch mode is ruled out by
        // the options, the flag is ignored and "Independent" is shown.
        bool const in_switch = switching && is_set(flag(value, "enable_switch"));
        shown = in_switch ? "Switch Mode" : "Independent";
        *cut_through_box->get_value() = core::value(false);
        if (show_tx_box)
            *show_tx_box->get_value() =
                core::value(in_switch && is_set(flag(value, "enable_tx_receipts")));
    } else if (mode == 0 || mode == 2) {
        // Modes 0 and 2 differ only in the cut-through box. A mode outside 0 to 2 reaches neither
        // branch: the choice goes empty and the check boxes keep their values.
        shown = "Tap";
        *cut_through_box->get_value() = core::value(mode == 2);
        if (show_tx_box)
            *show_tx_box->get_value() = core::value(false);
    }
    *port_function->get_value() = core::value(shown);
    group_settings::update();
}

void tap_settings::read_mode() {
    std::string const text = text_of(port_function);
    bool const switching = !(options & no_switch_mode);
    // Without a mode member nothing is written, not even the flags.
    if (!mode_of(value))
        return;
    if (text == "Tap" || text == "Independent") {
        if (text == "Tap") {
            set_mode(value, is_on(cut_through_box) ? 2 : 0);
        } else {
            set_mode(value, 1);
            *cut_through_box->get_value() = core::value(false);
        }
        if (switching) {
            // A flag left set beside mode 1 would make "Independent" come back as "Switch Mode" at
            // the next update.
            assign(flag(value, "enable_switch"), false);
            *show_tx_box->get_value() = core::value(false);
        }
    } else if (text == "Switch Mode" && switching) {
        // "Switch Mode" can still be the current text when the user changes "Show TX Messages",
        // and this branch stores that edit. Mode and switch flag are written again with it.
        assign(flag(value, "enable_tx_receipts"), is_on(show_tx_box));
        set_mode(value, 1);
        assign(flag(value, "enable_switch"), true);
        *cut_through_box->get_value() = core::value(false);
    } else {
        // Text that matches no mode leaves the nodes and boxes alone and skips the reload.
        return;
    }
    // The branches above may have cleared boxes the user did not touch, so the group is reloaded
    // to show them.
    group_settings::reload();
}

} // namespace qor::pd

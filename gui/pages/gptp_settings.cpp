/*
 * Builds the Ethernet gPTP page and keeps two stored forms of the chosen port in step: a single
 * port text under "port" and a set of bits under "master_multi_ports_enables". The profile and
 * role decide which form counts. declare binds the rows and connects the callbacks, fill then lays
 * out widgets from the lists declare filled, and update redraws from the stored values. A user's
 * edit travels the other way, through toggle or update_checks into the stored values, and
 * show_checks then redraws the boxes. The interval field turns a stored log2 exponent into
 * milliseconds.
 */
#include "gui/pages/gptp_settings.h"

#include "core/enums/ethernet_enums.h"
#include "core/value.h"
#include "gui/settings/check_label.h"
#include "gui/settings/flow_layout.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace qor::pd {

namespace {

// Shows a rule only while the two widgets it separates stand on one line;
// watches the second, which the layout moves when it wraps.
class rule_between : public QObject {
public:
    // The filter is a child of the rule and dies with it, so the plain pointer to the rule cannot
    // dangle. The two columns may be destroyed earlier, which is why they are held through
    // QPointer.
    rule_between(QWidget* first, QWidget* second, QWidget* rule)
        : QObject(rule), first(first), second(second), rule(rule) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt delivers Move and Show with the new geometry already in place, so y() can be compared
        // directly: both columns at y 0 show the rule, while a second column moved to y 120 under
        // a first at 0 hides it.
        if (watched == second && (event->type() == QEvent::Move || event->type() == QEvent::Show))
            rule->setVisible(first && second->y() == first->y());
        // False lets the event go on to the column, which still has to handle its own move.
        return false;
    }

private:
    QPointer<QWidget> first;
    QPointer<QWidget> second;
    QWidget* rule;
};

// For n = 3 the first loop pairs the display name of that AE network with the key "ae_3". The
// ranges cover more networks than a given page may offer, so a name found here need not have a box
// or a list entry.
std::map<std::string, std::string> make_ports_map() {
    std::map<std::string, std::string> map;
    auto const add = [&](core::cm_net net, std::string key) {
        map.emplace(core::network_to_string(net), std::move(key));
    };
    for (int n = 1; n <= 16; ++n)
        add(core::get_ae(n), "ae_" + std::to_string(n));
    for (int n = 1; n <= 3; ++n)
        add(core::get_ethernet(n), "eth_" + std::to_string(n));
    return map;
}

// A disabled one-entry combo box that stands in the row where a real choice is hidden: "BMCA" for
// the role, "Select Multiple Master Ports" for the port.
QComboBox* fixed_box(char const* text, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItem(text);
    box->setEnabled(false);
    return box;
}

// Accepts null because callbacks may ask for widgets that fill has not made yet or that are
// already destroyed.
void set_shown(QWidget* w, bool shown) {
    if (w)
        w->setVisible(shown);
}

} // namespace

// Iteration runs in name order, not in display order; port_names gives the order used for the list
// and the grid.
std::map<std::string, std::string> const NETWORK_MULTI_PORTS_MAP = make_ports_map();

vel_gptp_interval::vel_gptp_interval(std::string name_, core::value* node)
    : generic_setting(std::move(name_), value_type::signed_integer, node) {}

QString vel_gptp_interval::text_for(int v) {
    // Unsigned 32-bit arithmetic is just wide enough for the field's range: 22 gives 1000 << 22 =
    // 4194304000, while 23 would wrap. Negative exponents drop the fraction, so -5 gives 1000 >> 5
    // = 31, not 31.25.
    std::uint32_t const base = 1000;
    std::uint32_t n = 0;
    if (v >= 0 && v < 32)
        n = base << v;
    else if (v < 0 && v > -32)
        n = base >> -v;
    return QString::number(n) + " ms";
}

QWidget* vel_gptp_interval::init_ui(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    spin = new spin_box<int>(holder);
    spin->min = min;
    spin->max = max;
    spin->edit()->setValidator(new numeric_validator<int>(spin, min, max));
    fit(QString());
    // The label keeps room for the longest interval.
    label = new QLabel(holder);
    label->setMinimumWidth(QFontMetrics(label->font()).horizontalAdvance(text_for(max)));
    line->addWidget(spin);
    line->addWidget(label);
    QObject::connect(spin->model, &spin_box_model::text_changed, guard(),
                     [this](QString const& text) {
                         // Text put in by a refresh must not be written back as if the user had
                         // typed it.
                         if (is_reloading())
                             return;
                         guarded([&] {
                             // An empty field counts as exponent 0 and so stores 0 and shows "1000
                             // ms". Text that does not parse, such as a lone minus sign, leaves
                             // the stored value and the label alone.
                             long v = 0;
                             if (!text.isEmpty()) {
                                 auto const parsed = numeric_validator<int>::parse(text);
                                 if (!parsed)
                                     return;
                                 v = *parsed;
                             }
                             set_value(core::value(v));
                             // The label is computed from the value read back after the write, not
                             // from the typed text, so it describes what is stored.
                             label->setText(text_for(static_cast<int>(value->conv<long>())));
                         });
                     });
    return holder;
}

void vel_gptp_interval::update() {
    if (!widget)
        return;
    showing const quiet_edits(*this);
    auto const v = read_node([this] { return value->conv<long>(); });
    if (!v) {
        // With no readable value the field goes blank. The line edit's signals are blocked because
        // the edit handler would take the empty text for 0 and store it.
        QSignalBlocker const quiet(spin->edit());
        spin->edit()->clear();
        label->clear();
        return;
    }
    // A stored value outside the range is shown whole, without an interval,
    // and stays as stored until the user types or steps.
    QString const text = QString::number(*v);
    fit(text);
    bool const in_range = *v >= min && *v <= max;
    label->setText(in_range ? text_for(static_cast<int>(*v)) : QString());
    // The spin box takes an int, so a larger stored number would be cut by the cast below. Its
    // text goes straight into the line edit instead, with signals blocked so that nothing is
    // written.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
        QSignalBlocker const quiet(spin->edit());
        spin->edit()->setText(text);
        return;
    }
    spin->set_value(static_cast<int>(*v));
}

void vel_gptp_interval::fit(QString const& shown) {
    // The base spin box's size hint holds no number, and a styled field has
    // less room: the box keeps room for its widest number and for what it
    // shows, whatever width the row gives the pair.
    QFontMetrics const digits(spin->font());
    int widest = std::max(digits.horizontalAdvance(QString::number(min)),
                          digits.horizontalAdvance(QString::number(max)));
    widest = std::max(widest, digits.horizontalAdvance(shown));
    // The width is computed afresh from the size hint on each call, so the room made for a long
    // stored number is given back once a shorter one is shown.
    spin->setMinimumWidth(spin->sizeHint().width() + widest);
}

// supports_multiport starts out false and is read by both declare and fill, so it has to be set
// before declare runs; otherwise the master port boxes are not made.
vel_gptp::vel_gptp(std::vector<core::cm_net> const& ae, std::vector<core::cm_net> const& eth,
                   core::value* node)
    : form_settings("Ethernet gPTP", node, false), ae_networks(ae), eth_networks(eth) {}

std::vector<std::string> vel_gptp::port_names() const {
    // "Disabled" must stay first: the master port boxes are made in this order, and toggle,
    // show_checks and declare treat index 0 as the "no port" box.
    std::vector<std::string> names{"Disabled"};
    for (auto net : eth_networks)
        names.emplace_back(core::network_to_string(net));
    for (auto net : ae_networks)
        names.emplace_back(core::network_to_string(net));
    return names;
}

// Goes from display name to key to stored bit, and gives null if either step finds nothing.
// "Disabled" has no key, so callers test the result before using it.
core::value* vel_gptp::bit_of(std::string const& port_name) const {
    auto const at = NETWORK_MULTI_PORTS_MAP.find(port_name);
    if (at == NETWORK_MULTI_PORTS_MAP.end())
        return nullptr;
    return member_of(getv("master_multi_ports_enables"), at->second);
}

void vel_gptp::clear_bits() {
    core::value* bits = getv("master_multi_ports_enables");
    // Walks the whole table rather than the page's own networks, so bits of ports that have no box
    // here are cleared too.
    for (auto const& [name, key] : NETWORK_MULTI_PORTS_MAP)
        if (core::value* bit = member_of(bits, key))
            *bit = false;
}

// True for the automotive master on a page that supports several ports. It reads the bound profile
// and role, so it is false until declare has run, or when either is missing.
bool vel_gptp::allow_multiport() const {
    if (!profile || !role)
        return false;
    return supports_multiport && text_of(profile) == "Automotive" && text_of(role) == "Master";
}

// Answers from whichever form is in force: the bits in multiple-master mode, the port text
// otherwise. The write conditions set up in declare rest on this.
bool vel_gptp::port_selected() const {
    if (allow_multiport()) {
        core::value* bits = getv("master_multi_ports_enables");
        return std::any_of(NETWORK_MULTI_PORTS_MAP.begin(), NETWORK_MULTI_PORTS_MAP.end(),
                           [bits](auto const& row) {
                               core::value* bit = member_of(bits, row.second);
                               return bit && bit->conv<bool>();
                           });
    }
    // A port text the table lacks (such as "N/A") is no port.
    return NETWORK_MULTI_PORTS_MAP.count(text_of(port)) > 0;
}

void vel_gptp::declare() {
    profile = bind<enum_setting<core::vel_gptp_profile>>("gPTP Profile", "profile");
    role = bind<list_setting>("gPTP Role", "role", std::vector<std::string>{"Master", "Slave"});
    clock_syntonization =
        bind<check_box_setting>("Enable Clock Syntonization", "enable_clock_syntonization");
    port = bind<list_setting>("Port", "port", port_names());
    // A row joins its list only if bind returned one, so automotive_rows and standard_rows hold no
    // null pointers.
    for (auto const& [label, key] : {std::pair{"Delay Request Interval", "delay_request_interval"},
                                     std::pair{"Sync Interval", "sync_interval"}})
        if (auto* row = bind<vel_gptp_interval>(label, key))
            automotive_rows.push_back(row);
    if (auto* row = bind<vel_gptp_interval>("Announce Interval", "announce_interval"))
        standard_rows.push_back(row);
    if (auto* row = bind<spin_box_setting<unsigned int>>("Neighbor Prop Delay (ns)",
                                                         "neighbor_prop_delay")) {
        row->range(0, 10000000);
        standard_rows.push_back(row);
    }
    for (auto const& [label, key] :
         {std::pair{"Priority 1", "priority_1"}, std::pair{"Clock Class", "clock_class"},
          std::pair{"Clock Accuracy", "clock_accuracy"}})
        if (auto* row = bind<spin_box_setting<unsigned char>>(label, key))
            standard_rows.push_back(row);
    if (auto* row = bind<spin_box_setting<unsigned short>>("Offset Scaled Log Variance",
                                                           "offset_scaled_log_variance"))
        standard_rows.push_back(row);
    if (auto* row = bind<spin_box_setting<unsigned char>>("Priority 2", "priority_2"))
        standard_rows.push_back(row);

    if (supports_multiport) {
        for (auto const& name : port_names()) {
            // The boxes are given no node of their own: toggle carries a tick into the bit set and
            // show_checks brings the bits back. The index i, also the box's place in port_names,
            // is captured so that toggle finds the matching entry in master_port_states.
            auto* box = emplace<check_box_setting>(name, nullptr);
            std::size_t const i = master_port_checks.size();
            master_port_checks.push_back(box);
            master_port_states.push_back(false);
            box->add_edit_callback([this, i, box](core::value const&) { toggle(i, box->get()); });
        }
    }

    // Copied after all the binds above, since rows added to either list later would miss the port
    // condition.
    std::vector<generic_setting*> needs_port = standard_rows;
    needs_port.insert(needs_port.begin(), automotive_rows.begin(), automotive_rows.end());
    needs_port.insert(needs_port.begin(), clock_syntonization);
    auto const selected = [this] {
        return port_selected();
    };
    add_write_conditions(needs_port, port, selected);
    if (supports_multiport) {
        add_write_conditions(needs_port, master_port_checks.front(), selected);
        for (std::size_t i = 1; i < master_port_checks.size(); ++i) {
            // The "Disabled" box depends on a port being selected: with none it is already ticked,
            // and unticking it would mean nothing.
            master_port_checks.front()->add_write_condition(master_port_checks[i], selected);
            // Unticking the last port leaves no port chosen.
            add_write_conditions(needs_port, master_port_checks[i], selected);
        }
    }
    auto* p = profile;
    add_write_conditions(automotive_rows, p, [p] { return text_of(p) == "Automotive"; });
    add_write_conditions(standard_rows, p, [p] { return text_of(p) == "Standard"; });

    if (profile)
        profile->add_callback([this](core::value const&) { show_mode(); });
    if (supports_multiport) {
        auto const mode_shown = [this](core::value const&) {
            show_mode();
            show_checks();
        };
        // Only a choice of the user moves the port and the bits after the
        // mode; a refresh shows them as stored.
        auto const mode_chosen = [this](core::value const&) {
            // update_checks may set the port's stored text to "Disabled" without touching its
            // widget, so the reload has to come after it.
            update_checks();
            if (port)
                port->reload();
        };
        for (generic_setting* s : {profile, static_cast<generic_setting*>(role)})
            if (s) {
                s->add_callback(mode_shown);
                s->add_edit_callback(mode_chosen);
            }
        if (port)
            port->add_edit_callback([this](core::value const&) { update_checks(); });
        // A role or profile change can move the page in or out of
        // multiple-master mode, which decides whether a port is chosen.
        add_write_conditions(needs_port, role, selected);
        add_write_conditions(needs_port, profile, selected);
    }
}

void vel_gptp::show_mode() {
    // A profile text that is neither of the two leaves the role and "BMCA" boxes as they were.
    std::string const p = text_of(profile);
    if (p == "Automotive") {
        set_shown(bmca, false);
        set_shown(role ? role->get_widget() : nullptr, true);
    } else if (p == "Standard") {
        set_shown(role ? role->get_widget() : nullptr, false);
        set_shown(bmca, true);
    }
    if (!supports_multiport)
        return;
    // The port list and its placeholder swap places, and the grid appears with the placeholder.
    // Under the Standard profile multi is false, so the port list stays.
    bool const multi = allow_multiport();
    set_shown(port ? port->get_widget() : nullptr, !multi);
    set_shown(multi_box, multi);
    set_shown(grid, multi);
}

void vel_gptp::fill(form* f) {
    if (profile)
        f->get_header()->add(profile, false);
    // Each block is made in its row, not moved there.
    auto* top_row = f->add_row();
    auto* top = new generic_form(top_row);
    auto* first = top->add_row();
    if (role)
        first->add(role);
    bmca = fixed_box("BMCA", first);
    first->add(bmca);
    if (port)
        first->add(port);
    if (supports_multiport) {
        multi_box = fixed_box("Select Multiple Master Ports", first);
        first->add(multi_box);
    }
    if (clock_syntonization)
        first->add(clock_syntonization);

    if (supports_multiport) {
        auto* grid_row = top->add_row();
        grid = new QWidget(grid_row);
        grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(4);
        // At most five columns: with 12 boxes, index 7 lands in row 1, column 2. declare makes at
        // least the "Disabled" box, so n is not zero when the loop divides by it.
        int const n = static_cast<int>(std::min<std::size_t>(5, master_port_checks.size()));
        for (std::size_t i = 0; i < master_port_checks.size(); ++i) {
            auto* cell = new QWidget(grid);
            auto* line = new QHBoxLayout(cell);
            line->setContentsMargins(4, 0, 4, 0);
            line->setSpacing(4);
            QWidget* box = master_port_checks[i]->init(cell);
            line->addWidget(box);
            line->addWidget(
                new check_label(QString::fromStdString(master_port_checks[i]->get_name()),
                                check_box_of(box), cell));
            line->addStretch();
            cells->addWidget(cell, static_cast<int>(i) / n, static_cast<int>(i) % n);
        }
        grid_row->set(grid);
        // Runs after the loop because it sets the widgets that init has just made.
        show_checks();
    }
    top_row->set(top);

    auto* sides_row = f->add_row();
    auto* holder = new QWidget(sides_row);
    // The two profiles side by side, the second below the first where the
    // page is narrow.
    auto* sides = new flow_layout(holder);
    sides->setContentsMargins(0, 0, 0, 0);
    auto* automotive = new generic_form("Automotive", automotive_rows, holder);
    sides->add(automotive, false);
    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setLineWidth(3);
    // Hidden, the rule keeps its room: the columns wrap at the same width.
    QSizePolicy kept = line->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    line->setSizePolicy(kept);
    sides->add(line, true);
    auto* standard = new generic_form("Standard", standard_rows, holder);
    sides->add(standard, false);
    // The rule stands between the columns only while they are side by side:
    // wrapped one below the other, it would stand alone beside the first.
    standard->installEventFilter(new rule_between(automotive, standard, line));
    rule = line;
    sides_row->set(holder);
    // Comes last, once the widgets it shows or hides exist.
    show_mode();
}

void vel_gptp::show_checks() {
    if (!supports_multiport || master_port_checks.empty())
        return;
    // Sets widget, value and remembered state together. The blocker keeps setChecked from passing
    // for a user's click, and the remembered state lets toggle recognise a report that changes
    // nothing.
    auto const show = [this](std::size_t i, bool on) {
        check_box_setting* box = master_port_checks[i];
        if (auto* w = static_cast<QCheckBox*>(box->get_widget())) {
            QSignalBlocker const quiet(w);
            w->setChecked(on);
        }
        *box->get_value() = on;
        master_port_states[i] = on;
    };
    // Outside multiple-master mode every box is shown unticked, including "Disabled", although the
    // single port's bit may be set in the tree.
    bool const multi = allow_multiport();
    bool any = false;
    for (std::size_t i = 1; i < master_port_checks.size(); ++i) {
        core::value* bit = multi ? bit_of(master_port_checks[i]->get_name()) : nullptr;
        bool const on = bit && bit->conv<bool>();
        show(i, on);
        any = any || on;
    }
    // "Disabled" is settled last because it depends on all the others: it is ticked when none of
    // them is.
    show(0, multi && !any);
}

// Entering multiple-master mode keeps the bits, so a port chosen singly before, with its bit set,
// starts out ticked in the grid. Leaving it works from the port text, which is "Disabled" by then,
// so the bits are cleared and the user picks a port anew.
void vel_gptp::update_checks() {
    if (!supports_multiport || master_port_checks.empty())
        return;
    if (allow_multiport()) {
        if (core::value* p = port ? port->get_value() : nullptr)
            *p = "Disabled";
    } else {
        clear_bits();
        if (core::value* bit = bit_of(text_of(port)))
            *bit = true;
    }
    show_checks();
}

// Ticking a port sets its bit, and the redraw then unticks "Disabled". Ticking "Disabled" clears
// the bits and so unticks the ports. Unticking "Disabled" writes no bit, and if no port is on the
// redraw ticks it again.
void vel_gptp::toggle(std::size_t i, bool checked) {
    if (master_port_states[i] == checked)
        return;
    master_port_states[i] = checked;
    if (i == 0) {
        if (checked)
            clear_bits();
    } else if (core::value* bit = bit_of(master_port_checks[i]->get_name())) {
        *bit = checked;
    }
    update_checks();
}

void vel_gptp::update() {
    // The boxes have no node to refresh from, so they are filled from the bit set before the base
    // class refreshes the form.
    show_checks();
    form_settings::update();
}

} // namespace qor::pd

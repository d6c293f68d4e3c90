/*
 * Lets the user pair ports into taps and adjust the active ones, storing the choices as flags on
 * both ports' nodes. Ports are registered with add_port and then paired with add_tap; init_ui must
 * run before update, which uses its widgets. The flags are the authority: update derives
 * active_taps and ports_in_use from them and brings the rows into line, while create_tap and
 * remove_tap change flags, lists and rows together. Each tap builds its row at most once and hides
 * it while off, and reset_port_select returns the two selectors to a blank choice after a change.
 */
#include "gui/pages/multitap_settings.h"

#include "core/value.h"
#include "gui/settings/flow_layout.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/theme.h"
#include "gui/widgets/combo_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace qor::pd {

namespace {

// One tap, with a separator along its bottom edge.
class tap_row : public QWidget {
public:
    using QWidget::QWidget;
    ~tap_row() override = default;

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        // The last pixel row inside the widget; a line at height() would fall outside and be
        // clipped.
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// The unit for this page's margins, gaps and selector widths, so they grow with the application
// font.
int text_height() {
    return QFontMetrics(QApplication::font()).height();
}

// Adds the name, marked and not choosable while its port is in use.
void add_choice(QComboBox* combo, std::string const& name, bool in_use) {
    // The shown text doubles as the lookup name in fill_port2 and create_tap, so a free port must
    // appear under its exact name. A marked one is disabled below and cannot be picked by the
    // user.
    combo->addItem(QString::fromStdString(in_use ? name + " (in use)" : name));
    if (!in_use)
        return;
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
        if (auto* item = model->item(combo->count() - 1))
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
}

// Item `index` shows the name, marked as add_choice does, changed only
// where it differs.
void mark_choice(QComboBox* combo, int index, std::string const& name, bool in_use) {
    QString const text = QString::fromStdString(in_use ? name + " (in use)" : name);
    if (combo->itemText(index) != text)
        combo->setItemText(index, text);
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    auto* item = model ? model->item(index) : nullptr;
    if (!item)
        return;
    // Unlike add_choice, this also restores the enabled flag, since an existing item may belong to
    // a port that has just been freed.
    Qt::ItemFlags const flags =
        in_use ? item->flags() & ~Qt::ItemIsEnabled : item->flags() | Qt::ItemIsEnabled;
    if (item->flags() != flags)
        item->setFlags(flags);
}

} // namespace

// Returns a reference that can be written through although the method is const: the node is held
// by pointer, and its contents are not part of this object's constness.
core::value& multitap_settings::port_settings::get(std::string const& key) const {
    return flag_node->get(key);
}

bool multitap_settings::port_settings::getb(std::string const& key) const {
    return get(key).conv<bool>();
}

// Mirrors a flag to both ports. This keeps the pair in step and is why is_enabled and update can
// read port 1 alone.
void multitap_settings::tap_settings::set(std::string const& key, core::value const& v) {
    port1->get(key) = v;
    port2->get(key) = v;
}

// Turning on always starts as a plain tap: "snf_tap" is the one flag raised, and choices left from
// an earlier use are cleared. Turning off clears all five flags.
void multitap_settings::tap_settings::set_enabled(bool enabled) {
    set("disable_tap", core::value(false));
    set("cut_through", core::value(false));
    set("snf_tap", core::value(enabled));
    set("tc10_fwd", core::value(false));
    set("tx_receipts", core::value(false));
    // Written port by port instead of through set, because each side has its own destination; 0
    // marks the tap as off.
    port1->get("port_dest") = core::value(static_cast<long>(enabled ? port1_dest : 0));
    port2->get("port_dest") = core::value(static_cast<long>(enabled ? port2_dest : 0));
}

// A mode flag alone is not enough, since a port may belong to several possible taps that share its
// flags. The destination tells which of them is on. A bridge counts as enabled too, through
// "disable_tap".
bool multitap_settings::tap_settings::is_enabled() const {
    bool const tapping =
        port1->getb("disable_tap") || port1->getb("snf_tap") || port1->getb("cut_through");
    return tapping && port1->get("port_dest").conv<long>() == port1_dest;
}

// Provides the row but does not load its state, so callers follow it with update. A row used
// before still shows its old settings until then.
void multitap_settings::tap_settings::init(multitap_settings* page) {
    if (row) {
        // The row made before, last again as a new one would be.
        page->active_taps_layout->removeWidget(row);
        page->active_taps_layout->addWidget(row);
        row->show();
        return;
    }
    int const h = text_height();
    row = new tap_row(page->active_taps_widget);
    // The tap's ports and its options wrap where the page is narrow.
    auto* line = new flow_layout(row);
    line->setContentsMargins(h / 2, h / 3, h / 2, h / 3);
    line->setSpacing(h / 2);
    line->set_unit_gap(h / 2);
    for (auto* port : {port1, port2}) {
        auto* label = new QLabel(QString::fromStdString(port->name), row);
        label->setFont(theme::fonts::label_font(false));
        // True joins a widget to the one before it, so both port names and the mode box wrap as
        // one unit.
        line->add(label, port == port2);
    }
    mode_box = new combo_box(row);
    // The item texts are compared in the handler below and looked up in update, so a changed
    // wording must be changed there as well.
    if (options & tap_option_bridge)
        mode_box->addItem("Bridge");
    mode_box->addItem("Tap");
    line->add(mode_box, true);
    // Options the tap lacks still get a box, disabled and with no handler, so the rows keep the
    // same set of controls.
    cut_through_box = new QCheckBox("Cut Through", row);
    cut_through_box->setEnabled(options & tap_option_cut_through);
    show_tx_box = new QCheckBox("Show TX", row);
    show_tx_box->setEnabled(options & tap_option_show_tx);
    tc10_box = new QCheckBox("TC10 Forward", row);
    tc10_box->setEnabled(options & tap_option_tc10);
    auto* remove = new QPushButton("X", row);
    for (QWidget* w :
         std::initializer_list<QWidget*>{cut_through_box, show_tx_box, tc10_box, remove})
        line->add(w, false);

    // Connected after the items are added: filling an empty combo box makes its first item
    // current, and a handler already in place would write flags for a choice nobody made. With the
    // row as context, the connections end when the row is destroyed.
    QObject::connect(mode_box, &QComboBox::currentIndexChanged, row, [this](int index) {
        if (index < 0)
            return;
        bool const bridge = mode_box->itemText(index) == "Bridge";
        if (!bridge && mode_box->itemText(index) != "Tap")
            return;
        set("disable_tap", core::value(bridge));
        set("cut_through", core::value(false));
        set("snf_tap", core::value(!bridge));
        // The flags are written before the box is unticked, because unticking runs the cut-through
        // handler, which looks at "disable_tap".
        if (options & tap_option_cut_through) {
            cut_through_box->setChecked(false);
            cut_through_box->setEnabled(!bridge);
        }
    });
    if (options & tap_option_cut_through)
        QObject::connect(cut_through_box, &QCheckBox::stateChanged, row, [this](int state) {
            // Matters when a cut-through tap becomes a bridge. The mode handler has by then set
            // "disable_tap" and cleared "snf_tap", and its unticking of this box lands here;
            // without the return, "snf_tap" would be raised again beside the bridge flag.
            if (port1->getb("disable_tap"))
                return;
            // Swaps the two flags so that exactly one is set, which keeps is_enabled true in
            // either position.
            bool const on = state == Qt::Checked;
            set("cut_through", core::value(on));
            set("snf_tap", core::value(!on));
        });
    if (options & tap_option_show_tx)
        QObject::connect(show_tx_box, &QCheckBox::stateChanged, row, [this](int state) {
            set("tx_receipts", core::value(state == Qt::Checked));
        });
    if (options & tap_option_tc10)
        QObject::connect(tc10_box, &QCheckBox::stateChanged, row,
                         [this](int state) { set("tc10_fwd", core::value(state == Qt::Checked)); });
    // The button sits in the row it removes. remove_tap only hides that row, so the button
    // outlives its own click.
    QObject::connect(remove, &QPushButton::clicked, row, [this, page] { page->remove_tap(this); });
    page->active_taps_layout->addWidget(row);
}

// Shows port 1's flags with the controls' handlers held back: a refresh
// writes nothing to either port.
void multitap_settings::tap_settings::update() {
    // The controls are used without a null test, so init must have run for this tap.
    QSignalBlocker const quiet_mode(mode_box);
    QSignalBlocker const quiet_cut(cut_through_box);
    QSignalBlocker const quiet_tx(show_tx_box);
    QSignalBlocker const quiet_tc10(tc10_box);
    bool const bridge = port1->getb("disable_tap");
    // A bridge where the tap offers none shows no choice.
    if (!bridge)
        mode_box->setCurrentIndex(mode_box->findText("Tap"));
    else
        mode_box->setCurrentIndex((options & tap_option_bridge) ? mode_box->findText("Bridge")
                                                                : -1);
    // A bridge shows the box unticked and disabled even if the "cut_through" flag is set.
    if (options & tap_option_cut_through) {
        cut_through_box->setEnabled(!bridge);
        cut_through_box->setChecked(!bridge && port1->getb("cut_through"));
    }
    show_tx_box->setChecked(port1->getb("tx_receipts"));
    tc10_box->setChecked(port1->getb("tc10_fwd"));
}

multitap_settings::multitap_settings(std::string const& name_)
    : group_settings(name_, value_type::none, nullptr) {}

// Sorts the names so a pair has one key whichever port comes first: ("B", "A") and ("A", "B") both
// give {"A", "B"}. The key's first name is therefore not necessarily the tap's port1.
multitap_settings::tap_key multitap_settings::make_tap_key(std::string const& a,
                                                           std::string const& b) {
    return a < b ? tap_key{a, b} : tap_key{b, a};
}

// A null node registers nothing, and a repeated name keeps its first node. Returning the page
// allows calls to be chained.
multitap_settings* multitap_settings::add_port(std::string const& name_, core::value* flag_node) {
    if (flag_node && !ports.count(name_))
        ports.emplace(name_, std::make_unique<port_settings>(port_settings{name_, flag_node, {}}));
    return this;
}

multitap_settings* multitap_settings::add_tap(std::string const& port1, std::string const& port2,
                                              int port1_dest, int port2_dest, unsigned options) {
    // Both ports must already be registered. A port skipped for its null node thus drops the taps
    // that name it, and callers need not check for that themselves.
    auto* one = get_port(port1);
    auto* two = get_port(port2);
    if (!one || !two)
        return this;
    auto const key = make_tap_key(port1, port2);
    if (!taps.count(key))
        taps.emplace(key, std::make_unique<tap_settings>(
                              tap_settings{one, two, port1_dest, port2_dest, options}));
    // Recorded on both sides, so the user may start from either port in the first selector.
    one->tap_partners.push_back(port2);
    two->tap_partners.push_back(port1);
    return this;
}

multitap_settings::port_settings* multitap_settings::get_port(std::string const& name_) const {
    auto const it = ports.find(name_);
    return it == ports.end() ? nullptr : it->second.get();
}

multitap_settings::tap_settings* multitap_settings::get_tap(std::string const& a,
                                                            std::string const& b) const {
    auto const it = taps.find(make_tap_key(a, b));
    return it == taps.end() ? nullptr : it->second.get();
}

QWidget* multitap_settings::init_ui(QWidget* parent) {
    int const h = text_height();
    auto* page = new settings_page(this, parent);
    auto* add_section = page->make_section();
    auto* add_box = new QGroupBox("Add a Tap", add_section);
    add_box->setFont(theme::fonts::group_title_font());
    // Each port's choice wraps as one with its label where the page is
    // narrow.
    auto* line = new flow_layout(add_box);
    line->setSpacing(h / 2);
    line->set_unit_gap(h / 2);
    port1_select = new combo_box(add_box);
    port2_select = new combo_box(add_box);
    create_tap_button = new QPushButton("Create Tap", add_box);
    for (auto [text, combo] : {std::pair{"Port 1:", port1_select}, {"Port 2:", port2_select}}) {
        auto* label = new QLabel(text, add_box);
        label->setFont(theme::fonts::label_font(false));
        combo->setMaximumWidth(10 * h);
        line->add(label, false);
        line->add(combo, true);
    }
    line->add(create_tap_button, false);
    add_section->set(add_box);

    auto* active_section = page->make_section();
    auto* active_box = new QGroupBox("Active Taps", active_section);
    active_box->setFont(theme::fonts::group_title_font());
    auto* column = new QVBoxLayout(active_box);
    active_taps_widget = new QWidget(active_box);
    active_taps_layout = new QVBoxLayout(active_taps_widget);
    active_taps_layout->setContentsMargins(0, 0, 0, 0);
    active_taps_layout->setSpacing(0);
    column->addWidget(active_taps_widget);
    active_section->set(active_box);

    // The choice runs in steps: picking port 1 fills port 2, and picking port 2 enables the
    // button. An index of -1 means the selector was blanked and starts nothing.
    QObject::connect(port1_select, &QComboBox::currentIndexChanged, page, [this](int index) {
        if (index >= 0)
            fill_port2();
    });
    QObject::connect(port2_select, &QComboBox::currentIndexChanged, page, [this](int index) {
        if (index >= 0)
            create_tap_button->setEnabled(true);
    });
    QObject::connect(create_tap_button, &QPushButton::clicked, page, [this] { create_tap(); });
    return page;
}

void multitap_settings::reset_port_select() {
    // Adding the first item to an empty selector makes it current, which would run fill_port2 as
    // if the user had picked that port.
    QSignalBlocker const quiet1(port1_select);
    QSignalBlocker const quiet2(port2_select);
    // The ports stay the items; only their marks follow the taps.
    if (port1_select->count() != static_cast<int>(ports.size())) {
        port1_select->clear();
        for (auto const& [name_, port] : ports)
            add_choice(port1_select, name_, ports_in_use.count(name_) > 0);
    } else {
        int index = 0;
        for (auto const& [name_, port] : ports)
            mark_choice(port1_select, index++, name_, ports_in_use.count(name_) > 0);
    }
    port1_select->setCurrentIndex(-1);
    port2_select->clear();
    port2_select->setEnabled(false);
    create_tap_button->setEnabled(false);
}

void multitap_settings::fill_port2() {
    auto* port = get_port(port1_select->currentText().toStdString());
    QSignalBlocker const quiet(port2_select);
    port2_select->setEnabled(true);
    port2_select->clear();
    if (port)
        for (auto const& partner : port->tap_partners)
            add_choice(port2_select, partner, ports_in_use.count(partner) > 0);
    // Undoes the automatic choice of the first partner, so the user has to pick one. The signals
    // are still blocked, so the button is not enabled by the filling.
    port2_select->setCurrentIndex(-1);
}

void multitap_settings::create_tap() {
    // Copied before anything changes, because reset_port_select blanks both selectors at the end.
    std::string const a = port1_select->currentText().toStdString();
    std::string const b = port2_select->currentText().toStdString();
    auto* tap = get_tap(a, b);
    // A pair that add_tap did not register ends here, as does a blank port 2, left when port 1 is
    // picked again.
    if (!tap)
        return;
    // The order counts: the flags are set first, init supplies the row, and only then can update
    // show those flags in its controls.
    tap->set_enabled(true);
    tap->init(this);
    tap->update();
    ports_in_use.insert(a);
    ports_in_use.insert(b);
    active_taps.push_back(make_tap_key(a, b));
    reset_port_select();
}

// The tap object stays in taps with its flags cleared, so the same pair can be created again
// later.
void multitap_settings::remove_tap(tap_settings* tap) {
    tap->set_enabled(false);
    auto const key = make_tap_key(tap->port1->name, tap->port2->name);
    std::erase(active_taps, key);
    ports_in_use.erase(tap->port1->name);
    ports_in_use.erase(tap->port2->name);
    remove_tap_row(key.first, key.second);
    reset_port_select();
}

void multitap_settings::remove_tap_row(std::string const& a, std::string const& b) {
    // Hidden, and kept for the tap's next turn on: a read that switches taps
    // on and off builds no rows.
    if (auto* tap = get_tap(a, b); tap && tap->row)
        tap->row->hide();
}

void multitap_settings::update() {
    group_settings::update();
    ports_in_use.clear();
    // Starts as all the taps whose flags say on; the next loop takes out those already listed, so
    // what remains has just been turned on.
    std::set<tap_key> enabled;
    for (auto const& [key, tap] : taps) {
        if (!tap->is_enabled())
            continue;
        enabled.insert(key);
        ports_in_use.insert(tap->port1->name);
        ports_in_use.insert(tap->port2->name);
    }
    for (auto it = active_taps.begin(); it != active_taps.end();) {
        // erase returns 1 if the tap is still on. With AB and CD listed and the flags now naming
        // AB and EF, AB is refreshed in place, CD is hidden and dropped, and EF is appended after
        // the loop. Taps that stay on thus keep their position.
        if (enabled.erase(*it)) {
            taps.at(*it)->update();
            ++it;
        } else {
            // Called before the erase, since its arguments refer to strings inside the element
            // about to go.
            remove_tap_row(it->first, it->second);
            it = active_taps.erase(it);
        }
    }
    for (auto const& key : enabled) {
        auto& tap = *taps.at(key);
        tap.init(this);
        tap.update();
        active_taps.push_back(key);
    }
    reset_port_select();
}

} // namespace qor::pd

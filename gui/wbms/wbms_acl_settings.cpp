/*
 * Builds and runs the page that edits the node list of a gateway network. The list widget is the
 * working copy: a refresh fills it through the refresh callable, the buttons, the in-place editor
 * and a file import change it, and a write sends its checked entries through update_acl and then
 * reads the list back. Both callables get the selected network and a manager index worked out from
 * that network's port flags. While mode_changed answers true the page is locked.
 */
#include "gui/wbms/wbms_acl_settings.h"

#include "core/event_manager.h"
#include "core/mac_text.h"
#include "core/value.h"
#include "core/wbms/wil_client.h"
#include "gui/dialogs/modal_call.h"
#include "gui/dialogs/window_host.h"
#include "gui/settings/flow_layout.h"
#include "gui/settings/form.h"
#include "gui/settings/replace_file.h"
#include "gui/settings/settings_page.h"
#include "gui/settings/validators.h"
#include "gui/wbms/notice_label.h"
#include "gui/wbms/wil_acl_text.h"
#include "gui/widgets/combo_box.h"

#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

namespace qor::pd {

namespace {

constexpr int mac_bytes = 8;
constexpr char default_mac[] = "64:F9:C0:00:00:00:00:00";
constexpr char file_filter[] = "QOR ACL Text File (*.txt);;All files (*)";

// A missing member and one that is not a bool both read as false, so a port without a usable flag
// counts as unused.
bool flag_of(core::value* network, char const* key) {
    core::value* flag = generic_setting::member_of(network, key);
    return flag && flag->is_bool() && flag->get_bool();
}

QPushButton* make_button(QString const& text, QString const& tip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    return button;
}

std::vector<QListWidgetItem*> entries_of(QListWidget const& list) {
    std::vector<QListWidgetItem*> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(list.item(i));
    return out;
}

} // namespace

// The validator is a child of the editor and is deleted with it. It guards only text typed into
// the list: entries that come through add_mac bypass it, which is why write_checked parses each
// checked entry again.
QWidget* mac_address_delegate::createEditor(QWidget* parent, QStyleOptionViewItem const&,
                                            QModelIndex const&) const {
    auto* editor = new QLineEdit(parent);
    editor->setValidator(new mac_address_validator(editor, mac_bytes));
    return editor;
}

wbms_acl_settings::wbms_acl_settings(std::string name_, core::value* network_1_,
                                     core::value* network_2_, refresh_fn refresh_,
                                     update_fn update_, mode_changed_fn mode_changed_,
                                     core::event_manager* events_)
    : group_settings(std::move(name_), value_type::none, nullptr), network_1(network_1_),
      network_2(network_2_), refresh(std::move(refresh_)), update_acl(std::move(update_)),
      mode_changed(std::move(mode_changed_)), events(events_) {}

// The order of the steps matters. Filling the selector and running update_wbms_combo can change
// its text while no signal is connected, so they start no read. do_refresh_acl uses
// node_list_widget without a check and therefore runs only once the list exists.
QWidget* wbms_acl_settings::init_ui(QWidget* parent) {
    auto* page = new settings_page(this, parent);
    auto* section = page->make_section();
    auto* card = new card_styled_form(section);
    form_header* header = card->make_header(QString());

    network_selector = new combo_box(card);
    // The row number is cast to core::wil_instance and also picks network_1 or network_2, so the
    // order of these two names is part of the logic.
    network_selector->addItems({"wBMS 1", "wBMS 2"});
    QFontMetrics const metrics(network_selector->font());
    int widest = 0;
    for (int i = 0; i < network_selector->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(network_selector->itemText(i)));
    network_selector->setMinimumWidth(widest + 30);
    update_wbms_combo();

    auto* import_button = make_button("Import ACL", "Load MAC addresses from a file.", card);
    auto* export_button = make_button("Export ACL", "Save all MAC addresses to a file.", card);
    auto* refresh_button = make_button(
        "Refresh ACL", "Clear current MAC address list and load ACL MACs from device.", card);
    auto* update_button = make_button("Update ACL", "Write checked MAC addresses to device.", card);
    header->add(network_selector.data());
    for (auto* button : {import_button, export_button, refresh_button, update_button})
        header->add(button);

    network_mode_warning =
        make_notice_label("Warning: Modification of ACL settings is disabled until wBMS Network "
                          "Settings mode is the same in the application and on the device.",
                          card);
    card->add_row()->set(network_mode_warning.data());

    auto* macs = new generic_form("MAC Address(es)", card);
    // The buttons wrap onto more lines where the page is narrow.
    auto* buttons = new wrapping_line(macs);
    auto* add_button =
        make_button("Add MAC", "Add an unchecked default MAC address to the list.", buttons);
    auto* duplicate_button =
        make_button("Duplicate MAC(s)", "Duplicate highlighted MAC addresses.", buttons);
    auto* remove_button =
        make_button("Remove MAC(s)", "Remove highlighted MAC addresses from list.", buttons);
    auto* select_button = make_button("Select All", "Highlight all MAC addresses", buttons);
    auto* check_button = make_button("Check All", "Check all MAC addresses", buttons);
    auto* uncheck_button = make_button("Uncheck All", "Uncheck all MAC addresses", buttons);
    for (auto* button :
         {add_button, duplicate_button, remove_button, select_button, check_button, uncheck_button})
        buttons->add(button);
    node_list_widget = new QListWidget(macs);
    node_list_widget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    node_list_widget->setItemDelegate(new mac_address_delegate(node_list_widget));
    macs->add_row()->set(buttons);
    macs->add_row()->set(node_list_widget.data());

    QObject::connect(add_button, &QPushButton::clicked, guard(), [this] { add_mac(default_mac); });
    // The texts are copied before the first add_mac call, so growing the list does not depend on
    // the selection. The copies land at the end, unchecked, whatever the state of their originals.
    QObject::connect(duplicate_button, &QPushButton::clicked, guard(), [this] {
        QStringList texts;
        for (auto* item : node_list_widget->selectedItems())
            texts << item->text();
        for (auto const& text : texts)
            add_mac(text);
    });
    QObject::connect(remove_button, &QPushButton::clicked, guard(),
                     [this] { qDeleteAll(node_list_widget->selectedItems()); });
    QObject::connect(select_button, &QPushButton::clicked, guard(),
                     [this] { node_list_widget->selectAll(); });
    auto const check_every = [this](Qt::CheckState state) {
        for (auto* item : entries_of(*node_list_widget))
            item->setCheckState(state);
    };
    QObject::connect(check_button, &QPushButton::clicked, guard(),
                     [check_every] { check_every(Qt::Checked); });
    QObject::connect(uncheck_button, &QPushButton::clicked, guard(),
                     [check_every] { check_every(Qt::Unchecked); });
    QObject::connect(import_button, &QPushButton::clicked, guard(), [this] { import_file(); });
    QObject::connect(export_button, &QPushButton::clicked, guard(), [this] { export_file(); });

    do_refresh_acl();

    QObject::connect(refresh_button, &QPushButton::clicked, guard(), [this] { do_refresh_acl(); });
    QObject::connect(update_button, &QPushButton::clicked, guard(), [this] { write_checked(); });
    QObject::connect(network_selector, &QComboBox::currentTextChanged, guard(),
                     [this] { do_refresh_acl(); });

    card->add_row()->set(macs);
    section->set(card);
    return page;
}

void wbms_acl_settings::update() {
    group_settings::update();
    update_wbms_combo();
}

// Without a mode_changed callable the page stays unlocked. When the second network does not use
// port B, the selector is forced to the first row and disabled. If that row is already selected,
// setCurrentIndex emits nothing, so no read takes place and unsaved edits stay in the list.
void wbms_acl_settings::update_wbms_combo() {
    set_disabled(mode_changed && mode_changed());
    if (!network_selector)
        return;
    if (flag_of(network_2, "using_port_b")) {
        network_selector->setEnabled(true);
        return;
    }
    // Leaving "wBMS 2" changes the text, which reads the first network's list.
    network_selector->setCurrentIndex(0);
    network_selector->setEnabled(false);
}

void wbms_acl_settings::set_disabled(bool disabled) {
    if (!widget)
        return;
    widget->setEnabled(!disabled);
    if (network_mode_warning)
        network_mode_warning->setVisible(disabled);
}

// Passing the list to the item's constructor appends the item and gives the list ownership. The
// check box appears because a check state is set; do_refresh_acl then changes it to checked for
// nodes the gateway reported.
QListWidgetItem* wbms_acl_settings::add_mac(QString const& text) {
    auto* item = new QListWidgetItem(text, node_list_widget);
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

bool wbms_acl_settings::validate_mac(QString text) {
    return acl_file_entry(text.toStdString()).has_value();
}

std::optional<core::node_mac> wbms_acl_settings::parse_mac(QString const& text) {
    return parse_acl_mac(text.toStdString());
}

// Port B decides first. With using_port_b unset the answer is 0, even if using_port_a is unset
// too; with both set it is wil_both_managers; with only using_port_b set it is 1. The -1 of an
// unbuilt page would turn into 255 in the cast to uint8_t, so do_refresh_acl tests the selector
// before it asks.
int wbms_acl_settings::get_connection_manager_index() const {
    if (!network_selector)
        return -1;
    int const selected = network_selector->currentIndex();
    if (selected != 0 && selected != 1)
        return 0;
    core::value* network = selected == 0 ? network_1 : network_2;
    if (!flag_of(network, "using_port_b"))
        return 0;
    return flag_of(network, "using_port_a") ? core::wil_both_managers : 1;
}

// The list is cleared before the read, so unsaved edits are lost even when refresh is absent or
// returns no nodes. Reported nodes arrive checked, so a write without edits sends them back. A
// node whose text validate_mac rejects is not listed, and the next write therefore omits it.
void wbms_acl_settings::do_refresh_acl() {
    if (!network_selector)
        return;
    auto const index = static_cast<std::uint8_t>(get_connection_manager_index());
    auto const network = static_cast<core::wil_instance>(network_selector->currentIndex());
    node_list_widget->clear();
    core::node_list const nodes = refresh ? refresh(index, network) : core::node_list();
    for (auto const& mac : nodes) {
        QString const text = core::mac_array_to_qstring(mac.data(), mac.size());
        if (validate_mac(text))
            add_mac(text)->setCheckState(Qt::Checked);
    }
}

// Each checked entry is examined before anything is sent, and a refusal leaves the list as it is
// for correction. With rows 1 and 3 checked and row 3 reading "64:F9", the message names entry 3
// and row 1 is not sent either. With nothing checked, an empty node list is sent. Reading the list
// back after a write drops the unchecked entries that the gateway does not report.
void wbms_acl_settings::write_checked() {
    auto const index = static_cast<std::uint8_t>(get_connection_manager_index());
    auto const network = static_cast<core::wil_instance>(network_selector->currentIndex());
    // A text that does not parse would otherwise go out as eight zero bytes:
    // the node meant would leave the gateway's list and a null node join it.
    core::node_list nodes;
    bool refused = false;
    auto const entries = entries_of(*node_list_widget);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->checkState() != Qt::Checked)
            continue;
        if (auto const mac = parse_mac(entries[i]->text())) {
            nodes.push_back(*mac);
            continue;
        }
        refused = true;
        report_error("Cannot update ACL: entry " + std::to_string(i + 1) + " \"" +
                     entries[i]->text().toStdString() +
                     "\" is not a MAC address of 8 bytes; nothing was written.");
    }
    // Entries that failed to parse count towards the limit too; exactly max_acl_nodes checked
    // entries are still accepted.
    std::size_t const checked = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](QListWidgetItem* item) { return item->checkState() == Qt::Checked; }));
    if (checked > core::max_acl_nodes) {
        refused = true;
        report_error("Cannot update ACL: " + std::to_string(checked) +
                     " entries are checked, at most " + std::to_string(core::max_acl_nodes) +
                     " can be written; nothing was written.");
    }
    if (refused)
        return;
    if (update_acl)
        update_acl(index, network, nodes);
    // The gateway needs a moment before it reports the list it now holds.
    auto const timing = core::wil_client::get_timing();
    timing.sleep(timing.settle);
    do_refresh_acl();
}

// Writes the text of every entry, checked or not, one per line and with no newline after the last.
// The check state is not saved, so an import brings the entries back unchecked.
void wbms_acl_settings::export_file() const {
    QString path;
    if (!modal_call::run(node_list_widget, [&] {
            path = QFileDialog::getSaveFileName(node_list_widget, "Export Settings", QString(),
                                                file_filter);
        }))
        return;
    if (path.isEmpty())
        return;
    QStringList texts;
    for (auto* item : entries_of(*node_list_widget))
        texts << item->text();
    // A failed write leaves the earlier file as it was.
    replace_file(path.toStdString(), texts.join('\n').toStdString());
}

// Adds to the list instead of replacing it: entries already there stay, and nothing here drops
// duplicates. Imported entries are unchecked and reach the gateway only once they are checked and
// written.
void wbms_acl_settings::import_file() {
    QString path;
    if (!modal_call::run(node_list_widget, [&] {
            path = QFileDialog::getOpenFileName(node_list_widget, "Import Settings", QString(),
                                                file_filter);
        }))
        return;
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The buffer has a name because the string_view points into its bytes while the entries are
    // parsed.
    QByteArray const text = file.readAll();
    for (auto const& entry : acl_file_entries(std::string_view(text.constData(), text.size())))
        add_mac(QString::fromStdString(entry));
}

// An event manager given to the constructor wins, and the window is looked up only without one.
// With neither, the message is dropped.
void wbms_acl_settings::report_error(std::string const& text) const {
    auto* window = events ? nullptr : host();
    core::event_manager* sink = events ? events : (window ? window->events() : nullptr);
    if (sink)
        sink->add_event(text, core::event_level::error);
}

} // namespace qor::pd

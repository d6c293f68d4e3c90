/*
 * Builds a page with a tab and table for each switch name, where a port is a row of editors bound
 * to one index of the per-port arrays in the settings tree. add_port() only records a port;
 * init_ui() turns the records into widgets and keeps the editor pointers in them, so ports must be
 * added first. From then on edits go into the tree through the signal handlers, and update()
 * carries the tree's values back into the editors.
 */
#include "gui/pages/velmarl_switch.h"

#include "core/value.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/theme.h"
#include "gui/widgets/combo_box.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qor::pd {

namespace {

// The texts themselves are stored and looked up, not their positions, so a reworded entry no
// longer matches a value already in the tree.
QStringList const phy_modes{"Auto", "Master", "Slave"};
QStringList const two_speeds{"100Mbps", "1000Mbps"};
QStringList const four_speeds{"100Mbps", "1000Mbps", "10000Mbps", "Auto"};
QStringList const q2112_modes{"IEEE", "Legacy"};

std::string text_at(core::value const& node) {
    return node.can_conv<std::string>() ? node.conv<std::string>() : std::string();
}

} // namespace

velmarl_switch::velmarl_switch(std::string const& name_, core::accessory_flasher* flasher_,
                               core::value* node)
    : group_settings(name_, value_type::object, node), flasher(flasher_) {}

// The map sorts the tabs by switch name whatever the order of calls, while the rows of a tab keep
// that order. Returns this so that calls can be chained.
velmarl_switch* velmarl_switch::add_port(QString const& name_, QString const& switch_name,
                                         int index, unsigned option_bits) {
    port_settings port;
    port.index = index;
    port.name = name_;
    port.option_bits = option_bits;
    ports[switch_name].push_back(port);
    return this;
}

velmarl_switch* velmarl_switch::add_fw_tab(fw_tab::switch_type chip, int count) {
    fw_tabs.push_back({chip, count});
    return this;
}

// Looked up anew at each call, so the handlers hold no reference into the arrays. The index is the
// port's own, not its row: a port with index 3 in the first row still uses element 3.
core::value& velmarl_switch::element(char const* key, int index) const {
    return value->get(key).get_array().at(static_cast<std::size_t>(index));
}

QWidget* velmarl_switch::init_ui(QWidget* parent) {
    auto* page = new settings_page(this, parent);
    auto* section = page->make_section();
    auto* box = new QGroupBox(QString::fromStdString(name), section);
    box->setFont(theme::fonts::group_title_font());
    auto* column = new QVBoxLayout(box);
    tabs = new QTabWidget(box);
    column->addWidget(tabs);
    section->set(box);

    // By reference, since the editor pointers set below must land in the stored ports, where
    // update() looks for them.
    for (auto& [switch_name, list] : ports) {
        auto* table = new QTableWidget(0, 5, tabs);
        table->setHorizontalHeaderLabels({"Port", "Enable Phy", "Phy Mode", "Speed", "Q2112 Mode"});
        table->verticalHeader()->setEnabled(false);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setFont(theme::fonts::label_font(false));
        tables.push_back(table);
        // In its tab before its cells are made: moved later, every cell
        // widget would be styled again.
        tabs->addTab(table, switch_name);

        for (auto& port : list) {
            int const row = table->rowCount();
            table->insertRow(row);
            auto* name_item = new QTableWidgetItem(port.name);
            table->setItem(row, 0, name_item);
            // Copied for the handlers, which outlive this loop and its port reference.
            int const index = port.index;

            port.enable = new QCheckBox(table);
            table->setCellWidget(row, 1, port.enable);
            QObject::connect(
                port.enable, &QCheckBox::stateChanged, port.enable, [this, index](int state) {
                    if (!is_reloading())
                        element("phy_enable", index) = core::value(state == Qt::Checked);
                });
            auto const list_cell = [&](int col, QStringList const& options, char const* key) {
                auto* combo = new combo_box(table);
                combo->addItems(options);
                table->setCellWidget(row, col, combo);
                // Connected after the options are added, so the first entry, which filling the
                // list selects, is not written as an edit.
                QObject::connect(combo, &QComboBox::currentTextChanged, combo,
                                 [this, combo, key, index](QString const& text) {
                                     // An index of -1 means the selection was cleared; its empty
                                     // text must not replace the stored value.
                                     if (!is_reloading() && combo->currentIndex() >= 0)
                                         element(key, index) = core::value(text.toStdString());
                                 });
                return combo;
            };
            port.phy_mode = list_cell(2, phy_modes, "phy_mode");
            // Option bits of 2 give four speeds, 0 gives two, and 3 gives four but no combo box in
            // the last column.
            port.speed = list_cell(3, port.option_bits & fast_speeds ? four_speeds : two_speeds,
                                   "phy_speed");
            // When this is skipped the pointer stays null, which update() tests.
            if (!(port.option_bits & no_q2112_mode))
                port.q2112_mode = list_cell(4, q2112_modes, "legacy_mode");
        }
        // No cell is edited as text: the editors are the cell widgets.
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                auto* cell = table->item(r, c);
                // Only the name column got an item above; the others need a blank one to carry the
                // flag.
                if (!cell) {
                    cell = new QTableWidgetItem();
                    table->setItem(r, c, cell);
                }
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            }
        }
    }
    return page;
}

void velmarl_switch::update() {
    // Shows the tree and writes nothing back; a text a list does not offer
    // shows no selection.
    showing const shown(*this);
    for (auto& [switch_name, list] : ports) {
        for (auto& port : list) {
            if (!port.enable)
                continue;
            port.enable->setChecked(element("phy_enable", port.index).conv<bool>());
            auto const show = [](combo_box* combo, core::value const& node) {
                // findText() gives -1 for an absent text: "10000Mbps" on a port with two speeds
                // shows blank, and the tree keeps it.
                combo->setCurrentIndex(combo->findText(QString::fromStdString(text_at(node)),
                                                       Qt::MatchExactly | Qt::MatchCaseSensitive));
            };
            show(port.phy_mode, element("phy_mode", port.index));
            show(port.speed, element("phy_speed", port.index));
            if (port.q2112_mode)
                show(port.q2112_mode, element("legacy_mode", port.index));
        }
    }
}

} // namespace qor::pd

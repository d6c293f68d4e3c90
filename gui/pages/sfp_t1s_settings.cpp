/*
 * Builds the page for one T1S object in a single pass: number rows and check boxes in a card, then
 * a table of ID boxes under a switch of its own. The plain rows are bound by key, while the ID
 * boxes are made one by one over the elements of the "multi_ids" array. The table gets its fixed
 * size last, from the cells it then holds.
 */
#include "gui/pages/sfp_t1s_settings.h"

#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/theme.h"

#include <QHeaderView>
#include <QTableWidget>
#include <string>
#include <vector>

namespace {

using qor::pd::check_box_setting;
using byte_setting = qor::pd::numeric_setting<unsigned char>;
using node = qor::core::value;

// Sets the number of columns whatever the length of the stored array.
constexpr int multi_id_count = 7;

// One row and a column per ID, each column named by its number from 1; the
// boxes carry no text of their own.
QTableWidget* multi_id_table(QWidget* parent) {
    auto* table = new QTableWidget(1, multi_id_count, parent);
    QStringList headers;
    for (int k = 1; k <= multi_id_count; ++k)
        headers << QString::number(k);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setFont(qor::theme::fonts::label_font(false));
    return table;
}

} // namespace

sfp_t1s_settings::sfp_t1s_settings(node* t1s)
    : group_settings("T1S Config", value_type::object, t1s) {}

QWidget* sfp_t1s_settings::init_ui(QWidget* parent) {
    std::vector<generic_setting*> rows;
    struct number_row {
        char const* label;
        char const* key;
    };
    constexpr number_row numbers[] = {
        {"Maximum Burst Count", "max_burst_count"},
        {"Burst Timer", "burst_timer"},
        {"Maximum Node Count", "max_node_count"},
        {"Local ID", "local_id"},
        {"Transmit Opportunity Timer", "transmit_opportunity_timer"},
        {"PLCA Enabled", "plca_enabled"},
    };
    // A key the object lacks makes no row. The range is all an unsigned char can hold; "PLCA
    // Enabled" is a number row here too, not a check box.
    for (auto const& n : numbers)
        if (auto* row = bind<byte_setting>(n.label, n.key))
            rows.push_back(row->range(0, 255));
    for (auto const& [label, key] :
         {std::pair{"Collision Detection", "collision_detection_enabled"},
          std::pair{"CSMA Fallback", "csma_fallback_enabled"}})
        if (auto* row = bind<check_box_setting>(label, key))
            rows.push_back(row);
    // Kept out of the rows because it belongs in the header of the "Multi ID" form; the ID boxes
    // can be written only while it is on.
    auto* multi_enabled = bind<check_box_setting>("Multi ID Enabled", "multi_id_enabled");

    auto* page = new qor::pd::settings_page(this, parent);
    auto* section = page->make_section();
    auto* card = new qor::pd::card_styled_form(section);
    section->set(card);
    card->add(rows);

    auto* card_row = card->add_row();
    auto* multi = new qor::pd::generic_form("Multi ID", card_row);
    if (multi_enabled) {
        auto* header = multi->make_header(QString());
        header->add(multi_enabled->init(header->get_content()));
    }
    auto* table_row = multi->add_row();
    auto* table = multi_id_table(table_row);
    node* ids = member_of(value, "multi_ids");
    if (ids && ids->is_array()) {
        // Must stay a reference: the boxes are given the addresses of these elements, and those of
        // a local copy would dangle after this block.
        auto& elements = ids->get_array();
        // Both bounds matter: five elements fill the columns 1 to 5 and leave 6 and 7 empty, while
        // an eighth element gets no box.
        for (int k = 0; k < multi_id_count && k < static_cast<int>(elements.size()); ++k) {
            // The setting's name counts from 0 and the column header from 1, so "Multi ID 0" sits
            // under "1".
            auto* box = emplace<check_box_setting>("Multi ID " + std::to_string(k),
                                                   &elements[static_cast<std::size_t>(k)]);
            table->setCellWidget(0, k, box->init(table));
            if (multi_enabled)
                box->add_write_condition(
                    multi_enabled, [multi_enabled] { return text_of(multi_enabled) == "true"; });
        }
    }
    // Has to follow the filling of the cells, since the fixed width below is taken from the
    // resulting column widths.
    table->resizeColumnsToContents();
    // As large as its one row, with no empty space below the boxes.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame takes its width on both sides. With a frame width of 1, columns of 210 in total, a
    // header of 24 and a row of 30, the table becomes 212 by 56.
    int const frame = 2 * table->frameWidth();
    table->setFixedSize(table->horizontalHeader()->length() + frame,
                        table->horizontalHeader()->sizeHint().height() + table->rowHeight(0) +
                            frame);
    table_row->set(table);
    card_row->set(multi);
    return page;
}

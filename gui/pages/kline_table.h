#pragma once

#include "gui/settings/generic_setting.h"

#include <cstddef>

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace qor::pd {

// The init table of a K-Line network: the first "init_step_count" steps of
// "init_table", each a time (stored in half-milliseconds, shown in
// milliseconds) and the K (and optionally L) line level, with "+" and "-"
// and the fast and five-baud presets. At most 16 steps, and never more than
// the array holds: every step index is checked against its length.
class kline_table : public generic_setting {
public:
    static constexpr std::size_t max_steps = 16;

    kline_table(std::string name, core::value* table, core::value* count, bool l_line);

    value_type get_value_type() const override { return value_type::array; }
    ui_type get_ui_type() const override { return ui_type::embedded; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    void add_step();
    void remove_step();
    void fast_init();
    void five_baud();

    QTableView* view = nullptr;
    QStandardItemModel* model = nullptr;
    QPushButton* plus = nullptr;
    QPushButton* minus = nullptr;

private:
    struct step {
        unsigned long time_ms, k, l;
    };
    // The steps the table can show: 16, or fewer when the array is shorter.
    std::size_t limit() const;
    // The stored count, written back as 16 when above.
    std::size_t read_count();
    void write_count(std::size_t n);
    void apply_preset(std::initializer_list<step> steps);
    void populate_row(int row);
    void on_cell_changed(int row, int column);
    void update_table();

    core::value* count;
    bool l_line;
    bool filling = false;
};

} // namespace qor::pd

/*
 * Shows and edits a K-Line init sequence as a grid over an array of steps and a separate count of
 * those in use. The array keeps its length: adding, removing and presets change the count and the
 * contents of existing entries. Edits flow from the grid's item signal into the tree, while
 * refreshes flow from the tree into the grid under a flag that keeps them from being taken for
 * edits. The number of rows shown decides whether the plus and minus buttons are visible.
 */
#include "gui/pages/kline_table.h"

#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/validators.h"
#include "gui/theme/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace qor::pd {

namespace {

// These positions must match the order of the header labels in init_ui(); the last one exists only
// when the table was made with an L line.
constexpr int time_column = 1;
constexpr int k_column = 2;
constexpr int l_column = 3;

// A missing level reads as "L", the same as a stored zero.
QString level(core::value const* node) {
    return node && node->conv<bool>() ? QStringLiteral("H") : QStringLiteral("L");
}

} // namespace

kline_table::kline_table(std::string name_, core::value* table, core::value* count_, bool l_line_)
    : generic_setting(std::move(name_), value_type::array, table), count(count_), l_line(l_line_) {}

// An array of 6 steps gives 6, one of 40 gives 16, and a node that is no array gives 0, which
// leaves the table empty.
std::size_t kline_table::limit() const {
    std::size_t const held = value->is_array() ? value->get_array().size() : 0;
    return std::min(held, max_steps);
}

std::size_t kline_table::read_count() {
    // A count beyond the table's steps stays as stored until the user adds
    // or removes a step.
    return static_cast<std::size_t>(
        std::min<unsigned long>(count->conv<unsigned long>(), max_steps));
}

void kline_table::write_count(std::size_t n) {
    *count = static_cast<unsigned long>(n);
}

QWidget* kline_table::init_ui(QWidget* parent) {
    read_count();
    auto* f = new generic_form(parent);
    f->make_header(QString::fromStdString(name));
    auto* row = f->add_row();
    auto* holder = new QWidget(row);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);

    QStringList headers{QString(), "Time (ms)", "K"};
    if (l_line)
        headers << "L";
    model = new QStandardItemModel(0, static_cast<int>(headers.size()), holder);
    model->setHorizontalHeaderLabels(headers);
    view = new QTableView(holder);
    view->setModel(model);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view->verticalHeader()->hide();
    view->resizeColumnsToContents();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->setFont(theme::fonts::label_font(false));
    // Times are typed in milliseconds and doubled when stored, so the bound of 32767 corresponds
    // to a stored 65534.
    view->setItemDelegateForColumn(time_column, new uint_validator_delegate(32767, view));
    view->setItemDelegateForColumn(k_column, new combo_box_delegate({"H", "L"}, view));
    if (l_line)
        view->setItemDelegateForColumn(l_column, new combo_box_delegate({"H", "L"}, view));
    column->addWidget(view);

    auto* buttons = new QWidget(holder);
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel("Default options: ", buttons));
    auto* fast = new QPushButton("Fast Init", buttons);
    auto* five = new QPushButton("Five Baud", buttons);
    line->addWidget(fast);
    line->addWidget(five);
    line->addStretch();
    plus = new QPushButton("+", buttons);
    minus = new QPushButton("-", buttons);
    // Square, a line of the font and its border high; the style sheet gives
    // them no padding, which a button of one sign has no room for.
    int const side = std::max(20, QFontMetrics(plus->font()).height() + 6);
    for (auto* b : {plus, minus}) {
        b->setObjectName("StepButton");
        b->setFixedSize(side, side);
        line->addWidget(b);
    }
    column->addWidget(buttons);
    row->set(holder);

    QObject::connect(fast, &QPushButton::clicked, guard(),
                     [this] { guarded([this] { fast_init(); }); });
    QObject::connect(five, &QPushButton::clicked, guard(),
                     [this] { guarded([this] { five_baud(); }); });
    QObject::connect(plus, &QPushButton::clicked, guard(),
                     [this] { guarded([this] { add_step(); }); });
    QObject::connect(minus, &QPushButton::clicked, guard(),
                     [this] { guarded([this] { remove_step(); }); });
    // Filling a row raises this signal too, so on_cell_changed() relies on the filling flag to
    // tell a refresh from a user's edit.
    QObject::connect(model, &QStandardItemModel::itemChanged, guard(), [this](QStandardItem* item) {
        guarded([&] { on_cell_changed(item->row(), item->column()); });
    });
    update();
    return f;
}

// Creates the row's items on first use and reuses them later. The row must already exist in the
// array; a step that is not an object shows an empty time and low levels.
void kline_table::populate_row(int row) {
    auto const r = static_cast<std::size_t>(row);
    if (!model || r >= limit())
        return;
    core::value& step = value->get_array()[r];
    core::value const* time = step.is_object() ? step.getp("time_ms") : nullptr;
    // Set before the first item is touched, since setting an item, its text or its flags can each
    // report a change that would write back to the tree.
    filling = true;
    for (int c = 0; c < model->columnCount(); ++c) {
        QStandardItem* item = model->item(row, c);
        if (!item) {
            item = new QStandardItem;
            model->setItem(row, c, item);
        }
        switch (c) {
        case 0:
            item->setText("Step " + QString::number(row + 1));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            break;
        case time_column:
            // A stored 50 shows as 25 and a stored 25 as 12.5.
            item->setText(time ? QString::number(time->conv<double>() / 2, 'g', 6) : QString());
            break;
        case k_column:
            item->setText(level(step.is_object() ? step.getp("k") : nullptr));
            break;
        default:
            item->setText(level(step.is_object() ? step.getp("l") : nullptr));
            break;
        }
    }
    filling = false;
}

void kline_table::on_cell_changed(int row, int column) {
    if (filling || row < 0 || static_cast<std::size_t>(row) >= limit())
        return;
    QString const text = model->item(row, column)->text();
    // A cleared cell keeps the stored value instead of turning into zero.
    if (text.isEmpty())
        return;
    core::value& step = value->get_array()[static_cast<std::size_t>(row)];
    if (!step.is_object())
        return;
    switch (column) {
    case time_column:
        // The cast drops anything finer than half a millisecond: 25 stores 50, while 12.7 gives
        // 25.4 and stores 25.
        step.get_object()["time_ms"] = static_cast<unsigned long>(text.toDouble() * 2);
        break;
    case k_column:
        step.get_object()["k"] = text == "H" ? 1ul : 0ul;
        break;
    case l_column:
        step.get_object()["l"] = text == "H" ? 1ul : 0ul;
        break;
    default:
        break;
    }
}

void kline_table::add_step() {
    std::size_t const n = read_count();
    if (n >= limit())
        return;
    write_count(n + 1);
    if (model) {
        model->setRowCount(static_cast<int>(n + 1));
        // The new row shows whatever the array already holds at that index; the step is not reset.
        populate_row(static_cast<int>(n));
    }
    update_table();
}

void kline_table::remove_step() {
    // A count beyond the array steps down from the rows shown.
    std::size_t const n = std::min(read_count(), limit());
    if (n == 0)
        return;
    // Only the count drops. The step's data stays in the array, so adding a step again brings it
    // back.
    write_count(n - 1);
    if (model)
        model->setRowCount(static_cast<int>(n - 1));
    update_table();
}

void kline_table::apply_preset(std::initializer_list<step> steps) {
    // A preset longer than the array is cut short: with room for four steps, the five-baud preset
    // writes its first four and the count becomes 4.
    std::size_t const n = std::min(steps.size(), limit());
    write_count(n);
    auto& array = value->get_array();
    std::size_t i = 0;
    for (auto const& s : steps) {
        if (i >= n)
            break;
        // The whole step is replaced, so any other member it had is lost. "l" is written even when
        // the table has no L column.
        array[i++] = core::value::object_t{
            {"time_ms", core::value(s.time_ms)}, {"k", core::value(s.k)}, {"l", core::value(s.l)}};
    }
    update();
}

void kline_table::fast_init() {
    // 25 ms low, then 25 ms high.
    apply_preset({{50, 0, 0}, {50, 1, 1}});
}

void kline_table::five_baud() {
    // 200 ms low, 400 ms each high, low, high and low, then 100 ms high.
    apply_preset({{400, 0, 0}, {800, 1, 1}, {800, 0, 0}, {800, 1, 1}, {800, 0, 0}, {200, 1, 1}});
}

void kline_table::update() {
    std::size_t const n = read_count();
    if (!model)
        return;
    // The stored count may exceed the array, so the rows are capped to steps that exist: a count
    // of 12 over 8 steps shows 8 rows.
    int const rows = static_cast<int>(std::min(n, limit()));
    model->setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        populate_row(r);
    update_table();
}

void kline_table::update_table() {
    if (!model)
        return;
    auto const rows = static_cast<std::size_t>(model->rowCount());
    // Plus disappears once every available step is shown, and minus once no row is left.
    plus->setVisible(rows < limit());
    minus->setVisible(rows > 0);
}

} // namespace qor::pd

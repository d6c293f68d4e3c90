/*
 * Builds the page of a K-Line network from its node in the value tree. Declaring creates the
 * settings and keeps pointers to them; filling then places those that are not null on the form, so
 * declaring has to come first. A change of baud rate also rewrites the two divisor fields of the
 * same node. Spacings are stored as counts of half-milliseconds, and the list position is
 * translated to and from that count.
 */
#include "gui/pages/kline_settings.h"

#include "core/enums/bus_enums.h"
#include "core/value.h"
#include "gui/pages/kline_table.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/widgets/combo_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace qor::pd {

void write_serial_divisor(core::value* network, core::value const& baud_rate) {
    if (!baud_rate.can_conv<std::string>())
        return;
    auto const code = core::lin_baud_rate_mp.code_of(baud_rate.conv<std::string>());
    if (!code)
        return;
    auto const rate = static_cast<unsigned long>(*code);
    core::value* spbrg = generic_setting::member_of(network, "spbrg");
    core::value* brgh = generic_setting::member_of(network, "brgh");
    // A zero rate would divide by zero, and with either field absent neither is written, so the
    // pair is never half updated. The division drops the fraction: at 9600 the quotient is 1041
    // and "spbrg" becomes 1040.
    if (rate == 0 || !spbrg || !brgh)
        return;
    *spbrg = 10000000ul / rate - 1;
    *brgh = 0ul;
}

void add_pin_note(form* f, QString const& other) {
    auto* row = f->add_row();
    auto* note = new QLabel(
        "NOTE: This pin is shared with " + other + ". Only one can be enabled at a time.", row);
    QFont font = note->font();
    font.setPointSize(10);
    font.setItalic(true);
    note->setFont(font);
    note->setWordWrap(true);
    row->set(note);
}

kline_settings::kline_settings(std::string const& name_, core::value* node, bool container_,
                               bool l_line_)
    : network_settings(name_, node, container_), l_line(l_line_) {}

void kline_settings::declare() {
    // A node handed over beforehand wins; the network's own field is looked up only when none was
    // given.
    if (!tester_resistor)
        tester_resistor = getv("enable_tester_resistor");
    if (!parity)
        parity = getv("parity");
    checksum_box = bind<check_box_setting>("Enable Checksum", "enable_checksum");
    if (tester_resistor)
        resistor_box =
            emplace<check_box_setting>("Enable Tester Resistor (510 Ohms)", tester_resistor);
    baud = bind<enum_setting<core::lin_baud_rate>>("Baud Rate", "baud_rate");
    terminations = {
        bind<kline_message_spacing>("Rx Inter Message Spacing (P2 min)", "rx_message_spacing",
                                    false),
        bind<kline_message_spacing>("Tx Inter Message Spacing (P3)", "tx_message_spacing", false),
        bind<kline_message_spacing>("Tx Inter Byte Spacing (P4)", "tx_byte_spacing", true),
    };
    if (parity)
        terminations.push_back(emplace<enum_setting<core::iso9141_parity>>("Parity", parity));
    // Fields that gave no setting left null entries; with them gone, fill() can use the list
    // unchecked and skip the row when it is empty.
    std::erase(terminations, nullptr);
    core::value* steps = getv("init_table");
    core::value* count = getv("init_step_count");
    // The table needs both the steps and their count, and stays null when either is missing.
    if (steps && count)
        table = emplace<kline_table>("Init Table", steps, count, l_line);
    if (baud)
        baud->add_edit_callback([this](core::value const& v) { write_serial_divisor(value, v); });
}

void kline_settings::fill(form* f) {
    auto* header = f->get_header();
    if (container && net_enable)
        header->add(net_enable, false);
    for (auto* box : {checksum_box, resistor_box})
        if (box)
            header->add(box, false);
    if (!container && shared_pin_enable)
        add_pin_note(f, QString::fromStdString(name).replace("ISO9141/KeyWord 2000/K-Line", "LIN"));
    if (baud)
        f->add(baud);
    if (!terminations.empty())
        f->add_row()->set("Message Terminations", terminations);
    if (table)
        f->add(table);
}

kline_container_settings::kline_container_settings(std::string const& name_, core::value* node,
                                                   bool l_line_)
    : kline_settings(name_, node, true, l_line_) {}

kline_message_spacing::kline_message_spacing(std::string name_, core::value* node,
                                             bool byte_spacing_)
    : generic_setting(std::move(name_), value_type::unsigned_integer, node),
      byte_spacing(byte_spacing_) {}

QWidget* kline_message_spacing::init_ui(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    combo = new combo_box(holder);
    // Half-millisecond steps; a message spacing starts at one step.
    for (int i = byte_spacing ? 0 : 1; i <= 255; ++i)
        combo->addItem(QString::number(i / 2.0, 'g', 6));
    line->addWidget(combo);
    line->addWidget(new tool_tip("ms units", holder));
    // Connected after the list is filled: adding the first item to an empty combo box selects it,
    // which would otherwise store a spacing nobody chose.
    QObject::connect(combo, &QComboBox::currentIndexChanged, guard(), [this](int index) {
        if (is_reloading() || index < 0)
            return;
        guarded([&] {
            // The message list starts at 0.5 ms, so its position 9 (5 ms) stores 10; the byte list
            // starts at 0, so its position 10 (5 ms) stores 10.
            set_value(core::value(static_cast<unsigned long>(byte_spacing ? index : index + 1)));
        });
    });
    return holder;
}

void kline_message_spacing::update() {
    if (!combo)
        return;
    showing const shown(*this);
    auto const stored = read_node([this] { return value->conv<unsigned long>(); });
    long index = -1;
    if (stored)
        index = static_cast<long>(*stored) - (byte_spacing ? 0 : 1);
    // An unreadable value, a message spacing of 0 or a count past the list's end shows as a blank
    // selection, and the stored value is left alone.
    if (index < 0 || index >= combo->count()) {
        QSignalBlocker const quiet(combo);
        combo->setCurrentIndex(-1);
        return;
    }
    combo->setCurrentIndex(static_cast<int>(index));
}

} // namespace qor::pd

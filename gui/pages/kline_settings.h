#pragma once

#include "gui/settings/network_settings.h"

#include <QString>

class QComboBox;

namespace qor::pd {

class form;
class kline_table;

// The serial divisor of a LIN or K-Line network follows its baud rate:
// "spbrg" := 10,000,000 / rate - 1 and "brgh" := 0, written straight into
// `network` without callbacks. A text that names no rate, and a network
// lacking either field, write nothing.
void write_serial_divisor(core::value* network, core::value const& baud_rate);

// The italic note of a network page whose pin another network shares.
void add_pin_note(form* f, QString const& other);

// One K-Line (ISO 9141 / KWP2000) network: checksum, tester resistor, baud
// rate with its divisor, message and byte spacing, parity and the init table.
// Model pages whose layouts keep the tester resistor and the parity outside
// the network's object hand those nodes over before the page is built.
class kline_settings : public network_settings {
public:
    kline_settings(std::string const& name, core::value* node, bool container, bool l_line);

    void add_tester_resistor(core::value* node) { tester_resistor = node; }
    void add_parity(core::value* node) { parity = node; }

protected:
    void declare() override;
    void fill(form* f) override;

private:
    bool l_line;
    core::value* tester_resistor = nullptr;
    core::value* parity = nullptr;

    generic_setting* checksum_box = nullptr;
    generic_setting* resistor_box = nullptr;
    generic_setting* baud = nullptr;
    std::vector<generic_setting*> terminations;
    kline_table* table = nullptr;
};

class kline_container_settings : public kline_settings {
public:
    kline_container_settings(std::string const& name, core::value* node, bool l_line);
};

// A spacing stored in half-milliseconds, chosen in milliseconds: 0 to 127.5
// for the byte spacing, 0.5 to 127.5 for a message spacing.
class kline_message_spacing : public generic_setting {
public:
    kline_message_spacing(std::string name, core::value* node, bool byte_spacing);

    value_type get_value_type() const override { return value_type::unsigned_integer; }
    ui_type get_ui_type() const override { return ui_type::custom_field; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    QComboBox* combo = nullptr;

private:
    bool byte_spacing;
};

} // namespace qor::pd

#pragma once

#include "gui/settings/leaf_settings.h"

#include <QList>
#include <QString>

namespace qor::pd {

// One combo box over three nodes: the speed text, and the "full_duplex" and
// "auto_negotiate" bits. An option reads "<speed>, Full Duplex",
// "<speed>, Half Duplex" or "Auto Negotiation".
class ethernet_link_speed_setting : public generic_setting {
public:
    ethernet_link_speed_setting(std::string name, core::value* link_speed,
                                core::value* auto_negotiate, core::value* full_duplex,
                                QList<QString> options);

    value_type get_value_type() const override { return value_type::string; }
    ui_type get_ui_type() const override { return ui_type::combo_box; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    core::value* auto_negotiate_node;
    core::value* full_duplex_node;
    QList<QString> options;

private:
    void select(QString const& text);
};

// The speed of an automotive-Ethernet port: one combo box over the speed
// text in "flags", which the options name as they are stored.
class ae_link_speed_setting : public generic_setting {
public:
    ae_link_speed_setting(std::string name, core::value* link_speed, QList<QString> options);

    value_type get_value_type() const override { return value_type::string; }
    ui_type get_ui_type() const override { return ui_type::combo_box; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    QList<QString> options;
};

} // namespace qor::pd

// The master/slave choice over two bits: choosing "Auto" sets "auto_mode"
// alone, "Master" and "Slave" clear it and set "link_mode" (true is slave).
class link_mode_setting : public qor::pd::list_setting {
public:
    link_mode_setting(qor::core::value* link_mode, qor::core::value* auto_mode);
    void update() override;

    qor::core::value* link_mode_node;
    qor::core::value* auto_mode_node;
};

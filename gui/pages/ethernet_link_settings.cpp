/*
 * Shows several stored nodes as one combo box each, for Ethernet speed and for master or slave
 * mode. In the two speed classes init_ui builds the box and connects its index change to a write,
 * while update turns the stored nodes into an index. Index changes made during a refresh must not
 * be written back, so the handlers return while is_reloading holds. The link mode class builds on
 * list_setting and writes its bits from an edit callback.
 */
#include "gui/pages/ethernet_link_settings.h"

#include "gui/widgets/combo_box.h"

#include <QSignalBlocker>
#include <QStringList>

namespace qor::pd {

namespace {

// A missing bit reads as off.
bool is_set(core::value const* node) {
    return node && node->conv<bool>();
}

} // namespace

ethernet_link_speed_setting::ethernet_link_speed_setting(std::string name_, core::value* link_speed,
                                                         core::value* auto_negotiate,
                                                         core::value* full_duplex,
                                                         QList<QString> options_)
    : generic_setting(std::move(name_), value_type::string, link_speed),
      auto_negotiate_node(auto_negotiate), full_duplex_node(full_duplex),
      options(std::move(options_)) {}

QWidget* ethernet_link_speed_setting::init_ui(QWidget* parent) {
    auto* combo = new combo_box(parent);
    combo->addItems(options);
    // Done before the connection below, so filling the box never reaches the handler.
    combo->setCurrentIndex(-1);
    QObject::connect(combo, &QComboBox::currentIndexChanged, guard(), [this, combo](int index) {
        // An index of -1 means no choice, which has no text to store.
        if (is_reloading() || index < 0)
            return;
        guarded([&] { select(combo->itemText(index)); });
    });
    return combo;
}

// Choosing "100Mbps, Half Duplex" splits into "100Mbps" and " Half Duplex": full duplex is
// cleared, automatic negotiation is cleared and "100Mbps" is stored.
void ethernet_link_speed_setting::select(QString const& text) {
    if (text == "Auto Negotiation") {
        if (auto_negotiate_node)
            *auto_negotiate_node = core::value(true);
        // The automatic choice leaves the stored speed and duplex bit alone. As set_value is not
        // called on this path, the callbacks have to be run by hand.
        update_callbacks();
        return;
    }
    auto const parts = text.split(",");
    // Text that is not a speed and a duplex part writes nothing.
    if (parts.size() != 2)
        return;
    // The blank after the comma stays in the second part, so the comparison must include it.
    if (full_duplex_node)
        *full_duplex_node = core::value(parts[1] == " Full Duplex");
    if (auto_negotiate_node)
        *auto_negotiate_node = core::value(false);
    // Comes last, so that both bits already fit the new speed when it is set.
    set_value(core::value(parts[0].toStdString()));
}

void ethernet_link_speed_setting::update() {
    auto* combo = static_cast<QComboBox*>(widget.data());
    if (!combo)
        return;
    showing const shown(*this);
    // The items are put back only where they are not the options already:
    // rebuilding them resizes the box and remakes its popup.
    bool listed = combo->count() == options.size();
    for (int i = 0; listed && i < combo->count(); ++i)
        listed = combo->itemText(i) == options[i];
    if (!listed) {
        // Clearing and refilling the box changes its index, which would otherwise be signalled as
        // a choice.
        QSignalBlocker const quiet(combo);
        auto const before = combo->currentText();
        combo->clear();
        combo->addItems(options);
        // The old text may be gone from the options; indexOf then gives -1 and the box shows
        // nothing.
        combo->setCurrentIndex(options.indexOf(before));
    }
    auto const wanted = read_node([this]() -> int {
        auto const& speed = value->get_string();
        // "N/A" is tested ahead of the automatic bit, so it shows an empty box even when that bit
        // is set.
        if (speed == "N/A")
            return -1;
        if (is_set(auto_negotiate_node))
            return static_cast<int>(options.indexOf("Auto Negotiation"));
        // The text must equal an option exactly. "1Gbps" with the duplex bit off becomes "1Gbps,
        // Half Duplex", which the default list lacks, so the index is -1.
        auto const text = QString::fromStdString(speed) +
                          (is_set(full_duplex_node) ? ", Full Duplex" : ", Half Duplex");
        return static_cast<int>(options.indexOf(text));
    });
    // No result from read_node is shown as no choice.
    combo->setCurrentIndex(wanted ? *wanted : -1);
}

ae_link_speed_setting::ae_link_speed_setting(std::string name_, core::value* link_speed,
                                             QList<QString> options_)
    : generic_setting(std::move(name_), value_type::string, link_speed),
      options(std::move(options_)) {}

QWidget* ae_link_speed_setting::init_ui(QWidget* parent) {
    auto* combo = new combo_box(parent);
    combo->addItems(options);
    combo->setCurrentIndex(-1);
    QObject::connect(combo, &QComboBox::currentIndexChanged, guard(), [this, combo](int index) {
        if (is_reloading() || index < 0)
            return;
        // The option is stored whole, with no split into speed and duplex.
        guarded([&] { set_value(core::value(combo->itemText(index).toStdString())); });
    });
    return combo;
}

void ae_link_speed_setting::update() {
    auto* combo = static_cast<QComboBox*>(widget.data());
    if (!combo)
        return;
    showing const shown(*this);
    // A speed the list lacks shows no choice and stays in the node as it is.
    auto const wanted = read_node([this]() -> int {
        auto const& speed = value->get_string();
        return speed == "N/A" ? -1
                              : static_cast<int>(options.indexOf(QString::fromStdString(speed)));
    });
    combo->setCurrentIndex(wanted ? *wanted : -1);
}

} // namespace qor::pd

link_mode_setting::link_mode_setting(qor::core::value* link_mode, qor::core::value* auto_mode)
    : list_setting("Link Mode", nullptr, {"Auto", "Master", "Slave"}), link_mode_node(link_mode),
      auto_mode_node(auto_mode) {
    // The bits follow a choice of the user's; a refresh only shows them.
    add_edit_callback([this](qor::core::value const& v) {
        // Reduces the edited value to text, so that one comparison serves whatever type arrives.
        std::string text;
        if (v.is_string())
            text = v.get_string();
        else if (v.is_bool())
            text = v.get_bool() ? "true" : "false";
        else if (v.is_int() || v.is_uint())
            text = std::to_string(v.conv<long>());
        if (text == "Auto") {
            if (auto_mode_node)
                *auto_mode_node = qor::core::value(true);
            // "link_mode" keeps its last state while "Auto" is chosen.
            return;
        }
        if (auto_mode_node)
            *auto_mode_node = qor::core::value(false);
        if (link_mode_node)
            *link_mode_node = qor::core::value(text != "Master");
    });
}

// The automatic bit wins over "link_mode": with both set the box shows "Auto". With both clear or
// missing it shows "Master".
void link_mode_setting::update() {
    auto const on = [](qor::core::value const* node) {
        return node && node->conv<bool>();
    };
    std::string text;
    if (on(auto_mode_node))
        text = "Auto";
    else
        text = on(link_mode_node) ? "Slave" : "Master";
    *value = qor::core::value(text);
    // The base class shows the value just assigned, so this call has to come last.
    list_setting::update();
}

/*
 * Builds and runs the page on which a gateway's manager mode and its one or two networks are
 * edited. The mode is not stored as such: update derives it from the port flags in the tree and
 * shows it, while a pick in the combo goes through update_port_visibility, which writes the flags
 * and then tells the ACL page if there is one. Both paths use show_mode and update_disable_state
 * to set titles, visibility and editability. init_ui has to run first, since until then there is
 * no combo and no card to act on.
 */
#include "gui/wbms/wbms_network_settings.h"

#include "core/enums/device_enums.h"
#include "core/value.h"
#include "gui/settings/flow_layout.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/plain_text.h"
#include "gui/wbms/notice_label.h"
#include "gui/wbms/wbms_acl_settings.h"
#include "gui/widgets/combo_box.h"

#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>
#include <array>

namespace qor::pd {

// These texts are the combo's entries and also the keys that mode_of and update_disable_state
// compare, so an entry worded differently would name no mode.
QString const PORT_1_SINGLE_MODE = "Port 1 Single Manager Mode";
QString const PORT_2_SINGLE_MODE = "Port 2 Single Manager Mode";
QString const PORT_1_AND_2_DUAL_MODE = "Port 1 and 2 Dual Manager Mode";
QString const PORT_1_AND_2_SINGLE_MODE = "Port 1 and 2 Single Manager Mode";

namespace {

constexpr char raw[] = "Raw";
constexpr char none[] = "None";
constexpr char udp_endpoint[] = "UDP 224.0.1.0:15076";
// Card 2 shows in one mode, where it stands for port 2, so its title is fixed while card 1's comes
// from the mode.
constexpr char second_card_title[] = "wBMS 2 (SPI Port 2)";

// What a mode means: the flags wil_1 using_port_a, wil_1 using_port_b,
// wil_2 using_port_a and wil_2 using_port_b, card 1's title and whether
// card 2 shows.
struct manager_mode {
    // Bound to the constants above, which last until the program ends, so the table needs no
    // copies.
    QString const& text;
    std::array<bool, 4> flags;
    char const* card_1_title;
    bool card_2_shown;
};

// Built on the first call and kept for the whole run, which lets mode_of hand out pointers into
// it. The order of the rows is the order of the combo's entries.
std::array<manager_mode, 4> const& manager_modes() {
    static std::array<manager_mode, 4> const modes = {{
        {PORT_1_SINGLE_MODE, {true, false, false, false}, "wBMS 1 (SPI Port 1)", false},
        {PORT_2_SINGLE_MODE, {false, true, false, false}, "wBMS 1 (SPI Port 2)", false},
        {PORT_1_AND_2_DUAL_MODE, {true, true, false, false}, "wBMS 1 (SPI Ports 1 and 2)", false},
        {PORT_1_AND_2_SINGLE_MODE, {true, false, false, true}, "wBMS 1 (SPI Port 1)", true},
    }};
    return modes;
}

// Gives null for a text that is none of the four, such as the empty text of a combo without a
// selection; callers then have no mode to apply.
manager_mode const* mode_of(QString const& text) {
    for (auto const& mode : manager_modes())
        if (mode.text == text)
            return &mode;
    return nullptr;
}

// A missing flag, or one that does not convert to bool, reads as off, so update can derive a mode
// from an incomplete tree.
bool flag(core::value* network, char const* key) {
    core::value* node = generic_setting::member_of(network, key);
    return node && node->can_conv<bool>() && node->conv<bool>();
}

// A network whose node is missing or is no object is left as it is when a mode is picked.
void set_flag(core::value* network, char const* key, bool on) {
    if (network && network->is_object())
        network->get(key) = on;
}

// An SPI port counts as raw only when its type says exactly that.
bool is_raw(core::value* spi_config, char const* port) {
    core::value* type = generic_setting::member_of(
        generic_setting::member_of(generic_setting::member_of(spi_config, port), "config"), "type");
    // A port without a type is not raw and so leaves its card enabled.
    return type && type->is_string() && type->get_string() == raw;
}

std::string text_in(core::value const& v) {
    return v.is_string() ? v.get_string() : std::string();
}

// Lets build_card list its editors without testing each one: a form gets just the settings that
// were bound.
std::vector<generic_setting*> present(std::initializer_list<generic_setting*> settings) {
    std::vector<generic_setting*> out;
    std::copy_if(settings.begin(), settings.end(), std::back_inserter(out),
                 [](generic_setting* s) { return s != nullptr; });
    return out;
}

} // namespace

void gateway_setting::update_combo_options() {
    auto* combo =
        network_setting ? qobject_cast<QComboBox*>(network_setting->get_widget()) : nullptr;
    if (!combo)
        return;
    // Clearing and refilling moves the combo's current index; without the block those moves would
    // be signalled as if the user had chosen something.
    QSignalBlocker const quiet(combo);
    QString const previous = combo->currentText();
    combo->clear();
    for (auto const& option : network_setting->options)
        combo->addItem(QString::fromStdString(option));
    // The old text is looked up again because its index may have shifted: with one option removed
    // above it, entry 3 becomes entry 2.
    int const kept = combo->findText(previous);
    if (kept >= 0)
        combo->setCurrentIndex(kept);
}

// The page has no node of its own, hence the null value for the base; it works on the nodes kept
// here as plain pointers, which must outlive it.
wbms_network_settings::wbms_network_settings(std::string name_, core::value* wil_1_,
                                             core::value* wil_1_metadata, core::value* wil_2_,
                                             core::value* wil_2_metadata, core::value* gateway_,
                                             core::value* spi_config_, wbms_acl_settings* acl)
    : group_settings(std::move(name_), value_type::none, nullptr), wil_1(wil_1_),
      wil_1_network_metadata_buff_count(wil_1_metadata), wil_2(wil_2_),
      wil_2_network_metadata_buff_count(wil_2_metadata), gateway(gateway_), spi_config(spi_config_),
      acl_settings(acl) {}

// Serves both cards. What is needed after building, the output setting and the warning, is stored
// under the side that wil identifies.
card_styled_form* wbms_network_settings::build_card(QString const& title, QWidget* parent,
                                                    core::value* wil, core::value* metadata,
                                                    core::value* gateway_node) {
    auto* card = new card_styled_form(title, parent);

    auto* attempt =
        bind_in<check_box_setting>(wil, "Attempt Connect After Going Online", "attempt_connect");
    card->add_row()->set(new generic_form("Connection Config", present({attempt}), nullptr));

    auto* buffer =
        bind_in<numeric_setting<unsigned short>>(wil, "Buffer Size", "sensor_buffer_size");
    if (buffer)
        buffer->range(0, 512);
    card->add_row()->set(new generic_form("Sensor Buffer Config", present({buffer}), nullptr));

    auto* capture = bind_in<check_box_setting>(wil, "Network Data Capture Enabled",
                                               "wil_network_data_capture_enable");
    numeric_setting<unsigned short>* metadata_size = nullptr;
    // This size has a node of its own, handed in separately, and is not looked up below wil like
    // its neighbours.
    if (metadata)
        metadata_size = emplace<numeric_setting<unsigned short>>("Metadata Buffer Size", metadata);
    // Ties the metadata size to the capture box. The predicate reads the box when it is called, so
    // it follows later changes.
    if (capture)
        add_write_conditions({metadata_size}, capture, [capture] { return capture->get(); });
    card->add_row()->set(new generic_form("Network Data Capture Config",
                                          present({capture, metadata_size}), nullptr));

    auto* servicing =
        bind_in<check_box_setting>(wil, "Fault Servicing Enabled", "fault_servicing_enable");
    auto* manager = bind_in<enum_setting<core::wbms_fault_servicing_manager>>(
        wil, "Manager ID", "fault_servicing_manager_id");
    if (servicing)
        add_write_conditions({manager}, servicing, [servicing] { return servicing->get(); });
    card->add_row()->set(
        new generic_form("Fault Servicing Config", present({servicing, manager}), nullptr));

    auto* output = bind_in<enum_setting<core::wbms_gateway_network>>(gateway_node, "Output Network",
                                                                     "network");
    auto* canfd = bind_in<check_box_setting>(gateway_node, "Enable CAN FD", "canfd_enable");
    auto* gateway_form = new generic_form("Gateway Config", nullptr);
    if (output)
        gateway_form->add_row()->set(output);
    form_row* canfd_row = nullptr;
    if (canfd) {
        canfd_row = gateway_form->add_row();
        canfd_row->set(canfd);
    }
    form_row* udp_row = gateway_form->add_row();
    udp_row->set(plain_label(udp_endpoint, udp_row));
    if (output) {
        // The callback belongs to the setting and may outlive the rows, so it holds them through
        // QPointer and tests them first. With "DWCAN 01" the CAN FD row shows and the UDP row
        // hides; with "None", or a value that is no string, both hide.
        output->add_callback([canfd_row = QPointer<form_row>(canfd_row),
                              udp_row = QPointer<form_row>(udp_row)](core::value const& v) {
            std::string const network = text_in(v);
            bool const can = network == "DWCAN 01" || network == "DWCAN 02";
            bool const udp = network == "UDP Multicast";
            if (canfd_row)
                canfd_row->setVisible(can);
            if (udp_row)
                udp_row->setVisible(udp);
        });
    }
    card->add_row()->set(gateway_form);

    auto* warning = make_notice_label("Warning: The currently configured SPI for this wBMS is not "
                                      "in WIL mode. Settings changes are disabled.",
                                      nullptr);
    card->add_row()->set(warning);

    // Card 1 also supplies the full list of networks. It is copied here, before init_ui attaches
    // the callbacks that shorten the options, so it stays complete.
    if (wil == wil_1) {
        gateway_1_setting.network_setting = output;
        if (output)
            gateway_networks = output->options;
        wil_1_warning = warning;
    } else {
        gateway_2_setting.network_setting = output;
        wil_2_warning = warning;
    }
    return card;
}

QWidget* wbms_network_settings::init_ui(QWidget* parent) {
    auto* page = new settings_page(this, parent);
    auto* section = page->make_section();
    auto* outer = new card_styled_form(section);
    auto* header = outer->make_header(QString());

    mode_combo = new combo_box(parent);
    for (auto const& mode : manager_modes())
        mode_combo->addItem(mode.text);
    header->add(mode_combo);

    // Card 1 gets no title yet because its title depends on the mode; show_mode sets it. Both
    // cards have to be built before the callbacks below, which need both output settings.
    wil_1_form = build_card(QString(), outer, wil_1, wil_1_network_metadata_buff_count,
                            member_of(gateway, "gateway_1"));
    wil_2_form = build_card(second_card_title, outer, wil_2, wil_2_network_metadata_buff_count,
                            member_of(gateway, "gateway_2"));

    // The two gateways never offer each other's output network; "None"
    // stays open to both.
    auto const narrow = [this](gateway_setting& other, core::value const& chosen) {
        if (!other.network_setting)
            return;
        // Starts from the full list each time, so a network the other side has given up comes
        // back. When gateway 1 goes from "DWCAN 01" to "DWCAN 02", gateway 2 is offered the first
        // again and loses the second.
        auto options = gateway_networks;
        std::string const network = text_in(chosen);
        if (network != none)
            std::erase(options, network);
        other.network_setting->options = options;
        other.update_combo_options();
    };
    // Each gateway's choice narrows the other's options. Narrowing changes a list and a combo
    // whose signals are blocked, not a value, so the two callbacks do not set each other off.
    if (auto* first = gateway_1_setting.network_setting)
        first->add_callback([this, narrow](core::value const& v) { narrow(gateway_2_setting, v); });
    if (auto* second = gateway_2_setting.network_setting)
        second->add_callback(
            [this, narrow](core::value const& v) { narrow(gateway_1_setting, v); });

    // Connected after the combo is filled: adding the first entry to an empty combo changes its
    // current text, which would otherwise apply the first mode and write its flags.
    QObject::connect(
        mode_combo, &QComboBox::currentTextChanged, guard(),
        [this](QString const& mode) { guarded([&] { update_port_visibility(mode); }); });

    // The cards side by side, the second below the first where the page is
    // narrow.
    auto* cards = new wrapping_line();
    cards->add(wil_1_form);
    cards->add(wil_2_form);
    outer->add_row()->set(cards);
    section->set(outer);
    return page;
}

void wbms_network_settings::update() {
    group_settings::update();
    if (!mode_combo)
        return;
    // The order of the tests decides when flags overlap. With wil_1 on ports a and b and wil_2 on
    // port b, the second test wins and the mode is "Port 1 and 2 Single Manager Mode", not the
    // dual one. With no flag set at all, the first test gives "Port 2 Single Manager Mode".
    QString mode = PORT_1_SINGLE_MODE;
    if (!flag(wil_1, "using_port_a"))
        mode = PORT_2_SINGLE_MODE;
    else if (flag(wil_2, "using_port_b"))
        mode = PORT_1_AND_2_SINGLE_MODE;
    else if (flag(wil_1, "using_port_b"))
        mode = PORT_1_AND_2_DUAL_MODE;
    // A refresh shows the mode and writes no flag: flags that name no mode
    // keep what the device holds, and the node lists are not read again.
    // Only a mode the user picks applies it.
    {
        QSignalBlocker const quiet(mode_combo);
        mode_combo->setCurrentText(mode);
    }
    // The blocked signal does not reach update_port_visibility, so the cards are brought in line
    // with the mode here.
    show_mode(mode);
    update_disable_state();
}

// Touches titles and visibility but no flag, which is why a plain refresh can use it as well as a
// pick by the user.
void wbms_network_settings::show_mode(QString const& text) {
    auto const* mode = mode_of(text);
    if (!mode || !wil_1_form || !wil_2_form)
        return;
    wil_1_form->set_title(mode->card_1_title);
    wil_2_form->setVisible(mode->card_2_shown);
}

// Reads the port types from the tree on every call, so it has to be called again after a type or
// the mode has changed.
void wbms_network_settings::update_disable_state() {
    if (!mode_combo || !wil_1_form || !wil_2_form)
        return;
    QString const mode = mode_combo->currentText();
    bool const port_1_raw = is_raw(spi_config, "port_a");
    bool const port_2_raw = is_raw(spi_config, "port_b");
    if (mode == PORT_1_SINGLE_MODE) {
        wil_1_form->setEnabled(!port_1_raw);
    } else if (mode == PORT_2_SINGLE_MODE) {
        wil_1_form->setEnabled(!port_2_raw);
    } else if (mode == PORT_1_AND_2_DUAL_MODE) {
        // One manager uses both ports here, so a single raw port is enough to lock the card. With
        // port 2 raw, card 1 is locked in this mode but stays editable in "Port 1 Single Manager
        // Mode".
        wil_1_form->setEnabled(!port_1_raw && !port_2_raw);
    } else if (mode == PORT_1_AND_2_SINGLE_MODE) {
        wil_1_form->setEnabled(!port_1_raw);
        wil_2_form->setEnabled(!port_2_raw);
    }
    // Card 2 serves only the last mode; hidden in the others, it is left as
    // a page built afresh has it, not as an earlier mode left it.
    if (mode != PORT_1_AND_2_SINGLE_MODE && mode_of(mode))
        wil_2_form->setEnabled(true);
    // Has to follow the setEnabled calls above, as the warnings are derived from their result.
    if (wil_1_warning)
        wil_1_warning->setHidden(wil_1_form->isEnabled());
    if (wil_2_warning)
        wil_2_warning->setHidden(wil_2_form->isEnabled());
}

// The flags are in the tree before the ACL page is told of the change. A text that names no mode
// writes no flag, but the cards' state and the node lists are still refreshed.
void wbms_network_settings::update_port_visibility(QString const& text) {
    if (!wil_1_form || !wil_2_form)
        return;
    if (auto const* mode = mode_of(text)) {
        // All four flags are written, off as well as on, so that none is left from the previous
        // mode. "Port 1 and 2 Single Manager Mode" gives true, false, false, true, which update
        // reads back as the same mode.
        set_flag(wil_1, "using_port_a", mode->flags[0]);
        set_flag(wil_1, "using_port_b", mode->flags[1]);
        set_flag(wil_2, "using_port_a", mode->flags[2]);
        set_flag(wil_2, "using_port_b", mode->flags[3]);
        show_mode(text);
    }
    update_disable_state();
    if (acl_settings) {
        acl_settings->update_wbms_combo();
        acl_settings->do_refresh_acl();
    }
}

} // namespace qor::pd

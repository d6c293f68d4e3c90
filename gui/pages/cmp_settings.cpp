/*
 * Edits the Capture Module Protocol settings: a switch and a device ID for the whole device, and
 * one form that serves the streams in turn. declare() makes the editors, fill() lays them out
 * beside a check list of networks, and update() loads the stream that current_stream points at.
 * The two device-wide editors are bound to their nodes, while the stream editors have values of
 * their own, and edit callbacks copy a user's change into the current stream. stream_enables holds
 * that stream's enable words; update() rebuilds it and the check list writes through it.
 */
#include "gui/pages/cmp_settings.h"

#include "core/value.h"
#include "gui/settings/check_label.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/theme/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace qor::pd {

namespace {

// Maps networks to their CMP interface IDs, with a range for each kind: DW CAN 16 gets 0x0010, so
// LSFT CAN 01 goes on at 0x0011, and AE 02 gets 0x0802.
std::map<core::cm_net, std::uint16_t> make_ids() {
    std::map<core::cm_net, std::uint16_t> ids;
    // A name or number that gives no valid network is skipped, and emplace() keeps the first ID if
    // a network comes twice.
    auto const put = [&](core::cm_net net, int id) {
        if (net != core::cm_net_invalid)
            ids.emplace(net, static_cast<std::uint16_t>(id));
    };
    auto const named = [&](char const* name, int id) {
        put(core::network_from_string(name), id);
    };
    for (int n = 1; n <= 16; ++n)
        put(core::get_dwcan(n), 0x0000 + n);
    named("LSFT CAN 01", 0x0011);
    named("LSFT CAN 02", 0x0012);
    named("SW CAN 01", 0x0013);
    named("SW CAN 02", 0x0014);
    for (int n = 1; n <= 16; ++n)
        put(core::get_lin(n), 0x0100 + n);
    // Counts up through the names, from 0x0201 for FlexRay 01 to 0x0206 for FlexRay 2B, so their
    // order in the list sets the IDs.
    int flexray = 0x0201;
    for (char const* name :
         {"FlexRay 01", "FlexRay 1A", "FlexRay 1B", "FlexRay 02", "FlexRay 2A", "FlexRay 2B"})
        named(name, flexray++);
    for (int n = 1; n <= 3; ++n)
        put(core::get_ethernet(n), 0x0300 + n);
    for (int n = 1; n <= 4; ++n)
        put(core::get_i2c(n), 0x0700 + n);
    for (int n = 1; n <= 16; ++n)
        put(core::get_ae(n), 0x0800 + n);
    named("A2B Monitor", 0x0901);
    named("A2B Node", 0x0902);
    return ids;
}

std::string two_digits(std::size_t n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

bool truth(core::value const* v) {
    return v && v->conv<bool>();
}

} // namespace

std::map<core::cm_net, std::uint16_t> const cmp_interface_ids = make_ids();

cmp_protocol::cmp_protocol(std::vector<core::cm_net> const& networks_,
                           std::vector<std::string> const& interfaces, core::value* global,
                           core::value* streams, core::value* port)
    : form_settings("Capture Module Protocol (CMP)", nullptr, false), output_interfaces(interfaces),
      cmp_global(global), cmp_stream_data(streams), config_port(port) {
    // Only these kinds get a row in the check list; other networks of the device are dropped here.
    for (auto net : networks_)
        if (core::is_can(net) || core::is_ae(net) || core::is_ethernet(net) || core::is_i2c(net) ||
            core::is_lin(net))
            networks.push_back(net);
}

// A missing node, or one that is not an array, counts as no streams; stream_member() then returns
// null and update() skips the loading.
std::size_t cmp_protocol::stream_count() const {
    return cmp_stream_data && cmp_stream_data->is_array() ? cmp_stream_data->get_array().size() : 0;
}

// Call this only after checking current_stream against stream_count(), which also rules out a null
// cmp_stream_data.
core::value& cmp_protocol::get_current_stream() const {
    return cmp_stream_data->get_array().at(static_cast<std::size_t>(current_stream));
}

core::value* cmp_protocol::stream_member(char const* key) const {
    if (static_cast<std::size_t>(current_stream) >= stream_count())
        return nullptr;
    return member_of(&get_current_stream(), key);
}

core::value* cmp_protocol::stream_flag(char const* key) const {
    return member_of(stream_member("flags"), key);
}

void cmp_protocol::declare() {
    cmp_enabled = bind_in<check_box_setting>(cmp_global, "CMP Enabled", "cmp_enabled");
    auto* id = bind_in<numeric_setting<unsigned short>>(cmp_global, "Device ID", "device_id");
    if (id)
        id->range(0, std::numeric_limits<unsigned short>::max());
    device_id = id;
    // One label per stream, starting at 01; the handler of stream_instance turns the label back
    // into a number.
    std::vector<std::string> numbers;
    for (std::size_t i = 1; i <= stream_count(); ++i)
        numbers.push_back(two_digits(i));
    stream_instance = emplace<list_setting>("Stream Instance", nullptr, numbers);
    stream_enabled = emplace<check_box_setting>("Enabled", nullptr);
    control_enabled = emplace<check_box_setting>("Wait for Control Message", nullptr);
    stream_id = emplace<numeric_setting<unsigned char>>("Stream ID", nullptr);
    output_interface = emplace<list_setting>("Output Interface", nullptr, output_interfaces);
    dest_addr = emplace<mac_address_setting>("Destination MAC Address", nullptr);
    if (cmp_enabled)
        cmp_enabled->set_independent(true);

    if (cmp_enabled) {
        auto* on = cmp_enabled;
        add_write_condition(on, [on] { return truth(on->get_value()); });
    }
    auto* enabled = stream_enabled;
    add_write_conditions({control_enabled, stream_id, output_interface, dest_addr}, enabled,
                         [enabled] { return truth(enabled->get_value()); });

    // The stream editors hold copies; what the user edits is written into the
    // current stream, and a refresh writes nothing.
    stream_instance->add_edit_callback([this](core::value const& chosen) {
        if (!chosen.is_string())
            return;
        std::string const& text = chosen.get_string();
        // Reads the label as a decimal number: 03 gives n = 3 and so index 2. A character that is
        // not a digit ends the edit, and the n > 1000 test keeps n from overflowing, as it can
        // reach 10009 at most.
        int n = 0;
        for (char c : text) {
            if (c < '0' || c > '9' || n > 1000)
                return;
            n = n * 10 + (c - '0');
        }
        // Only a stream the array has.
        if (n < 1 || static_cast<std::size_t>(n) > stream_count() || n == current_stream + 1)
            return;
        // The index has to change before update(), which loads the editors from the current
        // stream.
        current_stream = n - 1;
        update();
        update_callbacks();
    });
    stream_enabled->add_edit_callback([this](core::value const& v) {
        if (core::value* flag = stream_flag("bstream_enabled"))
            *flag = v.conv<bool>();
    });
    // This one only refreshes widgets and stores nothing; the edit callback above does the
    // storing.
    stream_enabled->add_callback([this](core::value const&) {
        update_network_list_enable();
        update_linux_warning();
    });
    control_enabled->add_edit_callback([this](core::value const& v) {
        if (core::value* flag = stream_flag("bcontrol_enabled"))
            *flag = v.conv<bool>();
    });
    stream_id->add_edit_callback([this](core::value const& v) {
        if (core::value* node = stream_member("stream_id"))
            *node = v.conv<unsigned long>();
    });
    output_interface->add_edit_callback([this](core::value const& v) {
        core::value* module = stream_flag("eth_module");
        if (!module || !v.is_string())
            return;
        // The stored number is the position in output_interfaces: with Ethernet 01 and Ethernet 02
        // in the list, choosing the second stores 1.
        auto const at =
            std::find(output_interfaces.begin(), output_interfaces.end(), v.get_string());
        // An interface beyond the list stays as stored until one is chosen.
        if (at != output_interfaces.end())
            *module = static_cast<unsigned long>(at - output_interfaces.begin());
    });
    output_interface->add_callback([this](core::value const&) { update_linux_warning(); });
    dest_addr->add_edit_callback([this](core::value const& v) {
        if (core::value* node = stream_member("dest_addr"); node && v.is_string())
            *node = v.get_string();
    });
    if (cmp_enabled)
        cmp_enabled->add_callback([this](core::value const&) { update_network_list_enable(); });
}

void cmp_protocol::fill(form* f) {
    auto* header = f->make_header(QString());
    for (auto* s : {static_cast<generic_setting*>(cmp_enabled), device_id})
        if (s)
            header->add(s, false);

    // Made in their rows: moved there after they were measured, they would
    // be polished again.
    auto* holder_row = f->add_row();
    auto* holder = new QWidget(holder_row);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    stream_form = new generic_form(
        "Stream 01",
        {stream_instance, stream_enabled, control_enabled, stream_id, output_interface, dest_addr},
        holder);
    line->addWidget(stream_form, 2);
    auto* rule = new QFrame(holder);
    rule->setFrameShape(QFrame::VLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setLineWidth(3);
    line->addWidget(rule, 0);
    auto* panel = new QWidget(holder);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(2, 2, 2, 2);
    auto* title = new QLabel("Check the CMP networks to enable", panel);
    title->setFont(theme::fonts::label_font(false));
    // Wrapped, the title leaves the stream's form its width in a narrow page.
    title->setWordWrap(true);
    column->addWidget(title);
    network_list = new QListWidget(panel);
    column->addWidget(network_list);
    line->addWidget(panel, 1);

    for (auto net : networks) {
        auto* item = new QListWidgetItem(network_list);
        auto* row = new QWidget(network_list->viewport());
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(2, 2, 2, 2);
        auto* box = new QCheckBox(row);
        QString text = core::network_to_string(net);
        // A network without an ID shows its name alone; AE 02 gets (0x0802) after it.
        if (auto at = cmp_interface_ids.find(net); at != cmp_interface_ids.end())
            text += QString::asprintf(" (0x%04X)", at->second);
        auto* label = new check_label(text, box, row);
        QFont small = label->font();
        small.setPointSize(8);
        label->setFont(small);
        cells->addWidget(box);
        cells->addWidget(label);
        cells->addStretch();
        // Measured where the list keeps it: moved there after its first
        // measure, the row and its children would be polished twice.
        network_list->setItemWidget(item, row);
        // 24 pixels, or what its texts need.
        row->setMaximumHeight(std::max(24, row->sizeHint().height()));
        item->setSizeHint(row->sizeHint());
        network_checks.push_back({box, net});
        // Reads the member when the box changes, because update() replaces stream_enables and a
        // pointer captured here would be left dangling. The row is the context object, so the
        // connection ends with it.
        QObject::connect(box, &QCheckBox::stateChanged, row, [this, net](int state) {
            if (stream_enables)
                stream_enables->set(net, state == Qt::Checked);
        });
    }
    // Never narrower than its widest row, with room for its scroll bar: the
    // form beside it gives up width first.
    int widest = 0;
    for (int i = 0; i < network_list->count(); ++i)
        widest = std::max(widest, network_list->item(i)->sizeHint().width());
    // For a widest row of 180, a frame of 1 and a scroll bar of 16 pixels this gives 180 + 2 + 16
    // = 198.
    network_list->setMinimumWidth(widest + 2 * network_list->frameWidth() +
                                  network_list->verticalScrollBar()->sizeHint().width());
    holder_row->set(holder);

    auto* warning_row = f->add_row();
    linux_warning = new QLabel(
        "WARNING: Ethernet 01 is enabled for Linux. CMP output will not work!", warning_row);
    QFont loud = linux_warning->font();
    loud.setPointSize(10);
    loud.setWeight(QFont::Bold);
    loud.setItalic(true);
    linux_warning->setFont(loud);
    linux_warning->setWordWrap(true);
    linux_warning->hide();
    warning_row->set(linux_warning);
    update_linux_warning();
}

// Loads the current stream into the editors and the check list. If the array has no such stream,
// the loading is skipped and only the state of the widgets is refreshed.
void cmp_protocol::update() {
    if (static_cast<std::size_t>(current_stream) < stream_count()) {
        core::value& stream = get_current_stream();
        // A fresh object for each load, since add() on the old one would put this stream's words
        // behind those already there. The two 64-bit words give 128 bits.
        stream_enables = std::make_unique<core::net_enables>();
        for (char const* key : {"net_enables_1", "net_enables_2"})
            if (core::value* word = member_of(&stream, key))
                stream_enables->add(word, core::net_enable_size::bits_64);
        std::string const number = two_digits(static_cast<std::size_t>(current_stream) + 1);
        if (stream_form)
            stream_form->set_title(QString::fromStdString("Stream " + number));
        // The six stream editors are made together in declare(), so testing one covers them all.
        if (stream_instance) {
            *stream_instance->get_value() = number;
            *stream_enabled->get_value() = truth(stream_flag("bstream_enabled"));
            *control_enabled->get_value() = truth(stream_flag("bcontrol_enabled"));
            if (core::value const* id = stream_member("stream_id"))
                *stream_id->get_value() = id->conv<unsigned long>();
            // Stays blank if the stored number is past the list: with two interfaces, 0 and 1 give
            // a name and 2 does not. The stored number itself is not touched.
            std::string shown;
            if (core::value const* module = stream_flag("eth_module")) {
                unsigned long const at = module->conv<unsigned long>();
                if (at < output_interfaces.size())
                    shown = output_interfaces[at];
            }
            *output_interface->get_value() = shown;
            if (core::value const* mac = stream_member("dest_addr"); mac && mac->is_string())
                *dest_addr->get_value() = mac->get_string();
        }
        for (auto const& check : network_checks) {
            // Unblocked, setChecked() would send the bits just read back through the row's handler
            // as if the user had edited them.
            QSignalBlocker const quiet(check.box);
            check.box->setChecked(stream_enables->get(check.net));
        }
    }
    // Comes after the loading because it reads the stream's switch, which has just been set.
    update_network_list_enable();
    update_linux_warning();
    form_settings::update();
}

void cmp_protocol::update_network_list_enable() {
    if (!network_list)
        return;
    // The check list can be used only while both the protocol and the current stream are on; a
    // missing CMP switch counts as off.
    bool const on = cmp_enabled && truth(cmp_enabled->get_value()) && stream_enabled &&
                    truth(stream_enabled->get_value());
    if (network_list->isEnabled() != on)
        network_list->setEnabled(on);
}

// Without a configuration port the label keeps the hidden state that fill() gave it.
void cmp_protocol::update_linux_warning() {
    if (!linux_warning || !config_port)
        return;
    // The combo is null while the editor has no widget, and the warning is then hidden.
    auto* combo =
        output_interface ? static_cast<QComboBox*>(output_interface->get_widget()) : nullptr;
    // Four things must hold together: the first entry is selected, it reads Ethernet 01, the
    // configuration port is Ethernet 01 too, and the stream is enabled. Choosing Ethernet 02 as
    // output is enough to hide the warning.
    bool const shown = combo && combo->currentIndex() == 0 &&
                       combo->currentText() == "Ethernet 01" && config_port->is_string() &&
                       config_port->get_string() == "Ethernet 01" &&
                       truth(stream_enabled->get_value());
    linux_warning->setVisible(shown);
}

} // namespace qor::pd

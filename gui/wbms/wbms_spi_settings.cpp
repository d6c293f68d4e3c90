/*
 * Edits the switch, type and mode of two SPI ports in the settings tree, and sets or clears each
 * port's encryption key through callables. init_ui builds one box per port from port_editors and
 * encryption_block, and a change of a switch is passed on to the manager page. Keys do not go
 * through the tree: run_set_key takes one from the dialog to the callable and wipes its own
 * copies. The "Encrypted" boxes follow check_key, and after a command that was sent they show its
 * expected outcome.
 */
#include "gui/wbms/wbms_spi_settings.h"

#include "core/enums/device_enums.h"
#include "core/value.h"
#include "gui/dialogs/modal_call.h"
#include "gui/settings/flow_layout.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/wbms/wbms_manager_settings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <string.h>

namespace qor::pd {

namespace {

// Compared with the texts of the switch and type settings, so they have to match those letter for
// letter.
constexpr char external[] = "External (isoSPI)";
constexpr char raw[] = "Raw";

void show_invalid_input(QWidget* parent) {
    QMessageBox::critical(parent, "Invalid input", "Key size needs to be 16 bytes!",
                          QMessageBox::Ok, QMessageBox::NoButton);
}

// Overwrites a copy of the typed key before it is released.
void wipe(QString& text) {
    // The fill has to come first: clear alone lets go of the buffer with the characters still in
    // it.
    text.fill(QChar(0));
    text.clear();
}

} // namespace

wbms_spi_settings::wbms_spi_settings(std::string name_, core::value* spi_config,
                                     encryption_lambdas callables)
    : group_settings(std::move(name_), value_type::object, spi_config),
      set_key(std::move(callables.set_key)), clear_key(std::move(callables.clear_key)),
      check_key(std::move(callables.check_key)), command_sent(std::move(callables.command_sent)) {
    // Set before any dialog can run, and replaceable afterwards.
    prompts.invalid_input = show_invalid_input;
}

std::vector<generic_setting*> wbms_spi_settings::port_editors(std::string const& port_key,
                                                              bool with_mode) {
    core::value* config = member_of(member_of(value, port_key), "config");
    auto* port_switch =
        bind_in<enum_setting<core::wbms_spi_switch>>(config, "Switch", "onboard_external");
    // The manager page is looked up when the switch changes, not here, since set_manager_settings
    // may be called after the editors are built.
    if (port_switch) {
        port_switch->add_callback([this](core::value const&) {
            if (manager_settings)
                manager_settings->update_spi();
        });
    }
    auto* type = bind_in<enum_setting<core::wbms_spi_type>>(config, "Type", "type");
    auto const switched_external = [port_switch] {
        return text_of(port_switch) == external;
    };
    std::vector<generic_setting*> editors{port_switch, type};
    // The type depends on an external switch. The mode, where the port has one, depends on that
    // and also on the type being "Raw".
    add_write_conditions({type}, port_switch, switched_external);
    if (with_mode) {
        auto* mode = bind_in<enum_setting<core::wbms_spi_mode>>(config, "Mode", "mode");
        add_write_conditions({mode}, port_switch, switched_external);
        add_write_conditions({mode}, type, [type] { return text_of(type) == raw; });
        editors.push_back(mode);
    }
    // Editors that could not be bound are null and must not reach the form.
    std::erase(editors, nullptr);
    return editors;
}

QWidget* wbms_spi_settings::init_ui(QWidget* parent) {
    auto* port_1 = new generic_form("SPI / isoSPI 1", port_editors("port_a", false), nullptr);
    port_1->add_row()->set(encryption_block(0));
    auto* port_2 = new generic_form("SPI / isoSPI 2", port_editors("port_b", true), nullptr);
    port_2->add_row()->set(encryption_block(1));

    // Empty until the page is built, which is why update tests it before calling. The boxes are
    // tested too, as a QPointer turns null once its widget is gone.
    refresh_encryption = [this] {
        for (std::uint8_t port : {0, 1})
            if (encrypted[port])
                encrypted[port]->setChecked(check_key(port));
    };

    auto* page = new settings_page(this, parent);
    auto* section = page->make_section();
    auto* card = new card_styled_form(section);
    // The ports side by side, the second below the first where the page is
    // narrow.
    auto* ports = new wrapping_line();
    ports->add(port_1);
    ports->add(port_2);
    card->add_row()->set(ports);
    section->set(card);
    return page;
}

QWidget* wbms_spi_settings::encryption_block(std::uint8_t port) {
    auto* block = new wrapping_line();
    auto* box = new QCheckBox("Encrypted", block);
    // An indicator of the device's key state, never the user's to toggle.
    box->setEnabled(false);
    box->setChecked(check_key(port));
    encrypted[port] = box;
    // Looks the box up through the member instead of capturing the raw pointer, because this
    // callback belongs to the page and can outlive the widget.
    add_callback([this, port](core::value const&) {
        if (encrypted[port])
            encrypted[port]->setChecked(check_key(port));
    });
    auto* set = new QPushButton("Set Key", block);
    auto* clear = new QPushButton("Clear Key", block);
    for (QWidget* w : std::initializer_list<QWidget*>{box, set, clear})
        block->add(w);
    QObject::connect(set, &QPushButton::clicked, guard(),
                     [this, port, block] { run_set_key(port, block); });
    QObject::connect(clear, &QPushButton::clicked, guard(), [this, port] { run_clear_key(port); });

    auto* holder = new generic_form("Encryption", nullptr);
    holder->add_row()->set(block);
    return holder;
}

// To be asked right after set_key or clear_key, which return nothing themselves.
bool wbms_spi_settings::sent(std::uint8_t port) const {
    return !command_sent || command_sent(port);
}

// Repeats the dialog until a key decodes or the user gives up. Every return is preceded by forget;
// the retry leaves it out because it needs the typed text.
void wbms_spi_settings::run_set_key(std::uint8_t port, QWidget* owner) {
    KeyDialog dialog(owner);
    for (;;) {
        int result = QDialog::Rejected;
        // A modal call that reports false ends the flow just as a cancel does, with no key set.
        if (!modal_call::run(owner, [&] { result = prompts.run(dialog); }) ||
            result != QDialog::Accepted) {
            dialog.forget();
            return;
        }
        QString typed = dialog.key_edit->text();
        key k{};
        if (!KeyDialog::decode(typed, k)) {
            // Wiped before the message opens, so this copy does not stay around while the user
            // reads it.
            wipe(typed);
            if (!modal_call::run(owner, [&] { prompts.invalid_input(owner); })) {
                dialog.forget();
                return;
            }
            continue; // again, with the text kept
        }
        dialog.forget();
        wipe(typed);
        set_key(port, k);
        // Only after set_key, which takes the key by reference. A plain memset on an array about
        // to go out of scope may be optimized away; explicit_bzero is not.
        explicit_bzero(k.data(), k.size());
        // If the command did not go out, the box keeps the state it had.
        if (sent(port) && encrypted[port])
            encrypted[port]->setChecked(true);
        return;
    }
}

void wbms_spi_settings::run_clear_key(std::uint8_t port) {
    clear_key(port);
    if (sent(port) && encrypted[port])
        encrypted[port]->setChecked(false);
}

// The base refresh comes first; the key states are then asked again, and the manager page follows
// the switches last.
void wbms_spi_settings::update() {
    group_settings::update();
    if (refresh_encryption)
        refresh_encryption();
    if (manager_settings)
        manager_settings->update_spi();
}

} // namespace qor::pd

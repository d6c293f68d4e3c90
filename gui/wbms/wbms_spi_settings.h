#pragma once

#include "gui/dialogs/modal_call.h"
#include "gui/settings/generic_setting.h"
#include "gui/wbms/key_dialog.h"

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;

namespace qor::pd {

class wbms_manager_settings;

// The page "SPI Configuration" of a VEL-wBMS gateway: each SPI port's switch,
// type and (port 2) mode, and its encryption key, set, cleared and checked
// through the callables the device page hands in. Port 0 is "SPI Port 1"
// (`port_a`), port 1 "SPI Port 2" (`port_b`).
class wbms_spi_settings : public group_settings {
public:
    using key = KeyDialog::key;

    struct encryption_lambdas {
        std::function<void(std::uint8_t port, key const& k)> set_key;
        std::function<void(std::uint8_t port)> clear_key;
        std::function<bool(std::uint8_t port)> check_key;
        // Whether the set or clear just called for the port went out to the
        // device. Left empty, every command counts as sent.
        std::function<bool(std::uint8_t port)> command_sent;
    };

    // How the set-key flow meets the user; tests answer in their place.
    struct key_prompts {
        // Runs the dialog modally; QDialog::Accepted or Rejected.
        std::function<int(KeyDialog& dialog)> run = [](KeyDialog& dialog) {
            int result = QDialog::Rejected;
            modal_call::run(&dialog, [&] { result = dialog.exec(); });
            return result;
        };
        // Tells the user the typed key is not 16 bytes.
        std::function<void(QWidget* parent)> invalid_input;
    };

    wbms_spi_settings(std::string name, core::value* spi_config, encryption_lambdas callables);

    value_type get_value_type() const override { return value_type::object; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    void set_manager_settings(wbms_manager_settings* page) { manager_settings = page; }

    std::function<void(std::uint8_t, key const&)> set_key;
    std::function<void(std::uint8_t)> clear_key;
    std::function<bool(std::uint8_t)> check_key;
    std::function<void()> refresh_encryption;
    wbms_manager_settings* manager_settings = nullptr;

    key_prompts prompts;
    // The "Encrypted" indicators of ports 0 and 1, once built.
    std::array<QPointer<QCheckBox>, 2> encrypted;

private:
    // The port's editors below `port_*` / `config`; none when the tree lacks it.
    std::vector<generic_setting*> port_editors(std::string const& port_key, bool with_mode);
    QWidget* encryption_block(std::uint8_t port);
    void run_set_key(std::uint8_t port, QWidget* owner);
    void run_clear_key(std::uint8_t port);
    bool sent(std::uint8_t port) const;

    std::function<bool(std::uint8_t)> command_sent;
};

} // namespace qor::pd

// The manager and SPI pages bound to the gateway operations, as the device
// page binds them, against the simulated WIL gateway.
#include "gui/settings/form.h"
#include "gui/settings/settings_page.h"
#include "gui/wbms/wbms_manager_settings.h"
#include "gui/wbms/wbms_spi_settings.h"
#include "sim/temp_dir.h"
#include "tests/gui/wbms/gateway_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>

namespace {

using namespace wbms_testing;
using qor::core::value;
using qor::pd::KeyDialog;
using qor::pd::settings_page;
using qor::pd::wbms_manager_settings;
using qor::pd::wbms_spi_settings;
using qorzen::sim::WilGatewayState;

// Runs the manager and SPI pages with callables that send client commands to a simulated gateway,
// so a click is checked at both ends: in the page's labels and boxes, and in the state the gateway
// holds. Each page is built over the device page's spi_config node and updated once before a test
// gets it, so switches and gateway state have to be set beforehand. Buttons are found by their
// exact text, and the result is clicked without a null check, so a changed caption breaks the test
// at that point.
QPushButton* button_in(QWidget* root, QString const& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

class wbms_pages_over_gateway : public gateway_test {
protected:
    // Points into the device page's own tree. The pages made here edit that node directly and must
    // not outlive the device page.
    value* spi() { return page->get_value()->getp("spi_config"); }
    void set_switch(char const* port, char const* text) {
        spi()->get(port).get("config").get("onboard_external") = value(text);
    }
    // The callables ask the device page for its client at each call instead of keeping one. They
    // hold a plain pointer to that page.
    std::unique_ptr<wbms_manager_settings> manager_page() {
        auto* ops = page.get();
        auto made = std::make_unique<wbms_manager_settings>(
            "Manager Configuration",
            [ops](std::uint8_t s) { return ops->client().query_wil_manager_info(s); },
            [ops](std::uint8_t s) { return ops->client().reset_wil_manager(s); },
            [ops](std::uint8_t s) { return ops->client().erase_wil_manager_config(s); },
            [ops](std::uint8_t s, QString const& path) {
                return ops->client().load_wil_manager_config(s, path.toStdString());
            },
            spi());
        static_cast<settings_page*>(made->init(host.get()))->update();
        return made;
    }
    // Set and clear keep whether their command went out, for the page.
    std::unique_ptr<wbms_spi_settings> spi_page() {
        auto const lib = link();
        auto* reporter = &events;
        // The callables are copied and each captures by value, so the two flags sit behind a
        // shared pointer: what set or clear writes is then what the last callable reads. Both
        // start as false, before any command has gone out.
        auto sent = std::make_shared<std::array<bool, 2>>();
        wbms_spi_settings::encryption_lambdas callables{
            [=](std::uint8_t port, wbms_spi_settings::key const& k) {
                (*sent)[port] = qor::core::wil_client(lib, reporter).set_key(port, k);
            },
            [=](std::uint8_t port) {
                (*sent)[port] = qor::core::wil_client(lib, reporter).clear_key(port);
            },
            [=](std::uint8_t port) { return qor::core::wil_client(lib, reporter).check_key(port); },
            [=](std::uint8_t port) {
                return (*sent)[port];
            }};
        auto made = std::make_unique<wbms_spi_settings>("SPI Configuration", spi(), callables);
        // Stands in for running the modal dialog, which would block the test waiting for a user.
        // The text is 32 hex digits, the 16 bytes a key needs.
        made->prompts.run = [](KeyDialog& dialog) {
            dialog.key_edit->setText("000102030405060708090A0B0C0D0E0F");
            return QDialog::Accepted;
        };
        static_cast<settings_page*>(made->init(host.get()))->update();
        return made;
    }

    // The comma expression makes sure the application object exists before the widget is
    // constructed, as Qt requires. Member initialisers run before SetUp(), so doing this there
    // would be too late.
    std::unique_ptr<QWidget> host = (ensure_qt_app(), std::make_unique<QWidget>());
};

TEST_F(wbms_pages_over_gateway, manager_page_shows_resets_and_loads_the_managers) {
    std::array<std::uint8_t, 48> record{0x64, 0xF9, 0xC0, 0, 0, 0, 0, 0x02};
    record[40] = 3;
    record[42] = 1;
    record[46] = 9;
    gateway.configure([&](WilGatewayState& s) { s.ports[1].record = record; });
    // An external port has no manager the page can work with: its notice appears, and SPI 2 is
    // left as the only target.
    set_switch("port_a", "External (isoSPI)");
    set_switch("port_b", "Onboard");
    auto managers = manager_page();
    EXPECT_EQ(managers->manager_2.labels[0]->text(), "MAC: 64:F9:C0:00:00:00:00:02");
    EXPECT_EQ(managers->manager_2.labels[7]->text(), "Software Version: 3.1.0.9");
    EXPECT_FALSE(managers->manager_2.form->isHidden());
    EXPECT_FALSE(managers->external_notice_1->isHidden());

    // The lower buttons act on the one manager offered, SPI 2.
    qor::testing::temp_dir dir;
    // Bytes 0 to 63 are all different, so a piece lost or swapped on the way to the gateway would
    // show in the comparison.
    std::vector<std::uint8_t> file(64);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i);
    auto const path = dir / "manager.cfg";
    // The stream is a temporary and closes at the end of this statement, so the whole file is on
    // disk before "Load File" reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    QWidget* shown = managers->get_widget();
    button_in(shown, "Reset Manager")->click();
    managers->path_field->setText(QString::fromStdString(path.string()));
    button_in(shown, "Load File")->click();
    // A copy taken at this moment. The check after the erase therefore asks the gateway for its
    // state again.
    auto const state = gateway.state();
    EXPECT_EQ(state.ports[0].resets, 0u);
    EXPECT_GE(state.ports[1].resets, 1u);
    EXPECT_EQ(state.ports[1].configuration, file);
    button_in(shown, "Erase Configuration")->click();
    EXPECT_TRUE(gateway.state().ports[1].configuration.empty());
}

TEST_F(wbms_pages_over_gateway, spi_page_sets_checks_and_keeps_state_it_could_not_send) {
    gateway.configure([](WilGatewayState& s) { s.ports[0].keySet = true; });
    auto ports = spi_page();
    EXPECT_TRUE(ports->encrypted[0]->isChecked());
    EXPECT_FALSE(ports->encrypted[1]->isChecked());

    button_in(ports->encrypted[1]->parentWidget(), "Set Key")->click();
    EXPECT_TRUE(ports->encrypted[1]->isChecked());
    // The next update asks the device, which has taken the key in.
    static_cast<settings_page*>(ports->get_widget())->update();
    EXPECT_TRUE(ports->encrypted[1]->isChecked());
    EXPECT_TRUE(gateway.state().ports[1].keySet);
    // "0001" is how the typed key begins, so this makes sure no reported event gives the key away.
    for (auto const& e : take_events())
        EXPECT_EQ(e.text.find("0001"), std::string::npos) << e;

    // The link goes: the clear is not sent, and the box keeps what was set.
    library->getCommunication()->driver->close();
    // Discards whatever was reported up to the closing of the link, so that the final comparison
    // sees the failed clear alone.
    take_events();
    button_in(ports->encrypted[1]->parentWidget(), "Clear Key")->click();
    EXPECT_TRUE(ports->encrypted[1]->isChecked());
    EXPECT_EQ(take_events(), (std::vector<event>{error("Failed to clear key on SPI port 2.")}));
}

} // namespace

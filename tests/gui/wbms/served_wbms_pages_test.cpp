// The VEL-wBMS pages in the real window, connected through the stand-in
// daemon to a simulated gateway: what showing and using them asks of it.
#include "core/isettings_serializer.h"
#include "gui/device/device_view.h"
#include "gui/viewer/page_viewer.h"
#include "gui/wbms/key_dialog.h"
#include "gui/wbms/wbms_acl_settings.h"
#include "gui/wbms/wbms_manager_settings.h"
#include "gui/wbms/wbms_network_settings.h"
#include "gui/wbms/wbms_spi_settings.h"
#include "tests/gui/simulated_window.h"
#include "tests/gui/wbms/gateway_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

using namespace wbms_testing;
using qor::core::value;
using qor::pd::velwbms_settings;

constexpr std::uint16_t function_request = 0x2F;
constexpr std::uint16_t key_request = 0x3C;

class served_wbms_pages : public served::simulated_window {
protected:
    void SetUp() override {
        simulated_window::SetUp();
        // Only waits that no reply ends are short (see silent_replies).
        auto t = test_timing();
        t.reply = answered_reply;
        qor::core::wil_client::set_timing(t);
        auto const* rule = qorzen::ModelFactory::FindRuleFor("VELwBMS");
        ASSERT_NE(rule, nullptr);
        serial = qorzen::ModelFactory::ExampleSerial(*rule);
        add_served(serial, served_block());
        ASSERT_FALSE(HasFatalFailure());
        gateway = std::make_unique<qorzen::sim::SimulatedWilGateway>(*sims[serial]);
        gateway->configure([](qorzen::sim::WilGatewayState& s) {
            s.ports[0].record[0] = 0x64;
            s.ports[1].record[0] = 0x65;
        });
        ASSERT_TRUE(daemon.start());
        window->refresh_devices();
        QString const description = QString::fromStdString("VEL-wBMS " + serial);
        window->get_device_selector()->setCurrentText(description);
        window->connect_device(description);
        finish_connect();
        auto* d = window->get_device(description);
        ASSERT_NE(d, nullptr);
        view = qor::pd::view_of(d);
        ASSERT_NE(view, nullptr);
        root = dynamic_cast<velwbms_settings*>(view->get_settings_page());
        ASSERT_NE(root, nullptr) << "no VEL-wBMS page";
        sims[serial]->clearRecords();
    }
    void TearDown() override {
        simulated_window::TearDown();
        qor::core::wil_client::set_timing({});
    }

    // The served block with both SPI switches onboard, so that the manager
    // page asks both managers.
    static std::vector<std::uint8_t> served_block() {
        auto block = qorzen::sim::SettingsBlock("VELwBMS");
        auto s = qor::core::isettings_serializer::create(qor::core::device_type{27}, nullptr);
        value tree = s->get(block.data(), static_cast<unsigned>(block.size()));
        tree.get("spi_config").get("port_b").get("config").get("onboard_external") = "Onboard";
        s->set(tree, block.data(), static_cast<unsigned>(block.size()));
        return block;
    }

    // Shows the page and returns its setting.
    template <class T> T* show(char const* name) {
        view->set_current_view(name);
        return dynamic_cast<T*>(root->get(name));
    }

    std::vector<request> sent(std::uint16_t command) const {
        std::vector<request> out;
        for (auto const& r : gateway_requests(*sims.at(serial)))
            if (r.command == command)
                out.push_back(r);
        return out;
    }

    // For a gateway scripted silent: the waits then end only by time.
    static void silent_replies() {
        auto t = qor::core::wil_client::get_timing();
        t.reply = test_timing().reply;
        qor::core::wil_client::set_timing(t);
    }

    std::string serial;
    std::unique_ptr<qorzen::sim::SimulatedWilGateway> gateway;
    qor::pd::device_view* view = nullptr;
    velwbms_settings* root = nullptr;
};

// The page-fit walks run in the default font and in one of 18-pixel lines,
// where the window, its editors and the page columns are larger.
class served_wbms_fit : public served_wbms_pages, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        font_height = GetParam();
        served_wbms_pages::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(fonts, served_wbms_fit, ::testing::Values(0, 18), [](auto const& info) {
    return info.param == 0 ? std::string("default_font")
                           : "lines_of_" + std::to_string(info.param) + "_px";
});

// Every entry fits the window at its default, its minimum and a larger size, with
// what the gateway and the user can bring onto the pages: the widest records
// both managers can report, then both managers silent (the time-out notices
// side by side), both SPI ports raw (each network's warning) in every manager
// mode (in one of them the page shows both gateways' cards), and so a mode
// picked that the gateway does not hold yet (the node-list page's lock
// notice).
TEST_P(served_wbms_fit, every_entry_and_every_notice_fit_the_window) {
    gateway->configure([](qorzen::sim::WilGatewayState& s) {
        for (auto& port : s.ports)
            port.record.fill(0xFF);
    });
    served::show_every_entry(*view, *root);
    auto* manager = show<qor::pd::wbms_manager_settings>("Manager Configuration");
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->manager_2.labels[6]->text().startsWith("Nonce: 255 255"));
    gateway->script({.step = qorzen::sim::WilScript::Step::Request,
                     .function = 8,
                     .kind = qorzen::sim::WilScript::Kind::Silence,
                     .times = qorzen::sim::SimulatedDevice::Always});
    silent_replies();
    for (auto* box : {&manager->manager_1, &manager->manager_2})
        box->refresh();
    ASSERT_TRUE(manager->timeout_notice_1->isVisibleTo(manager->get_widget()));
    ASSERT_TRUE(manager->timeout_notice_2->isVisibleTo(manager->get_widget()));
    served::expect_page_fits_every_size(*view, "Manager Configuration, both silent");

    auto* network = show<qor::pd::wbms_network_settings>("wBMS Network Settings");
    ASSERT_NE(network, nullptr);
    ASSERT_EQ(network->mode_combo->count(), 4);
    for (char const* port : {"port_a", "port_b"})
        network->spi_config->get(port).get("config").get("type") = "Raw";
    // Shown again, the page reads the ports' types.
    show<qor::pd::wbms_network_settings>("wBMS Network Settings");
    for (int mode = network->mode_combo->count() - 1; mode >= 0; --mode) {
        network->mode_combo->setCurrentIndex(mode);
        ASSERT_TRUE(network->wil_1_warning->isVisibleTo(network->get_widget()));
        served::expect_page_fits_every_size(*view,
                                            "wBMS Network Settings, raw, " +
                                                network->mode_combo->currentText().toStdString());
    }

    auto* acl = show<qor::pd::wbms_acl_settings>("wBMS ACL");
    ASSERT_NE(acl, nullptr);
    ASSERT_TRUE(acl->network_mode_warning->isVisibleTo(acl->get_widget()));
    served::expect_page_fits_every_size(*view, "wBMS ACL, locked");
}

TEST_F(served_wbms_pages, manager_configuration_asks_both_managers_and_shows_their_records) {
    auto* page = show<qor::pd::wbms_manager_settings>("Manager Configuration");
    ASSERT_NE(page, nullptr);
    // The configuration queries: target 2, one per SPI port, in port order.
    std::uint8_t const query = 8 + qorzen::sim::SimulatedWilGateway::Modifier(0x03010009);
    std::vector<std::vector<std::uint8_t>> queried;
    for (auto const& r : sent(function_request))
        if (r.data.size() >= 5 && r.data[4] == query)
            queried.push_back(r.data);
    ASSERT_EQ(queried.size(), 2u);
    for (std::uint8_t port : {0, 1}) {
        EXPECT_EQ(queried[port][3], 2) << "target";
        EXPECT_EQ(std::vector<std::uint8_t>(queried[port].begin() + 5, queried[port].end()),
                  std::vector<std::uint8_t>{port});
    }
    EXPECT_TRUE(page->manager_1.labels[0]->text().startsWith("MAC: 64:"))
        << page->manager_1.labels[0]->text().toStdString();
    EXPECT_TRUE(page->manager_2.labels[0]->text().startsWith("MAC: 65:"))
        << page->manager_2.labels[0]->text().toStdString();
}

TEST_F(served_wbms_pages, a_key_set_reaches_the_gateway_and_shows_encrypted) {
    auto* page = show<qor::pd::wbms_spi_settings>("SPI Configuration");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->encrypted[1]);
    EXPECT_FALSE(page->encrypted[1]->isChecked());
    page->prompts.run = [](qor::pd::KeyDialog& dialog) {
        dialog.key_edit->setText("000102030405060708090A0B0C0D0E0F");
        return QDialog::Accepted;
    };
    sims[serial]->clearRecords();
    // Port 2's "Set Key": the second of the two.
    std::vector<QPushButton*> set_buttons;
    for (auto* b : page->get_widget()->findChildren<QPushButton*>())
        if (b->text() == "Set Key")
            set_buttons.push_back(b);
    ASSERT_EQ(set_buttons.size(), 2u);
    set_buttons[1]->click();

    EXPECT_TRUE(page->encrypted[1]->isChecked());
    EXPECT_FALSE(page->encrypted[0]->isChecked());
    EXPECT_TRUE(served::wait_until([&] { return gateway->state().ports[1].keySet; }, 5000));
    EXPECT_FALSE(gateway->state().ports[0].keySet);
    auto const keys = sent(key_request);
    ASSERT_FALSE(keys.empty());
    std::vector<std::uint8_t> const key = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    auto const& data = keys.front().data;
    EXPECT_NE(std::search(data.begin(), data.end(), key.begin(), key.end()), data.end());
    // Shown again, the page asks the gateway and still finds the key.
    view->set_current_view("Manager Configuration");
    view->set_current_view("SPI Configuration");
    EXPECT_TRUE(page->encrypted[1]->isChecked());
}

// The node list shown, edited, written and read back: the page then shows
// what the gateway holds.
TEST_F(served_wbms_pages, an_acl_update_then_refresh_shows_what_the_gateway_holds) {
    gateway->configure([](qorzen::sim::WilGatewayState& s) {
        s.networks[0].nodes = {{0x64, 0xF9, 0xC0, 0, 0, 0, 0, 1},
                               {0x64, 0xF9, 0xC0, 0, 0, 0, 0, 2}};
    });
    auto* page = show<qor::pd::wbms_acl_settings>("wBMS ACL");
    ASSERT_NE(page, nullptr);
    auto texts = [page] {
        QStringList out;
        for (int i = 0; i < page->node_list_widget->count(); ++i)
            out << page->node_list_widget->item(i)->text();
        return out;
    };
    ASSERT_EQ(texts(), (QStringList{"64:F9:C0:00:00:00:00:01", "64:F9:C0:00:00:00:00:02"}));

    // The first unchecked, a new one checked: the gateway gets the second
    // and the new one, in list order.
    page->node_list_widget->item(0)->setCheckState(Qt::Unchecked);
    page->add_mac("0a:b:C0:00:00:00:00:ff")->setCheckState(Qt::Checked);
    QPushButton* update = nullptr;
    for (auto* b : page->get_widget()->findChildren<QPushButton*>())
        if (b->text() == "Update ACL")
            update = b;
    ASSERT_NE(update, nullptr);
    update->click();

    std::vector<qorzen::sim::WilNode> const held = {{0x64, 0xF9, 0xC0, 0, 0, 0, 0, 2},
                                                    {0x0A, 0x0B, 0xC0, 0, 0, 0, 0, 0xFF}};
    EXPECT_EQ(gateway->state().networks[0].nodes, held);
    EXPECT_EQ(texts(), (QStringList{"64:F9:C0:00:00:00:00:02", "0A:0B:C0:00:00:00:00:FF"}));
    for (int i = 0; i < page->node_list_widget->count(); ++i)
        EXPECT_EQ(page->node_list_widget->item(i)->checkState(), Qt::Checked) << i;
}

} // namespace

// The Ethernet port page over a simulated ONYX 2 behind the stand-in daemon:
// an address and a speed edited on the page and written reach the device's
// block as exactly those bytes.
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/settings/leaf_settings.h"
#include "sim/simd/served_settings.h"
#include "tests/gui/simulated_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

namespace {

using qor::core::value;

constexpr char const* A = "O21212";

// The ONYX 2 with its three enable words and its one Ethernet port.
class onyx2_ethernet : public qor::pd::device_settings {
public:
    // The enables get pointers to the words in the device's own settings, so a change made through
    // them lands in the tree that is written. The port's name, "Ethernet 01", is also the name by
    // which the test opens its view.
    explicit onyx2_ethernet(qor::core::device* d) : device_settings(d) {
        for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
            enables.add(getv(key), qor::core::net_enable_size::bits_16);
        networks = {qor::core::get_ethernet(1)};
        port = emplace<qor::pd::ethernet2_settings>("Ethernet 01", getv("ethernet_2"), 0);
        // The window creates this object through a plain function, so the test has no other handle
        // on it. The pointer names the newest instance and is valid only while that one lives.
        last = this;
    }
    std::vector<qor::core::cm_net> const& get_networks() const override { return networks; }
    qor::core::net_enables* get_net_enables() override { return &enables; }

    std::vector<qor::core::cm_net> networks;
    qor::core::net_enables enables;
    qor::pd::ethernet2_settings* port = nullptr;
    static inline onyx2_ethernet* last = nullptr;
};

std::unique_ptr<qor::pd::device_settings> make_root(qor::core::device* d) {
    return std::make_unique<onyx2_ethernet>(d);
}

// The served block: the simulated ONYX 2's own, with its Ethernet and the
// port's TCP/IP enabled.
std::vector<std::uint8_t> served_block() {
    // The simulator's block is decoded, changed in the tree and encoded back over itself, so the
    // rest of the settings keep the simulator's values.
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{0}, nullptr);
    auto block = qorzen::sim::Onyx2SettingsBlock();
    auto tree = serializer->get(block.data(), static_cast<unsigned>(block.size()));
    qor::core::net_enables enables;
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        enables.add(tree.getp(key), qor::core::net_enable_size::bits_16);
    // The local enables point into tree, so this sets the network's bit there, and the encoding
    // below carries it into the block.
    enables.set(qor::core::get_ethernet(1), true);
    tree.get("ethernet_2").get("flags").get("enable_tcp_ip") = value(true);
    serializer->set(tree, block.data(), static_cast<unsigned>(block.size()));
    return block;
}

// Looks for the bytes as one unbroken run in the given order; the same values scattered over the
// block do not count.
bool holds(std::vector<std::uint8_t> const& block, std::vector<std::uint8_t> const& bytes) {
    return std::search(block.begin(), block.end(), bytes.begin(), bytes.end()) != block.end();
}

class served_ethernet : public served::simulated_window {};

TEST_F(served_ethernet, address_and_speed_written_as_their_bytes) {
    // The page maker has to be registered before the device is served and connected, since the
    // view is built from it.
    qor::pd::set_settings_page(qor::core::device_type{0}, &make_root);
    auto const initial = served_block();
    // These starting values make sure that each later edit is a real change: another address,
    // another speed and auto-negotiation switched off.
    auto const before = blocks.decode(initial).get("ethernet_2");
    ASSERT_EQ(before.get("ip").get_string(), "192.168.69.10");
    ASSERT_EQ(before.get("link_speed").get_string(), "100Mbps");
    ASSERT_TRUE(before.get("flags").get("auto_negotiate").get_bool());
    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* view = qor::pd::view_of(device(A));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(onyx2_ethernet::last, nullptr);
    view->set_current_view("Ethernet 01");
    auto* port = onyx2_ethernet::last->port;
    auto* ip = static_cast<QLineEdit*>(port->get("IP Address")->get_widget());
    auto* speed = static_cast<QComboBox*>(port->link_speed->get_widget());
    ASSERT_TRUE(ip && speed);
    EXPECT_EQ(ip->text(), "192.168.69.10");
    // The block stores 100Mbps, yet the list shows auto-negotiation: while that flag is set it
    // takes precedence over the stored speed.
    EXPECT_EQ(speed->currentText(), "Auto Negotiation");
    EXPECT_TRUE(ip->isEnabled() && speed->isEnabled());

    ip->selectAll();
    QTest::keyClicks(ip, "10.1.2.3");
    // One entry of the list stands for three stored fields: the speed, the auto-negotiation flag
    // and the duplex flag, all checked after the write.
    speed->setCurrentText("1Gbps, Full Duplex");
    view->write_settings();
    // The write goes on after write_settings returns, so the simulator's block may be read only
    // once the operation has ended.
    ASSERT_TRUE(served::wait_until([view] { return !view->operation_running(); }));

    auto const written = sims[A]->state().settingsBlock;
    ASSERT_EQ(written.size(), initial.size());
    EXPECT_TRUE(holds(written, {10, 1, 2, 3}));
    // The address bytes must be absent from the block as served, or finding them afterwards would
    // prove nothing.
    EXPECT_FALSE(holds(initial, {10, 1, 2, 3}));
    auto const after = blocks.decode(written).get("ethernet_2");
    EXPECT_EQ(after.get("ip").get_string(), "10.1.2.3");
    EXPECT_EQ(after.get("link_speed").get_string(), "1Gbps");
    EXPECT_FALSE(after.get("flags").get("auto_negotiate").get_bool());
    EXPECT_TRUE(after.get("flags").get("full_duplex").get_bool());
    // Nothing else moved: the four address bytes, the speed code and the
    // flags byte with the auto-negotiation bit.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < written.size(); ++i)
        changed += written[i] != initial[i];
    EXPECT_EQ(changed, 6u);
}

} // namespace

// The Ethernet port page over port trees as the serializer decodes them: the
// link speed and mode editors, the comm-in-use lock, the optional rows and
// short trees.
#include "core/device/cm_net.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/ethernet_link_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/page.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/qt_app.h"

#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// The ONYX 2's port and a 10BASE-T1S block as the serializer decodes them,
// set to the state the cases start from.
value port_tree(bool comm_in_use = false) {
    // The starting state is 100 Mbps full duplex without negotiation, TCP/IP on and device hosting
    // off. A link_mode of true is the "Slave" choice on the page.
    value port = layout::member("ZentraONYX2", 0, "ethernet_2");
    auto& flags = port.get("flags");
    flags.get("full_duplex") = value(true);
    flags.get("auto_negotiate") = value(false);
    flags.get("enable_tcp_ip") = value(true);
    flags.get("enable_device_hosting") = value(false);
    flags.get("comm_in_use") = value(comm_in_use);
    port.get("link_speed") = value("100Mbps");
    port.get("extended_flags").get("link_mode") = value(true);
    port.get("extended_flags").get("auto_mode") = value(false);
    return port;
}

value t1s_tree() {
    value t1s = layout::member("ZentraONYX3T1SLIN", 22, "t1s_1");
    // Each flag is forced off, so the tests start from PLCA off and see the dependent rows locked
    // before they turn anything on.
    for (auto& [key, bit] : t1s.get("flags").get_object())
        bit = value(false);
    t1s.get("vlan_cos").get("high_priority_enable") = value(false);
    t1s.get("vlan_cos").get("pcp_threshold") = value(3ul);
    return t1s;
}

// The page is given the addresses of tree and word, so the fixture can't be copied or moved once
// built. Calls that add optional rows go between construction and build(), because the rows are
// made when the page is built.
struct port_fixture {
    // Members are initialized in the order they are declared, and host is a QWidget, which can't
    // be constructed without a QApplication. This first member makes sure one exists before the
    // constructor body runs.
    bool app_ready = (ensure_qt_app(), true);
    value tree;
    value word{0ul};
    qor::core::net_enables enables;
    QWidget host;
    std::unique_ptr<ethernet2_settings> page;

    // Pass with_enable as false for a model without enable words; net_enable then stays null. The
    // options set the entries of the speed list and their order, which the tests rely on for
    // indexes.
    explicit port_fixture(value t, unsigned flags, bool with_enable = true,
                          QList<QString> options = ethernet2_settings::default_link_speed_options())
        : tree(std::move(t)) {
        ensure_qt_app();
        page = std::make_unique<ethernet2_settings>("Ethernet 01", options, &tree, flags);
        if (with_enable) {
            enables.add(&word, qor::core::net_enable_size::bits_64);
            page->add_network_enable(&enables, qor::core::get_ethernet(1));
            // Assigning in place keeps the address given to enables valid. The port's own bit is
            // set, so its network starts enabled.
            word = value(std::uint64_t{1} << static_cast<unsigned>(qor::core::get_ethernet(1)));
        }
    }
    // Built and shown the way the page viewer does it.
    QWidget* build() {
        QWidget* built = page->init(&host);
        // The type is written in full because the member named page hides it here. If init()
        // returns some other widget the cast gives null and the update is skipped.
        if (auto* shown = qobject_cast<qor::pd::page*>(built))
            shown->update();
        return built;
    }
    // Gives null when the page has no setting of that name, which the tests use to check that a
    // row was left out.
    generic_setting* find(std::string const& name) const { return page->get(name); }
    bool flag(std::string const& key) const { return tree.get("flags").get(key).get_bool(); }
    // Needs link_speed, which is null on a page made with no_link_speed, and an editor that
    // build() has already made.
    QComboBox* speed_box() const { return static_cast<QComboBox*>(page->link_speed->get_widget()); }
};

// Lists the direct children and doesn't go down into nested settings.
std::vector<std::string> child_names(generic_setting const& s) {
    std::vector<std::string> names;
    for (auto const& c : s.get_children())
        names.push_back(c->get_name());
    return names;
}

// Matches the whole text at any depth. Hidden labels count too, since findChildren ignores
// visibility.
bool has_label(QWidget* w, QString const& text) {
    for (auto* label : w->findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

// One choice in the list stands for three stored values. A speed entry sets speed and duplex and
// turns negotiation off, while "Auto Negotiation" turns it on and leaves the other two as they
// were.
TEST(ethernet_link_speed, choices_write_speed_duplex_and_negotiation) {
    struct row {
        QString choice;
        std::string speed;
        bool full_duplex;
        bool auto_negotiate;
    };
    QList<QString> const fast{"Auto Negotiation", "1Gbps, Full Duplex", "2.5Gbps, Full Duplex",
                              "10Gbps, Full Duplex"};
    struct list_case {
        QList<QString> options;
        std::vector<row> rows;
    };
    // Rows of a case run in order on one tree, which is how the kept values can be seen: after
    // "10Mbps, Half Duplex", Auto still reads 10Mbps and half duplex; after "10Gbps, Full Duplex"
    // it still reads 10Gbps and full duplex.
    std::vector<list_case> const cases{
        {ethernet2_settings::default_link_speed_options(),
         {{"10Mbps, Half Duplex", "10Mbps", false, false},
          {"Auto Negotiation", "10Mbps", false, true}, // speed and duplex kept
          {"1Gbps, Full Duplex", "1Gbps", true, false},
          {"100Mbps, Half Duplex", "100Mbps", false, false}}},
        {fast,
         {{"10Gbps, Full Duplex", "10Gbps", true, false},
          {"Auto Negotiation", "10Gbps", true, true},
          {"2.5Gbps, Full Duplex", "2.5Gbps", true, false}}},
    };
    for (auto const& c : cases) {
        // A fresh page for each list, so nothing chosen from the first list carries over to the
        // second.
        port_fixture f(port_tree(), 0, true, c.options);
        f.build();
        auto* combo = f.speed_box();
        ASSERT_NE(combo, nullptr);
        for (auto const& r : c.rows) {
            SCOPED_TRACE(r.choice.toStdString());
            // setCurrentIndex() signals only when the index changes, so no row may repeat the
            // choice before it. A choice missing from the options gives -1, which clears the
            // selection.
            combo->setCurrentIndex(static_cast<int>(c.options.indexOf(r.choice)));
            EXPECT_EQ(f.tree.get("link_speed").get_string(), r.speed);
            EXPECT_EQ(f.flag("full_duplex"), r.full_duplex);
            EXPECT_EQ(f.flag("auto_negotiate"), r.auto_negotiate);
        }
    }
}

// The reverse direction: stored values pick an entry. With negotiation on, 10Mbps shows entry 0
// whatever the duplex, but an unknown speed such as "N/A" shows nothing even then.
TEST(ethernet_link_speed, tree_state_selects_its_option) {
    struct row {
        std::string speed;
        bool full_duplex;
        bool auto_negotiate;
        int index;
    };
    // In the default list, entry 0 is Auto, 3 is 100 Mbps full duplex and 4 is the half duplex
    // one. An index of -1 means that no entry fits.
    std::vector<row> const rows{
        {"100Mbps", true, false, 3}, {"100Mbps", false, false, 4}, {"10Mbps", true, true, 0},
        {"1Gbps", false, false, -1}, // the default list has no 1 Gbps half duplex
        {"N/A", true, true, -1},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.speed);
        port_fixture f(port_tree(), 0);
        // The tree is changed after the page is constructed but before build(), which is when the
        // values are read for display.
        f.tree.get("link_speed") = value(r.speed);
        f.tree.get("flags").get("full_duplex") = value(r.full_duplex);
        f.tree.get("flags").get("auto_negotiate") = value(r.auto_negotiate);
        f.build();
        EXPECT_EQ(f.speed_box()->currentIndex(), r.index);
        EXPECT_EQ(f.tree.get("link_speed").get_string(), r.speed) << "showing writes nothing new";
    }
}

// Two stored flags make up one three-way choice: auto_mode decides whether Auto is shown, and
// link_mode tells the other two apart.
TEST(ethernet_link_mode, auto_then_master) {
    port_fixture f(port_tree(), ethernet2_settings::link_mode);
    f.build();
    auto* mode = f.find("Link Mode");
    ASSERT_NE(mode, nullptr);
    auto* combo = static_cast<QComboBox*>(mode->get_widget());
    EXPECT_EQ(combo->currentText(), "Slave");
    auto const& ext = f.tree.get("extended_flags");
    // Entry 0 sets auto_mode and leaves link_mode alone, so the earlier setting survives a spell
    // on Auto. Entry 1 clears both flags, and entry 2 sets link_mode again.
    combo->setCurrentIndex(0);
    EXPECT_TRUE(ext.get("auto_mode").get_bool());
    EXPECT_TRUE(ext.get("link_mode").get_bool()) << "Auto keeps the link mode";
    combo->setCurrentIndex(1);
    EXPECT_FALSE(ext.get("auto_mode").get_bool());
    EXPECT_FALSE(ext.get("link_mode").get_bool());
    combo->setCurrentIndex(2);
    EXPECT_TRUE(ext.get("link_mode").get_bool());
}

// While the port carries the connection to the device, the settings that could cut that link are
// locked and a notice is shown. The address rows stay open.
TEST(ethernet_page, comm_in_use_locks_link_settings_only) {
    port_fixture f(port_tree(true), ethernet2_settings::link_mode);
    QWidget* built = f.build();
    EXPECT_TRUE(has_label(built, ethernet2_settings::comm_in_use_notice()));
    EXPECT_FALSE(f.page->net_enable->is_writable());
    EXPECT_FALSE(f.page->net_enable->get_label()->isEnabled()) << "its label greys with it";
    EXPECT_FALSE(f.find("Link Speed")->is_writable());
    EXPECT_FALSE(f.find("Link Mode")->is_writable());
    // These rows also depend on TCP/IP being enabled, which port_tree() turns on, so the lock is
    // the one thing under test here.
    for (auto const* name : {"IP Address", "Net Mask", "Gateway", "Enable TCP/IP"})
        EXPECT_TRUE(f.find(name)->is_writable()) << name;

    port_fixture free_port(port_tree(false), ethernet2_settings::link_mode);
    QWidget* free_built = free_port.build();
    EXPECT_FALSE(has_label(free_built, ethernet2_settings::comm_in_use_notice()));
    EXPECT_TRUE(free_port.find("Link Speed")->is_writable());
    EXPECT_TRUE(free_port.find("Link Mode")->is_writable());

    // A model without enable words gives the page no enable box.
    port_fixture bare(port_tree(true), ethernet2_settings::link_mode, false);
    // There is no enable box to lock, yet the notice and the locked speed must still appear, so
    // neither may depend on that box.
    ASSERT_EQ(bare.page->net_enable, nullptr);
    EXPECT_TRUE(has_label(bare.build(), ethernet2_settings::comm_in_use_notice()));
    EXPECT_FALSE(bare.find("Link Speed")->is_writable());
}

// The rows form a chain: TCP/IP and the frame packer lock each other, streaming needs the packer,
// and the MAC address needs streaming.
TEST(ethernet_page, tcp_ip_and_frame_packer_exclude_each_other) {
    // Declared before the fixture, so they outlive the page that is given their addresses.
    value packer(false), streaming(false), streaming_mac("00:11:22:33:44:55");
    port_fixture f(port_tree(), 0);
    f.page->add_frame_packer(&packer);
    f.page->add_streaming(&streaming, &streaming_mac);
    f.build();
    auto* tcp = static_cast<check_box_setting*>(f.find("Enable TCP/IP"));
    auto* box = f.find("Enable Hardware Frame Packer");
    auto* stream = f.find("Enable Streaming");
    auto* mac = f.find("Streaming MAC Address");
    auto* ip = f.find("IP Address");
    // The page returns null for a missing row, so all five are checked before any is used.
    ASSERT_TRUE(tcp && box && stream && mac && ip);
    EXPECT_TRUE(ip->is_writable());
    EXPECT_FALSE(box->is_writable()) << "TCP/IP is on";
    EXPECT_FALSE(stream->is_writable()) << "the frame packer is off";

    // Turning TCP/IP off locks the address rows and frees the frame packer, which until now was
    // held by TCP/IP.
    tcp->set_value(value(false));
    EXPECT_FALSE(ip->is_writable());
    EXPECT_FALSE(f.find("Gateway")->is_writable());
    EXPECT_TRUE(box->is_writable());
    // The packer now holds TCP/IP in turn and opens the streaming switch. The MAC address still
    // waits for streaming itself.
    box->set_value(value(true));
    EXPECT_FALSE(tcp->is_writable());
    EXPECT_TRUE(stream->is_writable());
    EXPECT_FALSE(mac->is_writable()) << "streaming is off";
    stream->set_value(value(true));
    EXPECT_TRUE(mac->is_writable());
}

// Optional rows come from two sources: the constructor flags add or drop some, and the add_ calls
// bring in others along with their values.
TEST(ethernet_page, spoofing_and_hosting_rows) {
    value address("02:00:00:00:00:01"), enable(false);
    port_fixture f(port_tree(), ethernet2_settings::device_hosting);
    f.page->add_spoof_mac_addr(&address, &enable);
    f.build();
    EXPECT_NE(f.find("Enable Device Hosting"), nullptr);
    // Only device_hosting was passed, so the link mode row is left out even though the tree holds
    // its flags.
    EXPECT_EQ(f.find("Link Mode"), nullptr);
    auto* spoof = f.find("Spoof MAC Address");
    auto* on = f.find("Enable MAC Spoofing");
    ASSERT_TRUE(spoof && on);
    EXPECT_FALSE(spoof->is_writable());
    on->set_value(value(true));
    EXPECT_TRUE(spoof->is_writable());

    port_fixture no_speed(port_tree(), ethernet2_settings::no_link_speed);
    no_speed.build();
    EXPECT_EQ(no_speed.page->link_speed, nullptr);
    EXPECT_EQ(no_speed.find("Link Speed"), nullptr);
}

// The low five bits of the flags choose the five boxes, and the two bits above them bring in the
// decoder and priority rows. These cases set those two together, so they don't tell one from the
// other.
TEST(ethernet_page, t1s_flags_choose_rows) {
    struct row {
        unsigned flags;
        std::vector<std::string> boxes;
        bool decoder;
        bool priority;
    };
    std::vector<std::string> const all{"Enable PLCA", "Enable CSMA/CD Fallback",
                                       "Enable Termination", "Show Special Symbols",
                                       "Show Beacons"};
    // 0x7b is 0x7f without 0x04, which removes "Enable Termination" alone. 0x1f has all five box
    // bits and neither of the upper two, and 0x01 leaves just PLCA.
    std::vector<row> const rows{
        {0x1f, all, false, false},
        {0x7b,
         {"Enable PLCA", "Enable CSMA/CD Fallback", "Show Special Symbols", "Show Beacons"},
         true,
         true},
        {0x7f, all, true, true},
        {0x01, {"Enable PLCA"}, false, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.flags);
        value t1s = t1s_tree();
        port_fixture f(port_tree(), 0);
        f.page->add_t1s(&t1s, r.flags);
        f.build();
        // Each name is checked both ways, so a box that shouldn't be there fails as surely as a
        // missing one.
        for (auto const& name : all)
            EXPECT_EQ(f.page->has(name),
                      std::find(r.boxes.begin(), r.boxes.end(), name) != r.boxes.end())
                << name;
        // These number rows don't depend on the flags and appear even for 0x01.
        for (auto const* name :
             {"Local ID", "Max Nodes", "TX Opp Timer", "Max Burst", "Burst Timer"})
            EXPECT_TRUE(f.page->has(name)) << name;
        EXPECT_EQ(f.page->t1s_decoder != nullptr, r.decoder);
        EXPECT_EQ(f.page->frame_priority_row != nullptr, r.priority);
        ASSERT_NE(f.page->t1s_row, nullptr);

        // Skipped for 0x01, which has no such box. The fallback means something only with PLCA on,
        // and PLCA starts off in t1s_tree().
        if (auto* csma = f.find("Enable CSMA/CD Fallback")) {
            auto* plca = f.find("Enable PLCA");
            EXPECT_FALSE(csma->is_writable());
            plca->set_value(value(true));
            EXPECT_TRUE(csma->is_writable());
        }
        if (r.priority) {
            auto* high = f.find("Enable 802.1Q PCP High Priority");
            auto* threshold = f.find("PCP Threshold");
            EXPECT_EQ(high->tooltip, "Requires T1S Decoder to be disabled.");
            EXPECT_FALSE(threshold->is_writable());
            // The threshold needs two conditions, the high priority switch and a disabled decoder,
            // so this one alone isn't enough.
            high->set_value(value(true));
            EXPECT_FALSE(threshold->is_writable()) << "the decoder is still on";
            // The setting works as a disable switch: its stored false counts as the decoder being
            // on, and true opens the threshold.
            f.page->t1s_decoder->set_value(value(true));
            EXPECT_TRUE(threshold->is_writable());
            // Either condition going away locks the threshold again, here with the decoder still
            // disabled.
            high->set_value(value(false));
            EXPECT_FALSE(threshold->is_writable());
            auto* spin = static_cast<spin_box_setting<unsigned char>*>(threshold);
            // A PCP value in an 802.1Q tag has three bits, so the range is 0 to 7.
            EXPECT_EQ(spin->min, 0);
            EXPECT_EQ(spin->max, 7);
        }
    }
}

// A tree may lack members that the page has rows for. The row that needs the missing member is
// left out, and the page must still build.
TEST(ethernet_page, short_and_null_trees_build) {
    std::vector<std::string> const keys{"flags",    "link_speed", "ip",
                                        "net_mask", "gateway",    "extended_flags"};
    for (auto const& missing : keys) {
        SCOPED_TRACE(missing);
        // Starts with comm_in_use set, so the lock is in play in each pass except the one that
        // drops "flags" itself.
        value tree = port_tree(true);
        tree.get_object().erase(missing);
        // The T1S part loses its flags and priority members in every pass while 0x7f still asks
        // for all its rows, so the request and the tree disagree.
        value t1s = t1s_tree();
        t1s.get_object().erase("flags");
        t1s.get_object().erase("vlan_cos");
        port_fixture f(std::move(tree), 0xf);
        f.page->add_t1s(&t1s, 0x7f);
        f.build();
        // When "ip" is missing this checks that the IP row is gone. Otherwise it looks at the
        // gateway row, which should be absent just when "gateway" is the missing key. For "flags",
        // for example, it has to be present.
        EXPECT_EQ(f.page->has(missing == "ip" ? "IP Address" : "Gateway"),
                  missing != "ip" && missing != "gateway");
    }
    ensure_qt_app();
    QWidget host;
    // With no tree at all the page still returns a widget and accepts an update, but it has no
    // settings.
    ethernet2_settings empty("Ethernet 01", nullptr, 0xf);
    EXPECT_NE(empty.init(&host), nullptr);
    empty.update();
    EXPECT_TRUE(child_names(empty).empty());
}

} // namespace

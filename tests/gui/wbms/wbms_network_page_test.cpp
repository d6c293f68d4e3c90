// The page "wBMS Network Settings" over a tree from a VEL-wBMS block, with a
// node-list page whose callables record what they are asked.
#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/wbms/wbms_acl_settings.h"
#include "gui/wbms/wbms_network_settings.h"
#include "gui/widgets/combo_box.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/qt_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using qor::core::value;
using qor::pd::generic_setting;
using qor::pd::wbms_acl_settings;
using qor::pd::wbms_network_settings;
using flags = std::array<bool, 4>; // wil_1 a, wil_1 b, wil_2 a, wil_2 b
using texts = std::vector<std::string>;

// Drives the network page through its widgets over a decoded settings tree and checks what the
// page shows, what it writes into the tree and which calls reach the node-list page. A test first
// writes the tree and then calls build(), which creates the node-list page before the network
// page, since the network page is handed a pointer to it. Later changes to the tree reach the
// widgets through shown->update(), while a change made in a combo or checkbox has to take effect
// at once. The call recorder is shared by both pages, so build() empties it before the network
// page is initialised.
QString const port_1_single = "Port 1 Single Manager Mode";
QString const port_2_single = "Port 2 Single Manager Mode";
QString const dual = "Port 1 and 2 Dual Manager Mode";
QString const both_single = "Port 1 and 2 Single Manager Mode";

// Holds the tree, both pages and the recorder. The pages keep pointers into the tree, so the tree
// has to outlive them. One fixture may call build() many times over the same tree, and what an
// earlier table row wrote stays there until a later row overwrites it.
class wbms_network_page : public ::testing::Test {
protected:
    void SetUp() override { ensure_qt_app(); }

    // Writes past the widgets, straight into the tree. A page that is already built shows the new
    // flags after shown->update().
    void set_flags(flags const& f) {
        tree.get("wil_1").get("using_port_a") = f[0];
        tree.get("wil_1").get("using_port_b") = f[1];
        tree.get("wil_2").get("using_port_a") = f[2];
        tree.get("wil_2").get("using_port_b") = f[3];
    }
    flags get_flags() {
        return {tree.get("wil_1").get("using_port_a").get_bool(),
                tree.get("wil_1").get("using_port_b").get_bool(),
                tree.get("wil_2").get("using_port_a").get_bool(),
                tree.get("wil_2").get("using_port_b").get_bool()};
    }
    void set_port_type(char const* port, char const* type) {
        tree.get("spi_config").get(port).get("config").get("type") = type;
    }
    void set_gateway(char const* which, char const* network) {
        tree.get("gateway").get(which).get("network") = network;
    }

    // Builds both pages and shows the network page once, as the navigation
    // does; what the node-list page asked while it was built is dropped.
    void build() {
        // Old pages go before the host they were initialised on, and the network page goes before
        // the node-list page whose raw pointer it was given. The order matters from the second
        // build() of a test onwards.
        page.reset();
        acl.reset();
        host = std::make_unique<QWidget>();
        acl = std::make_unique<wbms_acl_settings>(
            "wBMS ACL", tree.getp("wil_1"), tree.getp("wil_2"),
            [this](std::uint8_t index, qor::core::wil_instance network) {
                // The text holds the index and then the network as a number, so "refresh 1 0"
                // means index 1 and network 0. The tests compare these strings in full, so a
                // change of format has to be made in their tables too.
                calls.push_back("refresh " + std::to_string(index) + " " +
                                std::to_string(static_cast<int>(network)));
                // An empty list is enough, because the tests look at whether and how the list is
                // asked for and not at its nodes.
                return qor::core::node_list{};
            },
            [this](std::uint8_t, qor::core::wil_instance, qor::core::node_list const&) {
                calls.push_back("update");
                return true;
            },
            [this] {
                calls.push_back("mode check");
                return false;
            });
        acl->init(host.get());
        page = std::make_unique<wbms_network_settings>(
            "wBMS Network Settings", tree.getp("wil_1"),
            tree.getp("wil_1_network_metadata_buff_count"), tree.getp("wil_2"),
            tree.getp("wil_2_network_metadata_buff_count"), tree.getp("gateway"),
            tree.getp("spi_config"), acl.get());
        // Cleared here and not after the showing. A node-list read caused by the network page's
        // own init or first update therefore stays recorded, and the checks for an empty list
        // would catch it.
        calls.clear();
        // init() hands back the page's widget, which the cast takes to be a settings_page. The
        // pointer owns nothing and is renewed by each build().
        shown = static_cast<qor::pd::settings_page*>(page->init(host.get()));
        shown->update();
    }

    // The setting of that name in card 1 (0) or card 2 (1).
    generic_setting* in_card(std::string const& name, int card) {
        int seen = 0;
        for (auto const& child : page->get_children())
            if (child->get_name() == name && seen++ == card)
                return child.get();
        return nullptr;
    }
    // Looked up again on each call, so no combo pointer is kept across a build().
    QComboBox* output_combo(int card) {
        return qobject_cast<QComboBox*>(in_card("Output Network", card)->get_widget());
    }
    // Keeps the order of the entries, so comparing with a list checks their order as well as their
    // presence.
    static texts items(QComboBox* combo) {
        texts out;
        for (int i = 0; i < combo->count(); ++i)
            out.push_back(combo->itemText(i).toStdString());
        return out;
    }
    // The row holding a widget: the form_row it was laid out in.
    static QWidget* row_of(QWidget* w) {
        // Climbs from the editor through its parents until one is a form_row. The row is what the
        // tests ask about visibility, since isHidden() on a child says nothing about a hidden
        // parent. Null comes back if no form_row lies above.
        while (w && !qobject_cast<qor::pd::form_row*>(w))
            w = w->parentWidget();
        return w;
    }
    // Searches inside one card's form, because both cards carry a label with this text and a
    // search over the whole page could return the other card's.
    QLabel* udp_label(int card) {
        auto* form = card == 0 ? page->wil_1_form.data() : page->wil_2_form.data();
        for (auto* label : form->findChildren<QLabel*>())
            if (label->text() == "UDP 224.0.1.0:15076")
                return label;
        return nullptr;
    }

    // Decoded anew for each test, since googletest makes a fresh fixture per test. It is declared
    // before the pages and so is destroyed after them.
    value tree = layout::decoded("VELwBMS", 27);
    texts calls;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<wbms_acl_settings> acl;
    std::unique_ptr<wbms_network_settings> page;
    qor::pd::settings_page* shown = nullptr;

public:
    // Spells out the order of teardown: the network page first, then the node-list page it points
    // to, while the host and the tree are still alive.
    ~wbms_network_page() override {
        page.reset();
        acl.reset();
    }
};

// What each showing derives from the flags, the first one included: the
// mode, the card titles and card 2; the flags stay as stored, also those
// that name no mode, and the node lists are not read again.
TEST_F(wbms_network_page, showing_derives_the_mode_from_the_flags_and_keeps_them) {
    struct row {
        flags stored;
        QString mode;
        char const* card_1_title;
        bool card_2_shown;
    };
    // The rows fit this order of decisions: wil_1 a with wil_2 b gives two single managers;
    // otherwise wil_1 a with b gives dual; otherwise wil_1 a alone gives port 1, and the rest port
    // 2. So {true, true, false, true} is two single managers and not dual, and {false, true, true,
    // true} is port 2 because wil_1 a is off. The wil_2 a flag decides nothing here.
    for (auto const& r : {
             row{{true, false, false, false}, port_1_single, "wBMS 1 (SPI Port 1)", false},
             row{{true, false, true, false}, port_1_single, "wBMS 1 (SPI Port 1)", false},
             row{{false, false, false, false}, port_2_single, "wBMS 1 (SPI Port 2)", false},
             row{{false, true, true, true}, port_2_single, "wBMS 1 (SPI Port 2)", false},
             row{{true, true, false, false}, dual, "wBMS 1 (SPI Ports 1 and 2)", false},
             row{{true, false, false, true}, both_single, "wBMS 1 (SPI Port 1)", true},
             row{{true, true, false, true}, both_single, "wBMS 1 (SPI Port 1)", true},
         }) {
        SCOPED_TRACE(r.mode.toStdString() + " from " + std::to_string(r.stored[0]) +
                     std::to_string(r.stored[1]) + std::to_string(r.stored[2]) +
                     std::to_string(r.stored[3]));
        set_flags(r.stored);
        build();
        EXPECT_EQ(page->mode_combo->currentText(), r.mode);
        EXPECT_EQ(page->wil_1_form->get_title(), r.card_1_title);
        // isHidden() reports the state of the card itself. The host is never shown by these tests,
        // so isVisible() would be false whatever the page decided.
        EXPECT_EQ(!page->wil_2_form->isHidden(), r.card_2_shown);
        EXPECT_EQ(page->wil_2_form->get_title(), "wBMS 2 (SPI Port 2)");
        EXPECT_EQ(get_flags(), r.stored);
        EXPECT_EQ(calls, texts{});

        // Shown again over flags of another mode, as after a read.
        set_flags({true, true, false, false});
        // The update has to move the combo to the new mode without this counting as a choice by
        // the user. Otherwise the flags would be rewritten and the node-list page told, which the
        // checks after the second update would reveal.
        shown->update();
        EXPECT_EQ(page->mode_combo->currentText(), dual);
        EXPECT_EQ(page->wil_1_form->get_title(), "wBMS 1 (SPI Ports 1 and 2)");
        // Going back to the stored flags shows that the mode is derived afresh at each update and
        // not remembered. Flags that name no mode, such as {true, false, true, false}, must again
        // come through unchanged.
        set_flags(r.stored);
        shown->update();
        EXPECT_EQ(page->mode_combo->currentText(), r.mode);
        EXPECT_EQ(get_flags(), r.stored);
        EXPECT_EQ(calls, texts{});
    }
}

// A mode chosen in the combo: its four flags, the cards, then the node-list
// page asked for its lock and a fresh list of the network it shows.
TEST_F(wbms_network_page, choosing_a_mode_rewrites_the_flags_and_refreshes_the_node_list) {
    struct row {
        flags stored;
        QString chosen;
        flags after;
        char const* card_1_title;
        bool card_2_shown;
        texts told;
    };
    // The number after "refresh" follows the mode: 0 for port 1, 1 for port 2 and 2 for both ports
    // in dual mode. With two single managers it is 0 again, together with network 0. The flags
    // afterwards are the full set for the mode, so a stray wil_2 a is cleared, as when dual is
    // chosen from {true, false, true, false}.
    for (auto const& r : {
             row{{false, true, false, false},
                 port_1_single,
                 {true, false, false, false},
                 "wBMS 1 (SPI Port 1)",
                 false,
                 {"mode check", "refresh 0 0"}},
             row{{true, false, true, false},
                 port_2_single,
                 {false, true, false, false},
                 "wBMS 1 (SPI Port 2)",
                 false,
                 {"mode check", "refresh 1 0"}},
             row{{true, false, true, false},
                 dual,
                 {true, true, false, false},
                 "wBMS 1 (SPI Ports 1 and 2)",
                 false,
                 {"mode check", "refresh 2 0"}},
             row{{false, true, true, false},
                 both_single,
                 {true, false, false, true},
                 "wBMS 1 (SPI Port 1)",
                 true,
                 {"mode check", "refresh 0 0"}},
             // Already selected: no signal, nothing written, nobody told.
             row{{true, false, true, false},
                 port_1_single,
                 {true, false, true, false},
                 "wBMS 1 (SPI Port 1)",
                 false,
                 {}},
         }) {
        SCOPED_TRACE(r.chosen.toStdString());
        set_flags(r.stored);
        build();
        // Drops whatever the showing may have recorded, so that the list compared below comes from
        // the choice alone.
        calls.clear();
        // The combo signals only when its index changes, so a row that expects calls has to start
        // in another mode: the first starts from {false, true, false, false}, which is port 2, and
        // then chooses port 1.
        page->mode_combo->setCurrentText(r.chosen);
        EXPECT_EQ(get_flags(), r.after);
        EXPECT_EQ(page->wil_1_form->get_title(), r.card_1_title);
        EXPECT_EQ(!page->wil_2_form->isHidden(), r.card_2_shown);
        EXPECT_EQ(calls, r.told);
    }
}

// Port types by mode: a card whose port is raw is disabled with its
// warning, every editor in it included, whatever its own conditions say.
TEST_F(wbms_network_page, a_raw_port_locks_the_card_that_uses_it) {
    struct row {
        char const* port_a;
        char const* port_b;
        flags stored;
        bool card_1_enabled;
        bool card_2_enabled;
    };
    // A raw port matters only to a card that uses it in the current mode. With port A raw and port
    // 2 single, card 1 runs on port B and stays enabled. In dual mode card 1 uses both ports, so
    // either one being raw locks it. Card 2 is locked by a raw port B with two single managers but
    // not in dual mode, where that port belongs to card 1.
    for (auto const& r : {
             row{"Raw", "WIL", {true, false, false, false}, false, true},
             row{"Raw", "WIL", {false, true, false, false}, true, true},
             row{"Raw", "WIL", {true, true, false, false}, false, true},
             row{"Raw", "WIL", {true, false, false, true}, false, true},
             row{"WIL", "Raw", {true, true, false, false}, false, true},
             row{"WIL", "Raw", {true, false, false, true}, true, false},
             // A code without a name counts as WIL.
             row{"N/A", "N/A", {true, true, false, false}, true, true},
         }) {
        SCOPED_TRACE(std::string(r.port_a) + "/" + r.port_b);
        // Both types are written for every row, since the tree still holds those of the row
        // before.
        set_port_type("port_a", r.port_a);
        set_port_type("port_b", r.port_b);
        set_flags(r.stored);
        build();
        EXPECT_EQ(page->wil_1_form->isEnabled(), r.card_1_enabled);
        // Hidden is compared with enabled, so the warning has to show exactly when its card is
        // locked.
        EXPECT_EQ(page->wil_1_warning->isHidden(), r.card_1_enabled);
        EXPECT_EQ(page->wil_2_form->isEnabled(), r.card_2_enabled);
        EXPECT_EQ(page->wil_2_warning->isHidden(), r.card_2_enabled);
        // Qt reports a child of a disabled widget as disabled, whatever its own setting. An
        // editor's own condition therefore cannot open it while its card is locked.
        EXPECT_EQ(in_card("Attempt Connect After Going Online", 0)->get_widget()->isEnabled(),
                  r.card_1_enabled);
    }
    // Back to WIL: the next showing unlocks the card.
    set_port_type("port_a", "Raw");
    set_port_type("port_b", "WIL");
    set_flags({true, false, false, false});
    build();
    // The start must really be locked, or the checks after the update would also pass on a page
    // that never locks anything.
    ASSERT_FALSE(page->wil_1_form->isEnabled());
    set_port_type("port_a", "WIL");
    shown->update();
    EXPECT_TRUE(page->wil_1_form->isEnabled());
    EXPECT_TRUE(page->wil_1_warning->isHidden());
}

// Neither gateway offers the other's output network; "None" stays open to
// both, and a combo whose value is no longer offered falls back to the
// first entry without writing it.
TEST_F(wbms_network_page, each_gateway_is_offered_what_the_other_does_not_use) {
    texts const all = {"None", "DWCAN 01", "DWCAN 02", "UDP Multicast"};
    struct row {
        char const* gateway_1;
        char const* gateway_2;
        texts offered_1;
        texts offered_2;
        char const* shown_1;
        char const* shown_2;
    };
    // Each list is the full one less the network stored for the other gateway, unless that is
    // "None". With "DWCAN 01" stored for both, each list lacks it, so both combos show "None"
    // although the tree still holds "DWCAN 01" twice.
    for (auto const& r : {
             row{"DWCAN 02",
                 "None",
                 all,
                 {"None", "DWCAN 01", "UDP Multicast"},
                 "DWCAN 02",
                 "None"},
             row{"None", "None", all, all, "None", "None"},
             row{"UDP Multicast",
                 "DWCAN 01",
                 {"None", "DWCAN 02", "UDP Multicast"},
                 {"None", "DWCAN 01", "DWCAN 02"},
                 "UDP Multicast",
                 "DWCAN 01"},
             row{"DWCAN 01",
                 "DWCAN 01",
                 {"None", "DWCAN 02", "UDP Multicast"},
                 {"None", "DWCAN 02", "UDP Multicast"},
                 "None",
                 "None"},
         }) {
        SCOPED_TRACE(std::string(r.gateway_1) + " / " + r.gateway_2);
        set_gateway("gateway_1", r.gateway_1);
        set_gateway("gateway_2", r.gateway_2);
        build();
        EXPECT_EQ(items(output_combo(0)), r.offered_1);
        EXPECT_EQ(items(output_combo(1)), r.offered_2);
        EXPECT_EQ(output_combo(0)->currentText().toStdString(), r.shown_1);
        EXPECT_EQ(output_combo(1)->currentText().toStdString(), r.shown_2);
        // Refilling a combo and falling back to its first entry can both move its index. The
        // stored networks must survive that, or merely opening the page would change the settings.
        EXPECT_EQ(tree.get("gateway").get("gateway_1").get("network"), value(r.gateway_1));
        EXPECT_EQ(tree.get("gateway").get("gateway_2").get("network"), value(r.gateway_2));
    }
    // A choice narrows the other list at once; back to "None" opens it again.
    set_gateway("gateway_1", "None");
    set_gateway("gateway_2", "None");
    build();
    // Goes through the combo as a user's choice does. No update() follows, so the other card's
    // list has to be narrowed by the change itself.
    output_combo(0)->setCurrentText("DWCAN 02");
    // The extra parentheses keep the commas of the braced list from being taken for separators
    // between macro arguments.
    EXPECT_EQ(items(output_combo(1)), (texts{"None", "DWCAN 01", "UDP Multicast"}));
    output_combo(0)->setCurrentText("None");
    EXPECT_EQ(items(output_combo(1)), all);
}

// The row with the CAN FD box and the row with the UDP endpoint belong to different kinds of
// network, and "None" shows neither. Both cards are tried, since each has its own pair of rows.
TEST_F(wbms_network_page, output_network_shows_the_can_fd_box_or_the_udp_endpoint) {
    struct row {
        char const* network;
        bool can_fd;
        bool udp;
    };
    build();
    for (int card : {0, 1}) {
        // The order makes the rows switch both ways: the box stays over a change between the two
        // DWCAN networks, gives way to the endpoint for multicast, and the endpoint goes again for
        // "None".
        for (auto const& r : {row{"DWCAN 01", true, false}, row{"DWCAN 02", true, false},
                              row{"UDP Multicast", false, true}, row{"None", false, false}}) {
            SCOPED_TRACE(std::string(r.network) + " in card " + std::to_string(card + 1));
            // Offered whatever the other gateway uses.
            set_gateway(card == 0 ? "gateway_2" : "gateway_1", "None");
            // Set through the setting and not in the tree, so the rows have to follow without an
            // update().
            in_card("Output Network", card)->set_value(value(r.network));
            EXPECT_EQ(!row_of(in_card("Enable CAN FD", card)->get_widget())->isHidden(), r.can_fd);
            ASSERT_NE(udp_label(card), nullptr);
            EXPECT_EQ(!row_of(udp_label(card))->isHidden(), r.udp);
        }
    }
}

// Tries the last value inside each range and the first one beyond it: 512 and 513 for the buffer,
// 65535 and 65536 for the metadata buffer.
TEST_F(wbms_network_page, buffer_sizes_keep_to_their_ranges) {
    build();
    struct row {
        char const* setting;
        char const* text;
        bool accepted;
    };
    for (int card : {0, 1}) {
        for (auto const& r : {row{"Buffer Size", "512", true}, row{"Buffer Size", "513", false},
                              row{"Metadata Buffer Size", "65535", true},
                              row{"Metadata Buffer Size", "65536", false}}) {
            SCOPED_TRACE(std::string(r.setting) + " " + r.text);
            auto* edit = qobject_cast<QLineEdit*>(in_card(r.setting, card)->get_widget());
            ASSERT_NE(edit, nullptr);
            QString text = r.text;
            int at = 0;
            // Anything but Invalid counts as accepted, because a validator may call an unfinished
            // entry Intermediate and still let it be typed. validate() takes text and cursor
            // position by reference and may alter them, hence the local copies.
            EXPECT_EQ(edit->validator()->validate(text, at) != QValidator::Invalid, r.accepted);
        }
    }
    // Compares pointers and not numbers: each card has to edit its own node of the tree, so two
    // buffers of equal size cannot hide a mix-up.
    EXPECT_EQ(in_card("Metadata Buffer Size", 0)->get_value(),
              tree.getp("wil_1_network_metadata_buff_count"));
    EXPECT_EQ(in_card("Metadata Buffer Size", 1)->get_value(),
              tree.getp("wil_2_network_metadata_buff_count"));
}

// "Metadata Buffer Size" and "Manager ID" are editable only while their
// switch is on.
TEST_F(wbms_network_page, metadata_and_manager_follow_their_switches) {
    struct row {
        char const* box;
        char const* dependent;
    };
    // Both switches are off before the page is built, so the first check covers the state derived
    // while showing. It also makes setChecked(true) a real change, without which the checkbox
    // would send no signal.
    tree.get("wil_1").get("wil_network_data_capture_enable") = false;
    tree.get("wil_1").get("fault_servicing_enable") = false;
    build();
    for (auto const& r : {row{"Network Data Capture Enabled", "Metadata Buffer Size"},
                          row{"Fault Servicing Enabled", "Manager ID"}}) {
        SCOPED_TRACE(r.dependent);
        auto* box = qobject_cast<QCheckBox*>(in_card(r.box, 0)->get_widget());
        auto* dependent = in_card(r.dependent, 0);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(dependent->is_writable());
        box->setChecked(true);
        EXPECT_TRUE(dependent->is_writable());
        box->setChecked(false);
        EXPECT_FALSE(dependent->is_writable());
    }
}

} // namespace

// The automotive-Ethernet port page over the port tree a VEL-Tessel's block
// decodes to: the fields each page flag leaves, the spoofing rows and the
// speed list, and trees missing their nested keys.
#include "core/device/cm_net.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/ethernet_link_settings.h"
#include "gui/settings/page.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/qt_app.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// Decodes a fresh tree on each call, so a test may erase or overwrite keys without affecting
// another.
value ae_port() {
    return layout::member("VELTessel", 12, "ae_1");
}

// Members are built in the order they are declared, and that order matters: the application before
// the host widget, and the tree before the page that is given its address. Destruction runs in
// reverse, so the page goes before the tree, the word and the enables it was handed.
struct ae_fixture {
    bool app_ready = (ensure_qt_app(), true);
    value tree;
    // Every bit is set, so the port starts out enabled and a field that is not writable has
    // another cause.
    value word{~0ul};
    qor::core::net_enables enables;
    QWidget host;
    ae_settings page;

    ae_fixture(value t, unsigned flags,
               QList<QString> options = ae_settings::default_link_speed_options())
        : tree(std::move(t)), page("AE 01", options, &tree, flags) {
        enables.add(&word, qor::core::net_enable_size::bits_64);
        page.add_network_enable(&enables, qor::core::get_ae(1));
    }
    // Built and shown the way the page viewer does it.
    void show() {
        // The first update runs here, so a test that wants a certain stored value shown at first
        // writes it before calling show().
        auto* built = qobject_cast<qor::pd::page*>(page.init(&host));
        ASSERT_NE(built, nullptr);
        built->update();
    }
    generic_setting* find(std::string const& name) const { return page.get(name); }
    // Returns a reference into the tree the page was given, so assigning to it changes the stored
    // node itself and reading it shows what the page wrote.
    value& flag(char const* key) { return tree.get("flags").get(key); }
};

TEST(ae_page, page_flags_leave_fields_out) {
    struct row {
        unsigned flags;
        bool speed;
        bool phy;
        bool direction;
    };
    // Flags 2 removes PHY Mode, and adding 1 to make 3 removes Link Speed as well. Flags 4 removes
    // Spoofing Direction together with Original MAC Address, which is why one column serves both
    // fields.
    for (auto const& r : std::vector<row>{{0, true, true, true},
                                          {2, true, false, true},
                                          {3, false, false, true},
                                          {4, true, true, false}}) {
        SCOPED_TRACE(r.flags);
        ae_fixture f(ae_port(), r.flags);
        f.show();
        for (auto const* always : {"Link Mode", "Preemption Support (IEEE802.3br)",
                                   "Enable MAC Spoofing", "Spoof MAC Address"})
            EXPECT_NE(f.find(always), nullptr) << always;
        EXPECT_EQ(f.find("Link Speed") != nullptr, r.speed);
        EXPECT_EQ(f.find("PHY Mode") != nullptr, r.phy);
        EXPECT_EQ(f.find("Spoofing Direction") != nullptr, r.direction);
        EXPECT_EQ(f.find("Original MAC Address") != nullptr, r.direction);
    }
}

TEST(ae_page, spoofing_rows_follow_their_switch) {
    ae_fixture f(ae_port(), 0);
    f.show();
    std::vector<generic_setting*> const rows{
        f.find("Spoofing Direction"), f.find("Original MAC Address"), f.find("Spoof MAC Address")};
    for (auto* s : rows) {
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->is_writable()) << s->get_name();
    }
    // The switch must stay writable while spoofing is off, or a user could not turn it on.
    auto* spoofing = f.find("Enable MAC Spoofing");
    EXPECT_TRUE(spoofing->is_writable());
    spoofing->set_value(value(true));
    // One change of the switch has to reach all three rows at once, with no update of the page in
    // between.
    for (auto* s : rows)
        EXPECT_TRUE(s->is_writable()) << s->get_name();
    EXPECT_TRUE(f.flag("mac_spoofing_enabled").get_bool());
    spoofing->set_value(value(false));
    for (auto* s : rows)
        EXPECT_FALSE(s->is_writable()) << s->get_name();
}

TEST(ae_page, link_speed_shows_and_writes_its_text) {
    struct row {
        std::string stored;
        int index; // on the default list
    };
    // The default list has 100Mbps at 0, 1Gbps at 1 and Auto Negotiate at 2. An index of -1 is how
    // a Qt combo box reports that nothing is selected.
    for (auto const& r : std::vector<row>{{"100Mbps", 0},
                                          {"Auto Negotiate", 2},
                                          {"10Mbps", -1}, // the default list has no 10 Mbps
                                          {"N/A", -1}}) {
        SCOPED_TRACE(r.stored);
        ae_fixture f(ae_port(), 0);
        f.flag("link_speed") = value(r.stored);
        f.show();
        auto* combo = static_cast<QComboBox*>(f.find("Link Speed")->get_widget());
        EXPECT_EQ(combo->currentIndex(), r.index);
        EXPECT_EQ(f.flag("link_speed").get_string(), r.stored) << "showing writes nothing";
        // For the row stored as Auto Negotiate this selects the current item again and changes
        // nothing, so there the move to index 1 is what proves the write.
        combo->setCurrentIndex(2);
        EXPECT_EQ(f.flag("link_speed").get_string(), "Auto Negotiate");
        combo->setCurrentIndex(1);
        EXPECT_EQ(f.flag("link_speed").get_string(), "1Gbps");
    }
    // With a list of its own the page can show 10Mbps, which the default list could not.
    ae_fixture own(ae_port(), 0, {"10Mbps", "100Mbps"});
    own.flag("link_speed") = value("10Mbps");
    own.show();
    EXPECT_EQ(static_cast<QComboBox*>(own.find("Link Speed")->get_widget())->currentText(),
              "10Mbps");
}

TEST(ae_page, a_speed_without_a_name_is_logged_once_per_value) {
    // A code the list has no name for (an imported number) shows no choice;
    // every refresh shows it again, and it is told once.
    ae_fixture f(ae_port(), 0);
    f.flag("link_speed") = value(7ul);
    // Counts the occurrences of the message in the captured text, moving one character past each
    // hit to look for the next.
    auto const lines = [](std::string const& out) {
        std::size_t n = 0;
        for (std::size_t at = out.find("cannot show its value"); at != std::string::npos;
             at = out.find("cannot show its value", at + 1))
            ++n;
        return n;
    };
    ::testing::internal::CaptureStdout();
    // Capture starts before the first show, because that is already the first time the value
    // cannot be shown. This show and the three updates together must give one line.
    f.show();
    auto* speed = f.find("Link Speed");
    for (int refresh = 0; refresh < 3; ++refresh)
        speed->update();
    EXPECT_EQ(lines(::testing::internal::GetCapturedStdout()), 1u);
    EXPECT_EQ(static_cast<QComboBox*>(speed->get_widget())->currentIndex(), -1);
    EXPECT_EQ(f.flag("link_speed"), value(7ul)) << "the node is left alone";
    // Another such value is told again, and so is one that comes back.
    ::testing::internal::CaptureStdout();
    f.flag("link_speed") = value(9ul);
    speed->update();
    speed->update();
    // A value that can be shown ends the memory of the last bad one. The count goes 9 told, 9
    // again silent, 100Mbps silent, 9 told once more, which makes two.
    f.flag("link_speed") = value("100Mbps");
    speed->update();
    f.flag("link_speed") = value(9ul);
    speed->update();
    EXPECT_EQ(lines(::testing::internal::GetCapturedStdout()), 2u);
}

TEST(ae_page, short_and_null_trees_build) {
    for (auto const* missing : {"flags", "mode", "preemption_en", "original_addr", "spoof_addr"}) {
        SCOPED_TRACE(missing);
        value tree = ae_port();
        tree.get_object().erase(missing);
        ae_fixture f(std::move(tree), 0);
        f.show();
        // Link Speed and the spoofing switch live under flags, so they vanish only with that key;
        // losing one of the other four keys must leave both in place.
        bool const in_flags = std::string(missing) == "flags";
        EXPECT_EQ(f.find("Link Speed") != nullptr, !in_flags);
        EXPECT_EQ(f.find("Enable MAC Spoofing") != nullptr, !in_flags);
        // The field may be absent for some of the missing keys, so it is checked only where it was
        // built.
        if (auto* spoof = f.find("Spoof MAC Address")) {
            EXPECT_FALSE(spoof->is_writable()) << "spoofing is off or has no switch";
        }
    }
    ensure_qt_app();
    QWidget host;
    // With a null tree the page must still build and update, and it ends up with no fields.
    ae_settings empty("AE 01", nullptr, 0);
    auto* built = qobject_cast<qor::pd::page*>(empty.init(&host));
    ASSERT_NE(built, nullptr);
    built->update();
    EXPECT_TRUE(empty.get_children().empty());
}

} // namespace

// The VEL-Pell port pages over the trees the devices' serializers decode: the VEL-Pell 3 page
// mirrors its flags and speed into the second structure; the VEL-Pell 2 page edits its
// automotive-Ethernet port.
#include "gui/pages/velpell_ethernet.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/page.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/qt_app.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

value velpell3_tree() {
    return layout::decoded("VELPell3", 10);
}

// The casts are checked here, so a page whose init returns another kind of widget fails the test.
// A failed ASSERT_NE returns from this function alone, and the caller goes on. Tests put their
// tree values in place before calling it, because they read the combos straight after.
template <class Page> void show(Page& p, QWidget* host) {
    auto* built = qobject_cast<qor::pd::page*>(p.init(host));
    ASSERT_NE(built, nullptr);
    built->update();
}

// The static_cast checks nothing at run time: pass only settings whose widget is a combo box. A
// null setting, as for a name the page lacks, gives null, which callers can test for.
QComboBox* combo_of(generic_setting* s) {
    return s ? static_cast<QComboBox*>(s->get_widget()) : nullptr;
}

// The order of the members matters. The application must exist before the host widget, and the
// tree before the page, which takes pointers into it; destruction runs in reverse, so the tree
// outlives the page.
struct velpell3_fixture {
    bool app_ready = (ensure_qt_app(), true);
    value tree = velpell3_tree();
    QWidget host;
    velpell3_ethernet page{"Ethernet Port Settings", tree.getp("eth10g"), tree.getp("auto_eth")};

    value& port(char const* key) { return tree.get(key); }
    value& flag(char const* key) { return tree.get("auto_eth").get("flags").get(key); }
};

TEST(velpell3_page, master_after_auto_mirrors_the_whole_flags) {
    velpell3_fixture f;
    f.flag("link_mode") = value(true);
    // These two bits have no part in the link mode and get opposite values, so the comparisons
    // below also show that the copy carries bits the combo does not edit.
    f.flag("enable_tcp_ip") = value(true);
    f.flag("full_duplex") = value(false);
    show(f.page, &f.host);
    auto* mode = combo_of(f.page.link_mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), "Slave");

    mode->setCurrentText("Auto");
    EXPECT_TRUE(f.flag("mode").get_bool());
    EXPECT_TRUE(f.flag("link_mode").get_bool()) << "Auto keeps the link mode";
    EXPECT_EQ(f.port("eth10g").get("flags"), f.port("auto_eth").get("flags"));

    // Coming from Auto, both mode and link_mode are true, so Master has two bits to clear.
    mode->setCurrentText("Master");
    EXPECT_FALSE(f.flag("mode").get_bool());
    EXPECT_FALSE(f.flag("link_mode").get_bool());
    auto const& mirrored = f.port("eth10g").get("flags");
    EXPECT_EQ(mirrored, f.port("auto_eth").get("flags"));
    EXPECT_TRUE(mirrored.get("enable_tcp_ip").get_bool());
    EXPECT_FALSE(mirrored.get("full_duplex").get_bool());
}

TEST(velpell3_page, tree_state_shows_its_mode) {
    // A set mode bit shows Auto; with it clear, link_mode picks Slave (true) or Master (false).
    struct row {
        bool mode;
        bool link_mode;
        QString shown;
    };
    for (auto const& r :
         std::vector<row>{{true, true, "Auto"}, {false, true, "Slave"}, {false, false, "Master"}}) {
        SCOPED_TRACE(r.shown.toStdString());
        velpell3_fixture f;
        f.flag("mode") = value(r.mode);
        f.flag("link_mode") = value(r.link_mode);
        show(f.page, &f.host);
        EXPECT_EQ(combo_of(f.page.link_mode)->currentText(), r.shown);
        // Filling a combo can emit the same signals as a user's choice; unchanged bits show that
        // none was written back.
        EXPECT_EQ(f.flag("mode").get_bool(), r.mode) << "showing changes no bit";
        EXPECT_EQ(f.flag("link_mode").get_bool(), r.link_mode);
    }
}

TEST(velpell3_page, speed_written_into_both_structures) {
    velpell3_fixture f;
    show(f.page, &f.host);
    auto* speed = combo_of(f.page.get("Link Speed (Full Duplex)"));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->count(), 3);
    speed->setCurrentText("5Gbps");
    EXPECT_EQ(f.port("auto_eth").get("link_speed").get_string(), "5Gbps");
    EXPECT_EQ(f.port("eth10g").get("link_speed").get_string(), "5Gbps");
    // A second change shows that the mirror follows later choices too, not just the first.
    speed->setCurrentText("10Gbps");
    EXPECT_EQ(f.port("eth10g").get("link_speed").get_string(), "10Gbps");

    velpell3_fixture slow;
    slow.port("auto_eth").get("link_speed") = value("1Gbps");
    show(slow.page, &slow.host);
    EXPECT_EQ(combo_of(slow.page.get("Link Speed (Full Duplex)"))->currentIndex(), -1)
        << "a speed the list lacks shows no choice";
}

TEST(velpell2_page, edits_its_port) {
    ensure_qt_app();
    // Declared before the page, which keeps working on this value through its address.
    value port = layout::member("VELPell2", 9, "ae_1");
    QWidget host;
    velpell2_ethernet page("Ethernet Port Settings", &port);
    show(page, &host);
    std::vector<std::string> names;
    for (auto const& c : page.get_children())
        names.push_back(c->get_name());
    EXPECT_EQ(names, (std::vector<std::string>{"Link Mode", "Link Speed", "PHY Mode"}));
    auto* speed = combo_of(page.get("Link Speed"));
    EXPECT_EQ(speed->currentText(), "100Mbps");
    EXPECT_EQ(speed->count(), 4) << "every speed of the port";
    speed->setCurrentText("Auto Negotiate");
    // The speed is stored under flags, while the link mode below sits directly in the port.
    EXPECT_EQ(port.get("flags").get("link_speed").get_string(), "Auto Negotiate");
    combo_of(page.get("Link Mode"))->setCurrentText("Slave");
    EXPECT_EQ(port.get("mode").get_string(), "Slave");
}

TEST(velpell_pages, short_and_null_trees_build) {
    ensure_qt_app();
    for (auto const* missing : {"flags", "link_speed"}) {
        SCOPED_TRACE(missing);
        velpell3_fixture f;
        // The key goes from both structures, so finding it in eth10g afterwards would mean that
        // mirroring had created it.
        f.port("auto_eth").get_object().erase(missing);
        f.port("eth10g").get_object().erase(missing);
        show(f.page, &f.host);
        combo_of(f.page.link_mode)->setCurrentText("Slave");
        // The speed setting may be absent here, hence the test for null; the link mode combo is
        // used unguarded, so the page must build it even without flags.
        if (auto* speed = combo_of(f.page.get("Link Speed (Full Duplex)")))
            speed->setCurrentText("5Gbps");
        EXPECT_FALSE(f.port("eth10g").has(missing)) << "nothing made up in the copy";
    }
    QWidget host;
    velpell3_ethernet no_mirror("Ethernet Port Settings", nullptr, nullptr);
    show(no_mirror, &host);
    combo_of(no_mirror.link_mode)->setCurrentText("Master");
    value port = layout::member("VELPell2", 9, "ae_1");
    port.get_object().erase("flags");
    velpell2_ethernet short_port("Ethernet Port Settings", &port);
    show(short_port, &host);
    // One of the three settings remains once flags is gone; a null port, below, leaves none.
    EXPECT_EQ(short_port.get_children().size(), 1u);
    velpell2_ethernet empty("Ethernet Port Settings", nullptr);
    show(empty, &host);
    EXPECT_TRUE(empty.get_children().empty());
}

} // namespace

// The SFP port page over a settings component whose fresh read answers the
// module found in the port: the module's speeds and rows, the configurable
// state and its texts, and no read beside a settings operation of the view.
#include "gui/pages/ethernet_link_settings.h"
#include "gui/pages/sfp_port_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/page.h"
#include "gui/viewer/page_viewer.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <atomic>

namespace {

using qor::core::value;
using namespace qor::pd;

// The speeds the page is created with. The cases below expect them for a module the page does not
// recognize; a recognized one brings its own list.
QList<QString> const brontal_speeds{"Auto Negotiation", "10Mbps, Full Duplex",
                                    "100Mbps, Full Duplex", "1Gbps, Full Duplex"};

// An Ethernet port structure as the serializer decodes it.
value port_tree() {
    return layout::member("ZentraONYX2", 0, "ethernet_2");
}

// Its fresh read answers `answer` and counts the reads.
class scripted_store : public fake::settings {
public:
    // Answers with a copy of whatever the test last stored, so changing answer is enough to
    // simulate a module swap.
    value read_settings() override {
        ++reads;
        return answer;
    }
    value answer;
    // Atomic because the store also serves the view's operations, which run while the test's
    // thread goes on.
    std::atomic<int> reads{0};
};

// The port as the device reports it: a module, and its configurable state.
value device_answer(std::string const& module, bool disable_config = false,
                    bool comm_in_use = false) {
    value port = port_tree();
    port.get("extended_flags").get("sfp_port_id") = value(module);
    port.get("flags").get("disable_config") = value(disable_config);
    port.get("flags").get("comm_in_use") = value(comm_in_use);
    // The structure is borrowed from ethernet_2 of the layout but filed under ethernet_1, the key
    // the pages here are created with.
    return value(value::object_t{{"ethernet_1", std::move(port)}});
}

struct sfp_fixture {
    // Has to stay the first member: members are initialized in order of declaration, and a QWidget
    // such as host needs the application to exist.
    bool app_ready = (ensure_qt_app(), true);
    scripted_store store;
    value tree = port_tree();
    value t1s = layout::member("ZentraONYX3T1SLIN", 22, "t1s_1");
    // With all bits set, the port's network enable reads as on, whichever bit belongs to it.
    value word{~0ul};
    qor::core::net_enables enables;
    QWidget host;
    // Declared after the store and the tree because it takes their addresses, and so destroyed
    // before them.
    sfp_port_settings page{"SFP Ethernet 01", &store, "ethernet_1", brontal_speeds, &tree};
    qor::pd::page* shown = nullptr;

    explicit sfp_fixture(value answer) {
        store.answer = std::move(answer);
        enables.add(&word, qor::core::net_enable_size::bits_64);
        page.add_network_enable(&enables, qor::core::get_ethernet(1));
        page.add_t1s(&t1s, 0x1f);
    }
    // Built and shown the way the page viewer does it.
    void show() {
        shown = qobject_cast<qor::pd::page*>(page.init(&host));
        // A failed assertion here leaves show() only, not the test that called it.
        ASSERT_NE(shown, nullptr);
        // Building alone does not bring the module's state; the update does the fresh read.
        shown->update();
    }
    QComboBox* speed() const { return static_cast<QComboBox*>(page.link_speed->get_widget()); }
    QStringList offered() const {
        QStringList items;
        for (int i = 0; i < speed()->count(); ++i)
            items << speed()->itemText(i);
        return items;
    }
    // The warning shown below the rows, or empty.
    QString warning() const {
        // host is never shown, so isVisible() would be false for every label. isHidden() tells
        // whether the page itself hid the label.
        return page.speed_label->isHidden() ? QString() : page.speed_label->text();
    }
    // Changes the edited tree only, not the device's answer, so the speed set by the user and the
    // module found in the port can disagree.
    void set_speed(char const* speed, bool full_duplex, bool auto_negotiate = false) {
        tree.get("link_speed") = value(speed);
        tree.get("flags").get("full_duplex") = value(full_duplex);
        tree.get("flags").get("auto_negotiate") = value(auto_negotiate);
    }
};

TEST(sfp_port_page, module_chooses_speeds_rows_and_warnings) {
    struct row {
        std::string module;
        std::uint8_t type;
        QList<QString> options;
        bool t1s_rows;
        char const* speed;
        bool full_duplex;
        // Position of the tree's speed among the offered ones, or -1 when it is not offered and
        // the combo box shows no choice.
        int index;
        QString warning;
    };
    QList<QString> const copper{"Auto Negotiation", "100Mbps, Full Duplex", "1Gbps, Full Duplex"};
    QList<QString> const fast{"2.5Gbps, Full Duplex", "5Gbps, Full Duplex", "10Gbps, Full Duplex"};
    QList<QString> const esker{"1Gbps, Full Duplex", "2.5Gbps, Full Duplex", "5Gbps, Full Duplex",
                               "10Gbps, Full Duplex"};
    // Speed and duplex must both match. CRAG offers nothing below 2.5Gbps, so 1Gbps gives -1 and
    // the invalid-speed text. The last module falls back to the default list, which has 1Gbps in
    // full duplex only, so half duplex gives -1 as well. ESK at 10Gbps is offered, at index 3, but
    // still warns with the other text.
    std::vector<row> const rows{
        {"TARNA2", 3, copper, false, "100Mbps", true, 1, {}},
        {"BRISKB1", 4, copper, false, "1Gbps", true, 2, {}},
        {"CRAG", 5, fast, false, "1Gbps", true, -1, sfp_port_settings::invalid_speed_text()},
        {"DUNE",
         6,
         {"10Mbps, Half Duplex"},
         true,
         "10Mbps",
         false,
         0,
         sfp_port_settings::sfp_only_text()},
        {"ESK", 7, esker, false, "10Gbps", true, 3, sfp_port_settings::sfp_only_text()},
        {"Unknown", 0, brontal_speeds, false, "100Mbps", true, 2, {}},
        {"FS_GB_GE_T", 0, brontal_speeds, false, "100Mbps", true, 2, {}},
        {"no such module", 0, brontal_speeds, false, "1Gbps", false, -1,
         sfp_port_settings::invalid_speed_text()},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.module);
        sfp_fixture f(device_answer(r.module));
        f.set_speed(r.speed, r.full_duplex);
        f.show();
        EXPECT_EQ(f.page.module_type, r.type);
        EXPECT_TRUE(f.page.editable);
        EXPECT_EQ(f.offered(), QStringList(r.options));
        EXPECT_EQ(f.speed()->currentIndex(), r.index);
        EXPECT_EQ(f.warning(), r.warning);
        ASSERT_NE(f.page.t1s_row, nullptr);
        EXPECT_EQ(!f.page.t1s_row->isHidden(), r.t1s_rows);
        EXPECT_TRUE(f.page.status_label->isHidden());
        EXPECT_EQ(f.tree.get("link_speed").get_string(), r.speed) << "showing writes no speed";
    }
}

// One page lives through several reads here, so rows and speeds left over from the previous module
// would show.
TEST(sfp_port_page, next_refresh_follows_a_module_swap) {
    sfp_fixture f(device_answer("DUNE"));
    f.show();
    EXPECT_FALSE(f.page.t1s_row->isHidden());
    f.store.answer = device_answer("CRAG");
    f.shown->update();
    EXPECT_TRUE(f.page.t1s_row->isHidden());
    EXPECT_EQ(f.offered().size(), 3);
    // A failed read, or one without the port, keeps what the page shows.
    for (value answer : {value(), value(value::object_t{{"ethernet_2", port_tree()}})}) {
        // The first answer is empty and the second holds only ethernet_2, not the page's
        // ethernet_1. Both leave type 5 and the three speeds of CRAG standing.
        f.store.answer = answer;
        f.shown->update();
        EXPECT_EQ(f.page.module_type, 5);
        EXPECT_EQ(f.offered().size(), 3);
    }
    // A choice re-checks the speed at once.
    f.store.answer = device_answer("ESK");
    f.shown->update();
    // No update() follows this choice or the next, so the warning has to come from the change of
    // the combo box itself. Of ESK's speeds, 1Gbps carries no warning and 5Gbps does.
    f.speed()->setCurrentText("1Gbps, Full Duplex");
    EXPECT_EQ(f.warning(), QString());
    f.speed()->setCurrentText("5Gbps, Full Duplex");
    EXPECT_EQ(f.warning(), sfp_port_settings::sfp_only_text());
}

// disable_config locks the page only while comm_in_use is off: true and false gives a locked page,
// true and true an editable one.
TEST(sfp_port_page, configurable_state_locks_the_page) {
    struct row {
        bool disable_config;
        bool comm_in_use;
        bool editable;
    };
    for (auto const& r : std::vector<row>{
             {false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}}) {
        SCOPED_TRACE(::testing::Message() << r.disable_config << r.comm_in_use);
        sfp_fixture f(device_answer("CRAG", r.disable_config, r.comm_in_use));
        // The edited tree says the same about the host's connection.
        f.tree.get("flags").get("comm_in_use") = value(r.comm_in_use);
        // CRAG does not offer 1Gbps, so a warning is due. If it is absent on the locked page, the
        // lock is the reason.
        f.set_speed("1Gbps", true);
        f.show();
        EXPECT_EQ(f.page.editable, r.editable);
        EXPECT_EQ(f.page.status_label->isHidden(), r.editable);
        EXPECT_EQ(f.page.status_label->text(),
                  r.editable ? QString() : sfp_port_settings::not_found_text());
        // No warning on a page that cannot be configured.
        EXPECT_EQ(f.warning(), r.editable ? sfp_port_settings::invalid_speed_text() : QString());
        // Switched on so that a disabled TCP/IP cannot be why the address rows are not writable.
        f.page.get("Enable TCP/IP")->set_value(value(true));
        for (auto const* name : {"Enable TCP/IP", "IP Address", "Net Mask", "Gateway",
                                 "Enable Device Hosting", "Local ID", "Enable PLCA"})
            EXPECT_EQ(f.page.get(name)->is_writable(), r.editable) << name;
        // While the host communicates through this port the page stays editable, but the network
        // enable and the link speed are locked.
        bool const link_free = r.editable && !r.comm_in_use;
        EXPECT_EQ(f.page.net_enable->is_writable(), link_free);
        EXPECT_EQ(f.page.link_speed->is_writable(), link_free);
    }
}

TEST(sfp_port_page, short_and_null_trees_build) {
    for (auto const* missing : {"flags", "extended_flags", "link_speed"}) {
        SCOPED_TRACE(missing);
        value answer = device_answer("DUNE");
        answer.get("ethernet_1").get_object().erase(missing);
        sfp_fixture f(std::move(answer));
        // Erased from the edited tree as well as from the answer, since the page reads both.
        f.tree.get_object().erase(missing);
        f.show();
        // The module's name is kept in extended_flags. Without it the type is 0; without one of
        // the other two, DUNE is still recognized as 6.
        EXPECT_EQ(f.page.module_type, std::string(missing) == "extended_flags" ? 0 : 6);
        EXPECT_TRUE(f.page.editable);
    }
    ensure_qt_app();
    QWidget host;
    scripted_store store;
    store.answer = device_answer("CRAG");
    // Without a tree there is nothing to bind rows to: the page builds and updates but has no link
    // speed row, even though the store answers.
    sfp_port_settings empty("SFP Ethernet 01", &store, "ethernet_1", brontal_speeds, nullptr);
    auto* built = qobject_cast<qor::pd::page*>(empty.init(&host));
    ASSERT_NE(built, nullptr);
    built->update();
    EXPECT_EQ(empty.link_speed, nullptr);
    // With neither store nor tree, building and updating still have to get through.
    sfp_port_settings alone("SFP Ethernet 01", nullptr, "ethernet_1", brontal_speeds, nullptr);
    EXPECT_NE(alone.init(&host), nullptr);
    alone.update();
}

// The device root of a model with one SFP port.
class sfp_root : public device_settings {
public:
    explicit sfp_root(qor::core::device* d) : device_settings(d) {
        auto* store =
            static_cast<qor::core::settings*>(d->get(fake::device_component::type::settings));
        port = emplace<sfp_port_settings>("SFP Ethernet 01", store, "ethernet_1", brontal_speeds,
                                          getv("ethernet_1"));
        last = this;
    }
    sfp_port_settings* port;
    // The view creates its root itself, so this is how the test reaches the page. It points to the
    // root made last and is valid only while that root lives.
    static inline sfp_root* last = nullptr;
};

class sfp_port_view : public fake::window_test {};

TEST_F(sfp_port_view, no_read_beside_a_settings_operation) {
    qor::pd::set_settings_page(qor::core::device_type{0}, [](qor::core::device* d) {
        return std::unique_ptr<device_settings>(std::make_unique<sfp_root>(d));
    });
    fake::recipe r;
    // Leaves the recipe's own settings component out, so that the scripted store can take its
    // place.
    r.with_settings = false;
    auto owned = make_device(r);
    auto* d = owned.get();
    auto* store = new scripted_store;
    store->tree.get_object()["ethernet_1"] = port_tree();
    store->answer = device_answer("CRAG");
    d->add_component(store);
    auto* view = new device_view(d, window->get_page_stack(), window.get());
    d->add_component(new gui_component(view));
    window->get_page_stack()->addWidget(view);
    // The list takes the device over; d goes on pointing to the same object.
    qor::pd::application::devices().emplace(QString::fromStdString(d->describe()),
                                            std::move(owned));
    view->reload_gui();
    view->set_current_view("SFP Ethernet 01");
    ASSERT_NE(sfp_root::last, nullptr);
    auto* port = sfp_root::last->port;
    EXPECT_EQ(port->module_type, 5);
    // Building and showing the page may read more than once, so later checks compare with this
    // count and not with a fixed number.
    int const before = store->reads.load();
    EXPECT_GE(before, 1);

    store->answer = device_answer("DUNE");
    store->hold();
    view->write_settings();
    // Waits until the held write has really begun. Without this, the update below could run before
    // it and read quite properly.
    store->wait_started();
    port->update();
    EXPECT_EQ(store->reads.load(), before) << "no read while the write runs";
    EXPECT_EQ(port->module_type, 5) << "the last state kept";
    store->release();
    // Waits by turning the event loop, so that the end of the operation can be delivered to the
    // view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->operation_running(); }, 10000));
    port->update();
    EXPECT_GT(store->reads.load(), before);
    EXPECT_EQ(port->module_type, 6);
}

} // namespace

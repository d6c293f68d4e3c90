// The device root over a test model: its pages, Network Enables, the enable
// boxes beside the navigation entries and the K-Line/LIN pin pairs.
#include "core/device/cm_net.h"
#include "gui/device/device_view.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/net_enables_settings.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/settings/network_settings.h"
#include "gui/viewer/nav_list_model.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/viewer/page_viewer.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

namespace {

using qor::core::cm_net;
using qor::core::value;
using namespace qor::pd;

cm_net const kline_1 = qor::core::get_kline(1);
cm_net const kline_2 = qor::core::get_kline(2);
cm_net const lin_1 = qor::core::get_lin(1);
cm_net const lin_2 = qor::core::get_lin(2);

// A network page with one field.
struct plain_network : network_settings {
    using network_settings::network_settings;
    void declare() override { bind<numeric_setting<unsigned char>>("X", "x"); }
};

// K-Line 01-02 and LIN 01-04, one 64-bit enable word; DW CAN 02 is asked
// for but its key is missing.
class test_model : public device_settings {
public:
    explicit test_model(qor::core::device* d) : device_settings(d) {
        if (with_enables)
            enables.add(getv("net_enables"), qor::core::net_enable_size::bits_64);
        qor::core::fill_kline(networks, 1, 2);
        qor::core::fill_lin(networks, 1, 4);
        networks.push_back(qor::core::get_dwcan(1));
        char const* keys[] = {"kline_1", "kline_2", "lin_1", "lin_2", "lin_3", "lin_4"};
        for (std::size_t i = 0; i < 6; ++i)
            maybe_add<plain_network>(networks[i], keys[i]);
        dwcan_1 = maybe_add<plain_network>(qor::core::get_dwcan(1), "dwcan_1");
        dwcan_2 = maybe_add<plain_network>(qor::core::get_dwcan(2), "dwcan_2");
        last = this;
    }
    std::vector<cm_net> const& get_networks() const override { return networks; }
    qor::core::net_enables* get_net_enables() override { return &enables; }

    std::vector<cm_net> networks;
    qor::core::net_enables enables;
    plain_network* dwcan_1 = nullptr;
    plain_network* dwcan_2 = nullptr;
    static inline test_model* last = nullptr;
    static inline bool with_enables = true;
};

std::unique_ptr<device_settings> make_model(qor::core::device* d) {
    return std::make_unique<test_model>(d);
}

std::uint64_t bit(cm_net net) {
    return std::uint64_t{1} << static_cast<unsigned>(net);
}

class device_root : public fake::window_test {
protected:
    void SetUp() override {
        window_test::SetUp();
        qor::pd::set_settings_page(qor::core::device_type{0}, &make_model);
        test_model::with_enables = true;
    }
    void TearDown() override {
        test_model::with_enables = true;
        window_test::TearDown();
    }

    // A device whose tree holds the model's keys and the given enable bits,
    // with its view built.
    void build(std::uint64_t enabled, bool on_boot = true) {
        auto d = make_device({}, &parts);
        value::object_t tree = parts.store->tree.get_object();
        tree["net_enables"] = value(static_cast<unsigned long>(enabled));
        for (char const* key :
             {"kline_1", "kline_2", "lin_1", "lin_2", "lin_3", "lin_4", "dwcan_1"})
            tree[key] = value(value::object_t{{"x", value(1ul)}});
        if (on_boot)
            tree["enable_network_on_boot"] = value(false);
        parts.store->tree = value(std::move(tree));
        device = d.get();
        view = new device_view(device, window->get_page_stack(), window.get());
        device->add_component(new qor::pd::gui_component(view));
        window->get_page_stack()->addWidget(view);
        qor::pd::application::devices().emplace(QString::fromStdString(device->describe()),
                                                std::move(d));
        view->reload_gui();
        model = test_model::last;
        ASSERT_NE(model, nullptr);
    }
    std::uint64_t word() const { return parts.store->tree.get("net_enables").get_uint(); }
    network_settings* page(cm_net net) const {
        return static_cast<network_settings*>(model->get(qor::core::network_to_string(net)));
    }
    // The page as the navigation builds it.
    void show(std::string const& name) { view->get_page_viewer()->set_current_view(name.c_str()); }
    net_enables_settings* enables_page() const { return model->get_net_enables_page(); }
    QCheckBox* box(cm_net net) const { return enables_page()->box_of(net); }

    fake::parts parts;
    qor::core::device* device = nullptr;
    device_view* view = nullptr;
    test_model* model = nullptr;
};

TEST_F(device_root, pages_pairs_and_navigation_boxes) {
    build(0);
    EXPECT_EQ(model->get_name(), device->get_id());
    EXPECT_EQ(model->get_value(), &parts.store->tree);
    EXPECT_EQ(model->init_ui(nullptr), view->get_page_viewer())
        << "the viewer, whatever the parent";
    EXPECT_EQ(model->dwcan_2, nullptr) << "no key, no page";
    ASSERT_NE(model->dwcan_1, nullptr);
    auto const& children = model->get_children();
    ASSERT_EQ(children.size(), 8u);
    EXPECT_EQ(children.back()->get_name(), "Network Enables");
    EXPECT_EQ(children.back().get(), enables_page());

    EXPECT_EQ(enables_page()->get_exclusion_pairs(),
              (std::vector<std::pair<cm_net, cm_net>>{{kline_1, lin_1}, {kline_2, lin_2}}));
    EXPECT_EQ(page(lin_1)->shared_pin_enable, page(kline_1)->net_enable);
    EXPECT_EQ(page(kline_2)->shared_pin_enable, page(lin_2)->net_enable);
    EXPECT_EQ(page(qor::core::get_lin(3))->shared_pin_enable, nullptr);
    EXPECT_EQ(page(qor::core::get_lin(4))->shared_pin_enable, nullptr);

    // Every network page shows its box beside its entry.
    auto* nav = view->get_page_viewer()->get_nav()->get_model();
    int with_box = 0;
    for (int r = 0; r < nav->rowCount(); ++r) {
        auto const address = nav->index(r).data(nav_list_model::net_enable_role).toULongLong();
        if (address == 0)
            continue;
        ++with_box;
        auto* setting = reinterpret_cast<net_enable_setting*>(address);
        EXPECT_EQ(qor::core::network_to_string(setting->get_net()), nav->label_at(r));
    }
    EXPECT_EQ(with_box, 7);

    // Rebuilt: the old tree goes after its widgets; the new one goes before
    // them when the window closes.
    show("Network Enables");
    show(qor::core::network_to_string(lin_1));
    view->reload_gui();
    model = test_model::last;
    show("Network Enables");
    show(qor::core::network_to_string(lin_1));
    static_cast<QCheckBox*>(page(lin_1)->net_enable->get_widget())->setChecked(true);
    EXPECT_EQ(word(), bit(lin_1));
}

TEST_F(device_root, shared_pin_question) {
    build(bit(kline_1));
    show("Network Enables");
    EXPECT_TRUE(box(kline_1)->isChecked());
    EXPECT_FALSE(enables_page()->get_on_boot_box() == nullptr);

    {
        modal_answerer answers;
        answers.buttons = {QMessageBox::No};
        box(lin_1)->click();
        ASSERT_EQ(answers.titles, QStringList{"Enabling LIN 01"});
        EXPECT_EQ(answers.messages.value(0),
                  "Enabling LIN 01 will disable ISO9141 01\n\nThese networks share a physical pin "
                  "and cannot be active simultaneously. Do you want to continue?");
        EXPECT_FALSE(box(lin_1)->isChecked());
        EXPECT_EQ(word(), bit(kline_1)) << "refused: nothing written";
    }
    {
        modal_answerer answers;
        answers.buttons = {QMessageBox::Yes};
        box(lin_1)->click();
        EXPECT_EQ(answers.titles.size(), 1);
        EXPECT_FALSE(box(kline_1)->isChecked());
        EXPECT_TRUE(box(lin_1)->isChecked());
        EXPECT_EQ(word(), bit(lin_1));
    }
    {
        modal_answerer answers;
        box(qor::core::get_lin(3))->click(); // in no pair
        box(kline_2)->click();               // partner clear
        box(lin_1)->click();                 // unchecking never asks
        EXPECT_TRUE(answers.messages.isEmpty());
        EXPECT_EQ(word(), bit(qor::core::get_lin(3)) | bit(kline_2));
    }
    {
        // A refresh of a tree with both of a pair set shows them and asks
        // nothing, writes nothing.
        modal_answerer answers;
        parts.store->tree.get("net_enables") = value(bit(kline_1) | bit(lin_1));
        view->get_page_viewer()->set_current_view("Info");
        show("Network Enables");
        EXPECT_TRUE(box(kline_1)->isChecked());
        EXPECT_TRUE(box(lin_1)->isChecked());
        EXPECT_FALSE(box(kline_2)->isChecked());
        EXPECT_TRUE(answers.messages.isEmpty());
        EXPECT_EQ(word(), bit(kline_1) | bit(lin_1));
    }
}

// Opening either page of a pair, and refreshing the root with both built,
// shows a tree with both bits set as it is: only a tick clears the partner.
TEST_F(device_root, opening_or_refreshing_a_pair_writes_nothing) {
    std::uint64_t const both = bit(kline_1) | bit(lin_1);
    build(both);
    modal_answerer answers;
    show(qor::core::network_to_string(lin_1));
    EXPECT_EQ(word(), both) << "LIN 01 opened";
    show(qor::core::network_to_string(kline_1));
    EXPECT_EQ(word(), both) << "K-Line 01 opened";
    show("Network Enables");
    model->update();
    EXPECT_EQ(word(), both) << "root refreshed";
    for (cm_net const net : {kline_1, lin_1}) {
        SCOPED_TRACE(qor::core::network_to_string(net));
        EXPECT_TRUE(static_cast<QCheckBox*>(page(net)->net_enable->get_widget())->isChecked());
        EXPECT_TRUE(box(net)->isChecked());
        EXPECT_FALSE(page(net)->get("X")->is_writable()) << "its partner is enabled";
    }
    EXPECT_TRUE(answers.messages.isEmpty());

    // A read that clears LIN 01 unlocks K-Line 01 on refresh, each page as
    // it is shown.
    parts.store->tree.get("net_enables") = value(bit(kline_1));
    model->update();
    show(qor::core::network_to_string(kline_1));
    EXPECT_TRUE(page(kline_1)->get("X")->is_writable());
    show(qor::core::network_to_string(lin_1));
    EXPECT_FALSE(page(lin_1)->get("X")->is_writable());
    EXPECT_FALSE(static_cast<QCheckBox*>(page(lin_1)->net_enable->get_widget())->isChecked());
    EXPECT_EQ(word(), bit(kline_1));

    // The user's tick still clears the partner.
    static_cast<QCheckBox*>(page(lin_1)->net_enable->get_widget())->setChecked(true);
    EXPECT_EQ(word(), bit(lin_1));
}

// Reads while a page is not shown leave its editors as they are; shown, the
// page holds what the newest read brought, every editor and every rule.
TEST_F(device_root, a_page_shown_after_reads_shows_the_newest) {
    build(bit(lin_1));
    std::string const lin = qor::core::network_to_string(lin_1);
    show(lin);
    show("Network Enables");
    auto* x = qobject_cast<QLineEdit*>(page(lin_1)->get("X")->get_widget());
    auto* enabled = static_cast<QCheckBox*>(page(lin_1)->net_enable->get_widget());
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->text(), "1");
    ASSERT_TRUE(enabled->isChecked());
    ASSERT_TRUE(x->isEnabled());

    value held = parts.store->tree;
    for (unsigned long n : {7ul, 8ul, 9ul}) {
        SCOPED_TRACE(n);
        // Every leaf of the page changes, its network among them.
        held.get("lin_1").get("x") = value(n);
        held.get("net_enables") = value(n % 2 ? bit(kline_1) : bit(lin_1));
        parts.store->holds = held;
        view->read_settings();
        ASSERT_TRUE(fake::run_events_for([this] { return !view->operation_running(); }));
        ASSERT_EQ(parts.store->tree, held);
        EXPECT_TRUE(box(kline_1)->isChecked() == (n % 2 == 1)) << "the shown page follows";
        EXPECT_EQ(x->text(), "1") << "an editor not shown was refreshed";
        EXPECT_TRUE(enabled->isChecked()) << "a box not shown was refreshed";
        EXPECT_TRUE(x->isEnabled()) << "a rule not shown was decided";
    }
    show(lin);
    EXPECT_EQ(x->text(), "9");
    EXPECT_FALSE(enabled->isChecked());
    EXPECT_FALSE(x->isEnabled()) << "its network is off";
    EXPECT_EQ(parts.store->tree, held) << "showing it wrote nothing";
}

// A value changed on the page shown while another page that shows it waits
// for its refresh: that page shows the change, and no refresh undoes it.
TEST_F(device_root, an_edit_made_while_a_page_waits_is_what_it_shows) {
    build(bit(lin_1));
    std::string const lin = qor::core::network_to_string(lin_1);
    show(lin);
    show("Network Enables");
    value held = parts.store->tree;
    held.get("lin_1").get("x") = value(5ul);
    held.get("net_enables") = value(bit(lin_1) | bit(lin_2));
    parts.store->holds = held;
    view->read_settings();
    ASSERT_TRUE(fake::run_events_for([this] { return !view->operation_running(); }));
    ASSERT_TRUE(box(lin_1)->isChecked());

    // The user clears LIN 01 on Network Enables, then opens its page.
    box(lin_1)->click();
    ASSERT_EQ(word(), bit(lin_2));
    show(lin);
    auto* x = qobject_cast<QLineEdit*>(page(lin_1)->get("X")->get_widget());
    EXPECT_FALSE(static_cast<QCheckBox*>(page(lin_1)->net_enable->get_widget())->isChecked());
    EXPECT_EQ(x->text(), "5");
    EXPECT_FALSE(x->isEnabled());
    // Typed on the page itself, then the pages refreshed and shown again.
    static_cast<QCheckBox*>(page(lin_1)->net_enable->get_widget())->setChecked(true);
    x->setText("6");
    model->update();
    show("Network Enables");
    show(lin);
    EXPECT_EQ(x->text(), "6");
    EXPECT_TRUE(box(lin_1)->isChecked());
    EXPECT_EQ(word(), bit(lin_1) | bit(lin_2));
    EXPECT_EQ(parts.store->tree.get("lin_1").get("x"), value(6ul));
}

// Counts the paints of a widget.
struct paints : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        n += e->type() == QEvent::Paint;
        return false;
    }
};

// The navigation draws its enable marks from the tree: a read that changes
// the bit of a page not shown has them drawn again.
TEST_F(device_root, a_read_redraws_the_navigation_marks) {
    build(bit(lin_1));
    show(qor::core::network_to_string(lin_1));
    show("Network Enables");
    window->get_page_stack()->setCurrentWidget(view);
    window->show();
    QWidget* marks = view->get_page_viewer()->get_nav()->viewport();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    paints painted;
    marks->installEventFilter(&painted);
    marks->update();
    ASSERT_TRUE(fake::run_events_until([&] { return painted.n > 0; }, 10000)) << "never drawn";
    // The first paints over, the marks are as the tree holds them.
    QCoreApplication::processEvents();
    painted.n = 0;
    value held = parts.store->tree;
    held.get("net_enables") = value(bit(kline_1));
    parts.store->holds = held;
    view->read_settings();
    ASSERT_TRUE(fake::run_events_for([this] { return !view->operation_running(); }));
    EXPECT_TRUE(fake::run_events_until([&] { return painted.n > 0; }, 10000))
        << "the marks still show LIN 01 enabled";
    marks->removeEventFilter(&painted);
}

TEST_F(device_root, enable_bits_turn_page_writability) {
    build(bit(kline_1));
    show(qor::core::network_to_string(kline_1));
    show(qor::core::network_to_string(lin_1));
    auto* kline = page(kline_1);
    auto* lin = page(lin_1);
    show(qor::core::network_to_string(kline_1));
    EXPECT_TRUE(kline->get("X")->is_writable());
    EXPECT_FALSE(lin->get("X")->is_writable());

    // Through LIN 01's own box: no question, K-Line 01 cleared.
    modal_answerer answers;
    static_cast<QCheckBox*>(lin->net_enable->get_widget())->setChecked(true);
    EXPECT_TRUE(answers.messages.isEmpty());
    EXPECT_EQ(word(), bit(lin_1));
    EXPECT_FALSE(kline->net_enable->get());
    EXPECT_FALSE(static_cast<QCheckBox*>(kline->net_enable->get_widget())->isChecked());
    EXPECT_FALSE(kline->get("X")->is_writable());
    EXPECT_TRUE(lin->get("X")->is_writable());
    EXPECT_TRUE(kline->net_enable->is_writable()) << "the switch stays usable";

    // From Network Enables, the page's own box follows.
    show("Network Enables");
    answers.buttons = {QMessageBox::Yes};
    box(kline_1)->click();
    EXPECT_EQ(word(), bit(kline_1));
    EXPECT_TRUE(kline->get("X")->is_writable());
    EXPECT_FALSE(lin->get("X")->is_writable());
    EXPECT_FALSE(static_cast<QCheckBox*>(lin->net_enable->get_widget())->isChecked());
    EXPECT_TRUE(static_cast<QCheckBox*>(kline->net_enable->get_widget())->isChecked())
        << "no box shows other than its bit";
}

TEST_F(device_root, a_model_without_enable_words) {
    test_model::with_enables = false;
    build(0, false);
    EXPECT_EQ(model->get("Network Enables"), nullptr);
    EXPECT_EQ(enables_page(), nullptr);
    EXPECT_EQ(page(kline_1)->net_enable, nullptr);
    show(qor::core::network_to_string(kline_1));
    EXPECT_TRUE(page(kline_1)->get("X")->is_writable()) << "every page stays writable";
}

TEST_F(device_root, network_page_outside_the_words) {
    build(0);
    // DW CAN 01 has code 0: inside the word. A network past 64 bits is not.
    plain_network far("AE 13", nullptr, false);
    far.add_network_enable(&model->enables, qor::core::get_ae(13));
    QWidget host;
    far.net_enable->init(&host);
    far.net_enable->update();
    auto* far_box = static_cast<QCheckBox*>(far.net_enable->get_widget());
    EXPECT_FALSE(far_box->isChecked());
    far_box->click();
    EXPECT_FALSE(far_box->isChecked()) << "reads clear";
    EXPECT_EQ(word(), 0u) << "writes nothing";
}

} // namespace

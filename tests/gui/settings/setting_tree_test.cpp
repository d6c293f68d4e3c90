// The setting tree: node ownership, lookups, write conditions and the life
// of settings beside their widgets.
#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/form_settings.h"
#include "gui/settings/leaf_settings.h"
#include "tests/gui/qt_app.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using qor::core::value;
using qor::pd::check_box_setting;
using qor::pd::form_container_settings;
using qor::pd::generic_setting;
using qor::pd::numeric_setting;

using vt = generic_setting::value_type;

// A setting of any value type with a plain widget, to see what it binds.
struct probe : generic_setting {
    // Kept here because the base constructor runs before the override exists: it takes t as an
    // argument of its own, and get_value_type() answers from this copy afterwards.
    vt type;
    probe(std::string name, vt t, qor::core::value* node)
        : generic_setting(std::move(name), t, node), type(t) {}
    value_type get_value_type() const override { return type; }
    ui_type get_ui_type() const override { return ui_type::line_edit; }
    QWidget* init_ui(QWidget* parent) override { return new QWidget(parent); }
    void update() override {}
};

// Naming the parameter type lets the tests write nested brace lists: object({{"speed",
// value(5ul)}}) first builds the members, which are then moved into the value.
value object(value::object_t members) {
    return value(std::move(members));
}

// With a null node the setting makes a value of its own type and owns it; with a given node it
// points at that one and leaves it to the caller.
TEST(setting_tree, owned_and_borrowed_nodes) {
    struct row {
        vt type;
        qor::core::value_type fresh;
    };
    row const rows[] = {
        {vt::signed_integer, qor::core::value_type::integer},
        {vt::unsigned_integer, qor::core::value_type::unsigned_integer},
        {vt::floating_point, qor::core::value_type::f64},
        {vt::boolean, qor::core::value_type::boolean},
        {vt::string, qor::core::value_type::string},
        {vt::array, qor::core::value_type::array},
        {vt::object, qor::core::value_type::object},
    };
    for (auto const& r : rows) {
        probe owned("x", r.type, nullptr);
        // Fatal, since the next line goes through the pointer.
        ASSERT_NE(owned.get_value(), nullptr);
        EXPECT_EQ(owned.get_value()->get_type(), r.fresh) << static_cast<int>(r.type);
    }
    probe unsigned_owned("x", vt::unsigned_integer, nullptr);
    EXPECT_EQ(unsigned_owned.get_value()->get_uint(), 0u);

    // Borrowed: bound as it is, and left intact (ASan sees any double free).
    value node("kept");
    { probe borrowed("x", vt::unsigned_integer, &node); }
    // The node holds a string although the setting is unsigned: neither binding nor the end of the
    // setting converts or clears it.
    EXPECT_EQ(node.get_string(), "kept");

    // Value type none binds nothing even when given a node, and its
    // callbacks get an invalid value.
    probe none("x", vt::none, &node);
    EXPECT_EQ(none.get_value(), nullptr);
    // Starting from false, the flag also proves that the callback ran at all.
    bool seen_invalid = false;
    none.add_callback([&](value const& v) { seen_invalid = !v.valid(); });
    none.update_callbacks();
    EXPECT_TRUE(seen_invalid);
}

// get() finds child settings by name, while getv() and hasv() look up keys in the page's own node.
// The two are separate: below, "Speed" is a name and "speed" a key.
TEST(setting_tree, lookups_and_binding_by_key) {
    // Declared before the page, so it outlives the settings that point into it.
    value tree = object({{"speed", value(5ul)}, {"flags", object({{"on", value(true)}})}});
    form_container_settings page("page", &tree);
    auto* first = page.emplace<probe>("x", vt::unsigned_integer, nullptr);
    page.emplace<probe>("x", vt::unsigned_integer, nullptr);
    EXPECT_EQ(page.get("x"), first) << "the first child of a name";
    EXPECT_EQ(page.get("X"), nullptr);
    EXPECT_EQ(first->get_parent(), &page);

    // Addresses are compared: getv() hands out the node inside the tree, not a copy of it.
    EXPECT_EQ(page.getv("speed"), &tree.get("speed"));
    EXPECT_EQ(page.getv("absent"), nullptr);
    EXPECT_TRUE(page.hasv("flags"));

    auto* speed = page.bind<numeric_setting<unsigned char>>("Speed", "speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->get_value(), &tree.get("speed"));
    // bind_in looks the key up in the node it is given instead of the page's own, yet the new
    // setting still becomes a child of this page. The last argument sets inverted.
    auto* on = page.bind_in<check_box_setting>(page.getv("flags"), "On", "on", true);
    ASSERT_NE(on, nullptr);
    EXPECT_TRUE(on->inverted);
    // Counted after the two bindings that succeed, so the three failing ones below must leave it
    // as it is.
    std::size_t const children = page.get_children().size();
    EXPECT_EQ(page.bind<check_box_setting>("Gone", "absent"), nullptr);
    EXPECT_EQ(page.bind_in<check_box_setting>(page.getv("speed"), "Inside a number", "on"),
              nullptr);
    EXPECT_EQ(page.bind_in<check_box_setting>(nullptr, "No node", "on"), nullptr);
    EXPECT_EQ(page.get_children().size(), children) << "a missing key adds nothing";

    EXPECT_EQ(generic_setting::text_of(speed), "5");
    EXPECT_EQ(generic_setting::text_of(nullptr), "");
}

// A group with its own switch: the switch is made independent, so disabling
// the group keeps it usable, and turning it back on re-enables the group.
TEST(setting_tree, group_switch_and_read_only) {
    // Qt needs its application object before the first widget is constructed; the tests above
    // build none.
    ensure_qt_app();
    value tree = object({{"on", value(true)}, {"speed", value(5ul)}, {"tdc", value(1ul)}});
    form_container_settings group("Group", &tree);
    auto* on = group.bind<check_box_setting>("On", "on");
    auto* speed = group.bind<numeric_setting<unsigned char>>("Speed", "speed");
    auto* tdc = group.bind<numeric_setting<unsigned char>>("TDC", "tdc");
    // The first argument is the setting to watch, the second the question asked again whenever
    // that one runs its callbacks. Here the watched setting is a child of the very group it
    // governs.
    group.add_write_condition(on, [on] { return on->get(); });
    EXPECT_TRUE(on->is_independent());
    EXPECT_FALSE(speed->is_independent());

    // Before any widget exists: callbacks run, nothing is enabled.
    int on_calls = 0;
    on->add_callback([&](value const&) { ++on_calls; });
    EXPECT_FALSE(group.is_writable());
    group.set_writable(false);
    group.update_callbacks();
    EXPECT_FALSE(group.is_writable()) << "a group is writable only once built";
    EXPECT_EQ(on_calls, 0) << "an independent child is not reached by its parent";
    on->update_callbacks();
    EXPECT_EQ(on_calls, 1);

    // Declared after the group, so at the end of the test the widgets go first and the settings
    // after them.
    QWidget host;
    // The group's widget is a form with one row each for Speed and TDC. The switch gets no row, so
    // the next line has to build its box separately.
    auto* form = static_cast<qor::pd::form*>(group.init(&host));
    auto* box = static_cast<QCheckBox*>(on->init(&host));
    EXPECT_EQ(form->get_rows().size(), 2u) << "the independent switch is left to the page";
    group.update();
    group.update_callbacks();
    EXPECT_TRUE(speed->is_writable());
    EXPECT_TRUE(on->is_writable());

    // A check box signals only a change, so this step relies on update() having ticked the box
    // from the tree's true. The edit then writes the tree and decides the group again, with no
    // call from the test.
    box->setChecked(false);
    EXPECT_EQ(tree.get("on"), value(false));
    EXPECT_FALSE(group.is_writable());
    EXPECT_FALSE(speed->is_writable());
    EXPECT_FALSE(speed->get_label()->isEnabled()) << "the label follows its editor";
    EXPECT_TRUE(on->is_writable()) << "the switch stays usable";

    box->setChecked(true);
    EXPECT_TRUE(group.is_writable());
    EXPECT_TRUE(speed->is_writable());
    EXPECT_TRUE(tdc->is_writable());

    // The switch is on and the group writable at this point, so the mark alone is what keeps TDC
    // disabled.
    tdc->mark_read_only();
    group.update_callbacks();
    EXPECT_FALSE(tdc->is_writable()) << "read only whatever the other conditions say";
    EXPECT_TRUE(speed->is_writable());
}

// Every condition of a setting must hold, and a watcher re-enables only
// through all of them.
TEST(setting_tree, conditions_of_several_watched_settings) {
    ensure_qt_app();
    value tree = object({{"a", value(true)}, {"b", value(true)}, {"x", value(1ul)}});
    form_container_settings group("", &tree);
    auto* a = group.bind<check_box_setting>("A", "a");
    auto* b = group.bind<check_box_setting>("B", "b");
    auto* x = group.bind<numeric_setting<unsigned char>>("X", "x");
    // One condition for a list of settings. A null entry is allowed, which is what bind() returns
    // for a missing key. The next line adds a second condition to x beside this one.
    generic_setting::add_write_conditions({x, nullptr}, a, [a] { return a->get(); });
    x->add_write_condition(b, [b] { return b->get(); });
    QWidget host;
    group.init(&host);
    group.update();
    group.update_callbacks();
    auto* box_a = static_cast<QCheckBox*>(a->get_widget());
    auto* box_b = static_cast<QCheckBox*>(b->get_widget());
    EXPECT_TRUE(x->is_writable());
    box_a->setChecked(false);
    EXPECT_FALSE(x->is_writable());
    // With both off, ticking A alone runs A's callbacks, and these must ask B's condition too: A
    // on and B off leaves x disabled, and only B's tick brings it back.
    box_b->setChecked(false);
    box_a->setChecked(true);
    EXPECT_FALSE(x->is_writable()) << "B's condition still fails";
    box_b->setChecked(true);
    EXPECT_TRUE(x->is_writable());
}

// A refresh decides each setting once: one watching several settings asks
// each of its conditions once, not again as each watched setting runs its
// callbacks, and ends as its conditions say wherever it stands in the tree.
TEST(setting_tree, refresh_decides_each_setting_once) {
    ensure_qt_app();
    value tree = object({{"y", value(1ul)}, {"z", value(true)}, {"x", value(1ul)}});
    std::vector<std::string> const keys = {"w0", "w1", "w2", "w3", "w4"};
    // The keys must be in the tree before the bindings below: bind() returns null for a missing
    // key, and the conditions go through those pointers.
    for (auto const& key : keys)
        tree.get_object()[key] = value(true);
    form_container_settings group("", &tree);
    // Y stands before the setting it watches, X after all of its.
    auto* y = group.bind<numeric_setting<unsigned char>>("Y", "y");
    auto* z = group.bind<check_box_setting>("Z", "z");
    y->add_write_condition(z, [z] { return z->get(); });
    std::vector<check_box_setting*> watched;
    for (auto const& key : keys)
        watched.push_back(group.bind<check_box_setting>(key, key));
    auto* x = group.bind<numeric_setting<unsigned char>>("X", "x");
    int asked = 0;
    // Each condition copies its own w, since the loop variable changes, but all share one counter
    // by reference.
    for (auto* w : watched)
        x->add_write_condition(w, [w, &asked] {
            ++asked;
            return w->get();
        });
    QWidget host;
    group.init(&host);
    // Brings the new widgets to their first state, so that the counts below cover a plain refresh
    // only.
    group.refresh();
    // The first round changes no value, the second turns both conditions off and the third turns
    // them on again.
    for (bool on : {true, false, true}) {
        // Written straight into the tree, so no widget signals and only the refresh can notice.
        // Only the last watched value changes: with w0 to w3 true, even an evaluation that stops
        // at the first failure asks all five. Asking again for each watched setting would give 25
        // when all hold.
        tree.get("w4") = value(on);
        tree.get("z") = value(on);
        asked = 0;
        group.refresh();
        EXPECT_EQ(asked, static_cast<int>(keys.size())) << on;
        EXPECT_EQ(x->is_writable(), on);
        EXPECT_EQ(y->is_writable(), on);
    }
}

// The tree may go before or after its widgets; an edit in a widget that
// outlives its setting reaches nothing.
TEST(setting_tree, tree_deleted_before_and_after_its_widgets) {
    ensure_qt_app();
    value tree = object({{"speed", value(5ul)}, {"on", value(false)}});
    auto build = [&](std::unique_ptr<form_container_settings>& group, QWidget& host) {
        group = std::make_unique<form_container_settings>("G", &tree);
        group->bind<numeric_setting<unsigned char>>("Speed", "speed");
        group->bind<check_box_setting>("On", "on");
        // A null node gives this setting a value of its own, so the group's end has an owned node
        // to free beside the two borrowed ones.
        group->emplace<check_box_setting>("Own", nullptr);
        group->init(&host);
        group->update();
    };
    {
        auto host = std::make_unique<QWidget>();
        std::unique_ptr<form_container_settings> group;
        build(group, *host);
        auto* edit = host->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // The widgets belong to host and stay alive, while the settings they were built for are
        // gone.
        group.reset();
        edit->setText("9");
        host->findChild<QCheckBox*>()->setChecked(true);
        EXPECT_EQ(tree.get("speed").get_uint(), 5u);
        EXPECT_EQ(tree.get("on"), value(false));
    }
    {
        auto host = std::make_unique<QWidget>();
        std::unique_ptr<form_container_settings> group;
        build(group, *host);
        // Only the host is deleted next, so this pointer into the group stays valid.
        auto* speed = group->get("Speed");
        host.reset();
        EXPECT_EQ(speed->get_widget(), nullptr);
        EXPECT_EQ(speed->get_label(), nullptr);
        // There is nothing to compare here: both calls must simply get through with every widget
        // gone.
        group->update();
        group->update_callbacks();
    }
    EXPECT_EQ(tree.get("speed").get_uint(), 5u);
}

} // namespace

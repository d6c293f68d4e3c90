/*
 * Checks how the page viewer turns a tree of named settings and a set of fixed pages into a
 * navigation list and a stack of widgets. Small setting classes count how often they are built and
 * a fixed page counts its updates, so the tests can tell registering, building and showing apart.
 * A typical test registers a device_tree and some fixed pages, calls finalize or refresh_nav to
 * lay out the rows, then switches pages by name or through the list. Where a tree is used, it is
 * declared before the viewer, so the viewer goes first while the settings behind its pages still
 * exist.
 */
#include "core/value.h"
#include "gui/settings/generic_setting.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/settings/page.h"
#include "gui/viewer/nav_list_model.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/viewer/page_viewer.h"
#include "tests/gui/qt_app.h"

#include <QLabel>
#include <QStackedWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using qor::pd::generic_setting;
using qor::pd::nav_list_model;
using qor::pd::page_viewer;

// A settings page that counts how often it is built.
struct counted_page_setting : generic_setting {
    // Points at a counter owned by the test's device_tree and shared by all pages of that tree, so
    // it gives a total and not a count per page.
    int* builds;
    counted_page_setting(std::string name, int* counter)
        : generic_setting(std::move(name), value_type::none, nullptr), builds(counter) {}
    value_type get_value_type() const override { return value_type::none; }
    // This type is what makes the viewer list the setting as a page; row_setting below differs in
    // it and gets no row.
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override {
        // Counted here because the widget is made in this call, so the total stays 0 for as long
        // as pages are merely registered or listed.
        ++*builds;
        return new QLabel(QString::fromStdString(get_name()), parent);
    }
    void update() override {}
};

// A form row, which never gets a page of its own.
struct row_setting : generic_setting {
    explicit row_setting(std::string name)
        : generic_setting(std::move(name), value_type::none, nullptr) {}
    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::line_edit; }
    QWidget* init_ui(QWidget* parent) override { return new QWidget(parent); }
    void update() override {}
};

// The root of a tree of pages.
struct root_setting : qor::pd::group_settings {
    root_setting() : group_settings("root", value_type::none, nullptr) {}
    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::device_root; }
    QWidget* init_ui(QWidget* parent) override { return new QWidget(parent); }
};

struct fixed_page : qor::pd::page {
    // Kept as a bare pointer and returned as it is, so the text must outlive the page; the tests
    // pass string literals.
    char const* name;
    int updates = 0;
    explicit fixed_page(char const* n) : name(n) {}
    // Counts how often the viewer refreshes the page, which the tests use as the number of times
    // it was shown.
    void update() override { ++updates; }
    char const* display_name() const override { return name; }
};

// The list's rows as text: "[section]", "  child", "top".
std::vector<std::string> rows_of(page_viewer& viewer) {
    // Reads the model and not the visible rows, so pages inside closed sections are listed too.
    auto* model = viewer.get_nav()->get_model();
    std::vector<std::string> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        std::string const label = model->label_at(r).toStdString();
        if (model->is_section_at(r))
            rows.push_back("[" + label + "]");
        else
            rows.push_back((model->is_child_at(r) ? "  " : "") + label);
    }
    return rows;
}

struct device_tree {
    root_setting root;
    // The pages keep this member's address, so a device_tree must stay where it was constructed
    // and not be copied or moved.
    int builds = 0;
    // Adds the pages in the order given, which lets a test hand over unsorted names and see the
    // viewer sort them.
    explicit device_tree(std::vector<std::string> const& names) {
        for (auto const& n : names)
            root.add(std::make_unique<counted_page_setting>(n, &builds));
    }
};

TEST(page_viewer, priority_of_names) {
    struct row {
        char const* name;
        // The place in the navigation order, lower first; -1 means the name has none. One suffix
        // of a space and two characters may come off before the lookup, so "DW CAN 03" is looked
        // up as "DW CAN" and gives 7, while "LIN 01 02" is left as "LIN 01", which has no place.
        int priority;
    };
    row const rows[] = {
        {"Info", 0},
        {"ISO9141/KeyWord 2000/K-Line", 13},
        {"DW CAN 03", 7},
        {"Ethernet 10G 01", 18},
        {"SFP Ethernet", 18},
        {"FlexRay 1A", 11}, // only the leading digit is read
        {"DW CAN 6", -1},   // " 6" is not two digits
        {"DW CAN01", -1},   // no space before the number
        {"LIN 01 02", -1},  // only one suffix comes off
        {"Ethernet gPTP", -1},
        {"info", -1},
        {"", -1},
    };
    // The lookup is static and works on the name alone, so this test needs neither a viewer nor
    // the Qt application.
    for (auto const& r : rows)
        EXPECT_EQ(page_viewer::priority_of(r.name), r.priority) << r.name;
}

TEST(page_viewer, navigation_order_and_grouping) {
    ensure_qt_app();
    struct row {
        char const* name;
        std::vector<std::string> settings_pages;
        // The rows in the format of rows_of. In the case of equal priorities, both Ethernet pages
        // have 18, so "Ethernet 10G 01" precedes "SFP Ethernet 01" by bytes. In the case of mixed
        // digits, "LIN 1" neither joins the [LIN] section nor shares its priority, so it comes
        // after it.
        std::vector<std::string> expected;
    };
    row const rows[] = {
        {"numbered siblings form a section in its priority place",
         {"LSFT CAN", "DW CAN 02", "Network Enables", "DW CAN 03", "DW CAN 01"},
         {"Network Enables", "[DW CAN]", "  DW CAN 01", "  DW CAN 02", "  DW CAN 03", "LSFT CAN"}},
        {"equal priorities go by bytes",
         {"Linux Settings", "SFP Ethernet 01", "Communication Settings", "Ethernet 10G 01"},
         {"Communication Settings", "Linux Settings", "Ethernet 10G 01", "SFP Ethernet 01"}},
        {"pages without priority come last, in byte order",
         {"zeta", "Ethernet gPTP", "ISO15765-2", "Alpha", "DW CAN 6"},
         {"ISO15765-2", "Alpha", "DW CAN 6", "Ethernet gPTP", "zeta"}},
        {"members ordered by bytes",
         {"AE 10", "AE 02", "AE 16", "AE 01", "AE 09"},
         {"[AE]", "  AE 01", "  AE 02", "  AE 09", "  AE 10", "  AE 16"}},
        {"letter suffixes stay top-level at their base priority",
         {"LIN", "FlexRay 1B", "CAN Terminations", "FlexRay 1A"},
         {"CAN Terminations", "FlexRay 1A", "FlexRay 1B", "LIN"}},
        {"a lone numbered page keeps its name", {"LIN 03", "SW CAN"}, {"SW CAN", "LIN 03"}},
        {"a page named like the section gets no row",
         {"DW CAN", "DW CAN 01", "DW CAN 02"},
         {"[DW CAN]", "  DW CAN 01", "  DW CAN 02"}},
        {"one and two digit numbers are not siblings",
         {"LIN 1", "LIN 01", "LIN 02"},
         {"[LIN]", "  LIN 01", "  LIN 02", "LIN 1"}},
        {"the section drops three bytes whatever they are",
         {"Port-01", "Port-02"},
         {"[Port]", "  Port-01", "  Port-02"}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        device_tree tree(r.settings_pages);
        page_viewer viewer;
        viewer.add_settings(&tree.root);
        // Lays out the rows directly, without finalize, since only their order and grouping matter
        // here.
        viewer.refresh_nav();
        EXPECT_EQ(rows_of(viewer), r.expected);
        EXPECT_EQ(tree.builds, 0) << "the navigation needs nothing but names";
    }
}

TEST(page_viewer, fixed_pages_and_settings_pages_together) {
    ensure_qt_app();
    // "Firmware" is registered both here and as a fixed page below, to see which of the two the
    // viewer keeps.
    device_tree tree({"DW CAN 01", "DW CAN 02", "Firmware"});
    tree.root.add(std::make_unique<row_setting>("Serial Number"));
    page_viewer viewer;
    viewer.add_settings(&tree.root);
    // Pages placed in the stack become its children in Qt, so the test does not delete them
    // itself.
    auto* info = new fixed_page("Info");
    auto* firmware = new fixed_page("Firmware");
    viewer.add_page(info);
    viewer.add_page(firmware);
    viewer.finalize();

    EXPECT_EQ(rows_of(viewer), (std::vector<std::string>{"Info", "Firmware", "[DW CAN]",
                                                         "  DW CAN 01", "  DW CAN 02"}))
        << "form rows are not pages; a fixed page replaces a settings page of its name";
    EXPECT_EQ(viewer.get_stack()->count(), 2) << "settings pages are not built yet";

    // After finalize every section is closed and its pages hidden.
    auto* nav = viewer.get_nav();
    // Rows are 0 Info, 1 Firmware, 2 the section, 3 and 4 its pages.
    EXPECT_TRUE(nav->get_model()->is_collapsed_at(2));
    EXPECT_FALSE(nav->isRowHidden(0));
    EXPECT_TRUE(nav->isRowHidden(3));
    EXPECT_TRUE(nav->isRowHidden(4));

    viewer.set_current_view("Firmware");
    EXPECT_EQ(viewer.get_stack()->currentWidget(), firmware);
    EXPECT_EQ(tree.builds, 0) << "the fixed page is shown, the settings page is never built";
    // Shown once: the list's report of its new current row does not show it again.
    EXPECT_EQ(firmware->updates, 1);
    // Picked in the list, it is shown once more.
    viewer.set_current_view("Info");
    // Info was shown in between because Qt reports a current row only when it changes, and
    // Firmware's row 1 was current already.
    nav->setCurrentIndex(nav->get_model()->index(1));
    EXPECT_EQ(firmware->updates, 2);
    EXPECT_EQ(nav->currentIndex().row(), 1);
}

TEST(page_viewer, settings_page_built_on_first_display_only) {
    ensure_qt_app();
    // Together with Info this gives rows 0 Info, 1 [DW CAN], 2 and 3 its pages, and 4 LIN, which
    // the row numbers below rely on.
    device_tree tree({"LIN", "DW CAN 01", "DW CAN 02"});
    page_viewer viewer;
    viewer.add_settings(&tree.root);
    auto* info = new fixed_page("Info");
    viewer.add_page(info);
    viewer.finalize();
    viewer.set_current_view("Info");
    ASSERT_EQ(viewer.get_stack()->currentWidget(), info);

    // The first display builds the page, so the count goes from 0 to 1 and the widget gets its
    // place in the stack.
    viewer.set_current_view("DW CAN 02");
    EXPECT_EQ(tree.builds, 1);
    auto const* data = viewer.find_page("DW CAN 02");
    ASSERT_NE(data, nullptr);
    // Checked before use, because widget() gives null for an index outside the stack and the
    // comparisons below would then mean little.
    ASSERT_GE(data->index, 0);
    QWidget* built = viewer.get_stack()->widget(data->index);
    EXPECT_EQ(viewer.get_stack()->currentWidget(), built);
    // The setting and the stack must refer to the same widget, which is how a second display can
    // find it again.
    EXPECT_EQ(tree.root.get("DW CAN 02")->get_widget(), built);
    auto* nav = viewer.get_nav();
    EXPECT_EQ(nav->get_model()->label_at(nav->currentIndex().row()), "DW CAN 02");
    EXPECT_TRUE(nav->get_model()->is_collapsed_at(1)) << "the section stays closed";

    viewer.set_current_view("Info");
    viewer.set_current_view("DW CAN 02");
    EXPECT_EQ(tree.builds, 1) << "shown again, not rebuilt";
    EXPECT_EQ(viewer.get_stack()->currentWidget(), built);

    // Picking a page in the list builds it the same way.
    nav->setCurrentIndex(nav->get_model()->index(4));
    EXPECT_EQ(nav->get_model()->label_at(4), "LIN");
    // LIN is the second page built. The stack then holds Info, DW CAN 02 and LIN; DW CAN 01 was
    // never shown and so has no widget.
    EXPECT_EQ(tree.builds, 2);
    EXPECT_EQ(viewer.get_stack()->count(), 3);

    // A name never registered changes nothing.
    QWidget* const before = viewer.get_stack()->currentWidget();
    int const row_before = nav->currentIndex().row();
    viewer.set_current_view("Ethernet");
    // "DW CAN" is in the list, but only as a section's label; no page was registered under it, so
    // it is treated like an unknown name.
    viewer.set_current_view("DW CAN");
    EXPECT_EQ(viewer.get_stack()->currentWidget(), before);
    EXPECT_EQ(nav->currentIndex().row(), row_before);
}

TEST(page_viewer, page_registered_after_finalize_is_shown_without_a_row) {
    ensure_qt_app();
    page_viewer viewer;
    auto* info = new fixed_page("Info");
    viewer.add_page(info);
    viewer.finalize();
    viewer.set_current_view("Info");
    auto* late = new fixed_page("Storage Disk");
    // finalize has already laid out the rows, so this page joins the stack but not the list.
    viewer.add_page(late);
    viewer.set_current_view("Storage Disk");
    EXPECT_EQ(viewer.get_stack()->currentWidget(), late);
    EXPECT_EQ(rows_of(viewer), std::vector<std::string>{"Info"});
    // No row matches the late page, so the list stays on Info even though the stack shows
    // something else.
    EXPECT_EQ(viewer.get_nav()->currentIndex().row(), 0);
}

TEST(page_viewer, check_boxes_reach_their_page_rows) {
    ensure_qt_app();
    qor::core::value word(static_cast<unsigned long>(0b10));
    qor::core::net_enables::enable_num bits{&word, qor::core::net_enable_size::bits_16};
    qor::pd::net_enable_setting can2(qor::core::cm_net{1}, &bits);
    qor::pd::net_enable_setting section_box(qor::core::cm_net{0}, &bits);
    qor::pd::net_enable_setting unknown(qor::core::cm_net{0}, &bits);
    device_tree tree({"DW CAN 01", "DW CAN 02", "LIN"});
    page_viewer viewer;
    // The boxes are registered before any page is known, so the viewer has to hold them by name
    // until finalize creates the rows.
    viewer.add_net_enable("DW CAN 02", &section_box);
    viewer.add_net_enable("DW CAN 02", &can2); // the second replaces the first
    // A section's row takes no box, and "Ethernet" below names no page of this tree; both
    // registrations must leave the rows untouched.
    viewer.add_net_enable("DW CAN", &section_box);
    viewer.add_net_enable("Ethernet", &unknown);
    viewer.add_settings(&tree.root);
    viewer.finalize();

    auto* model = viewer.get_nav()->get_model();
    std::vector<std::uintptr_t> boxes;
    // Rows are [DW CAN], DW CAN 01, DW CAN 02 and LIN, so only the third entry may hold an
    // address.
    for (int r = 0; r < model->rowCount(); ++r)
        boxes.push_back(model->index(r).data(nav_list_model::net_enable_role).toULongLong());
    EXPECT_EQ(boxes,
              (std::vector<std::uintptr_t>{0, 0, reinterpret_cast<std::uintptr_t>(&can2), 0}));
}

TEST(page_viewer, destroying_the_viewer_keeps_the_settings_tree) {
    ensure_qt_app();
    // Declared outside the block so that it outlives the viewer, which only borrows the root.
    device_tree tree({"LIN"});
    {
        page_viewer viewer;
        viewer.add_settings(&tree.root);
        viewer.finalize();
        viewer.set_current_view("LIN");
        // Makes sure that a widget was really built; otherwise the null check after the block
        // would pass without proving anything.
        ASSERT_NE(tree.root.get("LIN")->get_widget(), nullptr);
    }
    // The setting must not be left with a pointer to the destroyed widget, while the setting
    // itself stays in the tree.
    EXPECT_EQ(tree.root.get("LIN")->get_widget(), nullptr) << "the built page went with the viewer";
    EXPECT_NE(tree.root.get("LIN"), nullptr);
}

} // namespace

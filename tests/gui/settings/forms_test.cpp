// Form widgets and pages: which rows a form makes of a setting tree, how a
// row lays out its setting, and the pages that show a form.
#include "core/value.h"
#include "gui/settings/check_label.h"
#include "gui/settings/collapsible_section.h"
#include "gui/settings/flow_layout.h"
#include "gui/settings/form.h"
#include "gui/settings/form_settings.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/network_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/readable_pages.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using qor::core::value;
using namespace qor::pd;
using ui = generic_setting::ui_type;
using vt = generic_setting::value_type;

// A setting of a given ui type whose editor has a given width.
struct sized : generic_setting {
    ui kind;
    // Used by hinted as its size hint; the editors made here ignore it.
    int width;
    // The setting has no node, so these tests concern layout alone and no value is read or
    // written.
    sized(std::string name, ui k, int w = 100)
        : generic_setting(std::move(name), vt::none, nullptr), kind(k), width(w) {}
    value_type get_value_type() const override { return vt::none; }
    ui_type get_ui_type() const override { return kind; }
    QWidget* init_ui(QWidget* parent) override {
        if (kind == ui::check_box)
            return new QCheckBox(parent);
        auto* w = new QLineEdit(parent);
        // The object name lets row_names tell which setting a row holds. Check boxes return above
        // without one.
        w->setObjectName(QString::fromStdString(get_name()));
        return w;
    }
    void update() override {}
};

// Editors whose size hint is their given width.
struct hinted_edit : QLineEdit {
    int width;
    hinted_edit(int w, QWidget* parent) : QLineEdit(parent), width(w) {}
    QSize sizeHint() const override { return {width, 20}; }
};
struct hinted : sized {
    using sized::sized;
    QWidget* init_ui(QWidget* parent) override {
        // Other kinds fall back to the plain editors, so a check box keeps its natural size
        // whatever width it was given.
        if (kind != ui::line_edit)
            return sized::init_ui(parent);
        return new hinted_edit(width, parent);
    }
};

// An embedded block: a form of its own.
struct block : form_container_settings {
    explicit block(std::string name) : form_container_settings(std::move(name), nullptr) {}
};

// Turns rows into text that can be compared as one list. A row without content is tested first,
// and is_form guards the cast, since only such a row's content is a form.
std::vector<std::string> row_names(form const& f) {
    std::vector<std::string> names;
    for (auto* row : f.get_rows()) {
        QWidget* content = row->get_content();
        if (!content)
            names.push_back("(empty)");
        else if (row->is_form())
            names.push_back("form " + static_cast<form*>(content)->get_title().toStdString());
        else
            names.push_back(content->objectName().toStdString());
    }
    return names;
}

TEST(forms, children_in_form_order) {
    ensure_qt_app();
    form_container_settings parent("", nullptr);
    parent.emplace<sized>("a", ui::line_edit);
    // Added second but expected last: a form places embedded blocks after the plain fields.
    parent.emplace<block>("embedded");
    parent.emplace<sized>("c", ui::check_box);
    parent.emplace<sized>("page", ui::page);
    parent.emplace<sized>("e", ui::line_edit);
    auto* own_switch = parent.emplace<sized>("switch", ui::check_box);
    own_switch->set_independent(true);
    parent.emplace<sized>("six", ui::block);

    QWidget host;
    generic_form f(&host);
    f.add_children_for(&parent);
    auto names = row_names(f);
    // The check box has no object name, so its row reads as an empty string. It gets a readable
    // name here, while a wrong name in its place is kept and fails the comparison.
    names[1] = names[1].empty() ? "check box" : names[1];
    EXPECT_EQ(names, (std::vector<std::string>{"a", "check box", "e", "form embedded"}))
        << "fields in order, then blocks; pages, ui type 6 and independent children left out";
    // A null widget shows that the children left out were not merely hidden: their editors were
    // not created at all.
    EXPECT_EQ(parent.get("page")->get_widget(), nullptr);
    EXPECT_EQ(own_switch->get_widget(), nullptr);
}

TEST(forms, invalid_ui_types_are_logged) {
    ensure_qt_app();
    QWidget host;
    generic_form f(&host);
    sized page("Some Page", ui::page);
    sized root("Root", ui::device_root);
    // Capturing starts after the form and settings exist, so the text holds only what the two adds
    // print.
    testing::internal::CaptureStdout();
    f.add(&page);
    f.add(&root);
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error: Attempted to add invalid ui_type to form, ui_type: 7\n"
                   "Setting id: Some Page\n"
                   "Error: Attempted to add invalid ui_type to form, ui_type: 8\n"
                   "Setting id: Root\n");
    // A refused setting still costs a row: add makes the row first, and it stays behind without
    // content or layout.
    ASSERT_EQ(f.get_rows().size(), 2u);
    EXPECT_EQ(f.get_rows()[0]->get_content(), nullptr);
    EXPECT_EQ(f.get_rows()[0]->layout(), nullptr) << "an empty row";
}

TEST(forms, card_form_rows_join_the_form_layout) {
    ensure_qt_app();
    // Three settings below share the "ip" node. Each has an editor of its own, so one node is
    // enough to compare the kinds of row.
    value tree = value(value::object_t{{"ip", value("1.2.3.4")}, {"on", value(true)}});
    form_container_settings page("", &tree);
    auto* ip = page.bind<ipv4_address_setting>("IP Address", "ip");
    auto* described = page.bind<ipv4_address_setting>("Gateway", "ip");
    described->description = "Where packets leave the network.";
    auto* on = page.bind<check_box_setting>("Enabled", "on");
    on->description = "Turns the port on.";
    auto* helped = page.bind<ipv4_address_setting>("Mask", "ip");
    helped->tooltip = "The network's mask.";

    QWidget host;
    card_styled_form f("Card", &host);
    f.add_children_for(&page);
    auto const& rows = f.get_rows();
    ASSERT_EQ(rows.size(), 4u);
    // A plain field's editor is moved out of its row into the card's own grid, so the editor's
    // parent leads to the shared layout.
    auto* layout = static_cast<QFormLayout*>(ip->get_widget()->parentWidget()->layout());

    // A plain field: label and editor in the layout's columns, row hidden.
    EXPECT_TRUE(rows[0]->isHidden());
    EXPECT_EQ(rows[0]->get_content(), ip->get_widget());
    int at = -1;
    QFormLayout::ItemRole role{};
    // Finds the grid row the editor landed in; the label is then looked up on that same row, which
    // shows the two are paired.
    layout->getWidgetPosition(ip->get_widget(), &at, &role);
    EXPECT_EQ(role, QFormLayout::FieldRole);
    EXPECT_EQ(layout->itemAt(at, QFormLayout::LabelRole)->widget(), ip->get_label());
    EXPECT_EQ(static_cast<QLabel*>(ip->get_label())->text(), "IP Address");
    // The least width is ten line heights, so it grows with the font: with a line of 18 pixels it
    // is 180.
    EXPECT_GE(ip->get_widget()->minimumWidth(), 10 * QFontMetrics(QApplication::font()).height());

    // With a description the row keeps its own layout: label and editor on
    // one line, the description under them across the row's whole width.
    EXPECT_FALSE(rows[1]->isHidden());
    EXPECT_EQ(rows[1]->get_content(), described->get_widget());
    auto* first_line = described->get_widget()->parentWidget();
    EXPECT_EQ(first_line->parentWidget(), rows[1]);
    EXPECT_EQ(described->get_label()->parentWidget(), first_line);
    // The field's own label sits one level deeper, inside the first line, so a search among direct
    // children finds the description alone.
    auto const under = rows[1]->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(under.size(), 1);
    EXPECT_EQ(under[0]->text(), "Where packets leave the network.");
    f.resize(600, 400);
    // Widths and positions are settled only once the window is shown and its events have run.
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(under[0]->width(), rows[1]->width());
    EXPECT_GT(under[0]->y(), first_line->y());

    // A check box with a description: box, label, then the description.
    EXPECT_EQ(rows[2]->get_content(), on->get_widget());
    EXPECT_EQ(on->get_widget()->parentWidget(), on->get_label()->parentWidget());
    auto labels = rows[2]->findChildren<QLabel*>();
    // The setting's label and the description; the check box must not bring a text of its own as a
    // third.
    ASSERT_EQ(labels.size(), 2);

    // A tooltip: the container of editor and help button is the content.
    QWidget* container = rows[3]->get_content();
    EXPECT_NE(container, helped->get_widget());
    EXPECT_EQ(helped->get_widget()->parentWidget(), container);
    auto* help = container->findChild<tool_tip*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->toolTip(), "The network's mask.");
    EXPECT_FALSE(help->icon().isNull()) << "about.png from the resource folder";

    // A check box without description in a plain form: box, label, stretch.
    QWidget plain_host;
    // A row used on its own, outside a form, so no card can move its content elsewhere.
    form_row row(&plain_host);
    sized box("Box", ui::check_box);
    row.set(&box);
    auto* line = qobject_cast<QHBoxLayout*>(row.layout());
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->count(), 3);
    EXPECT_EQ(line->itemAt(0)->widget(), box.get_widget());
    EXPECT_EQ(line->itemAt(1)->widget(), box.get_label());
    // An item gives a spacer only if it is a stretch or spacing, so this tells the stretch from a
    // third widget.
    EXPECT_NE(line->itemAt(2)->spacerItem(), nullptr);
    sized later("Later", ui::line_edit);
    // The row already holds the box, so this call returns without building an editor for the
    // second setting.
    row.set(&later);
    EXPECT_EQ(later.get_widget(), nullptr) << "a row is set once";
}

TEST(forms, align_fields_and_headers) {
    ensure_qt_app();
    hinted narrow("narrow", ui::line_edit, 180);
    hinted wide("wide", ui::line_edit, 220);
    hinted box("box", ui::check_box);
    hinted inner_wide("inner", ui::line_edit, 240);
    QWidget host;
    generic_form f("Outer", {&narrow, &wide, &box}, &host);
    // Check boxes are left out of both figures: the largest hint is the 220 of the wide editor and
    // the smallest the 180 of the narrow one.
    EXPECT_EQ(f.get_max_field_width(), 220);
    EXPECT_EQ(f.get_min_field_width(), 180);
    // Gives each field the widest hint as its fixed width, so the narrow editor grows from 180 to
    // 220.
    f.align_fields(true);
    EXPECT_EQ(narrow.get_widget()->width(), 220);
    EXPECT_EQ(narrow.get_widget()->minimumWidth(), 220);
    EXPECT_EQ(wide.get_widget()->maximumWidth(), 220);
    EXPECT_NE(box.get_widget()->minimumWidth(), 220) << "check boxes keep their size";

    // Nested forms count with their own fields and are aligned with them.
    generic_form outer("Nested", &host);
    outer.add_row()->set(new generic_form("Inner", {&inner_wide}, &outer));
    EXPECT_EQ(outer.get_max_field_width(), 240);
    // The width reaches the fields of nested forms too, and it wins over their hints: the inner
    // editor wants 240 and is held to 200.
    outer.set_field_width(200);
    EXPECT_EQ(inner_wide.get_widget()->maximumWidth(), 200);

    form_header* header = f.make_header("Title");
    EXPECT_EQ(f.get_title(), "Title");
    // The header is made once and handed back afterwards, so callers may ask for it repeatedly
    // without losing items already in it.
    EXPECT_EQ(f.make_header("Other"), header);
    EXPECT_EQ(f.get_title(), "Title") << "a second header changes nothing";
    EXPECT_EQ(f.get_header(), header);
    generic_form untitled("Kept", &host);
    untitled.make_header("");
    EXPECT_EQ(untitled.get_title(), "Kept") << "an empty title leaves the box's";

    // Header items appear left to right; a check box before its label.
    value on(true);
    check_box_setting check("Check", &on);
    list_setting mode("Mode", nullptr, {"A"});
    // The flag asks for a bold label, which is checked below on the second setting.
    header->add(&check, false);
    header->add(&mode, true);
    auto* items = header->get_content_layout();
    // Each setting adds two widgets straight to the line, its label and its editor, so two
    // settings make four items.
    ASSERT_EQ(items->count(), 4);
    EXPECT_EQ(items->itemAt(0)->widget(), check.get_widget());
    EXPECT_EQ(items->itemAt(1)->widget(), check.get_label());
    EXPECT_EQ(items->itemAt(2)->widget(), mode.get_label());
    EXPECT_EQ(items->itemAt(3)->widget(), mode.get_widget());
    EXPECT_TRUE(static_cast<QLabel*>(mode.get_label())->font().bold());
}

// Header items stand half a line further apart than a label from its own
// editor, whatever kinds follow each other.
TEST(forms, header_items_stand_apart) {
    ensure_qt_app();
    value on(true);
    check_box_setting first("Enable TCP/IP", &on);
    list_setting mode("Link Mode", nullptr, {"Auto"});
    list_setting speed("Speed", nullptr, {"Auto"});
    check_box_setting last("Enable Device Hosting", &on);
    check_box_setting after("Enable MAC Spoofing", &on);
    QWidget host;
    generic_form f("Header", &host);
    auto* header = f.make_header("");
    // The order is chosen so that neighbours meet in four ways: check box then list, list then
    // list, list then check box, and check box then check box.
    for (auto* setting :
         std::initializer_list<generic_setting*>{&first, &mode, &speed, &last, &after})
        header->add(setting, false);
    host.resize(1200, 200);
    host.show();
    QApplication::processEvents();
    int const line = QFontMetrics(QApplication::font()).height();
    // The space between the ink of two neighbours: a label's text, not its margins.
    auto ink_of = [](generic_setting& s, bool label) {
        // Geometries are relative to the parent, so they can be compared only because the header's
        // labels and editors share one.
        QWidget* w = label ? s.get_label() : s.get_widget();
        QRect r = w->geometry();
        if (auto* l = qobject_cast<QLabel*>(w))
            r = r.marginsRemoved(l->contentsMargins());
        return r;
    };
    // Within an item, a label and its editor stand the layout's spacing apart.
    int const within = ink_of(mode, false).left() - ink_of(mode, true).right();
    struct neighbours {
        char const* what;
        QRect left;
        QRect right;
    };
    // QRect::right lies one pixel inside the edge, for these gaps and for the one within an item
    // alike, so the comparison is not skewed. With a line of 18 pixels, items must stand 9 pixels
    // further apart than a label from its editor.
    for (auto const& n :
         {neighbours{"box, then a label", ink_of(first, true), ink_of(mode, true)},
          neighbours{"editor, then a label", ink_of(mode, false), ink_of(speed, true)},
          neighbours{"editor, then a box", ink_of(speed, false), last.get_widget()->geometry()},
          neighbours{"box label, then a box", ink_of(last, true), after.get_widget()->geometry()}})
        EXPECT_GE(n.right.left() - n.left.right(), within + line / 2) << n.what;
}

// An editor in a header is as wide as its longest choice needs, in the
// default font and in a larger one.
TEST(forms, a_header_editor_keeps_its_text_in_any_font) {
    ensure_qt_app();
    // Height 0 stands for the default font.
    for (int const height : {0, 18}) {
        SCOPED_TRACE(height);
        // Declared before the host, so a larger font outlives the widgets that use it and is gone
        // before the next pass.
        std::optional<readable::font_of_height> font;
        if (height > 0)
            font.emplace(height);
        QWidget host;
        generic_form f("Header", &host);
        auto* choices = new QComboBox(&host);
        choices->addItems({"Short", "Port 1 and 2 Single Manager Mode"});
        f.get_header()->add(choices);
        // A host a hundred lines wide leaves ample room, so a choice that comes out too narrow is
        // not the fault of the window.
        host.resize(100 * QFontMetrics(QApplication::font()).height(), 200);
        host.show();
        QApplication::processEvents();
        EXPECT_GE(choices->width(), choices->sizeHint().width());
    }
}

// A header narrower than its items wraps them onto more lines, each label
// with its editor; the rows below it, and an open section holding it, make
// room for every line.
TEST(forms, a_narrow_header_wraps) {
    ensure_qt_app();
    value on(true);
    check_box_setting enable("Network Enable", &on);
    list_setting mode("Mode", nullptr, {"Normal"});
    list_setting timing("Timing Mode", nullptr, {"Baud Rate"});
    check_box_setting fd("FD Enabled", &on);
    check_box_setting iso("FD ISO", &on);
    list_setting baud("Baud Rate", nullptr, {"500000"});
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    // Set by the builder below, which captures it by reference; it stays null until the section
    // builds its content.
    generic_form* f = nullptr;
    auto* section = new collapsible_section(
        "DW CAN",
        [&](QWidget* parent) {
            f = new generic_form("DW CAN 06", parent);
            for (auto* s :
                 std::initializer_list<generic_setting*>{&enable, &mode, &timing, &fd, &iso})
                f->get_header()->add(s, false);
            f->add(&baud);
            return f;
        },
        &host);
    column->addWidget(section);
    // The stretch takes the column's spare height, so the section gets no more than it asks for.
    column->addStretch();
    // Builds the content without opening the section, which makes the header's size known before
    // the host's width is chosen.
    section->init();
    ASSERT_NE(f, nullptr);
    int const one_line = f->get_header()->sizeHint().width();
    // A minimum near the full line would keep the form from shrinking to the host's width, and
    // then nothing would have to wrap.
    EXPECT_LT(f->minimumSizeHint().width(), one_line * 2 / 3) << "the widest item sets the minimum";
    // Two thirds of the one-line width cannot hold all five items, so at least one must move to a
    // further line.
    host.resize(one_line * 2 / 3, 800);
    host.show();
    section->expand();
    // The opening's short animation, run to its end.
    auto* opening = section->findChild<QAbstractAnimation*>();
    ASSERT_NE(opening, nullptr);
    opening->setCurrentTime(opening->totalDuration());
    // The header's height follows from its width, and the heights of the form and the section
    // follow from the header's, so the layout may need several rounds to settle.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    // Header items and form rows have different parents, so positions are mapped to the form
    // before they are compared.
    auto at = [f](QWidget* w) {
        return QRect(w->mapTo(f, QPoint(0, 0)), w->size());
    };
    EXPECT_LE(f->width(), host.width());
    EXPECT_GT(at(iso.get_widget()).top(), at(enable.get_widget()).bottom()) << "not wrapped";
    EXPECT_EQ(at(timing.get_label()).center().y(), at(timing.get_widget()).center().y())
        << "a label stays with its editor";
    // Which item ends up lowest depends on where the lines break, so the lower edges of all
    // editors and labels are taken together.
    int lowest = 0;
    for (auto* s : std::initializer_list<generic_setting*>{&enable, &mode, &timing, &fd, &iso})
        lowest = std::max({lowest, at(s->get_widget()).bottom(), at(s->get_label()).bottom()});
    EXPECT_GT(at(baud.get_label()).top(), lowest) << "the row below overlaps the header";
    // The editor of the last row marks the end of the content. If its lower edge lies within the
    // viewport, the opened height counted the wrapped lines.
    QWidget* viewport = section->get_content_area()->viewport();
    EXPECT_LE(baud.get_widget()->mapTo(viewport, QPoint(0, baud.get_widget()->height())).y(),
              viewport->height())
        << "the open section cuts its content";
}

// A form setting as a page: a settings page with one card form titled by
// the page; a network page's enable box is its first row.
TEST(forms, settings_pages) {
    ensure_qt_app();
    // The value 0b10 has bit 1 set and bit 0 clear, so of the two networks below the one with
    // index 1 starts enabled.
    value tree = value(value::object_t{{"x", value(1ul)}, {"bits", value(0b10ul)}});
    struct plain_page : form_settings {
        using form_settings::form_settings;
        void declare() override { bind<numeric_setting<unsigned char>>("X", "x"); }
    };
    struct network_page : network_settings {
        using network_settings::network_settings;
        void declare() override { bind<numeric_setting<unsigned char>>("X", "x"); }
    };
    QWidget host;
    // The last argument tells a page from an embedded block: with false, init returns a settings
    // page, with true a bare form.
    plain_page plain("Plain", &tree, false);
    auto* page = qobject_cast<settings_page*>(plain.init(&host));
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->display_name(), "Plain");
    ASSERT_EQ(page->get_sections().size(), 1u);
    auto* card = qobject_cast<card_styled_form*>(page->get_sections()[0]->content());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->get_title(), "Plain");
    ASSERT_EQ(card->get_rows().size(), 1u);
    EXPECT_EQ(card->get_rows()[0]->get_content(), plain.get("X")->get_widget())
        << "no enable row for a page that is no network page";

    qor::core::net_enables enables;
    enables.add(tree.getp("bits"), qor::core::net_enable_size::bits_16);
    network_page net("DW CAN 02", &tree, false);
    // Has to come before init, which builds the enable box as the first row of the card.
    net.add_network_enable(&enables, qor::core::cm_net{1});
    auto* net_page = static_cast<settings_page*>(net.init(&host));
    auto* net_card = static_cast<form*>(net_page->get_sections()[0]->content());
    ASSERT_EQ(net_card->get_rows().size(), 2u);
    EXPECT_EQ(net_card->get_rows()[0]->findChild<QCheckBox*>(), net.net_enable->get_widget());
    EXPECT_EQ(static_cast<QLabel*>(net.net_enable->get_label())->text(), "Network Enable");
    // Brings the editors in line with the tree; bit 1 is set, so the box becomes checked and the
    // page writable.
    net_page->update();
    EXPECT_TRUE(static_cast<QCheckBox*>(net.net_enable->get_widget())->isChecked());
    EXPECT_TRUE(net.get("X")->is_writable());
    // Unchecking clears bit 1 in the node, so 0b10 becomes 0, and the page's other settings are
    // locked in the same step.
    static_cast<QCheckBox*>(net.net_enable->get_widget())->setChecked(false);
    EXPECT_EQ(tree.get("bits").get_uint(), 0u);
    EXPECT_FALSE(net.get("X")->is_writable()) << "a cleared bit makes the page read only";
    // The enable box is exempt from the lock it causes; otherwise a network once switched off
    // could not be switched on again.
    EXPECT_TRUE(net.net_enable->is_writable());
    static_cast<QCheckBox*>(net.net_enable->get_widget())->setChecked(true);
    EXPECT_TRUE(net.get("X")->is_writable());

    // Embedded, the enable box leads the header.
    network_page embedded("DW CAN 01", &tree, true);
    embedded.add_network_enable(&enables, qor::core::cm_net{0});
    auto* block = qobject_cast<generic_form*>(embedded.init(&host));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->get_title(), "DW CAN 01");
    auto* header = block->get_header()->get_content_layout();
    EXPECT_EQ(header->itemAt(0)->widget(), embedded.net_enable->get_widget());

    // A section holding something else retitles nothing; its column asks
    // for 40 to 80 lines, gives up width where the page is narrower down to
    // its content's minimum, and is never squeezed below that.
    margined_page fixed("Fixed", &host);
    auto* section = fixed.make_section();
    auto* box = new QGroupBox("Own", &fixed);
    section->set(box);
    EXPECT_EQ(box->title(), "Own");
    int const line = QFontMetrics(QApplication::font()).height();
    // Each section wraps its content in a column widget, which carries the width limits checked
    // here.
    QWidget* column = box->parentWidget();
    // The limits are counted in line heights: with a line of 18 pixels the column asks for 720 and
    // stops at 1440.
    EXPECT_EQ(column->sizeHint().width(), 40 * line);
    EXPECT_EQ(column->minimumSizeHint().width(), box->minimumSizeHint().width());
    EXPECT_EQ(column->maximumWidth(), 80 * line);
    auto* wide = new QWidget(&fixed);
    // This content needs 50 lines, more than the 40 a column asks for, so its minimum has to
    // override the column's wish.
    wide->setMinimumWidth(50 * line);
    fixed.make_section()->set(wide);
    EXPECT_EQ(wide->parentWidget()->minimumSizeHint().width(), 50 * line);
    // The sections share one column, as wide as the widest needs, and stand
    // its spacing apart however tall the page is.
    fixed.resize(100 * line, 60 * line);
    host.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    auto const& sections = fixed.get_sections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]->width(), sections[1]->width());
    EXPECT_EQ(sections[0]->height(), sections[0]->sizeHint().height())
        << "no taller than its content";
    // QRect::bottom is the last pixel inside, hence the extra 1: if the first section ends at
    // pixel 99 and the second starts at 120, the 20 pixels between them are free.
    EXPECT_EQ(sections[1]->geometry().top() - sections[0]->geometry().bottom() - 1, 20);
}

// Settings side by side in one row wrap onto more lines where the row is
// narrow, each label on its editor's line and a check box before its label;
// the row is as tall as its lines. A form inside a card keeps to the card's
// padding at the sides; one on its own keeps its layout's margins.
TEST(forms, side_by_side_settings_wrap_and_nested_forms_drop_side_margins) {
    ensure_qt_app();
    QWidget host;
    auto* row = new form_row(&host);
    sized first("First", ui::line_edit);
    sized second("Second", ui::line_edit);
    sized tick("Tick", ui::check_box);
    // Unlike set, which takes a single setting once, add may be called repeatedly and puts the
    // settings side by side.
    for (auto* s : {&first, &second, &tick})
        row->add(s);
    int const line = QFontMetrics(QApplication::font()).height();
    struct width_case {
        int width;
        bool one_line;
    };
    // At 100 lines the three settings fit side by side; at 14 they do not, so the row must break.
    for (auto const c : {width_case{100 * line, true}, width_case{14 * line, false}}) {
        SCOPED_TRACE(c.width);
        row->setFixedWidth(c.width);
        // No layout manages the row here, so the test does a parent's part: it asks how tall the
        // row is at this width and gives it that height.
        row->setFixedHeight(row->heightForWidth(c.width));
        host.show();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        for (auto* s : {&first, &second, &tick}) {
            QRect const editor = s->get_widget()->geometry();
            QRect const label = s->get_label()->geometry();
            EXPECT_EQ(editor.center().y(), label.center().y()) << s->get_name();
            EXPECT_LE(editor.right(), c.width) << s->get_name();
        }
        EXPECT_LT(tick.get_widget()->x(), tick.get_label()->x()) << "the box leads its label";
        EXPECT_LT(first.get_label()->x(), first.get_widget()->x());
        // The tick box was added last, so if it is level with the first editor nothing has
        // wrapped.
        bool const one_line = first.get_widget()->y() == tick.get_widget()->y();
        EXPECT_EQ(one_line, c.one_line);
    }

    card_styled_form card("Card", &host);
    // Its parent is what makes this form nested: it is created inside a row of the card and needs
    // no call to set.
    auto* nested = new generic_form("Nested", card.add_row());
    generic_form alone("Alone", &host);
    auto const side_margins = [](form const& f) {
        // The form's fields sit in a group box, so the margins in question belong to that box's
        // layout.
        QMargins const m = f.findChild<QGroupBox*>()->layout()->contentsMargins();
        return m.left() + m.right();
    };
    EXPECT_EQ(side_margins(*nested), 0);
    EXPECT_GT(side_margins(alone), 0);
}

// Items of a wrapping line that expand sideways share what their line leaves
// over, one up to its maximum width; the others keep their size hint. Where
// the line is narrow, they wrap one below the other, and each expanding one
// is as wide as its line.
TEST(forms, a_wrapping_line_gives_its_spare_width_to_expanding_items) {
    ensure_qt_app();
    wrapping_line line;
    // All three items ask for 100 pixels and differ only in policy and maximum, so any difference
    // in width comes from those two.
    auto const make = [&line](QSizePolicy::Policy policy, int max) {
        auto* w = new hinted_edit(100, &line);
        w->setSizePolicy(policy, QSizePolicy::Fixed);
        w->setMaximumWidth(max);
        line.add(w);
        return w;
    };
    QWidget* kept = make(QSizePolicy::Preferred, QWIDGETSIZE_MAX);
    QWidget* capped = make(QSizePolicy::Expanding, 130);
    QWidget* grows = make(QSizePolicy::Expanding, QWIDGETSIZE_MAX);
    struct width_case {
        int width;
        // Expected widths; -1 marks one that is not compared, as the wide case checks the item's
        // right edge instead.
        int kept, capped, grows;
        bool one_line;
    };
    // At 1000 pixels one line holds all three: the first keeps 100, the second stops at its
    // maximum of 130 and the last takes the rest. At 150 not even two hints of 100 fit, so each
    // has its own line and the last fills it.
    for (auto const c :
         {width_case{1000, 100, 130, -1, true}, width_case{150, 100, 130, 150, false}}) {
        SCOPED_TRACE(c.width);
        line.setFixedSize(c.width, line.heightForWidth(c.width));
        line.show();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        EXPECT_EQ(kept->width(), c.kept);
        EXPECT_EQ(capped->width(), c.capped);
        if (c.one_line) {
            EXPECT_EQ(grows->y(), kept->y());
            // QRect::right is the last pixel inside, so an item that reaches the edge of a 1000
            // pixel line ends at 999.
            EXPECT_EQ(grows->geometry().right(), c.width - 1) << "the line's spare width is lost";
        } else {
            EXPECT_GT(capped->y(), kept->geometry().bottom());
            EXPECT_GT(grows->y(), capped->geometry().bottom());
            EXPECT_EQ(grows->width(), c.grows);
        }
    }
}

// The shape a page declares: header items and side-by-side columns.
TEST(forms, declared_shape) {
    ensure_qt_app();
    value tree = value(value::object_t{
        {"mode", value("A")}, {"baud", value("B")}, {"fd", value("B")}, {"tdc", value(3ul)}});
    struct shaped : form_settings {
        using form_settings::form_settings;
        void declare() override {
            auto* mode = bind<list_setting>("Mode", "mode", std::vector<std::string>{"A", "B"});
            auto* baud = bind<list_setting>("Baud Rate", "baud", std::vector<std::string>{"B"});
            auto* fd = bind<list_setting>("FD Baud Rate", "fd", std::vector<std::string>{"B"});
            // Named in neither the header nor a column, so it becomes an ordinary row, placed
            // before the columns.
            auto* tdc = bind<numeric_setting<unsigned char>>("TDC", "tdc");
            // The tree has no "gone" key, so bind adds no setting and returns null.
            auto* missing = bind<numeric_setting<unsigned char>>("Gone", "gone");
            // Null entries are allowed in the shape and skipped, so a page can list a setting
            // without testing whether its node exists.
            shape.header = {mode, missing};
            shape.columns = {{"CAN Timing", {baud, missing}}, {"CAN FD Timing", {fd}}};
            (void)tdc;
        }
    };
    QWidget host;
    shaped page("Shaped", &tree, false);
    auto* p = static_cast<settings_page*>(page.init(&host));
    auto* card = static_cast<form*>(p->get_sections()[0]->content());
    auto const& rows = card->get_rows();
    ASSERT_EQ(rows.size(), 2u) << "TDC, then the columns";
    EXPECT_EQ(rows[0]->get_content(), page.get("TDC")->get_widget());
    // The columns are the direct children of the row's content; a deeper search could also pick up
    // forms nested inside them.
    auto forms = rows[1]->get_content()->findChildren<generic_form*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(forms.size(), 2);
    EXPECT_EQ(forms[0]->get_title(), "CAN Timing");
    EXPECT_EQ(forms[1]->get_title(), "CAN FD Timing");
    // The missing setting leaves no gap: the first column holds the baud rate alone.
    EXPECT_EQ(forms[0]->get_rows().size(), 1u);
    EXPECT_EQ(page.get("Mode")->get_widget()->parentWidget(), card->get_header()->get_content());
    EXPECT_EQ(page.get("Gone"), nullptr);
    // A second init builds the widgets anew but must not declare again, or the four bound settings
    // would be there twice.
    page.init(&host);
    EXPECT_EQ(page.get_children().size(), 4u) << "declared once";
}

TEST(forms, collapsible_section) {
    ensure_qt_app();
    // Counts the builder's calls, since the section should build its content late and once.
    int built = 0;
    QWidget host;
    collapsible_section section(
        "More",
        [&](QWidget* parent) {
            ++built;
            auto* inner = new QWidget(parent);
            auto* layout = new QVBoxLayout(inner);
            layout->addWidget(new QLabel("inside", inner));
            return inner;
        },
        &host);
    EXPECT_EQ(section.get_toggle()->objectName(), "CollapsibleSettingsButton");
    EXPECT_EQ(section.get_toggle()->arrowType(), Qt::RightArrow);
    EXPECT_EQ(section.get_container(), nullptr);
    // A closed section hides its content by limiting the height of the area that holds it to 0.
    EXPECT_EQ(section.get_content_area()->maximumHeight(), 0);
    section.close();
    EXPECT_EQ(built, 0) << "closing a closed section builds nothing";
    // The first opening is what builds the content here, as init was not called beforehand.
    section.get_toggle()->click();
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(section.is_expanded());
    EXPECT_EQ(section.get_toggle()->arrowType(), Qt::DownArrow);
    EXPECT_EQ(section.get_content_area()->widget(), section.get_container());
    section.get_toggle()->click();
    EXPECT_FALSE(section.is_expanded());
    EXPECT_EQ(section.get_toggle()->arrowType(), Qt::RightArrow);
    // Opening again after a close shows the kept content, so the builder's count stays at 1.
    section.expand();
    EXPECT_EQ(built, 1) << "built once";
}

// What the screen does not show, the keyboard cannot change: a closed
// section's editors take neither the focus nor keys, an open one's take
// both, and an editor its setting made read-only stays so when it opens.
TEST(forms, a_closed_section_takes_no_keys) {
    ensure_qt_app();
    value on(false);
    value fixed(false);
    value speed("Slow");
    check_box_setting enable("Network Enable", &on);
    check_box_setting locked("Locked", &fixed);
    list_setting rate("Rate", &speed, {"Slow", "Fast"});
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    // An editor outside the section, which can be reached in each state and so serves as the fixed
    // start for walking the tab order.
    auto* before = new QLineEdit(&host);
    column->addWidget(before);
    auto* section = new collapsible_section(
        "DW CAN",
        [&](QWidget* parent) {
            auto* f = new generic_form("DW CAN 14", parent);
            f->add(&enable);
            f->add(&locked);
            f->add(&rate);
            return f;
        },
        &host);
    column->addWidget(section);
    column->addStretch();
    // The editors must exist while the section is still closed, or there would be nothing to send
    // keys to in the first pass.
    section->init();
    locked.set_writable(false);
    host.resize(600, 600);
    host.show();
    host.activateWindow();
    auto* box = static_cast<QCheckBox*>(enable.get_widget());
    auto* list = static_cast<QComboBox*>(rate.get_widget());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(list, nullptr);
    auto const tab_stops = [&] {
        QList<QWidget*> stops;
        // The focus chain is a ring, so the walk ends on coming back to its start. Widgets that
        // Tab would skip, being disabled, hidden or without tab focus, are left out.
        for (QWidget* w = before->nextInFocusChain(); w != before; w = w->nextInFocusChain())
            if (w->isEnabled() && w->isVisibleTo(&host) && (w->focusPolicy() & Qt::TabFocus))
                stops << w;
        return stops;
    };
    struct state {
        char const* name;
        bool open;
    };
    // The third pass shows that closing takes back what opening gave; the first alone would prove
    // only the initial state.
    for (auto const& s :
         {state{"closed", false}, state{"open", true}, state{"closed again", false}}) {
        SCOPED_TRACE(s.name);
        if (s.open)
            section->expand();
        else
            section->close();
        // The open pass ends with the box ticked and "Fast" chosen, so the nodes are reset and the
        // editors refreshed before each pass.
        on = false;
        speed = value("Slow");
        enable.update();
        rate.update();
        box->setFocus();
        // Asks the host for its focus widget, not the application, so the answer does not depend
        // on the window being active.
        EXPECT_EQ(host.focusWidget() == box, s.open);
        // The events go straight to the editor, whoever has the focus, so a closed section's
        // editors have to refuse them by themselves.
        QTest::keyClick(box, Qt::Key_Space);
        QTest::keyClick(list, Qt::Key_Down);
        if (auto* label = qobject_cast<QLabel*>(enable.get_label()))
            QTest::mouseClick(label, Qt::LeftButton);
        // Space ticks the box and a click on its name unticks it again.
        EXPECT_EQ(on, value(false));
        EXPECT_EQ(speed, value(s.open ? "Fast" : "Slow"));
        // After the two toggles above the node is false whether or not they worked. This single
        // press tells the cases apart: it leaves true in an open section and false in a closed
        // one.
        QTest::keyClick(box, Qt::Key_Space);
        EXPECT_EQ(on, value(s.open));
        QList<QWidget*> const stops = tab_stops();
        EXPECT_EQ(stops.contains(box), s.open);
        EXPECT_EQ(stops.contains(list), s.open);
        EXPECT_FALSE(stops.contains(section->get_content_area())) << "it never scrolls";
        // Checked in the open pass too, where enabling the whole content must not free an editor
        // that its setting has locked.
        EXPECT_FALSE(locked.get_widget()->isEnabled()) << "its setting keeps it read-only";
        EXPECT_EQ(fixed, value(false));
    }
}

// A setting locked while its section is closed is still locked when the
// section opens, and one freed meanwhile is free.
TEST(forms, writability_decided_while_closed_holds_when_opened) {
    ensure_qt_app();
    value a(false);
    value b(false);
    check_box_setting locking("Locking", &a);
    check_box_setting freeing("Freeing", &b);
    // Both conditions read this one flag, in opposite senses, so flipping it locks one setting and
    // frees the other.
    bool lock = false;
    locking.add_write_condition(nullptr, [&] { return !lock; });
    freeing.add_write_condition(nullptr, [&] { return lock; });
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* section = new collapsible_section(
        "More",
        [&](QWidget* parent) {
            auto* f = new generic_form("More", parent);
            f->add(&locking);
            f->add(&freeing);
            return f;
        },
        &host);
    column->addWidget(section);
    section->init();
    // Conditions are evaluated when the callbacks run; flipping the flag does nothing until then.
    locking.update_callbacks();
    freeing.update_callbacks();
    EXPECT_TRUE(locking.is_writable());
    EXPECT_FALSE(freeing.is_writable());
    // The flip happens while the section is closed and both editors are disabled anyway, so a
    // section that merely restored their earlier state on opening would get both wrong.
    lock = true;
    locking.update_callbacks();
    freeing.update_callbacks();
    section->expand();
    EXPECT_FALSE(locking.get_widget()->isEnabled());
    EXPECT_TRUE(freeing.get_widget()->isEnabled());
    // The settings' own state is checked beside the editors', since closing and opening may touch
    // the widgets but not what the settings decided.
    EXPECT_FALSE(locking.is_writable());
    EXPECT_TRUE(freeing.is_writable());
}

// Every way a check box gets its label beside it: a click on the label
// toggles the box and writes its node, as a click on the box does; the box
// takes the focus; a disabled box stays as it is.
struct built {
    QLabel* label;
    QCheckBox* box;
};
struct path {
    char const* name;
    // Puts the setting into the given host in its own way and returns the label and box that
    // resulted.
    std::function<built(check_box_setting&, QWidget&)> build;
};

// The host must already have a layout. Returning the widget with its own type lets a caller go on
// to add the setting in the same expression.
template <class W> W* place(QWidget& host, W* widget) {
    host.layout()->addWidget(widget);
    return widget;
}

TEST(forms, a_check_box_label_toggles_its_box) {
    ensure_qt_app();
    auto const from_setting = [](check_box_setting& s) {
        // The box is looked up from the setting's widget through check_box_of, so each path ends
        // with the actual QCheckBox.
        return built{static_cast<QLabel*>(s.get_label()), check_box_of(s.get_widget())};
    };
    std::vector<path> const paths = {
        {"plain form row",
         [&](check_box_setting& s, QWidget& host) {
             place(host, new generic_form("Form", &host))->add(&s);
             return from_setting(s);
         }},
        {"card row",
         [&](check_box_setting& s, QWidget& host) {
             place(host, new card_styled_form("Card", &host))->add(&s);
             return from_setting(s);
         }},
        {"described row",
         [&](check_box_setting& s, QWidget& host) {
             // Set before the setting is added, because the row decides on its layout when it
             // receives the setting.
             s.description = "What the switch does.";
             place(host, new card_styled_form("Card", &host))->add(&s);
             return from_setting(s);
         }},
        {"row with a help button",
         [&](check_box_setting& s, QWidget& host) {
             // As with the description, the help button is made only if the text is there when the
             // row is filled.
             s.tooltip = "Help.";
             place(host, new card_styled_form("Card", &host))->add(&s);
             return from_setting(s);
         }},
        {"header",
         [&](check_box_setting& s, QWidget& host) {
             place(host, new generic_form("Form", &host))->get_header()->add(&s, false);
             return from_setting(s);
         }},
        {"side-by-side row",
         [&](check_box_setting& s, QWidget& host) {
             place(host, new generic_form("Form", &host))->add_row()->add(&s);
             return from_setting(s);
         }},
    };
    for (auto const& p : paths) {
        SCOPED_TRACE(p.name);
        // Node, setting and host are new for each path, so no state carries over, and the node
        // outlives the setting that points to it.
        value on(false);
        check_box_setting setting("Enabled", &on);
        QWidget host;
        // The host needs its layout before the build, since place adds the form to it.
        new QVBoxLayout(&host);
        auto const [label, box] = p.build(setting, host);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(box, nullptr);
        host.show();
        QApplication::processEvents();
        ASSERT_TRUE(label->isVisible());
        EXPECT_EQ(label->buddy(), box);
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(on, value(true)) << "the click writes the node";
        // Where the test's window is not made active, the application reports no focus widget at
        // all, and that is accepted too.
        EXPECT_TRUE(box->hasFocus() || !QApplication::focusWidget());
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(on, value(false));
        // A press that leaves the label before its release does nothing.
        QTest::mousePress(label, Qt::LeftButton);
        // The release lies 5 pixels outside the label's corner, so the pair does not count as a
        // click.
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-5, -5));
        EXPECT_FALSE(box->isChecked());
        box->setEnabled(false);
        // The label itself is still enabled, so it has to respect the state of its box.
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_FALSE(box->isChecked()) << "a disabled box stays";
        EXPECT_EQ(on, value(false));
    }
}

} // namespace

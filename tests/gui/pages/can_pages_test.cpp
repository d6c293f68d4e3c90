// The DW CAN, LSFT CAN and SW CAN pages and their time-quanta forms over
// literal trees of the structures' shape.
#include "core/value.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/lsftcan_settings.h"
#include "gui/pages/swcan_settings.h"
#include "gui/pages/tq_timing_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/widgets/combo_box.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/user_edits.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// Each key has a different number, so a field bound to the wrong key would show a wrong value.
value tq() {
    return value(value::object_t{{"segment_1", value(1ul)},
                                 {"segment_2", value(2ul)},
                                 {"prop", value(3ul)},
                                 {"sync", value(4ul)},
                                 {"brp_1", value(5ul)}});
}

// The classic and the FD part each get a quanta object of their own, so an edit in one form cannot
// show up in the other. Baud rates are stored as text, not as numbers.
value dwcan(char const* timing, char const* fd_mode) {
    return value(value::object_t{
        {"mode", value("Normal")},
        {"timing_mode", value(timing)},
        {"baud_rate", value("500000")},
        {"tq_timing", tq()},
        {"flags", value(value::object_t{{"disable_retransmission", value(false)}})},
        {"fd_mode", value(fd_mode)},
        {"fd_baud_rate", value("2000000")},
        {"fd_tq_timing", tq()},
        {"tdc", value(7ul)},
    });
}

// Owns the enable word, the enables and the host widget that a page under test needs. The word
// starts with bit 0 set, so the page comes up enabled.
struct enabled_page {
    value word{1ul};
    qor::core::net_enables enables;
    QWidget host;
    QWidget* page = nullptr;
    // Adds the enable before init builds the widgets. A full page is a settings_page whose update
    // does the whole refresh; an embedded setting yields another widget, so its values and its
    // callbacks are refreshed by two separate calls.
    template <class P> void build(P& setting) {
        enables.add(&word, qor::core::net_enable_size::bits_16);
        setting.add_network_enable(&enables, qor::core::cm_net{0});
        page = setting.init(&host);
        if (auto* p = qobject_cast<settings_page*>(page))
            p->update();
        else {
            setting.update();
            setting.update_callbacks();
        }
    }
};

// A missing setting counts as not writable, so a false result alone does not show that the field
// exists. Check for null first where that matters.
bool writable(generic_setting* s) {
    return s && s->is_writable();
}

// Selects by visible text. findText gives -1 for a text the list lacks, and that would clear the
// selection, so the text must match an item exactly.
void set_combo(generic_setting* s, char const* text) {
    auto* combo = static_cast<QComboBox*>(s->get_widget());
    combo->setCurrentIndex(combo->findText(text));
}

TEST(can_pages, dwcan_writable_editors_by_timing_and_fd) {
    ensure_qt_app();
    struct row {
        char const* timing;
        bool fd;
        bool baud, tq, fd_baud, fd_tq, tdc, iso;
    };
    // Timing Mode chooses between the rate and the quanta, and the FD counterpart of the chosen
    // one also needs FD on. TDC and ISO depend on FD alone: with N/A and FD on, both stay writable
    // though neither rate nor quanta are.
    row const rows[] = {
        {"Baud Rate", false, true, false, false, false, false, false},
        {"Baud Rate", true, true, false, true, false, true, true},
        {"TQ Timing", false, false, true, false, false, false, false},
        {"TQ Timing", true, false, true, false, true, true, true},
        {"N/A", true, false, false, false, false, true, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.timing) + (r.fd ? " with FD" : " without FD"));
        value node = dwcan("Baud Rate", "None");
        dwcan_settings page("DW CAN 01", &node, false);
        enabled_page frame;
        frame.build(page);
        // The mode is changed in the tree under a page already built, so the page has to be
        // refreshed before its editors can follow.
        node.get("timing_mode") = value(r.timing);
        page.update();
        page.update_callbacks();
        tick(page.fd_enabled, r.fd);
        EXPECT_TRUE(writable(page.get("Mode")));
        EXPECT_TRUE(writable(page.get("Timing Mode")));
        EXPECT_TRUE(writable(page.fd_enabled));
        EXPECT_EQ(writable(page.get("Baud Rate")), r.baud);
        // The two quanta forms are fetched by position, 4 for CAN and 9 for CAN FD. Adding or
        // moving a field ahead of them shifts these indices.
        EXPECT_EQ(writable(page.get_children()[4].get()), r.tq) << "the CAN time quanta";
        EXPECT_EQ(writable(page.get("FD Baud Rate")), r.fd_baud);
        EXPECT_EQ(writable(page.get_children()[9].get()), r.fd_tq) << "the CAN FD time quanta";
        EXPECT_EQ(writable(page.get("TDC")), r.tdc);
        EXPECT_EQ(writable(page.fd_iso), r.iso);

        // A cleared enable bit disables every editor but the enable box.
        tick(page.net_enable, false);
        EXPECT_FALSE(writable(page.get("Mode")));
        EXPECT_FALSE(writable(page.get("Baud Rate")));
        // The enable box must remain usable, or a network once switched off could not be switched
        // on again.
        EXPECT_TRUE(writable(page.net_enable));
    }
}

TEST(can_pages, dwcan_fd_boxes_and_fd_mode) {
    ensure_qt_app();
    struct click {
        bool fd, iso;
        char const* fd_mode;
    };
    value node = dwcan("Baud Rate", "None");
    dwcan_settings page("DW CAN 01", &node, false);
    enabled_page frame;
    frame.build(page);
    // The rows run in sequence on one page, each starting from the boxes the last one left.
    // Turning FD on from None stores Enabled BRS, not plain Enabled, and ISO adds to that.
    click const clicks[] = {
        {true, false, "Enabled BRS"}, {true, true, "Enabled BRS and ISO"},
        {true, false, "Enabled BRS"}, {true, true, "Enabled BRS and ISO"},
        {false, true, "None"}, // ISO stays ticked, FD off wins
    };
    for (auto const& c : clicks) {
        tick(page.fd_enabled, c.fd);
        tick(page.fd_iso, c.iso);
        EXPECT_EQ(node.get("fd_mode"), value(c.fd_mode)) << c.fd << c.iso;
    }

    // Shown, each stored mode stays as stored.
    struct shown {
        char const* stored;
        bool fd, iso;
    };
    shown const modes[] = {{"None", false, false},
                           {"Enabled", true, false},
                           {"Enabled BRS", true, false},
                           {"Enabled ISO", true, true},
                           {"Enabled BRS and ISO", true, true}};
    for (auto const& m : modes) {
        // Enabled and Enabled BRS tick the same boxes, so the boxes cannot tell them apart. If
        // showing wrote back, a stored Enabled would turn into Enabled BRS.
        node.get("fd_mode") = value(m.stored);
        static_cast<settings_page*>(frame.page)->update();
        EXPECT_EQ(node.get("fd_mode"), value(m.stored)) << "showing rewrites nothing";
        EXPECT_EQ(static_cast<QCheckBox*>(page.fd_enabled->get_widget())->isChecked(), m.fd)
            << m.stored;
        EXPECT_EQ(static_cast<QCheckBox*>(page.fd_iso->get_widget())->isChecked(), m.iso)
            << m.stored;
        EXPECT_EQ(writable(page.get("TDC")), m.fd) << m.stored;
    }
}

// The embedded variant yields a generic_form with a title and header instead of a settings_page,
// so build takes its second branch here.
TEST(can_pages, dwcan_embedded_header) {
    ensure_qt_app();
    value node = dwcan("Baud Rate", "None");
    dwcan_container_settings page("DW CAN 03", &node);
    enabled_page frame;
    frame.build(page);
    auto* f = qobject_cast<generic_form*>(frame.page);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_title(), "DW CAN 03");
    // Item 0 is the leftmost place in a left-to-right header, so anything inserted before the
    // enable box breaks this check.
    auto* header = f->get_header()->get_content_layout();
    EXPECT_EQ(header->itemAt(0)->widget(), page.net_enable->get_widget())
        << "the enable box leads the embedded header";
}

TEST(can_pages, lsft_and_sw_can) {
    ensure_qt_app();
    for (bool sw : {false, true}) {
        SCOPED_TRACE(sw ? "SW CAN" : "LSFT CAN");
        // Both kinds get the same tree, including transceiver_mode, so whether the Transceiver
        // field appears depends on the page class and not on the data.
        value node(value::object_t{{"mode", value("Normal")},
                                   {"timing_mode", value("Baud Rate")},
                                   {"baud_rate", value("33333")},
                                   {"transceiver_mode", value("N/A")},
                                   {"tq_timing", tq()}});
        std::unique_ptr<network_settings> page;
        if (sw)
            page = std::make_unique<swcan_container_settings>("SW CAN 01", &node);
        else
            page = std::make_unique<lsftcan_container_settings>("LSFT CAN 01", &node);
        enabled_page frame;
        frame.build(*page);
        EXPECT_EQ(page->has("Transceiver"), sw);
        auto* tq_form = page->get("");
        ASSERT_NE(tq_form, nullptr);
        EXPECT_TRUE(writable(page->get("Baud Rate")));
        EXPECT_FALSE(writable(tq_form));
        // Choosing the mode in the list must both store it and swap which editor is writable,
        // without a refresh from the test.
        set_combo(page->get("Timing Mode"), "TQ Timing");
        EXPECT_EQ(node.get("timing_mode"), value("TQ Timing"));
        EXPECT_FALSE(writable(page->get("Baud Rate")));
        EXPECT_TRUE(writable(tq_form));
        EXPECT_TRUE(writable(page->get("Mode")));
        if (sw) {
            // N/A matches no item, so the list shows no selection, and the stored text must
            // survive that. Only the choice of High Speed replaces it.
            auto* transceiver = static_cast<QComboBox*>(page->get("Transceiver")->get_widget());
            EXPECT_EQ(transceiver->currentIndex(), -1) << "a code without a name";
            EXPECT_EQ(node.get("transceiver_mode"), value("N/A"));
            set_combo(page->get("Transceiver"), "High Speed");
            EXPECT_EQ(node.get("transceiver_mode"), value("High Speed"));
        }
        tick(page->net_enable, false);
        EXPECT_FALSE(writable(page->get("Mode")));
        EXPECT_FALSE(writable(tq_form));
        EXPECT_TRUE(writable(page->net_enable));
    }
}

TEST(can_pages, time_quanta_fields) {
    ensure_qt_app();
    // The prop key is left out on purpose for the missing-key check below.
    value node(value::object_t{{"segment_1", value(1ul)},
                               {"segment_2", value(2ul)},
                               {"sync", value(4ul)},
                               {"brp_1", value(5ul)}});
    tq_timing_settings form("", &node);
    QWidget host;
    form.init(&host);
    form.update();
    ASSERT_EQ(form.get_children().size(), 5u) << "a missing key still gets its field";
    // The field reads as zero while the tree stays without the key, so merely showing the form
    // adds nothing to it.
    EXPECT_EQ(form.get("TQ Prop")->get_value()->get_uint(), 0u);
    EXPECT_FALSE(node.has("prop"));
    struct row {
        char const* field;
        char const* typed;
        char const* shown;
    };
    // The largest accepted numbers are 255 for a segment and 65535 for BRP-1. Keys arrive one at a
    // time and a digit that would pass the limit is refused, so 256 stops at 25 and 65536 at 6553.
    row const rows[] = {{"TQ Segment 1", "256", "25"},
                        {"TQ Segment 1", "255", "255"},
                        {"BRP-1", "65536", "6553"},
                        {"BRP-1", "65535", "65535"},
                        {"Sync", "0", "0"}};
    for (auto const& r : rows) {
        auto* edit = static_cast<QLineEdit*>(form.get(r.field)->get_widget());
        // Emptied first, or the typed digits would join the number already shown.
        edit->clear();
        QTest::keyClicks(edit, r.typed);
        EXPECT_EQ(edit->text(), r.shown) << r.field << " " << r.typed;
    }
    // The last BRP-1 row was accepted in full, so its number must have reached the tree; the Sync
    // row after it edits another key.
    EXPECT_EQ(node.get("brp_1").get_uint(), 65535u);
}

} // namespace

/*
 * Builds information pages over a fake device and checks the section boxes, the firmware box, the
 * copied text and the clock section. The page reads its device off the GUI thread: init, update,
 * the copy and the buttons just start a read, so a test calls settle before it looks at the
 * result. The fake's data can be changed between reads through parts, which shows whether a result
 * was read afresh. The helpers turn the layouts into string lists, so whole boxes can be compared
 * at once.
 */
#include "gui/application.h"
#include "gui/device/info_page.h"
#include "gui/device/rtc_section.h"
#include "sim/fake_device.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/host_doubles.h"
#include "tests/gui/qt_app.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace std::chrono;
using qor::pd::info_page;
using qor::pd::rtc_label_text;

namespace {

using sections_t = std::map<std::string, std::map<std::string, std::string>>;

// The version is filled in the order major, minor, patch, build; parts that are not given stay 0,
// which affects how the version is shown.
qor::core::chip_info chip(char const* name, std::uint8_t major, std::uint8_t minor,
                          std::uint8_t patch = 0, std::uint8_t build = 0) {
    qor::core::chip_info c;
    c.name = name;
    c.version = {major, minor, patch, build};
    return c;
}

// Box titles in the order they appear in the boxes container.
QStringList shown_titles(info_page const& page) {
    QStringList titles;
    auto* column = page.get_boxes_container()->layout();
    // Walks the layout because that holds the order on screen, which a lookup of boxes by title
    // does not tell. Items without a widget, or with another kind of widget, are skipped.
    for (int i = 0; i < column->count(); ++i)
        if (auto* box = qobject_cast<QGroupBox*>(column->itemAt(i)->widget()))
            titles << box->title();
    return titles;
}

// Label and field texts of a form, "label|field" per row.
QStringList rows_of(QGroupBox const* box) {
    QStringList rows;
    auto* form = static_cast<QFormLayout*>(box->layout());
    for (int r = 0; r < form->rowCount(); ++r) {
        auto* label = form->itemAt(r, QFormLayout::LabelRole);
        auto* field = form->itemAt(r, QFormLayout::FieldRole);
        // Set just for a row that takes both columns, such as the notice in an empty section. Such
        // a row gives its bare text, without the bar that separates label and field.
        auto* span = form->itemAt(r, QFormLayout::SpanningRole);
        auto text = [](QLayoutItem* item) {
            auto* l = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
            return l ? l->text() : QString();
        };
        rows << (span ? text(span) : text(label) + "|" + text(field));
    }
    return rows;
}

// Runs the event loop until the page's reads have ended and been shown.
template <class Page> void settle(Page const& page) {
    // Bounds the wait at ten seconds, so a read that does not end fails the check below instead of
    // hanging the run. Events must be processed here, since results are shown on this thread. Any
    // type with busy() fits, and both the page and its clock section are passed in.
    QDeadlineTimer deadline(10000);
    while (page.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(page.busy()) << "a read did not end";
}

class info_pages : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_qt_app();
        // Clock texts show local time, so the zone is pinned to make the expected strings the same
        // on every machine; tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(info_pages, sections_follow_the_device_and_keep_their_boxes) {
    fake::parts parts;
    auto device = fake::make({.with_updater = true}, &parts);
    parts.hardware->sections = {{"Device", {{"Serial", "GS0001"}, {"Model", "ONYX 2"}}},
                                {"Network", {}}};
    parts.update->chips = {chip("Main", 3, 1), chip("Radio", 1, 0, 0, 5)};
    info_page page(device.get(), nullptr);
    EXPECT_STREQ(page.display_name(), "Info");
    EXPECT_TRUE(page.get_info_boxes().empty()) << "nothing before init";
    page.init();
    EXPECT_TRUE(page.busy()) << "the device is read off the GUI thread";
    settle(page);

    EXPECT_EQ(shown_titles(page), QStringList({"Device", "Network"}));
    auto const& boxes = page.get_info_boxes();
    // Rows come in key order, Model before Serial, although the section was filled the other way
    // round.
    EXPECT_EQ(rows_of(boxes.at("Device").box), QStringList({"Model:|ONYX 2", "Serial:|GS0001"}));
    EXPECT_EQ(rows_of(boxes.at("Network").box),
              QStringList({"No associated properties were found."}));
    ASSERT_NE(page.get_firmware_box(), nullptr);
    EXPECT_EQ(rows_of(page.get_firmware_box()), QStringList({"Main:|3.1", "Radio:|1.0.5"}));
    EXPECT_EQ(page.get_rtc_section(), nullptr) << "no clock component, no clock section";

    // Values are selectable and wrap; labels are neither.
    auto* field = qobject_cast<QLabel*>(static_cast<QFormLayout*>(boxes.at("Device").box->layout())
                                            ->itemAt(0, QFormLayout::FieldRole)
                                            ->widget());
    auto* label = qobject_cast<QLabel*>(static_cast<QFormLayout*>(boxes.at("Device").box->layout())
                                            ->itemAt(0, QFormLayout::LabelRole)
                                            ->widget());
    EXPECT_TRUE(field->wordWrap());
    EXPECT_EQ(field->textInteractionFlags(), Qt::TextSelectableByMouse);
    EXPECT_FALSE(label->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Same sections again: boxes stay, rows are replaced, never added up.
    QGroupBox* const device_box = boxes.at("Device").box;
    parts.hardware->sections["Device"]["Serial"] = "GS0002";
    for (auto* button : page.findChildren<QPushButton*>())
        if (button->text() == "Refresh details")
            button->click();
    settle(page);
    // The same pointer proves that the box was kept and just its rows were renewed. The firmware
    // box is likewise still at two rows, where adding up would give four.
    EXPECT_EQ(page.get_info_boxes().at("Device").box, device_box);
    EXPECT_EQ(rows_of(device_box), QStringList({"Model:|ONYX 2", "Serial:|GS0002"}));
    EXPECT_EQ(rows_of(page.get_firmware_box()).size(), 2);

    // A new section goes to the bottom whatever its title; a vanished one
    // loses its box, and comes back at the bottom.
    parts.hardware->sections = {{"Alpha", {{"k", "v"}}}, {"Device", {{"Serial", "GS0002"}}}};
    page.update();
    settle(page);
    // By title Alpha would come before Device; it stands below because Device already had its box.
    EXPECT_EQ(shown_titles(page), QStringList({"Device", "Alpha"}));
    parts.hardware->sections["Network"] = {};
    page.update();
    settle(page);
    EXPECT_EQ(shown_titles(page), QStringList({"Device", "Alpha", "Network"}));
}

// Every value is shown whole at every width the page can have: a short one
// on one line beside its label, a long one wrapped onto as many lines as it
// takes, each row as tall as its value's lines.
TEST_F(info_pages, values_are_shown_whole_at_every_width) {
    fake::parts parts;
    auto device = fake::make({.with_updater = true}, &parts);
    QString const license = "Zentra ONYX3 T1S/LIN";
    QString const notes = "A value long enough that the page cannot hold it on one line of any "
                          "width the window allows, so that it wraps onto several lines of "
                          "its row and needs their height";
    parts.hardware->sections = {
        {"Device", {{"Hardware License", license.toStdString()}, {"Notes", notes.toStdString()}}}};
    parts.update->chips = {chip("Main", 3, 1)};
    info_page page(device.get(), nullptr);
    page.init();
    settle(page);
    // The font's line height is the unit for all sizes, so the widths tried fit the text whatever
    // font the platform supplies.
    int const line = QFontMetrics(QApplication::font()).height();
    for (int const width : {60 * line, 70 * line, 100 * line}) {
        SCOPED_TRACE(width);
        page.resize(width, 40 * line);
        page.show();
        // The height of a wrapped label depends on the width it is given, so the layout may need
        // more than one round of events before the sizes are final.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        auto const fields = page.findChildren<QLabel*>();
        QLabel* license_field = nullptr;
        QLabel* notes_field = nullptr;
        for (auto* field : fields) {
            // Wrapping tells values from labels, because labels do not wrap.
            if (!field->wordWrap())
                continue;
            // heightForWidth is the height the wrapped text needs at the label's present width; a
            // smaller label would cut off its last lines.
            EXPECT_GE(field->height(), field->heightForWidth(field->width()))
                << field->text().toStdString() << " is cut";
            if (field->text() == license)
                license_field = field;
            if (field->text() == notes)
                notes_field = field;
        }
        ASSERT_TRUE(license_field && notes_field);
        // A label at least as wide as its unbroken text has no need to wrap it. The long value is
        // checked the other way, for room for two lines or more.
        EXPECT_GE(license_field->width(),
                  QFontMetrics(license_field->font()).horizontalAdvance(license))
            << "a short value wraps";
        EXPECT_GE(notes_field->height(), 2 * QFontMetrics(notes_field->font()).height());
    }
}

TEST_F(info_pages, copy_text_reads_the_components_in_title_order) {
    struct copy_case {
        char const* name;
        // Decides whether the text has a [Firmware] heading: with an updater the heading is there
        // even when no chip is listed, without one it is left out.
        bool updater;
        sections_t sections;
        std::vector<qor::core::chip_info> chips;
        char const* expected;
    };
    // The fixed-width value is 16 bytes, "PCB-42" and ten NULs, of which six characters may reach
    // the text. The value "%1" must come out unchanged, which it would not if the text were filled
    // in by placeholder substitution after the value was in it.
    copy_case const cases[] = {
        {"one section and one chip",
         true,
         {{"Device", {{"Model", "ONYX 2"}, {"Serial", "1"}}}},
         {chip("Main", 3, 1)},
         "Device: Zentra ONYX 2 GS0001\n\n[Device]\nModel: ONYX 2\nSerial: 1\n\n[Firmware]\n"
         "Main: 3.1\n"},
        {"nothing at all, with an updater",
         true,
         {},
         {},
         "Device: Zentra ONYX 2 GS0001\n\n[Firmware]\n"},
        {"nothing at all, no updater", false, {}, {}, "Device: Zentra ONYX 2 GS0001\n"},
        {"fixed-width value ends at its first NUL",
         false,
         {{"Hardware", {{"PCB Serial", std::string("PCB-42\0\0\0\0\0\0\0\0\0\0", 16)}}}},
         {},
         "Device: Zentra ONYX 2 GS0001\n\n[Hardware]\nPCB Serial: PCB-42\n"},
        {"empty section and title order",
         false,
         {{"b", {}}, {"a", {{"x", "%1"}}}},
         {},
         "Device: Zentra ONYX 2 GS0001\n\n[a]\nx: %1\n\n[b]\nNo associated properties were "
         "found.\n"},
    };
    for (auto const& c : cases) {
        fake::parts parts;
        auto device = fake::make({.with_updater = c.updater}, &parts);
        info_page page(device.get(), nullptr);
        page.init();
        settle(page);
        // Set after the page has settled on the fake's initial data, so the boxes still show the
        // old sections when the copy starts.
        parts.hardware->sections = c.sections;
        if (parts.update)
            parts.update->chips = c.chips;
        // Read afresh, not from what the page shows.
        page.copy_to_clipboard();
        // The copy is also a background read; the clipboard holds the new text once the page is
        // idle again.
        settle(page);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(c.expected)) << c.name;
        EXPECT_EQ(page.get_firmware_box() != nullptr, c.updater) << c.name;
    }
}

TEST_F(info_pages, clock_label_text) {
    // Builds a time point from whole seconds since the epoch plus milliseconds, so a case can
    // place the two clocks on either side of a second boundary.
    auto const at = [](long seconds, long ms = 0) {
        return system_clock::time_point{} + std::chrono::seconds(seconds) +
               std::chrono::milliseconds(ms);
    };
    long const base = 1772460187; // 2026-03-02 14:03:07 UTC
    struct label_case {
        char const* name;
        // Empty when the device's clock could not be read; the label then says so and gives no
        // offset.
        std::optional<system_clock::time_point> device;
        system_clock::time_point now;
        char const* expected;
    };
    // The offset is the device's time minus the computer's, each cut to whole seconds first.
    // Device at .900 and computer at .100 of the next second are 0.2 s apart but give -1; .100 and
    // .300 of the same second are just as far apart and give 0.
    label_case const cases[] = {
        {"behind", at(base), at(base + 3), "RTC: 2026-03-02 14:03:07, offset: -3 s"},
        {"ahead has no plus sign", at(base + 5), at(base), "RTC: 2026-03-02 14:03:12, offset: 5 s"},
        {"exact", at(base), at(base), "RTC: 2026-03-02 14:03:07, offset: 0 s"},
        {"0.2 s behind across a second boundary", at(base, 900), at(base + 1, 100),
         "RTC: 2026-03-02 14:03:07, offset: -1 s"},
        {"0.2 s behind within a second", at(base, 100), at(base, 300),
         "RTC: 2026-03-02 14:03:07, offset: 0 s"},
        {"unavailable", std::nullopt, at(base), "RTC: unavailable"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(rtc_label_text(c.device, c.now), QString(c.expected)) << c.name;
}

TEST_F(info_pages, clock_section_reads_syncs_and_reports_failures) {
    fake::parts parts;
    auto device = fake::make({.with_clock = true}, &parts);
    parts.rtc->offset = -std::chrono::seconds(42);
    fake::box_host host;
    info_page page(device.get(), nullptr, std::nullopt, &host);
    page.init();
    settle(page);
    auto* section = page.get_rtc_section();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->title(), "RTC");
    auto* label = section->get_time_label();
    // The two clocks are not read at the same instant, so a second may turn over between the
    // readings; -41 is therefore accepted beside -42.
    EXPECT_TRUE(label->text().endsWith(", offset: -42 s") ||
                label->text().endsWith(", offset: -41 s"))
        << label->text().toStdString();

    auto buttons = section->findChildren<QPushButton*>();
    QPushButton* sync = nullptr;
    QPushButton* read = nullptr;
    // The section is expected to hold just these two buttons: whichever is not labelled "Sync RTC"
    // is taken for the read button.
    for (auto* b : buttons)
        (b->text() == "Sync RTC" ? sync : read) = b;
    ASSERT_TRUE(sync && read);

    // Acting on press, before the release.
    QTest::mousePress(sync, Qt::LeftButton);
    settle(*section);
    EXPECT_EQ(parts.rtc->sets, 1);
    QTest::mouseRelease(sync, Qt::LeftButton);
    // The release must not trigger a second sync, so the count stays at 1.
    EXPECT_EQ(parts.rtc->sets, 1);
    EXPECT_TRUE(label->text().endsWith(", offset: 0 s")) << label->text().toStdString();

    parts.rtc->fail_read = true;
    QTest::mousePress(read, Qt::LeftButton);
    settle(*section);
    EXPECT_EQ(label->text(), "RTC: unavailable");
    QTest::mouseRelease(read, Qt::LeftButton);

    // A failed read shows in the label alone; it is a failed sync that is reported to the host.
    EXPECT_TRUE(host.errors.isEmpty());
    // Reading works again from here. Had the failed sync read the clock afterwards, the label
    // would show a time, so the "unavailable" left from before proves that it did not.
    parts.rtc->fail_read = false;
    parts.rtc->set_result = false;
    QTest::mousePress(sync, Qt::LeftButton);
    QTest::mouseRelease(sync, Qt::LeftButton);
    settle(*section);
    EXPECT_EQ(host.errors, QStringList({"Failed to sync RTC"}));
    EXPECT_EQ(label->text(), "RTC: unavailable") << "a failed sync keeps the label";
}

} // namespace

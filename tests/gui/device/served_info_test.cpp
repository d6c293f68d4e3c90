// The information page and clock section of a simulated device reached
// through the stand-in daemon.
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/device/info_page.h"
#include "gui/device/rtc_section.h"
#include "gui/viewer/page_viewer.h"
#include "tests/gui/simulated_window.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <ctime>

using qor::pd::info_page;
using served::wait_until;

namespace {

// Identifies the simulated device throughout: it is served, connected to and looked up in sims by
// this string, and the page must show it as the serial number.
constexpr char const* A = "O21111";

// "label|field" per row of a box, the spanning rows as their text.
QStringList rows_of(QGroupBox const* box) {
    QStringList rows;
    auto* form = static_cast<QFormLayout*>(box->layout());
    for (int r = 0; r < form->rowCount(); ++r) {
        // Gives the label text in one role of the row, or an empty string when there is no item or
        // its widget is not a label. An empty spanning text is how a two-column row is recognised
        // below.
        auto text = [&](QFormLayout::ItemRole role) {
            auto* item = form->itemAt(r, role);
            auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
            return label ? label->text() : QString();
        };
        auto const span = text(QFormLayout::SpanningRole);
        rows << (span.isEmpty() ? text(QFormLayout::LabelRole) + "|" + text(QFormLayout::FieldRole)
                                : span);
    }
    return rows;
}

class served_info : public served::simulated_window {
protected:
    // The zone is set before the base class sets up, so the window and all that it starts already
    // find UTC; the clock texts checked below rely on it.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        simulated_window::SetUp();
    }
    // The order matters: the device must be served before the refresh can find it, and listed
    // before it can be connected. Null is returned when the device got no view, so callers assert
    // on the page first. They read its boxes without a further wait, so its first read has to be
    // done by then.
    info_page* connect_info() {
        serve({A}, blocks.make({}));
        window->refresh_devices();
        connect_to(A);
        auto* view = qor::pd::view_of(device(A));
        return view ? view->get_info_page() : nullptr;
    }
};

TEST_F(served_info, sections_and_copy_text_come_from_the_device) {
    auto* page = connect_info();
    ASSERT_NE(page, nullptr) << "the device has its hardware information";

    // The boxes are copied into plain strings, so the checks need no widgets, and count can tell a
    // missing section from an empty one.
    std::map<QString, QStringList> shown;
    for (auto const& [title, box] : page->get_info_boxes())
        shown[QString::fromStdString(title)] = rows_of(box.box);
    ASSERT_TRUE(shown.count("Hardware"));
    EXPECT_TRUE(shown["Hardware"].contains("Serial Number:|" + QString(A)));
    EXPECT_TRUE(shown["Hardware"].contains("Manufacture Date:|12/15/2025"));
    EXPECT_TRUE(shown["Hardware"].contains("Hardware Revision:|2.1"));
    EXPECT_TRUE(shown["Hardware"].contains("Bootloader Version:|3.4"));
    ASSERT_TRUE(shown.count("Network/IO"));
    ASSERT_EQ(shown["Network/IO"].size(), 1);
    EXPECT_EQ(shown["Network/IO"][0], "MAC Address (Ethernet 01):|00:fc:70:12:34:56");
    ASSERT_TRUE(shown.count("Runelet"));
    EXPECT_TRUE(shown["Runelet"].contains("Runelet Status:|Inactive"));

    // The text is fetched directly here and once more through the button below. Both ways must
    // give the same result, and neither contains the clock, although the page shows one.
    QString const copied = page->info_text();
    EXPECT_TRUE(copied.startsWith("Device: " + text(A) + "\n\n[Hardware]\n"))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains("\nSerial Number: " + QString(A) + "\n"));
    EXPECT_FALSE(copied.contains("RTC")) << "the copy has no clock line";
    for (auto* button : page->findChildren<QPushButton*>())
        if (button->text() == "Copy Info")
            button->click();
    // The click just starts the copy; the clipboard is to be read once the page is no longer busy.
    ASSERT_TRUE(wait_until([page] { return !page->busy(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);

    // Connecting shows the device's view with this page in front.
    auto* view = qor::pd::view_of(device(A));
    EXPECT_EQ(window->get_page_stack()->currentWidget(), view);
    auto* viewer = view->get_page_viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->get_stack()->currentWidget(), page);
}

TEST_F(served_info, the_clock_reads_and_syncs_over_the_wire) {
    auto* page = connect_info();
    ASSERT_NE(page, nullptr);
    auto* clock = page->get_rtc_section();
    ASSERT_NE(clock, nullptr) << "the device has a clock";
    QString const before = clock->get_time_label()->text();
    // The text is compared up to the minute, so the seconds that pass while connecting do not
    // matter.
    EXPECT_TRUE(before.startsWith("RTC: 2025-03-09 14:05:")) << before.toStdString();
    EXPECT_TRUE(before.contains(", offset: -")) << "behind the computer";

    QPushButton* sync = nullptr;
    for (auto* button : clock->findChildren<QPushButton*>())
        if (button->text() == "Sync RTC")
            sync = button;
    ASSERT_NE(sync, nullptr);
    // The button acts on the press, so the sync runs before the release, which follows after the
    // checks.
    QTest::mousePress(sync, Qt::LeftButton);
    ASSERT_TRUE(wait_until([clock] { return !clock->busy(); }));
    QString const after = clock->get_time_label()->text();
    // Whole seconds on both sides, and the exchange takes a moment.
    EXPECT_TRUE(after.endsWith(", offset: 0 s") || after.endsWith(", offset: -1 s") ||
                after.endsWith(", offset: -2 s"))
        << after.toStdString();
    // An offset near zero alone could come from a wrong comparison; the changed date shows that
    // the device's own time was moved.
    EXPECT_FALSE(after.startsWith("RTC: 2025-03-09")) << "the device now has the computer's time";
    QTest::mouseRelease(sync, Qt::LeftButton);

    // The device stops answering: the next read says so.
    sims[A]->inject(qorzen::Command::GetRTC, qorzen::sim::Fault::NoAnswer());
    for (auto* button : clock->findChildren<QPushButton*>())
        if (button->text() == "Read RTC")
            QTest::mousePress(button, Qt::LeftButton);
    ASSERT_TRUE(wait_until([clock] { return !clock->busy(); }));
    EXPECT_EQ(clock->get_time_label()->text(), "RTC: unavailable");
}

} // namespace

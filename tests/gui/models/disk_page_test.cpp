// The "Storage Disk" page over a scripted disk formatter: what it shows of
// the device's disks, what it forces onto the device and writes into the
// tree, and its format: refusals, progress window, cancel and endings.
#include "core/device/components/disk_format_job.h"
#include "core/utils.h"
#include "gui/models/onyx2.h"
#include "gui/pages/disk_formatter.h"
#include "gui/widgets/progress_window.h"
#include "sim/gui/modal_answerer.h"
#include "sim/scripted_disk.h"
#include "tests/gui/host_doubles.h"
#include "tests/gui/models/zentra_device.h"
#include "tests/gui/window_fixture.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using qor::core::value;
using qor::pd::disk_formatter;
using qor::pd::progress_window;

// The format's clock: 200 ms pass at every reading.
std::atomic<std::int64_t> format_clock{0};

// Holds one device, its scripted disk and the page over them. The format runs on a worker thread
// while the test runs the event loop, so the counters the two share are atomic.
class disk_page : public fake::window_test {
protected:
    void SetUp() override {
        window_test::SetUp();
        // This wait and the format's timing are set for the whole process, not for one page, which
        // is why the tear-down puts the usual values back.
        disk_formatter::set_verify_wait(std::chrono::milliseconds(0));
        format_clock = 0;
        // The sum is returned after the addition, so the first reading is 200, the second 400 and
        // so on, however fast the test really runs.
        qor::core::disk_format_job::set_timing([] { return format_clock += 200; },
                                               std::chrono::milliseconds(0));
    }
    void TearDown() override {
        // A worker held at a step lets go once the page is gone.
        release = 1000;
        root.reset();
        // Objects handed to deleteLater() are destroyed here, while the window and the test's
        // timing still stand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        disk_formatter::set_verify_wait(std::chrono::milliseconds(500));
        qor::core::disk_format_job::set_timing(qor::core::time_since_epoch,
                                               std::chrono::milliseconds(100));
        window_test::TearDown();
    }

    // An ONYX 2 with the scripted disks, its model page, and the disk page
    // built.
    disk_formatter* open(qor::core::disk_details details, qor::pd::page_host* host = nullptr) {
        // The old page goes before its device is replaced below, since it works on that device.
        root.reset();
        d = zentra::make(0, zentra::full_tree(0), {.disk = false});
        // The test keeps this pointer for scripting answers and reading what was sent; it does not
        // delete the component itself.
        disk = new qor::testing::scripted_disk(std::move(details));
        d.owned->add_component(disk);
        root = std::make_unique<qor::pd::onyx2_settings>(d.get());
        root->shown_in(nullptr, host ? host : window.get(), {});
        root->init_ui(nullptr);
        // Gives null if the model has no such page or it is of another type, so callers assert on
        // the result before using it.
        auto* page = dynamic_cast<disk_formatter*>(root->get("Storage Disk"));
        if (page)
            page->init(&stack);
        return page;
    }
    QStringList shown(disk_formatter const* page) const { return page->lines->stringList(); }
    // Whether each widget of the page's box is enabled, by its text.
    static std::map<QString, bool> enabled_controls(disk_formatter const* page) {
        // A map from text to state lets a test compare the whole page at once, and a missing
        // control fails the comparison as much as a wrong state does.
        std::map<QString, bool> out;
        for (auto* box : page->disk_boxes)
            out[box->text()] = box->isEnabled();
        out["Full Format"] = page->full_format->isEnabled();
        for (auto* b : {page->refresh_button, page->config_button, page->format_button})
            out[b->text()] = b->isEnabled();
        out["layout"] = page->layout_combo->isEnabled();
        return out;
    }
    value const& disk_node() { return d.tree().get("disk"); }

    // The format's steps wait, each, until the test lets that many through
    // or the format is cancelled.
    void hold_steps(disk_formatter* page) {
        // Runs on the format's thread. Each step takes its number from reached and waits while
        // release is not above it: with release at 2, steps 0 and 1 pass and step 2 is held, at
        // which point reached is 3. A cancelled format lets the step go at once, and the 10 s
        // limit keeps a failed test from hanging.
        disk->before_step = [this, page] {
            int const step = reached++;
            QDeadlineTimer deadline(10000);
            while (release <= step && page->format_job().going() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    // Runs the event loop (deferred deletes included) until `done` holds.
    static bool wait_for(std::function<bool()> const& done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired()) {
            // processEvents() alone can leave deferred deletions waiting, so they are sent
            // explicitly; without that a closed window might never turn its QPointer null.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Asked once more, so a condition that became true in the last pass still counts when the
        // time is up.
        return done();
    }
    static QString status_of(progress_window const* w) {
        return w->findChild<QLabel*>("statusLabel")->text();
    }
    // The firmware window of the main window aside.
    static bool any_format_window() {
        for (auto* w : QApplication::topLevelWidgets())
            if (qobject_cast<progress_window*>(w) && w->windowTitle() == "Disk Formatter")
                return true;
        return false;
    }
    int reads() {
        // The format's thread may use the scripted disk at the same moment, so the count is read
        // under the disk's own mutex.
        std::lock_guard lock(disk->mutex);
        return disk->reads;
    }

    // Declared ahead of the widget members because members are built in order and a QWidget needs
    // an existing application object.
    QApplication* const app = ensure_qt_app();
    QWidget stack;
    zentra::device d;
    qor::testing::scripted_disk* disk = nullptr;
    std::unique_ptr<qor::pd::device_settings> root;
    // How many steps have been entered, a held one included.
    std::atomic<int> reached{0};
    // How many steps may pass. It starts at 0, so a test that holds steps and lets none through
    // stops at the first.
    std::atomic<int> release{0};
};

// 2^26 sectors of 512 bytes are 2^35 bytes, which the page shows as 32 GB: its gigabyte is 2^30
// bytes.
std::uint64_t const gb32 = std::uint64_t{1} << 26; // 512-byte sectors

TEST_F(disk_page, detail_records_become_list_lines) {
    auto two = [](std::uint8_t layout) {
        return qor::testing::disks(2, gb32, layout);
    };
    // Both disks stay present and only the second leaves the mask, so it keeps its own line but
    // adds nothing to the logical disk.
    auto only_first = [&](std::uint8_t layout) {
        auto r = two(layout);
        r.disks[1].in_mask = false;
        return r;
    };
    auto second_uninitialized = only_first(1);
    second_uninitialized.disks[1].initialized = false;
    auto none = two(0);
    for (auto& disk : none.disks)
        disk.present = false;
    // The second disk has half the sectors, 16 GB. RAID0 takes the smaller size from each member,
    // so the logical disk is 2 x 16 = 32 GB and not the 48 GB of the plain sum.
    auto uneven = two(1);
    uneven.disks[1].sectors = gb32 / 2;
    // 1953525168 x 512 bytes are 1000204886016 bytes; divided by 2^30 that is 931.513, shown with
    // two decimals as 931.51.
    auto odd = qor::testing::disks(1, 1953525168);
    odd.disks[0].bytes_per_sector = 512;
    // 30408704 sectors are exactly 14.5 x 2^30 bytes, so a fixed two decimals would read 14.50.
    auto small = qor::testing::disks(1, 30408704);

    struct row {
        char const* what;
        qor::core::disk_details details;
        QStringList lines;
    };
    std::vector<row> const rows = {
        {"spanned over both",
         two(0),
         {"Disk 1: 32 GB", "Disk 2: 32 GB", "", "Logical Disk: 64 GB"}},
        {"RAID0 over both",
         two(1),
         {"Disk 1: 32 GB, (usable 32 GB)", "Disk 2: 32 GB, (usable 32 GB)", "",
          "Logical Disk: 64 GB"}},
        // Only the members of the logical disk count towards it.
        {"RAID0 over disk 1",
         only_first(1),
         {"Disk 1: 32 GB, (usable 32 GB)", "Disk 2: 32 GB, (usable 32 GB)", "",
          "Logical Disk: 32 GB"}},
        {"spanned over disk 1",
         only_first(0),
         {"Disk 1: 32 GB", "Disk 2: 32 GB", "", "Logical Disk: 32 GB"}},
        {"RAID0, disk 2 uninitialized",
         second_uninitialized,
         {"Disk 1: 32 GB", "Disk 2: available, uninitialized", "", "Logical Disk: 32 GB"}},
        {"RAID0 of uneven disks",
         uneven,
         {"Disk 1: 32 GB, (usable 16 GB)", "Disk 2: 16 GB, (usable 16 GB)", "",
          "Logical Disk: 32 GB"}},
        {"no disk present",
         none,
         {"Disk 1: unavailable", "Disk 2: unavailable", "", "Logical Disk: 0 GB"}},
        {"two decimals", odd, {"Disk 1: 931.51 GB", "", "Logical Disk: 931.51 GB"}},
        {"trailing zero dropped", small, {"Disk 1: 14.5 GB", "", "Logical Disk: 14.5 GB"}},
    };
    for (auto const& r : rows) {
        // Names the row in a failure message, since all rows run through the same checks.
        SCOPED_TRACE(r.what);
        auto* page = open(r.details);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(shown(page), r.lines);
        // The layout code doubles as the index in the combo box: 0 is spanned and 1 is RAID0.
        EXPECT_EQ(page->layout_combo->currentIndex(), r.details.layout);
        for (std::size_t i = 0; i < r.details.disks.size(); ++i) {
            // The table makes no claim about the tick of a disk that is not present.
            if (r.details.disks[i].present) {
                EXPECT_EQ(page->disk_boxes[i]->isChecked(), r.details.disks[i].in_mask);
            }
        }
    }
}

TEST_F(disk_page, only_refresh_stays_usable_without_a_disk_or_a_record) {
    auto none = qor::testing::disks(2);
    for (auto& disk : none.disks)
        disk.present = false;
    auto* page = open(none);
    ASSERT_NE(page, nullptr);
    std::map<QString, bool> const off = {{"Disk 1", false},        {"Disk 2", false},
                                         {"Full Format", false},   {"Refresh Details", true},
                                         {"Update Config", false}, {"Format Disk", false},
                                         {"layout", false}};
    EXPECT_EQ(enabled_controls(page), off);

    // The disks come back: a refresh enables the page again.
    disk->details = qor::testing::disks(2);
    // Changing the script alone does not alter the page; the new details arrive with the read that
    // this click starts.
    page->refresh_button->click();
    for (auto const& [name, on] : enabled_controls(page))
        EXPECT_TRUE(on) << name.toStdString();

    // A failed read says so once and keeps the page disabled.
    disk->reads_ok = {false, false};
    // The two scripted failures serve this refresh and the next one, and the third read succeeds
    // again.
    page->refresh_details();
    EXPECT_EQ(shown(page), QStringList{"Error: Failed to retrieve disk details."});
    EXPECT_EQ(enabled_controls(page), off);
    page->refresh_details();
    // Still a single line: the error replaces the list instead of being added to it.
    EXPECT_EQ(shown(page), QStringList{"Error: Failed to retrieve disk details."});
    page->refresh_details();
    // Two disk lines, an empty line and the logical disk's line: the page has recovered from the
    // failed reads.
    EXPECT_EQ(shown(page).size(), 4);
}

TEST_F(disk_page, update_config_forces_the_choice_and_writes_the_tree) {
    auto* page = open(qor::testing::disks(2));
    ASSERT_NE(page, nullptr);
    // A copy of the node, against which each refusal and each failure below is compared.
    value const before = disk_node();

    // Refused, by Cancel, or by Enter or Space at the box as it opened (with
    // OK behind, were the key to answer nothing): nothing goes out.
    for (Qt::Key const key : {Qt::Key_unknown, Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        modal_answerer answers;
        if (key == Qt::Key_unknown)
            answers.buttons = {QMessageBox::Cancel};
        else
            answers.keys = {key};
        page->config_button->click();
        EXPECT_TRUE(disk->configs.empty());
        ASSERT_EQ(answers.messages.size(), 1);
        EXPECT_EQ(answers.titles.front(), "Confirm");
        EXPECT_EQ(answers.messages.front(),
                  "You are about to change the disk configuration of your device without "
                  "formatting. Incorrectly forcing the disk configuration may cause existing disk "
                  "data to become inaccessible.\n\nAre you sure you want to proceed?");
        EXPECT_EQ(disk_node(), before);
    }
    // With no button or key scripted the answerer accepts the question, so from here on each click
    // goes through to the device.
    modal_answerer answers;

    // RAID0 over disk 2 alone, as a full format.
    page->layout_combo->setCurrentIndex(1);
    page->disk_boxes[0]->setChecked(false);
    page->full_format->setChecked(true);
    page->config_button->click();
    ASSERT_EQ(disk->configs.size(), 1u);
    EXPECT_EQ(disk->configs[0].layout, 1);
    EXPECT_EQ(disk->configs[0].format_options, 1);
    EXPECT_FALSE(disk->configs[0].disks[0].in_mask);
    // The tree holds this choice as a bit mask with disk 1 in bit 0: disk 2 alone is 1 << 1, the
    // disk_enables value of 2 expected below.
    EXPECT_TRUE(disk->configs[0].disks[1].in_mask);
    // The device's answer is shown and goes into the tree.
    EXPECT_EQ(disk_node(), value(value::object_t{{"disk_layout", value(1ul)},
                                                 {"disk_format", value(1ul)},
                                                 {"disk_enables", value(2ul)}}));

    struct failure {
        bool config_ok;
        bool verify_ok;
        char const* dialog;
    };
    for (auto const& f : {failure{false, true, "Error: Failed to update disk config"},
                          failure{true, false,
                                  "Warning: Config update sent, but failed to verify. Try "
                                  "Refresh Details."}}) {
        SCOPED_TRACE(f.dialog);
        // The successful update above changed the node, so it is put back before each failure;
        // otherwise a wrong write could pass unnoticed.
        d.tree().get("disk") = before;
        disk->config_ok = f.config_ok;
        // The answer to the read that checks the update, which matters only in the row where
        // sending the configuration succeeds.
        disk->reads_ok = {f.verify_ok};
        answers.messages.clear();
        page->config_button->click();
        // The confirmation comes first and the failure second, so the text to compare is at index
        // 1.
        ASSERT_EQ(answers.messages.size(), 2);
        EXPECT_EQ(answers.messages[1], f.dialog);
        EXPECT_EQ(disk_node(), before) << "nothing unverified reaches the tree";
    }
}

// A layout code the page has no name for shows no choice and goes back to
// the device as it came; a choice made replaces it.
TEST_F(disk_page, an_unknown_layout_code_is_kept_until_one_is_chosen) {
    // The last argument is the layout code the device reports. The combo box has entries for 0 and
    // 1, so 2 leaves it at -1, no selection.
    auto* page = open(qor::testing::disks(2, gb32, 2));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->layout_combo->currentIndex(), -1);
    modal_answerer answers;
    page->config_button->click();
    ASSERT_EQ(disk->configs.size(), 1u);
    EXPECT_EQ(disk->configs[0].layout, 2);
    EXPECT_EQ(disk_node().get("disk_layout"), value(2ul));
    // The successful update reads the details back, and that must not turn the unknown code into
    // one of the listed choices.
    EXPECT_EQ(page->layout_combo->currentIndex(), -1);

    page->layout_combo->setCurrentIndex(0);
    page->config_button->click();
    ASSERT_EQ(disk->configs.size(), 2u);
    EXPECT_EQ(disk->configs[1].layout, 0);
    EXPECT_EQ(disk_node().get("disk_layout"), value(0ul));
}

TEST_F(disk_page, the_mask_holds_the_checked_disks_that_can_be_chosen) {
    auto* page = open(qor::testing::disks(3));
    ASSERT_NE(page, nullptr);
    // Disk 3 goes away while ticked: its box is disabled and stays ticked.
    disk->details.disks[2].present = false;
    page->refresh_details();
    page->disk_boxes[1]->setChecked(false);
    ASSERT_TRUE(page->disk_boxes[2]->isChecked());
    ASSERT_FALSE(page->disk_boxes[2]->isEnabled());
    page->apply_device_settings();
    // Disk 1 gives bit 0, the value 1. Disk 2 is present but unticked, and disk 3 is ticked but
    // disabled; counting its tick would add 4 and give 5.
    EXPECT_EQ(disk_node().get("disk_enables"), value(1ul));
    EXPECT_EQ(disk_node().get("disk_format"), value(1ul));
    EXPECT_EQ(disk_node().get("disk_layout"), value(0ul));
}

TEST_F(disk_page, the_tree_written_is_the_pages_own_devices) {
    // A host that shows no device: the page's device still gets its
    // configuration.
    fake::page_host host;
    auto* page = open(qor::testing::disks(1), &host);
    ASSERT_NE(page, nullptr);
    page->apply_device_settings();
    EXPECT_EQ(disk_node().get("disk_enables"), value(1ul));
    // Writing the settings asks nothing and reports nothing, unlike the page's Update Config
    // button.
    EXPECT_TRUE(host.errors.isEmpty());
    EXPECT_TRUE(host.questions.isEmpty());
}

QString const format_question =
    "You are about to format the disk. Formatting will erase all data stored on the disk. "
    "\n\nAre you sure you want to proceed?";

// 204800 sectors in 200 ms is 500 MBps; 59 s of them are left after the
// first.
std::uint64_t const total = 204800 + 1024000 * 59;

TEST_F(disk_page, a_format_shows_its_progress_then_refreshes_and_writes_the_tree) {
    auto* page = open(qor::testing::disks(2));
    ASSERT_NE(page, nullptr);
    // Emptied first, so the values found at the end can only have been written during this test.
    d.tree().get("disk") = value(value::object_t{});
    // Each pair is sectors done and sectors in total, reported one step at a time as release goes
    // up.
    disk->steps = {{0, total}, {204800, total}, {total / 2, total}, {total, total}};
    // Has to come before the click, or the worker could run through its steps before the test
    // looks at the window.
    hold_steps(page);
    modal_answerer answers;
    page->full_format->setChecked(true);
    page->format_button->click();

    // The window deletes itself when closed, and a QPointer then turns null, which is how the end
    // is noticed below.
    QPointer<progress_window> const w = page->progress;
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Disk Formatter");
    EXPECT_EQ(w->findChild<QLabel*>("label")->text(), "Formatting disks");
    EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(w->parentWidget(), nullptr);

    // Lets the reports of 0 and 204800 sectors through. The second means 100 MiB in 200 ms, so 500
    // a second, and the 1024000 x 59 sectors left need 59 s at that rate.
    release = 2;
    EXPECT_TRUE(wait_for([&] { return status_of(w) == "( 500 MBps), Time remaining: 0:59"; }))
        << status_of(w).toStdString();
    release = 3;
    EXPECT_TRUE(wait_for([&] { return w->get_bar_value() == 50; })) << w->get_bar_value();
    // Half the total is 30310400 sectors, or 14800 MiB, reached 400 ms after the first report:
    // 37000 a second. The other half needs 0.4 s at that rate, shown as 0:00.
    EXPECT_EQ(status_of(w), "( 37000 MBps), Time remaining: 0:00");

    // Taken while the last step is still held, so a higher count can only come from the refresh
    // that follows the end of the format.
    int const reads_before = reads();
    release = 4;
    ASSERT_TRUE(wait_for([&] { return !w && reads() > reads_before; }));
    EXPECT_FALSE(page->format_job().joinable()) << "joined when its window closed";
    EXPECT_EQ(answers.messages, QStringList{format_question});
    ASSERT_EQ(disk->formats.size(), 1u);
    EXPECT_EQ(disk->formats[0].format_options, 1);
    // Both disks are in the mask, so disk_enables is 1 + 2 = 3, and the ticked Full Format gives
    // disk_format 1.
    EXPECT_EQ(disk_node(), value(value::object_t{{"disk_layout", value(0ul)},
                                                 {"disk_format", value(1ul)},
                                                 {"disk_enables", value(3ul)}}));
}

TEST_F(disk_page, every_ending_closes_the_window_and_says_what_failed) {
    enum class user { waits, cancels, closes_the_window };
    struct row {
        char const* what;
        std::function<void(qor::testing::scripted_disk&)> script;
        user act;
        char const* dialog; // null: none
        // Whether the page reads the disks again afterwards, which also decides whether the tree
        // is written.
        bool refreshed;
    };
    std::vector<row> const rows = {
        {"the device fails",
         [](auto& s) {
             s.steps = {{0, total}, {1, total}};
             s.format_ok = false;
         },
         user::waits, "Error: Failed to format disk", true},
        {"the device fails before reporting", [](auto& s) { s.format_ok = false; }, user::waits,
         "Error: Format failed - disk may have reported zero sectors (corrupt)", true},
        {"the call throws", [](auto& s) { s.throw_text = "bus gone"; }, user::waits,
         "Error: Format failed - bus gone", false},
        {"a total of 0 stops it",
         [](auto& s) {
             // With a total of 0 no percentage or remaining time can be worked out; the row
             // expects the ordinary failure text and not the one about zero sectors.
             s.steps = {{0, 0}, {1, 0}};
             s.format_ok = false;
         },
         user::waits, "Error: Failed to format disk", true},
        {"Cancel",
         [](auto& s) {
             s.steps = {{0, total}, {1, total}, {2, total}};
             s.format_ok = false;
         },
         user::cancels, "Error: Failed to format disk", true},
        {"the window closed",
         [](auto& s) {
             s.steps = {{0, total}, {1, total}, {2, total}};
             s.format_ok = false;
         },
         user::closes_the_window, "Error: Failed to format disk", true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        auto* page = open(qor::testing::disks(2));
        ASSERT_NE(page, nullptr);
        value const before = value(value::object_t{});
        d.tree().get("disk") = before;
        r.script(*disk);
        // The counter belongs to the fixture and would carry over from the previous row, giving
        // the steps wrong numbers.
        reached = 0;
        // 1000 is beyond any step scripted here, so nothing is held. With 1 only step 0 passes,
        // and the user acts while the format is certainly still running.
        release = r.act == user::waits ? 1000 : 1;
        hold_steps(page);
        modal_answerer answers;
        page->format_button->click();
        QPointer<progress_window> const w = page->progress;
        ASSERT_TRUE(w);
        if (r.act != user::waits) {
            // The first report is in; the second waits.
            ASSERT_TRUE(wait_for([&] { return reached == 2; }));
            if (r.act == user::cancels) {
                auto* cancel = w->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                EXPECT_EQ(cancel->text(), "Cancel");
                cancel->click();
            } else {
                // The worker is held in step 1 at this moment. Closing cancels the format, which
                // ends the hold, so the close can join the thread without the test raising
                // release.
                w->close();
                // The close waits for the format to end.
                EXPECT_FALSE(page->format_job().joinable());
            }
        }
        // The window must be gone and the messages in: the question, plus the error if there is
        // one. Building the page made the first read, so a second one marks the refresh.
        ASSERT_TRUE(wait_for([&] {
            return !w && answers.messages.size() == (r.dialog ? 2 : 1) &&
                   (!r.refreshed || reads() > 1);
        })) << answers.messages.join(" | ").toStdString();
        // One more pass over the events, so that a dialog or read too many shows up in the exact
        // checks below.
        QCoreApplication::processEvents();
        // value(1) gives an empty string when there is no second message, so rows with and without
        // an error share this check.
        EXPECT_EQ(answers.messages.value(1), r.dialog ? QString(r.dialog) : QString());
        EXPECT_EQ(reads(), r.refreshed ? 2 : 1);
        if (r.refreshed)
            EXPECT_EQ(disk_node().get("disk_format"), value(1ul)) << "written after a failure too";
        else
            EXPECT_EQ(disk_node(), before);
        // The progress window was application-modal; the main window must be usable again after
        // every one of these endings.
        EXPECT_TRUE(window->isEnabled());
    }
}

TEST_F(disk_page, a_format_refused_opens_no_window) {
    struct row {
        char const* what;
        std::function<void(disk_formatter*)> prepare;
        QMessageBox::StandardButton answer;
        char const* error; // null: none
        // Pressed at the box first; the answer follows only were it to
        // answer nothing.
        Qt::Key key = Qt::Key_unknown;
    };
    std::vector<row> const rows = {
        {"not confirmed", [](disk_formatter*) {}, QMessageBox::Cancel, nullptr},
        {"Enter at the question", [](disk_formatter*) {}, QMessageBox::Ok, nullptr, Qt::Key_Return},
        {"Space on its focused button", [](disk_formatter*) {}, QMessageBox::Ok, nullptr,
         Qt::Key_Space},
        {"a chosen disk has no sectors",
         [this](disk_formatter* page) {
             // The ticks stay as they are and only the device's answer changes; the refresh makes
             // the page know of it before Format Disk is clicked.
             disk->details.disks[1].sectors = 0;
             page->refresh_details();
         },
         QMessageBox::Ok,
         "Error: Cannot format - Disk 2 has zero sectors (corrupt or uninitialized). Please check "
         "the disk."},
        {"a chosen disk went away",
         [this](disk_formatter* page) {
             disk->details.disks[0].present = false;
             page->refresh_details();
         },
         QMessageBox::Ok, "Error: Cannot format - Disk 1 is not present"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        auto* page = open(qor::testing::disks(2));
        ASSERT_NE(page, nullptr);
        // Changes the disks before the answerer exists, so the messages counted below come from
        // the click alone.
        r.prepare(page);
        modal_answerer answers;
        answers.buttons = {r.answer};
        if (r.key != Qt::Key_unknown)
            answers.keys = {r.key};
        page->format_button->click();
        // The question is asked even when a disk is unfit; the error follows only after it has
        // been confirmed.
        ASSERT_TRUE(wait_for([&] { return answers.messages.size() == (r.error ? 2 : 1); }));
        EXPECT_EQ(answers.messages.front(), format_question);
        EXPECT_EQ(answers.messages.value(1), r.error ? QString(r.error) : QString());
        EXPECT_FALSE(page->progress);
        EXPECT_FALSE(any_format_window());
        EXPECT_TRUE(disk->formats.empty());
        // A thread that can be joined would mean the format had been started despite the refusal.
        EXPECT_FALSE(page->format_job().joinable());
    }
    // A disk of no sectors outside the logical disk is not in the way.
    auto* page = open(qor::testing::disks(2));
    ASSERT_NE(page, nullptr);
    disk->details.disks[1].sectors = 0;
    page->refresh_details();
    page->disk_boxes[1]->setChecked(false);
    modal_answerer answers;
    page->format_button->click();
    EXPECT_TRUE(page->progress);
    // Two reads are already made, one on building the page and one in the refresh above, so the
    // third is the refresh after the format.
    ASSERT_TRUE(wait_for([&] { return !page->progress && reads() > 2; }));
    EXPECT_EQ(answers.messages, QStringList{format_question});
    ASSERT_EQ(disk->formats.size(), 1u);
    EXPECT_FALSE(disk->formats[0].disks[1].in_mask);
}

TEST_F(disk_page, a_page_destroyed_during_a_format_stops_it_and_closes_its_window) {
    auto* page = open(qor::testing::disks(1));
    ASSERT_NE(page, nullptr);
    disk->steps = {{0, total}, {1, total}, {2, total}};
    // A format stopped by its page ends as a failure, which would normally bring up an error box;
    // the test expects none here.
    disk->format_ok = false;
    release = 1;
    hold_steps(page);
    modal_answerer answers;
    page->format_button->click();
    QPointer<progress_window> const w = page->progress;
    ASSERT_TRUE(w);
    // Step 0 has passed and step 1 is held, so the page is destroyed in the middle of a running
    // format.
    ASSERT_TRUE(wait_for([&] { return reached == 2; }));
    // Destroying the page has to stop the job: the held step goes on only once the format is no
    // longer going, or after its 10 s limit.
    root.reset();
    EXPECT_TRUE(!w || !w->isVisible());
    // What the format posted to the page goes with it.
    EXPECT_TRUE(wait_for([&] { return !w; }));
    QCoreApplication::processEvents();
    // The question is the only message: no result reaches the user from a page that no longer
    // exists.
    EXPECT_EQ(answers.messages, QStringList{format_question});
    EXPECT_EQ(disk->formats.size(), 1u);
    EXPECT_TRUE(window->isEnabled());
}

} // namespace

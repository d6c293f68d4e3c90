/*
 * Exercises a device's view against a device built from test doubles and checks what reads,
 * writes, defaults, file import and export, and a disconnect leave behind in the store, the
 * popups, the event log and the dialogs. Tests steer each outcome through the pointers in parts,
 * which reach into the components of the device just made. Reading, writing and writing defaults
 * run as background tasks, so a test starts one, waits for operation_running to turn false, and
 * then looks at the results. Import and export finish within the call, and a modal_answerer must
 * exist before any call that may open a dialog.
 */
#include "core/value_yaml.h"
#include "gui/device/info_page.h"
#include "gui/viewer/page_viewer.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/host_doubles.h"
#include "tests/gui/window_fixture.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <fstream>
#include <thread>

using qor::core::event_level;
using qor::pd::device_view;

namespace {

// The application's device map owns the device that add makes; the fixture keeps plain pointers to
// it and its view. They hold as long as the map entry does, so a test that reports a disconnect
// must not go through them afterwards.
class device_views : public fake::window_test {
protected:
    // A device in the window's map with its view, built as after connecting.
    device_view* add(fake::recipe r = {}) {
        auto d = make_device(r, &parts);
        // Taken before d is moved into the map, since d is empty from then on.
        device = d.get();
        view = new device_view(device, window->get_page_stack(), window.get());
        device->add_component(new qor::pd::gui_component(view));
        window->get_page_stack()->addWidget(view);
        qor::pd::application::devices().emplace(QString::fromStdString(device->describe()),
                                                std::move(d));
        // The first build creates the page and also reads the settings once. Tests that count from
        // the start therefore expect settings_page::made and the store's refreshes to be 1 after
        // add.
        view->reload_gui();
        return view;
    }
    // One button found by its object name stands for the settings buttons. The result is false
    // both for a disabled button and for no button at all, so a true result also proves that the
    // button exists. The search goes through the window and so works without a device.
    bool buttons_enabled() const {
        for (auto* b : window->findChildren<QPushButton*>())
            if (b->objectName() == "ReadSettingsButton")
                return b->isEnabled();
        return false;
    }
    void wait_idle() {
        // qWaitFor keeps the event loop turning, so results handed back to this thread can arrive.
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->operation_running(); }, 10000));
        ASSERT_FALSE(view->operation_running());
    }

    // Store is null when the recipe leaves out the settings component, so tests that vary the
    // recipe check it before use.
    fake::parts parts;
    qor::core::device* device = nullptr;
    device_view* view = nullptr;
};

TEST_F(device_views, build_and_rebuild) {
    add();
    EXPECT_EQ(fake::settings_page::made, 1);
    ASSERT_NE(view->get_page_viewer(), nullptr);
    ASSERT_NE(view->get_info_page(), nullptr);
    EXPECT_EQ(view->get_fw_page(), nullptr);
    // The view hands out the address of the store's own bytes, not of a copy; the block starts as
    // the two bytes {1, 2}.
    EXPECT_EQ(view->get_settings(), parts.store->block.data());
    EXPECT_EQ(view->get_settings_size(), 2u);
    // A QPointer turns null when its object is destroyed. No events are processed between the
    // rebuild and the checks, so a viewer merely scheduled for later deletion would still show up
    // as alive.
    QPointer<QWidget> old_viewer = view->get_page_viewer();
    QPointer<QWidget> old_info = view->get_info_page();
    auto* old_page = view->get_settings_page();
    view->reload_gui();
    EXPECT_TRUE(old_viewer.isNull()) << "the old viewer and its pages go at once";
    EXPECT_TRUE(old_info.isNull());
    EXPECT_EQ(fake::settings_page::made, 2);
    EXPECT_NE(view->get_page_viewer(), nullptr);
    (void)old_page;
    EXPECT_EQ(parts.comm->handle_count(), 1u) << "one disconnect handle however many builds";
}

// The operations act on the settings tree the build read, page or none;
// without a component, or when its settings could not be read, there is
// nothing to act on.
TEST_F(device_views, settings_operations_need_the_tree_not_a_page) {
    struct case_t {
        char const* name;
        fake::recipe recipe;
        // What the store's refresh returns, and below it what the store answers when asked whether
        // its block is usable. Either one being false must keep the operations away from the
        // block. The field acts says whether they are expected to reach it.
        bool refresh_ok;
        bool ok;
        bool acts;
    };
    case_t const cases[] = {
        {"kind without a page", {.code = 8, .serial = "A1"}, true, true, true},
        {"read failed", {.serial = "A2"}, false, true, false},
        {"block not usable", {.serial = "A3"}, true, false, false},
        {"no settings component", {.serial = "A4", .with_settings = false}, true, true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = make_device(c.recipe, &parts);
        // The results must be set before reload_gui, because the build itself reads the settings
        // and decides from them what the view can act on.
        if (parts.store) {
            parts.store->refresh_result = c.refresh_ok;
            parts.store->ok_result = c.ok;
        }
        // No window here: the view lives on the stack and is declared after d, so it is destroyed
        // before its device.
        device_view v(d.get(), nullptr);
        d->add_component(new qor::pd::gui_component(&v));
        v.reload_gui();
        EXPECT_EQ(v.get_settings_page(), nullptr);
        EXPECT_NE(v.get_info_page(), nullptr);
        // Counted after the build, so the comparison below sees just the reads made by the
        // operations.
        int const refreshes = parts.store ? parts.store->refreshes.load() : 0;
        modal_answerer answers;
        for (auto operation : {&device_view::read_settings, &device_view::write_settings,
                               &device_view::write_default_settings}) {
            (v.*operation)();
            // Each operation has to end before the next starts, because a start during a running
            // one is refused and would make the counts too low.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !v.operation_running(); }, 10000));
        }
        QString const file = QDir::temp().filePath("pd-view-settings.yml");
        answers.paths = {file};
        v.export_settings();
        if (c.acts) {
            // Read, then defaults (which reads back): two more refreshes.
            EXPECT_EQ(parts.store->refreshes.load(), refreshes + 2);
            // The bytes {9, 9} are the store's defaults. They replace {1, 2} here because writing
            // defaults is the last of the three operations.
            EXPECT_EQ(parts.store->block, (std::vector<std::uint8_t>{9, 9}));
            EXPECT_EQ(answers.file_dialogs, 1) << "export works on the tree";
        } else {
            EXPECT_EQ(answers.file_dialogs, 0);
            EXPECT_FALSE(QFile::exists(file));
            if (parts.store) {
                EXPECT_EQ(parts.store->refreshes.load(), refreshes) << "nothing read";
                EXPECT_EQ(parts.store->block, (std::vector<std::uint8_t>{1, 2})) << "nor written";
            }
        }
        if (!parts.store) {
            EXPECT_EQ(v.get_settings(), nullptr);
            EXPECT_EQ(v.get_settings_size(), 0u);
        }
        // The first case really writes this file; left in place, it would fail the later cases,
        // which check that no such file exists.
        QFile::remove(file);
        // Drops the pointers into this case's device before d destroys it at the end of the pass,
        // so the next case cannot pick up an old store.
        parts = {};
    }
}

TEST_F(device_views, operations_report_their_outcome) {
    add();
    // Ends each expected log line: the event text in the table is a prefix, completed by the
    // device's description and a full stop.
    std::string const name = device->describe() + ".";
    struct case_t {
        char const* name;
        char op;
        bool fail;
        bool throws;
        // Null means that the case must end without a popup; the log entry is expected either way.
        char const* popup;
        char const* event;
        event_level level;
    };
    case_t const cases[] = {
        {"read", 'r', false, false, "Settings have been read from the device.",
         "Settings have been read from ", event_level::info},
        {"write", 'w', false, false, "Settings have been written to the device.",
         "Settings have been written to ", event_level::info},
        {"defaults", 'd', false, false, "Default settings have been written to the device.",
         "Default settings have been written to ", event_level::info},
        {"failed read", 'r', true, false, nullptr, "Failed to read settings from ",
         event_level::error},
        {"failed write", 'w', true, false, nullptr, "Failed to write settings to ",
         event_level::error},
        {"write that throws", 'w', false, true, nullptr, "Failed to write settings to ",
         event_level::error},
    };
    for (auto const& c : cases) {
        // All three switches are set anew for each case, so a failure asked for in one case does
        // not carry over into the next.
        parts.store->refresh_result = !c.fail;
        parts.store->apply_result = !c.fail;
        parts.store->throw_in_apply = c.throws;
        int const updates = fake::settings_page::updates;
        QStringList const before = popups();
        if (c.op == 'r')
            view->read_settings();
        else if (c.op == 'w')
            view->write_settings();
        else
            view->write_default_settings();
        // Holds right after the call, before any event is processed: the view marks itself busy
        // while starting the task, not when the task gets going.
        EXPECT_TRUE(view->operation_running()) << c.name;
        wait_idle();
        EXPECT_TRUE(buttons_enabled()) << c.name;
        // take must also empty the log, or the second case would already find two events. Exactly
        // one event is expected per operation, whether it succeeds, fails or throws.
        auto const events = log->take();
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].first, c.event + name) << c.name;
        EXPECT_EQ(events[0].second, c.level) << c.name;
        QStringList const now = popups();
        if (c.popup) {
            // Popups from earlier cases may still be listed, so the check is for one more than
            // before, with the new text last.
            EXPECT_EQ(now.size(), before.size() + 1) << c.name;
            EXPECT_EQ(now.value(now.size() - 1), QString(c.popup)) << c.name;
            EXPECT_EQ(fake::settings_page::updates, updates + 1) << c.name;
        } else {
            EXPECT_EQ(now.size(), before.size()) << c.name << ": no popup on failure";
            EXPECT_EQ(fake::settings_page::updates, updates) << c.name << ": editors unchanged";
        }
    }
    // The write reached the block, defaults replaced it and refreshed the tree.
    EXPECT_EQ(parts.store->block, (std::vector<std::uint8_t>{9, 9}));
    EXPECT_EQ(parts.store->tree.get("a"), qor::core::value(9ul));
}

// Over a stand-in for the window, the view tells its host, and only it,
// how its operations went, when its buttons may act, and its device's loss.
TEST_F(device_views, tells_its_host_of_operations_buttons_and_the_loss) {
    fake::view_host host;
    host.run_events = &events;
    auto d = make_device({}, &parts);
    // The same object is passed as the parent and as the host that gets the reports; add passes
    // the page stack and the window instead.
    auto* shown = new device_view(d.get(), &host, &host);
    d->add_component(new qor::pd::gui_component(shown));
    shown->reload_gui();
    EXPECT_EQ(host.support.value(host.support.size() - 1), QString()) << "its settings can act";
    // Drops what the build reported, so that the list checked below holds this one read: buttons
    // off at the start, on again at the end.
    host.buttons.clear();
    shown->read_settings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->operation_running(); }, 10000));
    EXPECT_EQ(host.buttons, (std::vector<bool>{false, true}));
    EXPECT_EQ(host.popups, QStringList{"Settings have been read from the device."});
    parts.store->refresh_result = false;
    shown->read_settings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->operation_running(); }, 10000));
    EXPECT_EQ(host.popups.size(), 1) << "no popup for a failure";
    QString const description = QString::fromStdString(d->describe());
    parts.comm->report_disconnect();
    parts.comm->report_disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.lost.isEmpty(); }, 10000));
    // One more round of events gives a second report, if one were queued, the chance to arrive
    // before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.lost, QStringList{description}) << "one loss, told once";
    EXPECT_TRUE(window->isEnabled()) << "the main window is not asked";
    // The device is declared after the host and is therefore destroyed first. Deleting the view
    // here makes it go while its device still exists.
    delete shown;
}

TEST_F(device_views, running_operation_disables_actions_and_refuses_files) {
    add();
    // Makes the next store access block until release. wait_started then returns once the task is
    // inside the store, so the checks that follow run in the middle of the write and not before or
    // after it.
    parts.store->hold();
    view->write_settings();
    parts.store->wait_started();
    EXPECT_FALSE(buttons_enabled());
    // A second start while one runs is not a second task on the same tree.
    view->read_settings();
    modal_answerer answers;
    // The answers are there although no dialog is expected: if one opened, it would be answered
    // and counted instead of being taken for a cancel.
    answers.paths = {"/tmp/x.yml", "/tmp/x.yml"};
    view->import_settings();
    view->export_settings();
    EXPECT_EQ(answers.file_dialogs, 0);
    EXPECT_EQ(answers.messages,
              QStringList({"Settings cannot be imported while they are being read or written.",
                           "Settings cannot be exported while they are being read or written."}));
    parts.store->release();
    wait_idle();
    EXPECT_TRUE(buttons_enabled());
    EXPECT_EQ(parts.store->refreshes.load(), 1)
        << "only the build's read; the second start was refused";
    // The single event belongs to the write; the refused read leaves no entry of its own.
    auto const events = log->take();
    ASSERT_EQ(events.size(), 1u);
}

TEST_F(device_views, device_outlives_the_task_that_uses_it) {
    add();
    auto* comm = parts.comm;
    parts.store->hold();
    view->write_settings();
    parts.store->wait_started();
    auto* store = parts.store;
    // The release has to come from another thread, because this one is blocked in the device's
    // destruction until the task ends. The delay lets the disconnect get there first. The lambda
    // copies the store pointer and so does not depend on the fixture.
    std::thread releaser([store] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        store->release();
    });
    // Detaching destroys the device: it waits for the task first (ASan would
    // see the use after free otherwise) and drops the result.
    modal_answerer answers;
    comm->report_disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.messages.size() == 1; }, 10000))
        << answers.messages.size();
    releaser.join();
    EXPECT_TRUE(qor::pd::application::devices().empty());
    // Keeps the event loop running a little longer, so a result still on its way would reach the
    // log before it is checked.
    QTest::qWait(50);
    EXPECT_TRUE(log->take().empty()) << "the dropped result raises nothing";
    EXPECT_TRUE(buttons_enabled());
}

class settings_file_views : public device_views {
protected:
    // Gives a path inside the temporary folder without creating anything there. The folder and its
    // files are removed with the fixture.
    std::string path(char const* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(settings_file_views, export_then_import_round_trip) {
    add({.name = "Zentra ONYX 2", .serial = "GS0001"});
    modal_answerer answers;
    answers.paths << QString::fromStdString(path("exported"));
    view->export_settings();
    ASSERT_EQ(answers.file_dialogs, 1);
    // The proposed file name is the device name with its spaces turned into underscores, then an
    // underscore and the serial: "Zentra ONYX 2" with GS0001 gives Zentra_ONYX_2_GS0001.
    EXPECT_TRUE(answers.proposed.value(0).endsWith("Zentra_ONYX_2_GS0001"))
        << answers.proposed.value(0).toStdString();
    EXPECT_EQ(popups().value(popups().size() - 1), "Exported device settings for Zentra ONYX 2");
    EXPECT_TRUE(answers.messages.isEmpty());

    auto& tree = parts.store->tree;
    // A copy of the values for comparison, while the two pointers remember where the nodes live.
    // Import must assign into the existing nodes: replacing them would give equal values but leave
    // pointers into the tree dangling.
    qor::core::value const exported = tree;
    qor::core::value* const a = &tree.get("a");
    qor::core::value* const first = &tree.get("list").get_array()[0];
    tree.get("a") = 77ul;
    tree.get("list").get_array()[0] = 55ul;
    int const updates = fake::settings_page::updates;
    answers.paths << QString::fromStdString(path("exported"));
    view->import_settings();
    EXPECT_EQ(tree, exported);
    EXPECT_EQ(&tree.get("a"), a);
    EXPECT_EQ(&tree.get("list").get_array()[0], first);
    EXPECT_EQ(fake::settings_page::updates, updates + 1);
    EXPECT_EQ(popups().value(popups().size() - 1), "Imported device settings for Zentra ONYX 2");
    EXPECT_TRUE(answers.messages.isEmpty());
    // Import changes the tree and the editors; the block keeps {1, 2} until the settings are
    // written.
    EXPECT_EQ(parts.store->block, (std::vector<std::uint8_t>{1, 2})) << "nothing sent";
}

// Import is all or nothing. Several texts start with a valid "a: 3" before the entry that is
// refused, so an import that assigned while still checking would leave 3 in the tree and fail the
// comparison with before.
TEST_F(settings_file_views, bad_files_change_nothing) {
    add();
    struct case_t {
        char const* name;
        char const* text;
        // The default covers empty text, text that does not parse, and also a plain scalar or
        // sequence, which is valid YAML but not a mapping at the top. Once the top is a mapping,
        // the message names the offending entry by its dotted path, such as can.mode.
        char const* message = "Failed to import settings, invalid yaml";
    };
    case_t const cases[] = {
        {"empty", ""},
        {"scalar", "5\n"},
        {"sequence", "- a\n- b\n"},
        {"not yaml", "a: [\n"},
        {"mapping over a scalar", "a: {x: 1}\n",
         "Failed to import settings: a is a mapping where the device has a value"},
        {"scalar over a mapping", "a: 3\ncan: 4\n",
         "Failed to import settings: can is a value where the device has a mapping"},
        {"array of another length", "a: 3\nlist: [1, 2, 3]\n",
         "Failed to import settings: list holds 3 entries where the device has 2"},
        {"text for a number", "a: 3\nb: many\n",
         "Failed to import settings: b cannot hold \"many\""},
        {"null for a text", "can: {mode: ~}\n",
         "Failed to import settings: can.mode cannot hold \"null\""},
    };
    auto& tree = parts.store->tree;
    qor::core::value const before = tree;
    qor::core::value* const mode = &tree.get("can").get("mode");
    for (auto const& c : cases) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before import opens the file.
        std::ofstream(path(c.name)) << c.text;
        modal_answerer answers;
        answers.paths << QString::fromStdString(path(c.name));
        int const shown = static_cast<int>(popup_message::active_popups.size());
        view->import_settings();
        EXPECT_EQ(answers.messages, QStringList({c.message})) << c.name;
        EXPECT_EQ(tree, before) << c.name;
        EXPECT_EQ(&tree.get("can").get("mode"), mode) << c.name;
        EXPECT_EQ(popup_message::active_popups.size(), shown) << c.name;
    }
    // Cancelling asks nothing further.
    modal_answerer answers;
    view->import_settings();
    view->export_settings();
    EXPECT_EQ(answers.file_dialogs, 2);
    EXPECT_TRUE(answers.messages.isEmpty());
}

TEST_F(settings_file_views, failed_export_shows_an_error_and_no_popup) {
    add();
    modal_answerer answers;
    QString const target = QString::fromStdString(path("no/such/folder/file.yml"));
    answers.paths << target;
    int const shown = static_cast<int>(popup_message::active_popups.size());
    view->export_settings();
    ASSERT_EQ(answers.messages.size(), 1);
    // Only the two ends are compared, because the temporary folder between them differs from run
    // to run.
    EXPECT_TRUE(answers.messages[0].startsWith("Failed to export settings to "));
    EXPECT_TRUE(answers.messages[0].endsWith("folder/file.yml"));
    EXPECT_EQ(popup_message::active_popups.size(), shown);
}

} // namespace

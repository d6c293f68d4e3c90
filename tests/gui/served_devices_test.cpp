// The window's device flow and settings operations against simulated devices
// behind the stand-in daemon: every byte goes the way it goes with hardware.
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/widgets/combo_box.h"
#include "tests/gui/simulated_window.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>

using qor::pd::device_view;
using qor::pd::main_window;
using qor::pd::view_of;
using served::settle;
using served::wait_until;

namespace {

// Serials the daemon offers. Checks on the window go through text(serial), the label it shows for
// a device, while the daemon and the sims are addressed by the bare serial.
constexpr char const* A = "O21111";
constexpr char const* B = "O22222";
constexpr char const* C = "O23333";

// Adds to the simulated window what the settings tests share: starting a view's operation and
// waiting for its end, and picking the logged events of one level. A test then compares three
// places that must agree: the view's tree, the simulated device's block, and what the user was
// told.
class served_devices : public served::simulated_window {
protected:
    // Runs one settings operation of a view to its end.
    bool run(device_view* view, void (device_view::*operation)()) {
        (view->*operation)();
        // The operation goes on after its call returns, so results may be read only once
        // operation_running() is false. True means that it ended, not that it succeeded: a failed
        // read also returns true. False means the wait ran out, which is why callers assert on it.
        return wait_until([view] { return !view->operation_running(); });
    }
    // Takes the events from the log and keeps those of one level. Events of other levels are taken
    // along with them and not returned, so a test that needs several levels from one operation has
    // to call log->take() once itself and search that.
    std::vector<std::string> event_texts(qor::core::event_level level) {
        std::vector<std::string> texts;
        for (auto const& [text, l] : log->take())
            if (l == level)
                texts.push_back(text);
        return texts;
    }
    // Matches the whole text, so the final full stop and the device name have to be exact; a part
    // of a message is not found.
    static bool contains(std::vector<std::string> const& texts, std::string const& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// Walks one window through a table of offers. The steps build on each other: each starts with the
// devices, the selection and the connection the step before left, so they can't be reordered or
// run alone.
TEST_F(served_devices, refreshes_follow_the_devices_the_daemon_offers) {
    serve({A, B, C}, blocks.make({{"ain_sample_period", 10}}));
    struct step {
        // Given in an order that differs from the list on purpose: step 2 offers B, A, C and
        // expects A, B, C, and step 3 offers C, B and expects B, C.
        std::vector<std::string> offered;
        // Discovery order: devices known from before first, in the order
        // they were first seen, then the new ones.
        std::vector<std::string> listed;
        // Compared with the sorted dialog texts but not sorted itself, so a step that loses
        // several devices must name them in sorted order.
        QStringList vanished; // each gets exactly one dialog
        char const* log;
        // Chooses which half of the checks at the end of the loop applies. In step 1 it is already
        // true, because B is connected before those checks are reached.
        bool b_connected; // B, connected after the first step, still is
    };
    step const steps[] = {
        {{A, B}, {A, B}, {}, "Found 2 devices.", true},
        {{B, A, C}, {A, B, C}, {}, "Found 3 devices.", true},
        {{C, B}, {B, C}, {text(A)}, "Found 2 devices.", true},
        // The connected device vanishes: it is detached and closes.
        {{C}, {C}, {text(B)}, "Found 1 device.", false},
        {{}, {}, {text(C)}, "Found 0 devices.", false},
        // Back again: a new object.
        {{A}, {A}, {}, "Found 1 device.", false},
    };
    // Object and view of each device the previous step offered. The pointers are only compared,
    // not followed, since a device that vanished takes both with it.
    std::map<QString, std::pair<qor::core::device*, device_view*>> known;
    // A's first view, watched: a device found again after it vanished is a
    // new object with a view of its own, which may take a freed address.
    QPointer<device_view> first_a_view;
    int n = 0;
    for (auto const& s : steps) {
        ++n;
        daemon.offer(s.offered);
        // Made before the refresh so that it is there to answer the dialogs about lost devices,
        // and made anew in each step so that its messages are those of this step alone.
        modal_answerer answers;
        window->refresh_devices();
        // Disconnect handles and queued detaches of closed devices come later.
        settle();
        QStringList items;
        for (auto const& serial : s.listed)
            items << text(serial);
        EXPECT_EQ(selector_items(), items) << "step " << n;
        QStringList got = answers.messages;
        QStringList want;
        for (auto const& t : s.vanished)
            want << t + " can no longer be found";
        got.sort();
        EXPECT_EQ(got, want) << "step " << n;
        // value() gives an empty string for an index out of range, so an empty log fails the
        // comparison instead of reading outside the list.
        EXPECT_EQ(log_lines().value(log_lines().size() - 1), QString(s.log)) << "step " << n;
        EXPECT_EQ(window->get_current_devices().size(), s.offered.size()) << "step " << n;
        // One page is there without any device, the home page, and each offered device adds its
        // view: 3 pages for two devices, 1 when nothing is offered.
        EXPECT_EQ(window->get_page_stack()->count(), 1 + static_cast<int>(s.offered.size()))
            << "step " << n;

        for (auto const& serial : s.offered) {
            auto* d = device(serial);
            ASSERT_NE(d, nullptr) << serial << " step " << n;
            EXPECT_EQ(QString::fromStdString(d->describe()), text(serial));
            auto* v = view_of(d);
            ASSERT_NE(v, nullptr) << serial << " step " << n;
            EXPECT_GE(window->get_page_stack()->indexOf(v), 0);
            auto at = known.find(text(serial));
            // A device without an entry is new in this step, such as C in step 2, and has nothing
            // to be compared with. A in step 6 has none either: it was last offered in step 2, and
            // the map is rebuilt after each step.
            if (at != known.end()) {
                EXPECT_EQ(at->second.first, d) << serial << " kept its object, step " << n;
                EXPECT_EQ(at->second.second, v) << serial << " kept its view, step " << n;
            }
        }
        // Only what this refresh found is known next time.
        known.clear();
        for (auto const& serial : s.offered)
            known[text(serial)] = {device(serial), view_of(device(serial))};

        // Connects B once, after the checks of the first refresh. The later steps don't connect
        // again, so an open B in steps 2 and 3 is still this same connection.
        if (n == 1) {
            first_a_view = view_of(device(A));
            ASSERT_FALSE(first_a_view.isNull());
            connect_to(B);
            ASSERT_TRUE(device(B)->is_open());
            EXPECT_TRUE(daemon.streamConnected(B));
        }
        auto* connect = window->get_connect_button();
        if (s.b_connected) {
            // The duplicate each refresh made of B was dropped without closing
            // the link they share.
            EXPECT_TRUE(device(B)->is_open()) << "step " << n;
            EXPECT_TRUE(daemon.streamConnected(B)) << "step " << n;
            EXPECT_EQ(window->get_device_selector()->currentText(), text(B)) << "step " << n;
            EXPECT_EQ(window->get_page_stack()->currentWidget(), view_of(device(B)));
            EXPECT_EQ(window->get_state(), main_window::state::device);
            EXPECT_EQ(connect->text(), "Disconnect") << "step " << n;
            EXPECT_TRUE(connect->isEnabled());
        } else {
            // Holds from step 4 on, where B is no longer offered. The daemon's side is asked
            // because the device object is gone by then and can't be.
            EXPECT_FALSE(daemon.streamConnected(B)) << "the destroyed device closed, step " << n;
            EXPECT_EQ(window->get_state(), main_window::state::home) << "step " << n;
            EXPECT_EQ(connect->text(), "Connect") << "step " << n;
            EXPECT_EQ(connect->isEnabled(), !s.offered.empty()) << "step " << n;
            // With the connected device gone the selector falls back to its first entry; an empty
            // selector has index -1, which goes with the disabled connect button.
            EXPECT_EQ(window->get_device_selector()->currentIndex(), s.offered.empty() ? -1 : 0);
        }
    }
    ASSERT_NE(device(A), nullptr);
    // Qt deletes an object passed to deleteLater() when its DeferredDelete event is handled.
    // Sending those events here makes sure that a view still waiting for deletion is gone before
    // the QPointer is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first_a_view.isNull()) << "a device that came back is a new object";
    EXPECT_NE(view_of(device(A)), nullptr);
    EXPECT_TRUE(window->get_recent_devices().isEmpty());
}

// Goes beyond the open link checked above: after several refreshes a settings read must still make
// the whole way to the device and back into the tree.
TEST_F(served_devices, the_connected_device_still_works_after_refreshes) {
    serve({A, B}, blocks.make({{"ain_sample_period", 10}}));
    window->refresh_devices();
    connect_to(A);
    ASSERT_TRUE(device(A)->is_open());
    for (int i = 0; i < 3; ++i)
        window->refresh_devices();
    auto* view = view_of(device(A));
    // Changes the block in the device only. The window still holds 10 from connecting, so the 11
    // expected below can come only from a new read.
    sims[A]->configure([&](auto& state) {
        state.settingsBlock = blocks.make({{"ain_sample_period", 11}});
    });
    ASSERT_TRUE(run(view, &device_view::read_settings));
    EXPECT_TRUE(contains(event_texts(qor::core::event_level::info),
                         "Settings have been read from " + text(A).toStdString() + "."));
    EXPECT_EQ(settings_of(A)->get()->get("ain_sample_period").get_uint(), 11u);
}

// Follows ain_sample_period through each operation: 123 on connecting, 321 after a read, 777 after
// an edit and a write, and 123 again after the defaults. ain_threshold stays 7 throughout, which
// shows that a neighbouring field is not disturbed.
TEST_F(served_devices, read_write_and_defaults_reach_the_device) {
    auto const initial = blocks.make({{"ain_sample_period", 123}, {"ain_threshold", 7}});
    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* d = device(A);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->is_open());
    auto* view = view_of(d);
    EXPECT_EQ(window->get_page_stack()->currentWidget(), view);
    ASSERT_NE(view->get_settings_page(), nullptr) << "the block was read on connecting";
    auto* tree = settings_of(A)->get();
    ASSERT_NE(tree, nullptr);
    // Kept for the whole test instead of being looked up again: operations have to change the
    // value inside this node, because a replaced node would leave whoever holds a pointer to it
    // with a stale one.
    auto* period = tree->getp("ain_sample_period");
    ASSERT_NE(period, nullptr);
    EXPECT_EQ(period->get_uint(), 123u);
    // Has to stop the test when it fails: std::equal below reads initial.size() elements from the
    // view's bare pointer and would run past a shorter block.
    ASSERT_EQ(view->get_settings_size(), initial.size());
    EXPECT_TRUE(std::equal(initial.begin(), initial.end(), view->get_settings()));
    std::string const name = text(A).toStdString() + ".";
    // Drops the events of the connect, so that the texts found below come from the operations that
    // follow.
    log->take();

    // The device's block changed behind the window: a read brings it in.
    sims[A]->configure([&](auto& state) {
        state.settingsBlock = blocks.make({{"ain_sample_period", 321}, {"ain_threshold", 7}});
    });
    // The counter is static and not tied to one page, so only its change is compared, not its
    // value.
    int updates = fake::settings_page::updates;
    ASSERT_TRUE(run(view, &device_view::read_settings));
    EXPECT_EQ(tree->getp("ain_sample_period"), period) << "the node stays where it is";
    EXPECT_EQ(period->get_uint(), 321u);
    EXPECT_EQ(fake::settings_page::updates, updates + 1);
    EXPECT_TRUE(popups().contains("Settings have been read from the device."));
    EXPECT_TRUE(contains(event_texts(qor::core::event_level::info),
                         "Settings have been read from " + name));

    // An edit goes out with a write; the device keeps the new block.
    *period = std::uint64_t{777};
    ASSERT_TRUE(run(view, &device_view::write_settings));
    // A copy of the device's block after the write. It is compared field by field, then whole, so
    // that a change in a field not named here is noticed too, and finally with the view's own
    // block, which must match what the device holds.
    auto const held = sims[A]->state().settingsBlock;
    EXPECT_EQ(blocks.field(held, "ain_sample_period"), 777u);
    EXPECT_EQ(blocks.field(held, "ain_threshold"), 7u);
    EXPECT_EQ(held, blocks.make({{"ain_sample_period", 777}, {"ain_threshold", 7}}));
    EXPECT_TRUE(std::equal(held.begin(), held.end(), view->get_settings()));
    EXPECT_TRUE(popups().contains("Settings have been written to the device."));
    EXPECT_TRUE(contains(event_texts(qor::core::event_level::info),
                         "Settings have been written to " + name));

    // Defaults: the device goes back to the block it started with.
    ASSERT_TRUE(run(view, &device_view::write_default_settings));
    // The defaults are the block given to serve(); changing settingsBlock through configure(), as
    // done above with 321, does not change them. The tree shows 123 as well because the block is
    // read back after the defaults are loaded.
    EXPECT_EQ(sims[A]->state().settingsBlock, initial);
    EXPECT_EQ(period->get_uint(), 123u);
    EXPECT_TRUE(popups().contains("Default settings have been written to the device."));
    EXPECT_TRUE(contains(event_texts(qor::core::event_level::info),
                         "Default settings have been written to " + name));
    EXPECT_TRUE(window->isEnabled());
}

// A failed read must leave the window as it was: the unsaved 99 stays in the tree, the page is not
// told to update, and the user gets an error event and no success popup.
TEST_F(served_devices, a_read_the_device_does_not_answer_fails_and_keeps_the_edits) {
    serve({A}, blocks.make({{"ain_sample_period", 5}}));
    window->refresh_devices();
    connect_to(A);
    auto* view = view_of(device(A));
    auto* period = settings_of(A)->get()->getp("ain_sample_period");
    ASSERT_NE(period, nullptr);
    *period = std::uint64_t{99};
    log->take();
    int const updates = fake::settings_page::updates;
    // Always keeps the fault in place for each read, so asking again would not get an answer
    // either. It is taken away at the end of the test.
    sims[A]->inject(qorzen::Command::ReadSettings, qorzen::sim::Fault::NoAnswer(),
                    qorzen::sim::SimulatedDevice::Always);
    ASSERT_TRUE(run(view, &device_view::read_settings));
    EXPECT_TRUE(contains(event_texts(qor::core::event_level::error),
                         "Failed to read settings from " + text(A).toStdString() + "."));
    EXPECT_EQ(period->get_uint(), 99u) << "the user's edit stays";
    EXPECT_EQ(fake::settings_page::updates, updates);
    EXPECT_FALSE(popups().contains("Settings have been read from the device."));
    sims[A]->clearFaults();
}

// The device does load its defaults here, but the read that confirms it fails. The operation then
// has to be reported as failed, and the view's older block must not be written over the defaults.
TEST_F(served_devices, defaults_that_cannot_be_read_back_are_not_called_written) {
    auto const defaults = blocks.make({{"ain_sample_period", 123}});
    auto const own = blocks.make({{"ain_sample_period", 777}});
    serve({A}, defaults);
    window->refresh_devices();
    connect_to(A);
    auto* view = view_of(device(A));
    ASSERT_NE(view, nullptr);
    std::string const name = text(A).toStdString();
    // Brings both the device and the view to 777. Were the view's block sent back after the failed
    // read, the device would end with 777 instead of the default 123.
    sims[A]->configure([&](auto& state) { state.settingsBlock = own; });
    ASSERT_TRUE(run(view, &device_view::read_settings));
    struct case_t {
        char const* name;
        qorzen::sim::Fault read; // of the read after the device loads its defaults
    } const cases[] = {
        {"unanswered", qorzen::sim::Fault::NoAnswer()},
        {"failing", qorzen::sim::Fault::ShortPayload(3)},
        // Past the read's wait, however loaded the machine.
        {"late", qorzen::sim::Fault::Late(qorzen::GetSettingsReadWait() * 2)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the device on its defaults, so its own block is put back; otherwise
        // the check for the defaults would pass without anything having been loaded.
        sims[A]->configure([&](auto& state) { state.settingsBlock = own; });
        sims[A]->clearRecords();
        log->take();
        sims[A]->inject(qorzen::Command::ReadSettings, c.read);
        ASSERT_TRUE(run(view, &device_view::write_default_settings));
        // Taken once and kept, because the error that must be there and the success that must not
        // be there are looked for in the same events.
        auto const events = log->take();
        using entry = std::pair<std::string, qor::core::event_level>;
        EXPECT_NE(std::find(events.begin(), events.end(),
                            entry{"Failed to write default settings to " + name + ".",
                                  qor::core::event_level::error}),
                  events.end());
        for (auto const& [said, level] : events)
            EXPECT_NE(said, "Default settings have been written to " + name + ".");
        EXPECT_FALSE(popups().contains("Default settings have been written to the device."));
        EXPECT_EQ(sims[A]->state().settingsBlock, defaults) << "the old block is not sent back";
        // The records were cleared at the start of the case, so these are its frames alone. A
        // frame without a command differs from SetSettings and passes.
        for (auto const& frame : sims[A]->frames())
            EXPECT_NE(frame.command(), qorzen::Command::SetSettings);
        // A late answer can still be due when the view has already given up. Waiting for the
        // device to go idle keeps it from running into what comes next.
        ASSERT_TRUE(sims[A]->waitIdle(std::chrono::seconds(30)));
    }
}

// The file holds 123 and 4 while the tree and the device are moved to 9 and 1, so each value seen
// after the import shows where it came from. The import changes the tree, and the device follows
// only with the next write.
TEST_F(served_devices, export_then_import_round_trips_the_settings_tree) {
    auto const initial = blocks.make({{"ain_sample_period", 123}, {"ain_threshold", 4}});
    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* view = view_of(device(A));
    auto* tree = settings_of(A)->get();
    ASSERT_NE(tree, nullptr);
    auto* period = tree->getp("ain_sample_period");
    ASSERT_NE(period, nullptr);
    QString const file = home.path() + "/onyx2 settings.yml";

    modal_answerer answers;
    // The answer for the file dialog the next call opens; it is set again before each export or
    // import.
    answers.paths = {file};
    view->export_settings();
    // Only the last part of the proposed path is compared, so the folder is left open. The name
    // has underscores where the popup's device name has spaces, and ends in the serial.
    EXPECT_EQ(answers.proposed.value(0).section('/', -1), "Zentra_ONYX_2_" + QString(A));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(popups().contains("Exported device settings for Zentra ONYX 2"));

    // Changed and written: the device now holds something else.
    *period = std::uint64_t{9};
    tree->get("ain_threshold") = std::uint64_t{1};
    ASSERT_TRUE(run(view, &device_view::write_settings));
    EXPECT_EQ(blocks.field(sims[A]->state().settingsBlock, "ain_sample_period"), 9u);

    int const updates = fake::settings_page::updates;
    answers.paths = {file};
    view->import_settings();
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
    EXPECT_EQ(tree->getp("ain_sample_period"), period) << "bindings stay valid";
    EXPECT_EQ(period->get_uint(), 123u);
    EXPECT_EQ(tree->get("ain_threshold").get_uint(), 4u);
    EXPECT_EQ(fake::settings_page::updates, updates + 1);
    EXPECT_TRUE(popups().contains("Imported device settings for Zentra ONYX 2"));
    EXPECT_EQ(blocks.field(sims[A]->state().settingsBlock, "ain_sample_period"), 9u)
        << "an import sends nothing";

    // Written again, the device holds the exported block byte for byte.
    ASSERT_TRUE(run(view, &device_view::write_settings));
    EXPECT_EQ(sims[A]->state().settingsBlock, initial);

    // Files that do not fit the device's tree change nothing of it.
    struct bad_file {
        // The first three texts give no message and take the default: a lone scalar or a sequence
        // is refused like an empty file, as the top level has to be a mapping. A mismatch further
        // down names its key instead.
        char const* name;
        char const* text;
        char const* message = "Failed to import settings, invalid yaml";
    } const bad[] = {
        {"empty", ""},
        {"scalar", "5\n"},
        {"sequence", "- 1\n- 2\n"},
        {"a value where the tree has a structure", "ain_sample_period: 1\ndwcan_1: 5\n",
         "Failed to import settings: dwcan_1 is a value where the device has a mapping"},
        {"a structure where the tree has a value", "ain_sample_period: {a: 1}\n",
         "Failed to import settings: ain_sample_period is a mapping where the device has a "
         "value"},
    };
    // A copy to compare with after each file. The dwcan_1 file begins with a fitting
    // ain_sample_period of 1, so an import that applied entries until it met the bad one would
    // leave 1 instead of 123 and be caught.
    qor::core::value const before = *tree;
    for (auto const& b : bad) {
        QString const path = home.path() + "/bad.yml";
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(b.text);
        // Closed before the import, since QFile buffers what is written and the import opens the
        // file by its path.
        out.close();
        // The answerer lives through the whole test, so the message of the file before has to go
        // for the exact comparison below.
        answers.messages.clear();
        answers.paths = {path};
        view->import_settings();
        EXPECT_EQ(answers.messages, QStringList({b.message})) << b.name;
        EXPECT_TRUE(*tree == before) << b.name;
        EXPECT_EQ(tree->getp("ain_sample_period"), period) << b.name;
    }
}

// Loses a connected device without any call to refresh the window: the end of the stream alone has
// to lead to the dialog, the return to the home page and a new search.
TEST_F(served_devices, a_lost_device_is_detached_once) {
    serve({A}, blocks.make({}));
    window->refresh_devices();
    connect_to(A);
    auto* view = view_of(device(A));
    ASSERT_NE(view, nullptr);
    // Reloaded twice before the loss, so that a handler added once more by each reload would show
    // up below as an extra dialog.
    view->reload_gui();
    view->reload_gui();
    modal_answerer answers;
    // Unplugged: the daemon no longer offers it and its stream ends.
    daemon.offer({});
    // Dropped after the offer is emptied, so that the search which follows the loss can't find the
    // device again.
    daemon.dropStream(A);
    ASSERT_TRUE(wait_until([&] { return !answers.messages.isEmpty(); }));
    // Goes on waiting after the first dialog. Without this a second one, arriving a little later,
    // would be missed by the exact comparison.
    settle(500);
    EXPECT_EQ(answers.messages, QStringList({text(A) + " can no longer be found"}));
    EXPECT_EQ(device(A), nullptr);
    EXPECT_EQ(window->get_state(), main_window::state::home);
    EXPECT_EQ(window->get_page_stack()->count(), 1);
    // This line comes from the search the window started by itself after the loss.
    EXPECT_EQ(log_lines().value(log_lines().size() - 1), "Found 0 devices.");
}

} // namespace

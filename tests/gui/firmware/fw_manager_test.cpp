// The firmware manager against a local HTTPS distribution server and stores
// of the test's own.
#include "core/curl.h"
#include "core/firmware/fw_source.h"
#include "core/firmware/remote_limits.h"
#include "gui/firmware/fw_manager.h"
#include "gui/widgets/combo_box.h"
#include "sim/extract_file.h"
#include "sim/gui/modal_answerer.h"
#include "sim/temp_dir.h"
#include "tests/gui/stall_probe.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/firmware_sandbox.h"
#include "tests/support/https_server.h"
#include "tests/support/trusted_server.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using qor::core::fw_version;
using qor::pd::fw_manager;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;
using qor::testing::https_server;
using qor::testing::served_paths;

// Builds a package with a single chip named after the id, so packages of different ids differ in
// content. The iterator pair keeps zero bytes, which a C string would cut at.
std::string package_bytes(fw_version version, std::string const& id) {
    auto const bytes = extract_file(version)
                           .chip(id + "_kxf", {1, 0}, std::vector<std::uint8_t>(20000, 0x5A))
                           .bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The generic names of the supported kinds using a package, sorted.
QStringList kinds_of(char const* id) {
    // Several kinds may name the same package, so one id can give several names; kinds with a null
    // id are passed over. Sorted because boxes() sorts too and the two lists are compared whole.
    QStringList names;
    for (auto const& [type, info] : qor::core::device::get_info())
        if (info->fw_dist_id && std::string(info->fw_dist_id) == id)
            names << info->generic_name;
    names.sort();
    return names;
}

// One HTTPS server serves the whole suite, while each test gets fresh content, emptied stores and
// a firmware source of its own. A test sets what the server offers, opens a manager, waits with
// ready() or finish(), and then reads the dialog's widgets, the stores on disk or the server's
// request list.
class firmware_manager : public fake::window_test {
protected:
    static void SetUpTestSuite() {
        // The handler looks content up at each request, so SetUp can swap it without restarting
        // the server. It is null until the first SetUp, so nothing may be requested before then.
        site.start("pd-manager-ca", [](std::string const&, std::string const& path) {
            return content->answer(path);
        });
        server = site.get();
    }
    static void TearDownTestSuite() {
        site.stop();
        server = nullptr;
    }
    void SetUp() override {
        window_test::SetUp();
        firmware_sandbox::reset();
        content = std::make_unique<served_paths>();
        // The base address ends in dist/, which is why the paths set by manifest() and offer()
        // begin with /dist/.
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(&client, &events, server->base_url() + "dist/"));
    }
    void TearDown() override {
        window_test::TearDown();
        // The source holds pointers to client and events, members of the fixture, so it is dropped
        // here before they are destroyed. The window is torn down first, while the source still
        // exists.
        qor::pd::application::get_instance()->set_fw_source(nullptr);
        firmware_sandbox::reset();
    }

    void manifest(std::string const& json) {
        content->set("/dist/fw/2/manifest.json", https_server::ok(json));
    }
    void offer(fw_version version, std::string const& id, bool beta = false) {
        content->set("/dist/fw/2/" + std::string(beta ? "beta/" : "release/") +
                         version.to_string() + "/" + id,
                     https_server::ok(package_bytes(version, id)));
    }
    static QStringList items(QComboBox const* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    // The version lists, Remote first.
    static std::vector<qor::pd::combo_box*> lists(fw_manager& m) {
        auto found = m.findChildren<qor::pd::combo_box*>();
        // findChildren follows the object tree, not the tabs, so the lists are ordered by the
        // index of the page each sits on. This needs every list to be a direct child of its page;
        // indexOf gives -1 for anything else.
        std::sort(found.begin(), found.end(), [&m](auto* a, auto* b) {
            return m.findChild<QTabWidget*>()->indexOf(a->parentWidget()) <
                   m.findChild<QTabWidget*>()->indexOf(b->parentWidget());
        });
        return {found.begin(), found.end()};
    }
    // The package boxes of the current tab, by text.
    static QStringList boxes(fw_manager& m) {
        QStringList out;
        auto* tabs = m.findChild<QTabWidget*>();
        for (auto* box : tabs->currentWidget()->findChildren<QCheckBox*>())
            if (box->text() != "Select all")
                out << box->text();
        out.sort();
        return out;
    }
    // Sets the boxes one by one and leaves "Select all" alone, so the download tests do not depend
    // on how that box works.
    static void check_all(fw_manager& m, bool checked = true) {
        auto* tabs = m.findChild<QTabWidget*>();
        for (auto* box : tabs->currentWidget()->findChildren<QCheckBox*>())
            if (box->text() != "Select all")
                box->setChecked(checked);
    }
    static QPushButton* button(fw_manager& m, QString const& text) {
        for (auto* b : m.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // The manifest fetched on the pool has reached the Remote list.
    static void ready(fw_manager& m) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.manifest_pending(); }, 20000));
    }
    // Waits for the download and then for a manifest still pending, so the lists are read when
    // neither can change them any more.
    static void finish(fw_manager& m) {
        // Ended, its results are shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.download_running(); }, 20000));
        ready(m);
    }
    std::size_t package_requests(std::string const& id) const {
        std::size_t n = 0;
        for (auto const& r : server->requests())
            if (r.rfind("GET ", 0) == 0 && r.size() > id.size() &&
                r.compare(r.size() - id.size() - 1, id.size() + 1, "/" + id) == 0)
                ++n;
        return n;
    }

    static inline qor::testing::trusted_server site;
    static inline https_server* server = nullptr;
    static inline std::unique_ptr<served_paths> content;
    qor::core::curl client{&events};
};

TEST_F(firmware_manager, remote_versions_with_their_beta_mark_and_one_box_per_kind) {
    manifest(R"({"release": {"3.1.0.0": ["tbus4"]}, "beta": {"3.2": ["velpell3"]}})");
    fw_manager m(window.get());
    ready(m);
    auto const l = lists(m);
    EXPECT_EQ(items(l[0]), QStringList({"3.2.0.0 (beta)", "3.1.0.0"}));
    EXPECT_EQ(m.selected_version().to_string(), "3.2.0.0");
    EXPECT_EQ(m.selected_version().type, qor::core::fw_build_type::beta);
    EXPECT_EQ(boxes(m), kinds_of("velpell3"));
    l[0]->setCurrentText("3.1.0.0");
    EXPECT_EQ(m.selected_version().type, qor::core::fw_build_type::release);
    // At least three kinds must share tbus4, or one box per kind could not be told from one box
    // per package.
    ASSERT_GE(kinds_of("tbus4").size(), 3);
    EXPECT_EQ(boxes(m), kinds_of("tbus4"));
    EXPECT_EQ(m.size(), QSize(600, 400));
}

TEST_F(firmware_manager, kinds_sharing_a_package_download_it_once_with_progress) {
    manifest(R"({"release": {"3.1.0.0": ["tbus4", "velpell3"], "2.0.0.0": ["velmarl"]}})");
    offer({3, 1}, "tbus4");
    offer({3, 1}, "velpell3");
    fw_manager m(window.get());
    ready(m);
    // The dialog has to be shown, or the bar would read as hidden whatever its own state.
    m.show();
    auto* bar = m.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    QList<int> values;
    // Records each change of value, to check that progress never falls back and that the last
    // value is 100.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { values << v; });

    button(m, "Download")->click(); // nothing checked: nothing happens
    EXPECT_FALSE(m.download_running());
    check_all(m);
    button(m, "Download")->click();
    EXPECT_TRUE(m.download_running());
    EXPECT_FALSE(m.findChild<QTabWidget*>()->isEnabled());
    finish(m);
    // Every kind of both packages was checked, yet each package may be fetched only once.
    EXPECT_EQ(package_requests("tbus4"), 1u);
    EXPECT_EQ(package_requests("velpell3"), 1u);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.back(), 100);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(m.findChild<QTabWidget*>()->isEnabled());
    EXPECT_TRUE(fs::is_regular_file(firmware_sandbox::user_store() / "3.1.0.0" / "tbus4.bin"));

    // The version left the Remote list, which now stands on its first entry.
    auto const l = lists(m);
    EXPECT_EQ(items(l[0]), QStringList{"2.0.0.0"});
    EXPECT_EQ(m.selected_version().to_string(), "2.0.0.0");
    EXPECT_EQ(items(l[1]), QStringList{"3.1.0.0"});
}

TEST_F(firmware_manager, a_total_of_zero_leaves_the_bar_busy_until_it_hides) {
    manifest(R"({"release": {"3.1.0.0": ["velpell3"]}})");
    // An empty body makes the total 0, so no percentage can be worked out.
    content->set("/dist/fw/2/release/3.1.0.0/velpell3", https_server::ok(""));
    fw_manager m(window.get());
    ready(m);
    m.show();
    auto* bar = m.findChild<QProgressBar*>();
    QList<int> values;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { values << v; });
    check_all(m);
    button(m, "Download")->click();
    finish(m);
    // A maximum of 0, with the minimum also 0, is how QProgressBar shows a busy bar. The empty
    // list of values confirms that no progress was reported.
    EXPECT_EQ(bar->maximum(), 0) << "never given a range to measure in";
    EXPECT_TRUE(values.isEmpty());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(items(lists(m)[0]), QStringList{"3.1.0.0"}) << "nothing was stored";
}

TEST_F(firmware_manager, local_packages_are_deleted_and_imported_and_the_shipped_version_hidden) {
    manifest(R"({"release": {}})");
    ASSERT_TRUE(extract_file({5, 0})
                    .chip("x", {1, 0}, {1})
                    .write(firmware_sandbox::app_store() / "5.0.0.0" / "onyx3.bin"));
    ASSERT_TRUE(extract_file({5, 0})
                    .chip("x", {1, 0}, {1})
                    .write(firmware_sandbox::user_store() / "5.0.0.0" / "velpell3.bin"));
    for (char const* id : {"velpell3", "tbus4"})
        ASSERT_TRUE(
            extract_file({3, 1})
                .chip("x", {1, 0}, {1})
                .write(firmware_sandbox::user_store() / "3.1.0.0" / (std::string(id) + ".bin")));
    // Replaces the source that SetUp made before these files were written.
    qor::pd::application::get_instance()->set_fw_source(
        std::make_unique<qor::core::fw_source>(&client, &events, server->base_url() + "dist/"));
    fw_manager m(window.get());
    ready(m);
    auto* tabs = m.findChild<QTabWidget*>();
    tabs->setCurrentIndex(1);
    auto const l = lists(m);
    EXPECT_EQ(items(l[1]), QStringList{"3.1.0.0"});
    QStringList both = kinds_of("velpell3") + kinds_of("tbus4");
    both.sort();
    EXPECT_EQ(boxes(m), both);

    // Only the package whose boxes are checked goes; nothing is asked.
    modal_answerer answers;
    // This loop takes in "Select all" as well; its text is no kind's name, so it ends up
    // unchecked.
    for (auto* box : tabs->currentWidget()->findChildren<QCheckBox*>())
        box->setChecked(kinds_of("tbus4").contains(box->text()));
    button(m, "Delete")->click();
    EXPECT_FALSE(fs::exists(firmware_sandbox::user_store() / "3.1.0.0" / "tbus4.bin"));
    EXPECT_TRUE(fs::exists(firmware_sandbox::user_store() / "3.1.0.0" / "velpell3.bin"));
    EXPECT_EQ(boxes(m), kinds_of("velpell3"));

    qor::testing::temp_dir dir("pd-manager-import");
    ASSERT_TRUE(extract_file({4, 2}).chip("x", {1, 0}, {1}).write(dir / "vellark3.bin"));
    // The path with which the answerer fills in the file dialog that Import opens.
    answers.paths = {QString::fromStdString((dir / "vellark3.bin").string())};
    button(m, "Import")->click();
    ready(m);
    EXPECT_EQ(items(l[1]), QStringList({"4.2.0.0", "3.1.0.0"}));
    // Covers the deletion and the import alike, since the answerer has been in place from before
    // both.
    EXPECT_TRUE(answers.messages.isEmpty());
}

TEST_F(firmware_manager, select_all_checks_the_boxes_of_each_version_chosen) {
    manifest(R"({"release": {"3.1.0.0": ["tbus4"], "3.0.0.0": ["velpell3"]}})");
    fw_manager m(window.get());
    ready(m);
    // findChild returns the first match on the page, expected to be "Select all"; the next line
    // makes sure of it.
    auto* all = m.findChild<QTabWidget*>()->currentWidget()->findChild<QCheckBox*>();
    ASSERT_EQ(all->text(), "Select all");
    all->setChecked(true);
    // Changing the version replaces the boxes, and the new ones must come up checked although
    // nobody touched them. The 1 added below is "Select all" itself.
    lists(m)[0]->setCurrentText("3.0.0.0");
    auto const shown = m.findChild<QTabWidget*>()->currentWidget()->findChildren<QCheckBox*>();
    ASSERT_EQ(shown.size(), kinds_of("velpell3").size() + 1);
    for (auto* box : shown)
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
}

// No transfer runs on the window's thread: while the manifest or a package
// trickles in, the window's event loop keeps turning, and closing the
// window frees the main window at once, ends the transfer and returns
// within a second, leaving no partial file.
TEST_F(firmware_manager, trickling_transfers_never_hold_the_window_and_end_with_it) {
    auto trickle = [](std::string const& body) {
        auto r = https_server::ok(body);
        r.trickle = std::chrono::milliseconds(5);
        return r;
    };
    std::string const offer_json = R"({"release": {"3.1.0.0": ["velpell3"]}})";
    https_server::response silent;
    // Holds the answer back for 60 seconds, far beyond the closing limits, so a close that waited
    // for the server would fail.
    silent.stall = std::chrono::seconds(60);
    enum { manifest_trickles, size_is_silent, package_trickles };
    struct {
        char const* name;
        int shape;
        // A silent transfer is asked its stop about once a second.
        qint64 closes_within_ms;
    } const cases[] = {{"the manifest trickles", manifest_trickles, 1000},
                       {"the size query is silent", size_is_silent, 3000},
                       {"the package trickles", package_trickles, 1000}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Longer than a test may run at one byte a tick.
        if (c.shape == manifest_trickles)
            content->set("/dist/fw/2/manifest.json",
                         trickle(offer_json + std::string(100000, ' ')));
        else
            manifest(offer_json);
        // The size query and the download use the same path. The silent answer therefore stops the
        // transfer at its first step, before any package byte.
        content->set("/dist/fw/2/release/3.1.0.0/velpell3",
                     c.shape == size_is_silent ? silent
                                               : trickle(package_bytes({3, 1}, "velpell3")));
        // The manager is made directly here, so the test disables the window itself and can then
        // see close() enable it again.
        window->setEnabled(false);
        // The server's request list keeps growing over the cases, so each case counts from where
        // it starts.
        auto const asked = server->requests().size();
        auto* m = new fw_manager(window.get());
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->show();
        QPointer<fw_manager> alive(m);
        if (c.shape == manifest_trickles) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server->requests().size() > asked; }, 5000));
        } else {
            ready(*m);
            check_all(*m);
            button(*m, "Download")->click();
            // The size, then the package itself.
            std::size_t const requests = c.shape == size_is_silent ? 2 : 3;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return server->requests().size() >= asked + requests; }, 5000));
        }
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);
        // Ten ticks of a 10 ms timer show that the event loop is turning. The check after them
        // shows that the transfer was still running meanwhile, without which the ticks would prove
        // nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 10; }, 5000));
        EXPECT_TRUE(c.shape == manifest_trickles ? m->manifest_pending() : m->download_running());

        m->close();
        EXPECT_TRUE(window->isEnabled()) << "at once";
        QElapsedTimer closing;
        closing.start();
        // WA_DeleteOnClose only posts the deletion. Sending it here runs the destructor inside the
        // timed stretch, so the time measured includes stopping the transfer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
        EXPECT_LT(closing.elapsed(), c.closes_within_ms);
        std::error_code ec;
        // With an error code given, a store directory that does not exist yields an end iterator,
        // and the loop simply has nothing to check.
        for (auto const& e : fs::recursive_directory_iterator(firmware_sandbox::user_store(), ec))
            EXPECT_FALSE(e.is_regular_file()) << e.path();
    }
}

// A second manager opened while a first downloads waits for the store's
// client with its manifest; closing it reaches that wait and returns at once.
TEST_F(firmware_manager, a_second_manager_closes_at_once_while_the_first_downloads) {
    manifest(R"({"release": {"3.1.0.0": ["velpell3"]}})");
    auto trickle = https_server::ok(package_bytes({3, 1}, "velpell3"));
    trickle.trickle = std::chrono::milliseconds(5);
    content->set("/dist/fw/2/release/3.1.0.0/velpell3", trickle);
    auto const asked = server->requests().size();
    auto* first = new fw_manager(window.get());
    first->setAttribute(Qt::WA_DeleteOnClose);
    first->show();
    ready(*first);
    check_all(*first);
    button(*first, "Download")->click();
    // The size, then the package itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->requests().size() >= asked + 3; }, 5000));
    // Taken once the first manager has made all its three requests, so any later growth would come
    // from the second.
    auto const downloading = server->requests().size();

    auto* second = new fw_manager(window.get());
    second->setAttribute(Qt::WA_DeleteOnClose);
    second->show();
    QPointer<fw_manager> alive(second);
    // Confirms that the second manager really is waiting when it is closed; otherwise the time
    // limit would be met without testing the wait.
    ASSERT_TRUE(second->manifest_pending());
    second->close();
    QElapsedTimer closing;
    closing.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_LT(closing.elapsed(), 1000);
    EXPECT_TRUE(first->download_running());
    EXPECT_EQ(server->requests().size(), downloading) << "the second asked nothing";
    // Ends the first download too, as its package would go on trickling into TearDown.
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Whatever the store throws ends the download as a failed one (not the
// program): the window is usable again.
TEST_F(firmware_manager, an_exception_in_the_download_ends_it_as_a_failure) {
    manifest(R"({"release": {"3.1.0.0": ["velpell3"]}})");
    // No package: the store's report of the 404 throws, once.
    std::atomic<bool> thrown{false};
    // The exchange lets only the first matching report throw; later ones pass, so the window can
    // still finish. The flag is atomic because the report may come from the thread doing the
    // download.
    events.add_event_callback([&](std::string const& text, qor::core::event_level) {
        if (text.rfind("Curl error", 0) == 0 && !thrown.exchange(true))
            throw std::runtime_error("the event log is full");
    });
    fw_manager m(window.get());
    m.show();
    ready(m);
    check_all(m);
    button(m, "Download")->click();
    finish(m);
    EXPECT_TRUE(thrown);
    // finish() has already shown that the download no longer counts as running; the button shows
    // that another could be started.
    EXPECT_TRUE(button(m, "Download")->isEnabled());
}

// Why the Remote list is empty is said on the Remote tab; a list fetched
// says nothing. A manifest that never ends is given up at the store's
// deadline.
TEST_F(firmware_manager, a_list_that_cannot_be_fetched_says_why) {
    std::string const offer_json = R"({"release": {"3.1.0.0": ["velpell3"]}})";
    // At 5 ms a byte the 100000 spaces alone need 500 seconds, against the deadline of 1.5 seconds
    // set below.
    auto endless = https_server::ok(offer_json + std::string(100000, ' '));
    endless.trickle = std::chrono::milliseconds(5);
    struct row {
        char const* name;
        std::string base; // empty: the test's server
        std::optional<https_server::response> manifest;
        char const* why; // in the note; null: no note
        // Text the note must not contain. By default no failure may be blamed on bad JSON, even a
        // 404 whose body is valid JSON; the row with broken JSON forbids "HTTP" instead.
        char const* not_said = "Malformed";
    };
    row const rows[] = {
        {"no server answers", "https://127.0.0.1:1/", std::nullopt, "connect"},
        {"no manifest", "", https_server::ok("[1, 2"), "Malformed manifest JSON error", "HTTP"},
        {"missing, with a JSON body", "", https_server::status(404, "Not Found", offer_json),
         ": HTTP 404"},
        {"missing, with an HTML body", "", https_server::not_found(), ": HTTP 404"},
        {"a manifest that never ends", "", endless, "Timeout was reached"},
        {"a manifest", "", https_server::ok(offer_json), nullptr},
    };
    // Shortened for the test, as its pace is.
    qor::core::remote_limits::set_manifest_deadline(std::chrono::milliseconds(1500));
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.manifest)
            content->set("/dist/fw/2/manifest.json", *r.manifest);
        // A new source for each row, because the base address is fixed when it is made and the
        // first row needs one where nothing answers.
        qor::pd::application::get_instance()->set_fw_source(std::make_unique<qor::core::fw_source>(
            &client, &events, r.base.empty() ? server->base_url() + "dist/" : r.base));
        fw_manager m(window.get());
        m.show();
        ready(m);
        QLabel* note = nullptr;
        for (auto* label : m.findChildren<QLabel*>())
            if (label->text().startsWith(
                    "The firmware list could not be fetched from the server: "))
                note = label;
        if (!r.why) {
            // The note may be absent or merely hidden when the list was fetched; both count as
            // saying nothing.
            EXPECT_TRUE(note == nullptr || !note->isVisible());
            EXPECT_EQ(items(lists(m)[0]), QStringList({"3.1.0.0"}));
            continue;
        }
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        EXPECT_TRUE(note->text().contains(r.why)) << note->text().toStdString();
        EXPECT_FALSE(note->text().contains(r.not_said)) << note->text().toStdString();
        EXPECT_TRUE(items(lists(m)[0]).isEmpty());
    }
    // The deadline is not tied to the fixture, so the 1500 ms would otherwise carry over into
    // later tests.
    qor::core::remote_limits::set_manifest_deadline(std::chrono::milliseconds(0));
}

// A manifest of more versions than are kept of a package: the newest are
// listed, the Remote tab says that the rest were left out, and the list
// arrives without freezing the window.
TEST_F(firmware_manager, a_manifest_of_many_versions_lists_the_newest_and_says_so) {
    std::size_t const kept = qor::core::fw_source::versions_per_package;
    std::string text = R"({"release": {)";
    // Versions rise with i, 200 minors to a major: i = 0 gives 1.0, i = 500 gives 3.100 and i =
    // 2499 gives 13.99. Dropping the 500 oldest leaves 3.100 as the last entry, and 13.99 in front
    // means that 2000 are kept.
    for (std::size_t i = 0; i < kept + 500; ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i / 200 + 1) + "." + std::to_string(i % 200) +
                "\": [\"span\", \"velpell3\"]";
    manifest(text + "}}");
    fw_manager m(window.get());
    m.show();
    // Started before the wait, so the freeze it measures includes filling the list with all the
    // kept versions.
    served::stall_probe probe;
    ready(m);
    EXPECT_LT(probe.longest_frozen_ms(), served::loaded_machine_freeze_ms);
    auto const listed = items(lists(m)[0]);
    ASSERT_EQ(static_cast<std::size_t>(listed.size()), kept);
    EXPECT_EQ(listed.front(), "13.99.0.0");
    EXPECT_EQ(listed.back(), "3.100.0.0");
    QLabel* note = nullptr;
    for (auto* label : m.findChildren<QLabel*>())
        if (label->text().contains("left out"))
            note = label;
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Only the newest " + QString::number(kept) +
                                " versions of each firmware are listed: 500 older ones were left "
                                "out.");
}

// The manager is a dialog of the main window: centred on it, with its own
// controls usable while the window waits, and gone however it is closed.
TEST_F(firmware_manager, a_dialog_of_the_window_closed_by_escape_close_or_the_window_system) {
    manifest(R"({"release": {}})");
    // The centring check below compares frames, so the window first gets a known size and is
    // shown.
    window->resize(qor::pd::main_window::default_size());
    window->show();
    struct way {
        char const* name;
        std::function<void(fw_manager&)> close;
    };
    way const ways[] = {
        {"Escape",
         [](fw_manager& m) {
             QTest::keyClick(&m, Qt::Key_Escape);
         }},
        {"Close",
         [](fw_manager& m) {
             button(m, "Close")->click();
         }},
        {"the window system",
         [](fw_manager& m) {
             // Closes the native window instead of calling the widget's close(), the path a title
             // bar button would take.
             m.windowHandle()->close();
         }},
    };
    for (auto const& w : ways) {
        SCOPED_TRACE(w.name);
        window->open_fw_manager();
        fw_manager* m = nullptr;
        // open_fw_manager returns nothing, so the dialog is looked up among the top-level widgets.
        // Only a visible one counts, which rules out a hidden manager.
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<fw_manager*>(top); found && found->isVisible())
                m = found;
        ASSERT_NE(m, nullptr);
        QPointer<fw_manager> const alive(m);
        ready(*m);
        EXPECT_EQ(m->parentWidget(), window.get());
        EXPECT_TRUE(m->isEnabled());
        EXPECT_FALSE(window->isEnabled());
        QPoint const off = m->frameGeometry().center() - window->frameGeometry().center();
        // Centres are whole pixels, so halving an odd difference in size can shift them by one in
        // each direction.
        EXPECT_LE(off.manhattanLength(), 2) << off.x() << ", " << off.y();
        w.close(*m);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
        EXPECT_TRUE(window->isEnabled());
    }
    // Gone with the window.
    window->open_fw_manager();
    QPointer<fw_manager> kept;
    for (auto* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<fw_manager*>(top); found && found->isVisible())
            kept = found;
    ASSERT_FALSE(kept.isNull());
    // Waits for the manifest first, so this last case is about the window's destruction alone and
    // not about a running transfer.
    ready(*kept);
    // The manager is a child of the window and must go with it, without having been closed. The
    // application is then told that it has no window, so it keeps no pointer to the destroyed one.
    window.reset();
    qor::pd::application::get_instance()->set_window(nullptr);
    EXPECT_TRUE(kept.isNull());
}

} // namespace

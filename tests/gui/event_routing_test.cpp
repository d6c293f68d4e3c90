/*
 * Follows events from the core event manager through a sink, registered with it as a callback,
 * into the log and table of the main window's error tray. The fixture joins the three; its tests
 * raise events on a worker or on the GUI thread, turn the Qt event loop where a hand-over is due,
 * and read the tray's widgets back as plain strings. A worker's event shows only after
 * processEvents, one of the GUI thread at once. The sink is detached before a test replaces or
 * destroys the window. The last two tests add events straight to the window or to an error page.
 */
#include "core/event_manager.h"
#include "gui/event_sink.h"
#include "gui/main_window.h"
#include "gui/widgets/error_page.h"
#include "tests/gui/qt_app.h"

#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using qor::core::event_level;

struct routed {
    QStringList log;
    QStringList rows; // "Type: message"
    bool tray_open = false;
};

routed read_window(qor::pd::main_window& window) {
    routed out;
    auto* tray = window.get_error_tray();
    QString const text = tray->log_view()->toPlainText();
    // Skipping empty parts turns an empty log into an empty list; otherwise it would read as one
    // line without a stamp.
    for (auto const& line : text.split('\n', Qt::SkipEmptyParts)) {
        // "[yyyy-MM-dd HH:mm:ss] text"
        EXPECT_EQ(line.indexOf("] "), 20) << line.toStdString();
        // The bracket at 0 and 19 characters of date and time put the closing bracket at 20, so
        // the text begins at 22.
        out.log << line.mid(22);
    }
    // Column 0 holds the type and column 2 the message; column 1 is left out, being the place of
    // the optional button.
    for (int row = 0; row < tray->table()->rowCount(); ++row) {
        out.rows << tray->table()->item(row, 0)->text() + ": " +
                        tray->table()->item(row, 2)->text();
    }
    out.tray_open = tray->isVisible();
    return out;
}

class event_routing : public testing::Test {
protected:
    void SetUp() override {
        ensure_qt_app();
        window = std::make_unique<qor::pd::main_window>();
        // Shown because isVisible is false for a child of a hidden window, and tray_open would
        // then never read true.
        window->show();
        sink = std::make_shared<qor::pd::event_sink>();
        sink->attach(window.get());
        // The lambda holds its own share of the sink, so a sink replaced by a second SetUp stays
        // valid for as long as the manager keeps the callback.
        events.add_event_callback(
            [s = sink](std::string text, event_level level) { (*s)(text, level); });
    }

    // Joins before returning, so the callback has already run. A sink that blocked until the GUI
    // thread took the event would deadlock here, as that thread is waiting in join.
    void raise_on_worker(std::string const& text, event_level level) {
        std::thread([&] { events.add_event(text, level); }).join();
    }

    qor::core::event_manager events;
    std::unique_ptr<qor::pd::main_window> window;
    std::shared_ptr<qor::pd::event_sink> sink;
};

TEST_F(event_routing, each_level_from_a_worker_reaches_its_place_on_the_gui_thread) {
    struct row {
        event_level level;
        QStringList log;
        QStringList rows;
        bool tray_open;
    };
    // Info goes to the log, a warning to the table, an error to both and opens the tray. The last
    // two values are none of these levels and must leave no trace.
    row const rows[] = {
        {event_level::info, {"info text"}, {}, false},
        {event_level::warning, {}, {"Warning: warning text"}, false},
        {event_level::error, {"error text"}, {"Error: error text"}, true},
        {static_cast<event_level>(3), {}, {}, false},
        {static_cast<event_level>(-1), {}, {}, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.level));
        // Detaching comes first because SetUp destroys the old window while the manager, which is
        // not replaced, still calls the old sink.
        sink->detach(); // a fresh window for each row
        SetUp();
        QString const text = r.level == event_level::info      ? "info text"
                             : r.level == event_level::warning ? "warning text"
                                                               : "error text";
        raise_on_worker(text.toStdString(), r.level);
        // Handed over, not routed on the worker.
        EXPECT_TRUE(read_window(*window).log.isEmpty());
        EXPECT_EQ(window->get_error_tray()->table()->rowCount(), 0);
        QCoreApplication::processEvents();
        auto const got = read_window(*window);
        EXPECT_EQ(got.log, r.log);
        EXPECT_EQ(got.rows, r.rows);
        EXPECT_EQ(got.tray_open, r.tray_open);
    }
}

TEST_F(event_routing, events_of_one_thread_keep_their_order_and_gui_events_route_at_once) {
    events.add_event("on the gui thread", event_level::info);
    EXPECT_EQ(read_window(*window).log, QStringList{"on the gui thread"});
    std::thread([&] {
        for (int i = 0; i < 50; ++i)
            events.add_event("line " + std::to_string(i),
                             i % 2 ? event_level::error : event_level::info);
    }).join();
    QCoreApplication::processEvents();
    auto const got = read_window(*window);
    ASSERT_EQ(got.log.size(), 51);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(got.log[i + 1], QString("line %1").arg(i));
    EXPECT_EQ(got.rows.size(), 25);
    EXPECT_EQ(got.rows.front(), "Error: line 1");
}

// Covers three cases: an event queued before detach and delivered after it, one raised on a worker
// after it, and one raised on the GUI thread after it.
TEST_F(event_routing, nothing_reaches_the_window_after_detach_even_when_already_queued) {
    raise_on_worker("queued before tear-down", event_level::error);
    sink->detach();
    raise_on_worker("after tear-down", event_level::error);
    events.add_event("gui thread after tear-down", event_level::info);
    QCoreApplication::processEvents();
    auto const got = read_window(*window);
    EXPECT_TRUE(got.log.isEmpty());
    EXPECT_TRUE(got.rows.isEmpty());
    // The window itself may go now; late events still find nothing to touch.
    window.reset();
    raise_on_worker("window gone", event_level::error);
    QCoreApplication::processEvents();
}

TEST_F(event_routing, an_error_opens_the_tray_by_the_size_rule_and_a_warning_never_does) {
    window->resize(900, 700);
    QCoreApplication::processEvents();
    window->add_event("warn", qor::pd::error_page::level::warning, {});
    EXPECT_FALSE(window->get_error_tray()->isVisible());
    auto const before = window->get_splitter()->sizes();
    window->add_event("fail", qor::pd::error_page::level::error, {});
    ASSERT_TRUE(window->get_error_tray()->isVisible());
    auto const after = window->get_splitter()->sizes();
    // The tray is still hidden here, so the total is what the other pane had to itself. With a
    // total of 690 and a minimum hint of 120, the tray gets 230 and the pane keeps 460.
    int const total = before.value(0) + before.value(1);
    int const tray = std::max(total / 3, window->get_error_tray()->minimumSizeHint().height());
    EXPECT_EQ(after.value(1), tray);
    EXPECT_EQ(after.value(0), total - tray);
    window->add_event("again", qor::pd::error_page::level::error, {});
    EXPECT_EQ(window->get_splitter()->sizes(), after) << "an open tray keeps its size";
}

TEST(error_page, rows_buttons_and_log_lines) {
    ensure_qt_app();
    qor::pd::error_page page;
    int clicks = 0;
    page.add_event("plain", qor::pd::error_page::level::error, {});
    // The value 7 is listed as a warning, and the action paired with the text becomes a button in
    // column 1.
    page.add_event("with button", static_cast<qor::pd::error_page::level>(7),
                   {[&] { ++clicks; }, "Retry"});
    ASSERT_EQ(page.table()->rowCount(), 2);
    EXPECT_EQ(page.table()->item(0, 0)->text(), "Error");
    EXPECT_EQ(page.table()->cellWidget(0, 1), nullptr);
    EXPECT_EQ(page.table()->item(1, 0)->text(), "Warning");
    auto* button = qobject_cast<QPushButton*>(page.table()->cellWidget(1, 1));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Retry");
    button->click();
    button->click();
    EXPECT_EQ(clicks, 2);

    // Percent signs and QString::arg markers survive only if the text is never taken as a format.
    page.log("50% of %1 and %2");
    EXPECT_TRUE(page.log_view()->toPlainText().endsWith("] 50% of %1 and %2"));
    page.clear_error_table();
    EXPECT_EQ(page.table()->rowCount(), 0);
    EXPECT_FALSE(page.log_view()->toPlainText().isEmpty()) << "clearing rows keeps the log";
    page.add_event("fresh", qor::pd::error_page::level::warning, {});
    EXPECT_EQ(page.table()->item(0, 2)->text(), "fresh");
}

} // namespace

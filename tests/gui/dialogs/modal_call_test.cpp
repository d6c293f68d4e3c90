// The window's rule for nested event loops: what a call's loop takes away
// stays until the outermost call has returned, and a caller is told when
// what it called for is gone.
#include "gui/dialogs/modal_call.h"
#include "tests/gui/qt_app.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using qor::pd::modal_call;

namespace {

// Runs a nested event loop, as a dialog's exec does, doing `meanwhile` from
// inside it.
void nested_loop(std::function<void()> const& meanwhile) {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        meanwhile();
        loop.quit();
    });
    loop.exec();
}

void deliver_deletions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct modal_calls : testing::Test {
    void SetUp() override { ensure_qt_app(); }
    void TearDown() override { deliver_deletions(); }
};

TEST_F(modal_calls, a_call_for_an_owner_taken_away_is_not_made_and_says_so) {
    struct row {
        char const* name;
        // Where the owner is taken away: before the call, during it, or not.
        enum { before, during, never } when;
        bool runs;
        bool answer;
    };
    row const rows[] = {
        {"taken away before", row::before, false, false},
        {"taken away during", row::during, true, false},
        {"kept", row::never, true, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget parent;
        auto* owner = new QWidget(&parent);
        QPointer<QWidget> alive(owner);
        if (r.when == row::before)
            modal_call::drop(owner);
        bool ran = false;
        bool const answer = modal_call::run(owner, [&] {
            ran = true;
            if (r.when == row::during)
                modal_call::drop(owner);
            nested_loop([] {});
            // Taken away, yet still there while its caller runs.
            EXPECT_TRUE(alive);
        });
        EXPECT_EQ(ran, r.runs);
        EXPECT_EQ(answer, r.answer);
        deliver_deletions();
        EXPECT_EQ(alive.isNull(), r.when != row::never);
    }
}

TEST_F(modal_calls, what_a_nested_loop_deletes_or_hands_over_goes_after_the_outermost_call) {
    QPointer<QWidget> deleted(new QWidget);
    QPointer<QWidget> dropped(new QWidget);
    auto kept = std::make_shared<int>(1);
    std::weak_ptr<int> kept_alive = kept;
    bool inner_ran = false;
    EXPECT_TRUE(modal_call::run(nullptr, [&] {
        EXPECT_TRUE(modal_call::running());
        nested_loop([&] {
            deleted->deleteLater();
            modal_call::drop(dropped.data());
            modal_call::keep(std::exchange(kept, nullptr));
        });
        // An inner call's loop delivers no deletion either.
        EXPECT_TRUE(modal_call::run(nullptr, [&] {
            inner_ran = true;
            nested_loop(deliver_deletions);
        }));
        deliver_deletions();
        EXPECT_TRUE(deleted);
        EXPECT_TRUE(dropped);
        EXPECT_FALSE(dropped->isVisible());
        EXPECT_FALSE(kept_alive.expired());
    }));
    EXPECT_TRUE(inner_ran);
    EXPECT_FALSE(modal_call::running());
    deliver_deletions();
    EXPECT_TRUE(deleted.isNull());
    EXPECT_TRUE(dropped.isNull());
    EXPECT_TRUE(kept_alive.expired());
}

TEST_F(modal_calls, ending_rejects_the_open_dialog_and_runs_no_further_call) {
    QDialog dialog;
    dialog.setModal(true);
    bool later_ran = false;
    int result = -1;
    QTimer::singleShot(0, &dialog, [] { modal_call::end_all(); });
    bool const answer = modal_call::run(nullptr, [&] {
        result = dialog.exec();
        // Asked for after the end, inside the same outermost call.
        modal_call::run(nullptr, [&] { later_ran = true; });
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(later_ran);
    // Once the outermost call has returned, calls run again.
    EXPECT_FALSE(modal_call::ending());
    EXPECT_TRUE(modal_call::run(nullptr, [&] { later_ran = true; }));
    EXPECT_TRUE(later_ran);
}

// A wait for work off the window's thread turns the loop as a box does but
// is no modal call: what is dropped meanwhile goes as it would without it,
// and a wait asked for after the end still runs, while a box does not.
TEST_F(modal_calls, a_wait_holds_nothing_back_and_is_not_ended) {
    using kind = modal_call::kind;
    auto* dropped = new QWidget;
    QPointer<QWidget> const watched(dropped);
    bool running_inside = true;
    EXPECT_TRUE(modal_call::run(
        nullptr,
        [&] {
            nested_loop([&] {
                running_inside = modal_call::running();
                modal_call::drop(dropped);
            });
        },
        kind::wait));
    EXPECT_FALSE(running_inside);
    deliver_deletions();
    EXPECT_TRUE(watched.isNull()) << "not held for a box that never ran";

    bool waited = false;
    bool boxed = false;
    EXPECT_FALSE(modal_call::run(nullptr, [&] {
        modal_call::end_all();
        EXPECT_TRUE(modal_call::run(
            nullptr, [&] { waited = true; }, kind::wait));
        modal_call::run(nullptr, [&] { boxed = true; });
    }));
    EXPECT_TRUE(waited);
    EXPECT_FALSE(boxed);
}

TEST_F(modal_calls, a_snapshot_walk_passes_over_what_went_or_was_taken_away) {
    QWidget parent;
    auto* gone = new QWidget(&parent);
    auto* dropped = new QWidget(&parent);
    auto* child_of_dropped = new QWidget(dropped);
    auto* kept = new QWidget(&parent);
    QList<QPointer<QWidget>> const snapshot{gone, dropped, child_of_dropped, kept};
    delete gone;
    QList<QWidget*> walked;
    modal_call::run(nullptr, [&] {
        modal_call::drop(dropped);
        modal_call::each_kept(snapshot, [&](QWidget* w) { walked.append(w); });
    });
    EXPECT_EQ(walked, QList<QWidget*>{kept});
}

} // namespace

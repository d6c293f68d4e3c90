// A search for devices against a daemon slow to answer: the window says what
// it waits for and keeps painting meanwhile.
#include "sim/gui/modal_answerer.h"
#include "tests/gui/user_probe/probe.h"

namespace {

using qorzen::Tetherd;

class busy_window : public fake::window_test {
protected:
    void SetUp() override {
        window_test::SetUp();
        // The window's own discovery, over the daemon.
        qor::pd::main_window::set_discovery({});
        timing = Tetherd::GetTiming();
        // A frozen daemon keeps each request this long.
        auto quick = timing;
        quick.reply = std::chrono::milliseconds(1500);
        Tetherd::SetTiming(quick);
        window->show();
    }
    void TearDown() override {
        Tetherd::SetTiming(timing);
        window_test::TearDown();
    }
    Tetherd::Timing timing;
};

TEST_F(busy_window, a_refresh_the_daemon_holds_shows_its_notice_and_the_window_turns) {
    probe::served served(probe::models{{"ZentraONYX3", "O31234"}});
    ASSERT_TRUE(served.daemon.start());
    window->refresh_devices();
    ASSERT_EQ(selector_items(), QStringList{"Zentra ONYX 3 O31234"});

    // The device is no longer found: its box is answered.
    modal_answerer answers;
    served.daemon.freeze(true);
    QElapsedTimer clock;
    clock.start();
    auto const seen = probe::while_busy(*window, [&] { window->refresh_devices(); });
    qint64 const took = clock.elapsed();
    served.daemon.freeze(false);

    // The search waited out the daemon's silence...
    EXPECT_GE(took, 1000);
    // ...and meanwhile the window handled its events and said so.
    EXPECT_GE(seen.ticks, 5) << "the window stood still for " << took << " ms";
    EXPECT_TRUE(seen.notices.contains("Looking for devices..."))
        << seen.notices.join(", ").toStdString();
    EXPECT_FALSE(window->get_busy_notice()->isVisible());
}

// What reaches the window while it searches (a lost device's detach, another
// refresh, a connect) waits for the search or follows it.
TEST_F(busy_window, what_comes_during_a_search_follows_it) {
    probe::served served(probe::models{{"ZentraONYX3", "O31234"}});
    ASSERT_TRUE(served.daemon.start());
    window->refresh_devices();
    ASSERT_EQ(selector_items(), QStringList{"Zentra ONYX 3 O31234"});
    int const found_before = log_lines().filter("Found ").size();

    modal_answerer answers;
    served.daemon.freeze(true);
    bool asked = false;
    QTimer::singleShot(50, window.get(), [&] {
        asked = true;
        QMetaObject::invokeMethod(window.get(), "refresh_devices", Qt::QueuedConnection);
        window->connect_device("Zentra ONYX 3 O31234");
        EXPECT_FALSE(window->connect_running()) << "a connect began during a search";
        served.daemon.freeze(false);
    });
    window->refresh_devices();
    EXPECT_TRUE(asked);
    // The one asked for meanwhile ran at the end of the first, and found it.
    EXPECT_EQ(log_lines().filter("Found ").size(), found_before + 2);
    EXPECT_EQ(selector_items(), QStringList{"Zentra ONYX 3 O31234"});
    EXPECT_FALSE(window->refresh_running());
}

} // namespace

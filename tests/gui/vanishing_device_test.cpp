// A device that vanishes while a modal call of its view or of one of its pages
// runs: the lost-device path runs inside the call's event loop, and once the
// call is answered the view is gone, nothing of it was touched, the loss was
// told once and the window goes on with another device. Served through the
// stand-in daemon; sanitizer builds report what a freed view would touch.
#include "gui/dialogs/modal_call.h"
#include "qorzen/device/liveness_timing.h"
#include "simulated_window.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <tuple>

namespace {

using qor::pd::device_view;
using qor::pd::main_window;
using qor::pd::modal_call;
using qor::pd::view_of;
using served::settle;
using served::wait_until;

constexpr char const* A = "O21111";
constexpr char const* B = "O22222";

// How the device goes while the modal is open.
enum class loss {
    unserved,     // the stand-in stops serving it
    daemon_exits, // the daemon goes, with every device
    returns,      // unserved, then found again: a refresh replaces its view
    window_closes // the device stays; the window is closed instead
};
enum class answer { accept, cancel };

class vanishing;

// One modal a connected device's view or pages can open.
struct modal_case {
    char const* name;
    // Opens it; runs from the event loop and returns once it has been answered.
    std::function<void(vanishing&)> open;
    std::function<bool(QWidget*)> is_it;
    std::function<void(vanishing&, QWidget*, answer)> respond;
};

// Answers what opens while the modal under test is open (the loss's own
// boxes) with OK, starts the loss when that modal first shows, and answers it
// once the lost-device path has run.
class loss_driver {
public:
    std::function<bool(QWidget*)> is_target;
    std::function<void()> start_loss;
    std::function<bool()> loss_done;
    std::function<void(QWidget*)> respond;
    QStringList messages;
    bool seen = false;
    bool answered = false;
    bool timed_out = false;

    loss_driver() {
        clock.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }

private:
    void tick() {
        QWidget* top = QApplication::activePopupWidget();
        if (!top)
            top = QApplication::activeModalWidget();
        if (!top)
            return;
        if (!answered && clock.elapsed() > 20000) {
            // Nothing may hang the run: every call is ended.
            timed_out = true;
            answered = true;
            modal_call::end_all();
            return;
        }
        if (!answered && is_target(top)) {
            if (!seen) {
                seen = true;
                start_loss();
                return;
            }
            if (loss_done()) {
                answered = true;
                respond(top);
            }
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            if (box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            messages << box->text();
            if (auto* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        }
    }

    QElapsedTimer clock;
    QTimer timer;
};

class vanishing : public served::simulated_window,
                  public ::testing::WithParamInterface<std::tuple<int, loss, answer>> {
public:
    static std::vector<modal_case> const& cases();

    QAction* menu_action(QString const& text) const {
        for (auto* menu : window->menuBar()->findChildren<QMenu*>())
            for (auto* action : menu->actions())
                if (action->text() == text)
                    return action;
        return nullptr;
    }
    QString path_in_home(char const* name) const { return home.path() + "/" + name; }

    device_view* view = nullptr;

protected:
    void SetUp() override {
        // A lost device is noticed when its status reports stop: well within
        // a second here.
        qorzen::SetLivenessTiming({.heartbeatWindow = std::chrono::milliseconds(600),
                                   .offlineCheck = std::chrono::milliseconds(20),
                                   .keepAlive = std::chrono::milliseconds(200)});
        simulated_window::SetUp();
        serve({A, B}, blocks.make({{"ain_sample_period", 10}}));
        ASSERT_FALSE(HasFatalFailure());
        window->refresh_devices();
        modal_answerer answers;
        connect_to(A);
        view = view_of(device(A));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(device(A)->is_open());
    }
    void TearDown() override {
        simulated_window::TearDown();
        qorzen::SetLivenessTiming({});
    }
};

bool is_file_dialog(QWidget* w, char const* caption) {
    auto* files = qobject_cast<QFileDialog*>(w);
    return files && files->windowTitle() == caption;
}

void answer_file(QWidget* w, QString const& path, answer a) {
    auto* files = static_cast<QFileDialog*>(w);
    if (a == answer::cancel) {
        files->reject();
        return;
    }
    files->selectFile(path);
    // A save dialog may ask before replacing: accepted from the event loop.
    QMetaObject::invokeMethod(static_cast<QDialog*>(files), &QDialog::accept, Qt::QueuedConnection);
}

std::vector<modal_case> const& vanishing::cases() {
    static std::vector<modal_case> const all = {
        {"export_settings", [](vanishing& t) { t.menu_action("Export Settings")->trigger(); },
         [](QWidget* w) { return is_file_dialog(w, "Export Settings"); },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.path_in_home("exported.yml"), a);
         }},
        {"import_settings",
         [](vanishing& t) {
             QFile file(t.path_in_home("imported.yml"));
             if (file.open(QIODevice::WriteOnly))
                 file.write("ain_sample_period: 20\n");
             file.close();
             t.menu_action("Import Settings")->trigger();
         },
         [](QWidget* w) { return is_file_dialog(w, "Import Settings"); },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.path_in_home("imported.yml"), a);
         }},
    };
    return all;
}

TEST_P(vanishing, the_modal_outlives_nothing_and_the_window_goes_on) {
    auto const& [index, how, reply] = GetParam();
    modal_case const& modal = cases().at(static_cast<std::size_t>(index));
    QPointer<device_view> const old = view;
    QString const lost = text(A) + " can no longer be found";
    bool returned = false;
    bool found_again = false;

    loss_driver driver;
    driver.is_target = modal.is_it;
    driver.start_loss = [&] {
        switch (how) {
        case loss::unserved:
        case loss::returns:
            daemon.offer({B});
            daemon.dropStream(A);
            break;
        case loss::daemon_exits:
            daemon.stop();
            break;
        case loss::window_closes:
            window->close();
            break;
        }
    };
    driver.loss_done = [&] {
        if (how == loss::window_closes)
            return true;
        if (!driver.messages.contains(lost) || device(A) != nullptr)
            return false;
        if (how == loss::returns && !found_again) {
            // Found again while the modal is still open: a new view.
            found_again = true;
            daemon.offer({A, B});
            window->refresh_devices();
        }
        return true;
    };
    driver.respond = [&](QWidget* w) {
        modal.respond(*this, w, reply);
    };

    QTimer::singleShot(0, window.get(), [&] {
        modal.open(*this);
        returned = true;
    });
    ASSERT_TRUE(wait_until([&] { return returned; }, 30000)) << "the modal call did not return";
    EXPECT_FALSE(driver.timed_out) << "the modal was not answered in time";
    EXPECT_TRUE(driver.seen) << "the modal did not open";
    EXPECT_FALSE(modal_call::running());
    settle(100);

    EXPECT_FALSE(QFile::exists(path_in_home("exported.yml"))) << "the export went on";
    for (auto const& popup : popups())
        EXPECT_FALSE(popup.startsWith("Imported") || popup.startsWith("Exported"))
            << popup.toStdString();

    if (how == loss::window_closes) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(driver.messages.isEmpty()) << driver.messages.join("; ").toStdString();
        EXPECT_EQ(view_of(device(A)), old.data()) << "the device stays";
        return;
    }
    EXPECT_TRUE(old.isNull()) << "the view outlived its device";
    EXPECT_EQ(driver.messages.count(lost), 1) << driver.messages.join("; ").toStdString();
    for (int i = 0; i < window->get_page_stack()->count(); ++i)
        EXPECT_NE(window->get_page_stack()->widget(i), nullptr);

    // The window goes on: the device served next connects, and its view works.
    if (how == loss::daemon_exits) {
        ASSERT_TRUE(daemon.start());
        modal_answerer answers;
        window->refresh_devices();
    }
    std::string const next = how == loss::returns ? A : B;
    modal_answerer answers;
    connect_to(next);
    auto* d = device(next);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->is_open());
    auto* now = view_of(d);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(window->get_page_stack()->currentWidget(), now);
    EXPECT_EQ(window->get_state(), main_window::state::device);
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
}

std::string case_name(::testing::TestParamInfo<std::tuple<int, loss, answer>> const& info) {
    auto const& [index, how, reply] = info.param;
    static char const* const losses[] = {"unserved", "daemon_exits", "returns", "window_closes"};
    return std::string(vanishing::cases().at(static_cast<std::size_t>(index)).name) + "_" +
           losses[static_cast<int>(how)] + (reply == answer::accept ? "_accepted" : "_cancelled");
}

INSTANTIATE_TEST_SUITE_P(
    every_modal, vanishing,
    ::testing::Combine(::testing::Range(0, static_cast<int>(vanishing::cases().size())),
                       ::testing::Values(loss::unserved, loss::daemon_exits, loss::returns),
                       ::testing::Values(answer::accept, answer::cancel)),
    case_name);

// The window closing ends the modal it runs; the answer does not matter.
INSTANTIATE_TEST_SUITE_P(
    window_closes, vanishing,
    ::testing::Combine(::testing::Range(0, static_cast<int>(vanishing::cases().size())),
                       ::testing::Values(loss::window_closes), ::testing::Values(answer::cancel)),
    case_name);

} // namespace

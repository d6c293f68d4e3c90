#include "tests/gui/driver/event_script.h"

#include "core/device/device.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/dialogs/modal_call.h"
#include "gui/main_window.h"
#include "gui/viewer/nav_list_model.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/viewer/page_viewer.h"
#include "gui/widgets/combo_box.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <deque>
#include <functional>
#include <utility>

namespace qor::pd {

namespace {

constexpr int STEP_TIMEOUT_MS = 60000;
constexpr int MAX_TRIES = 3;

void say(QString const& text) {
    std::fprintf(stderr, "event script: %s\n", text.toLocal8Bit().constData());
}

class event_script : public QObject {
public:
    event_script(QStringList lines, main_window* w) : window(w) {
        for (auto const& line : lines) {
            QString const trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
                steps.push_back(parse(trimmed));
        }
        answers.setInterval(10);
        connect(&answers, &QTimer::timeout, this, &event_script::answer);
        answers.start();
        ticks.setInterval(20);
        connect(&ticks, &QTimer::timeout, this, &event_script::tick);
        ticks.start();
    }

private:
    struct step {
        QString line;
        // The step acts once `ready` holds and is done once `done` holds;
        // either may be empty: at once.
        std::function<bool()> ready;
        std::function<void()> act;
        std::function<bool()> done;
        // Whether the act failed and is to be tried again.
        std::function<bool()> failed;
        int tries = 0;
        bool started = false;
    };

    // The program ends before such a step is done.
    static bool never() { return false; }

    step parse(QString const& line) {
        QString const word = line.section(' ', 0, 0);
        QString const rest = line.section(' ', 1).trimmed();
        step s;
        s.line = line;
        if (word == "devices") {
            int const count = rest.toInt();
            s.ready = [this, count] {
                return window->get_device_selector()->count() == count;
            };
        } else if (word == "connect") {
            s.ready = [this, rest] {
                return !window->device_task_running() && !window->refresh_running() &&
                       window->get_device_selector()->findText(rest) >= 0;
            };
            s.act = [this, rest] {
                window->get_device_selector()->setCurrentText(rest);
                window->get_connect_button()->click();
            };
            // A user tries again after a failed connect (a reply missed on
            // a loaded machine), a few times.
            s.failed = [this] {
                // Not while a box of the view's build is open.
                return !window->device_task_running() && !window->refresh_running() &&
                       !modal_call::running() && window->get_state() != main_window::state::device;
            };
            s.done = [this, rest] {
                auto* d = window->get_current_device();
                return !window->connect_running() && d && d->is_open() &&
                       QString::fromStdString(d->describe()) == rest &&
                       window->get_state() == main_window::state::device && view_of(d) != nullptr;
            };
        } else if (word == "pages") {
            s.act = [this] {
                queue_pages();
            };
        } else if (word == "export" || word == "import") {
            QString const text = word == "export" ? "Export Settings" : "Import Settings";
            // As a user does: once the settings the connect reads are shown.
            s.ready = [this] {
                auto* view = view_of(window->get_current_device());
                return view && !view->operation_running() && !modal_call::running();
            };
            s.act = [this, text, rest] {
                path = rest;
                if (auto* action = find_action(text))
                    action->trigger();
                else
                    fail("no action " + text);
            };
        } else if (word == "await") {
            // Named when it begins, done once the file exists: the test
            // does its part in between.
            s.done = [rest] {
                return QFileInfo::exists(rest);
            };
        } else if (word == "read") {
            s.act = [this] {
                for (auto* button : window->findChildren<QPushButton*>()) {
                    if (button->text() == "Read Settings" && button->isEnabled()) {
                        button->click();
                        return;
                    }
                }
                fail("no Read Settings to press");
            };
        } else if (word == "lost") {
            s.done = [this, rest] {
                return window->get_device_selector()->findText(rest) < 0;
            };
        } else if (word == "menu") {
            s.act = [this, rest] {
                if (auto* action = find_action(rest))
                    action->trigger();
                else
                    fail("no action " + rest);
            };
        } else if (word == "key") {
            s.act = [this, rest] {
                type(rest);
            };
        } else if (word == "shown") {
            s.done = [rest] {
                for (auto* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->windowTitle() == rest)
                        return true;
                return false;
            };
        } else if (word == "wait") {
            s.ready = [rest] {
                return QFile::exists(rest);
            };
        } else if (word == "exit") {
            s.act = [this] {
                if (auto* action = find_action("Exit"))
                    action->trigger();
                else
                    fail("no action Exit");
            };
            s.done = never;
        } else if (word == "close") {
            s.act = [this] {
                window->windowHandle()->close();
            };
            s.done = never;
        } else {
            s.act = [this, line] {
                fail("not a step: " + line);
            };
            s.done = never;
        }
        return s;
    }

    // Types the key (as "Alt+F", "F10", "Down" or "Alt" alone) through the
    // window system, at the window that has the keyboard: the open menu's,
    // else the active one.
    void type(QString const& key) {
        int code = Qt::Key_Alt;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (key != "Alt") {
            QKeySequence const sequence(key);
            if (sequence.count() != 1) {
                fail("not a key: " + key);
                return;
            }
            code = sequence[0].key();
            modifiers = sequence[0].keyboardModifiers();
        }
        QWidget* popup = QApplication::activePopupWidget();
        QWindow* at = popup ? popup->windowHandle() : QGuiApplication::focusWindow();
        if (!at)
            at = window->windowHandle();
        QTest::keyClick(at, static_cast<Qt::Key>(code), modifiers);
    }

    QAction* find_action(QString const& text) const {
        for (auto* action : window->findChildren<QAction*>())
            // As shown: the underlined key's mark is no part of it.
            if (QString(action->text()).remove('&') == text)
                return action;
        return nullptr;
    }

    // One step per navigation entry, in the list's order, before what follows.
    void queue_pages() {
        auto* view = view_of(window->get_current_device());
        auto* viewer = view ? view->get_page_viewer() : nullptr;
        if (!viewer) {
            fail("no view shown");
            return;
        }
        auto* model = viewer->get_nav()->get_model();
        std::deque<step> shown;
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->is_section_at(r))
                continue;
            QString const label = model->label_at(r);
            step s;
            s.line = "page " + label;
            QPointer<page_viewer> alive(viewer);
            s.act = [alive, label] {
                if (alive)
                    alive->get_nav()->select_page(label);
            };
            shown.push_back(std::move(s));
        }
        steps.insert(steps.begin() + 1, shown.begin(), shown.end());
    }

    void tick() {
        // A user's input waits while the window searches for devices.
        if (acting || steps.empty() || window->refresh_running())
            return;
        auto& s = steps.front();
        if (!s.started) {
            if (!deadline_set) {
                deadline = QDeadlineTimer(STEP_TIMEOUT_MS);
                deadline_set = true;
            }
            if (s.ready && !s.ready())
                return check_deadline(s.line);
            s.started = true;
            say(s.line);
            acting = true;
            // From the event loop, not this timer: a step that opens a
            // dialog returns only once the dialog is answered.
            QTimer::singleShot(0, this, [this] {
                if (auto act = steps.front().act)
                    act();
                acting = false;
            });
            return;
        }
        if (s.done && !s.done()) {
            if (s.failed && s.failed() && ++s.tries < MAX_TRIES) {
                say("again: " + s.line);
                s.started = false;
                return;
            }
            return check_deadline(s.line);
        }
        steps.pop_front();
        deadline_set = false;
    }

    void check_deadline(QString const& line) {
        if (deadline.hasExpired())
            fail("timed out: " + line);
    }

    void fail(QString const& why) {
        say(why);
        ticks.stop();
        QCoreApplication::exit(3);
    }

    void answer() {
        auto* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answered").toBool())
            return;
        modal->setProperty("answered", true);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            say("box: " + box->text());
            if (auto* ok = box->button(QMessageBox::Ok))
                ok->click();
            else if (auto* yes = box->button(QMessageBox::Yes))
                yes->click();
            else if (auto* chosen = box->defaultButton())
                chosen->click();
            else
                box->done(QMessageBox::Ok);
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            QString const chosen = std::exchange(path, QString());
            if (chosen.isEmpty()) {
                files->reject();
                return;
            }
            // The dialog takes a chosen name into its name field only while
            // the field has no focus.
            if (auto* focused = files->focusWidget())
                focused->clearFocus();
            files->selectFile(chosen);
            // A save dialog asks before replacing a file: that box is
            // answered from the event loop once this call has returned.
            QMetaObject::invokeMethod(static_cast<QDialog*>(files), &QDialog::accept,
                                      Qt::QueuedConnection);
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            say("dialog: " + dialog->windowTitle());
            dialog->reject();
        }
    }

    main_window* window;
    std::deque<step> steps;
    QTimer answers;
    QTimer ticks;
    QDeadlineTimer deadline;
    bool deadline_set = false;
    bool acting = false;
    // For the next file dialog.
    QString path;
};

} // namespace

std::unique_ptr<QObject> start_event_script(QString const& path, main_window* window) {
    QFile file(path);
    // An unreadable script is a script that fails at once.
    QStringList const lines = file.open(QIODevice::ReadOnly | QIODevice::Text)
                                  ? QString::fromUtf8(file.readAll()).split('\n')
                                  : QStringList{"unreadable " + path};
    return std::make_unique<event_script>(lines, window);
}

} // namespace qor::pd

// A device that vanishes while a modal call of its view or of one of its pages
// runs: the lost-device path runs inside the call's event loop, and once the
// call is answered the view is gone, nothing of it was touched, the loss was
// told once and the window goes on with another device. Served through the
// stand-in daemon; sanitizer builds report what a freed view would touch.
#include "core/firmware/fw_source.h"
#include "core/utils.h"
#include "gui/dialogs/modal_call.h"
#include "gui/firmware/fw_manager.h"
#include "gui/firmware/fw_page.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/disk_formatter.h"
#include "gui/pages/net_enables_settings.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/wbms/key_dialog.h"
#include "gui/widgets/progress_window.h"
#include "qorzen/bootloader/timing.h"
#include "qorzen/device/liveness_timing.h"
#include "sim/extract_file.h"
#include "sim/memory_package.h"
#include "tests/gui/simulated_window.h"
#include "tests/gui/wbms/gateway_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string_view>
#include <tuple>

namespace {

using qor::pd::device_view;
using qor::pd::main_window;
using qor::pd::modal_call;
using qor::pd::view_of;
using served::wait_for;

constexpr char const* onyx2 = "O21111";
constexpr char const* B = "O22222";

// How the device goes while the modal is open.
enum class loss {
    unserved,      // the stand-in stops serving it
    daemon_exits,  // the daemon goes, with every device
    returns,       // unserved, then found again: a refresh replaces its view
    window_closes, // the device stays; the window is closed instead
    daemon_returns // the daemon goes, and a new one serves the same serial at once
};
enum class answer { accept, cancel };
// The device whose view opens the modal.
enum class model { onyx2, wbms };

class vanishing;

// One modal a connected device's view or pages can open.
struct modal_case {
    char const* name;
    model device;
    // Opens it; runs from the event loop and returns once it has been answered.
    std::function<void(vanishing&)> open;
    std::function<bool(QWidget*)> is_it;
    std::function<void(vanishing&, QWidget*, answer)> respond;
    // Answers a modal met before this one (a file dialog leading to it);
    // false when `w` is none of those.
    std::function<bool(vanishing&, QWidget*)> lead_in = {};
    // Undoes what the case left for the next device, once the call returned.
    std::function<void(vanishing&)> after = {};
    // Whether the device is connected before the case opens its modal.
    bool connected = true;
};

// Answers what opens while the modal under test is open (the loss's own
// boxes) with OK, starts the loss when that modal first shows, and answers it
// once the lost-device path has run.
class loss_driver {
public:
    std::function<bool(QWidget*)> is_target;
    std::function<bool(QWidget*)> lead_in;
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
        if (!answered && clock.elapsed() > fake::hang_ms) {
            // A hung case may not hang the run: every call is ended.
            timed_out = true;
            answered = true;
            modal_call::end_all();
            return;
        }
        QWidget* const modal = QApplication::activeModalWidget();
        if (modal && !modal->property("answered").toBool()) {
            // The loss's own boxes stack over the modal under test.
            if (auto* box = qobject_cast<QMessageBox*>(modal); box && !is_target(box)) {
                box->setProperty("answered", true);
                messages << box->text();
                if (auto* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
                return;
            }
            if (!seen && lead_in && lead_in(modal)) {
                modal->setProperty("answered", true);
                return;
            }
        }
        QWidget* const popup = QApplication::activePopupWidget();
        QWidget* const top = popup ? popup : modal;
        if (!top || answered || !is_target(top))
            return;
        if (!seen) {
            seen = true;
            start_loss();
        } else if (loss_done()) {
            answered = true;
            respond(top);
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
                if (QString(action->text()).remove('&') == text)
                    return action;
        return nullptr;
    }
    static QPushButton* button_in(QWidget* w, QString const& text) {
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // Shows the view's page of that name and returns its setting.
    template <class T> T* show(char const* name) {
        view->set_current_view(name);
        auto* root = view->get_settings_page();
        return root ? dynamic_cast<T*>(root->get(name)) : nullptr;
    }
    QString path_in_home(char const* name) const { return home.path() + "/" + name; }
    QString write_home(char const* name, QByteArray const& bytes) const {
        QFile file(path_in_home(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return file.fileName();
    }
    // A firmware package the store takes.
    QString package() const {
        QString const path = path_in_home("onyx3.bin");
        qor::testing::extract_file({2, 1})
            .chip("onyx3_zchip_kxf", {2, 1},
                  qorzen::sim::KXFImage(0x21, 82, {{0, std::vector<uint8_t>(512, 0x6B)}}, 2, 1))
            .write(path.toStdString());
        return path;
    }
    // The stored package of `imported`, copied as the device's own and cut
    // short by a byte: the store lists it, and neither its chip table nor
    // its images read.
    void break_into_store(std::string const& imported) const {
        namespace fs = std::filesystem;
        std::string const own = window->get_device(described)->get_fw_dist_id();
        fs::path const store = qor::core::get_resource_dir() / "firmware";
        std::error_code ec;
        for (auto const& entry : fs::recursive_directory_iterator(store, ec)) {
            if (entry.path().stem() != imported)
                continue;
            fs::path const copy =
                entry.path().parent_path() / (own + entry.path().extension().string());
            fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing, ec);
            QFile file(QString::fromStdString(copy.string()));
            if (file.open(QIODevice::ReadWrite) && file.size() > 1)
                file.resize(file.size() - 1);
            return;
        }
        ADD_FAILURE() << "no stored package " << imported;
    }
    // A stored package for the device that does not load, as its newest.
    void store_unloadable() const {
        std::string dist;
        qor::core::fw_version version;
        qor::pd::application::fw_source()->import_firmware(package().toStdString(), false, &dist,
                                                           &version, nullptr);
        break_into_store(dist);
    }
    static void clear_store() {
        std::error_code ec;
        std::filesystem::remove_all(qor::core::get_resource_dir() / "firmware", ec);
    }
    // The firmware page of `v` has read its chip table (off the window's
    // thread), and the box a table that does not read opens has been
    // answered.
    static void wait_for_chips(qor::pd::device_view* v) {
        QPointer<qor::pd::fw_page> const page = v ? v->get_fw_page() : nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page || !page->reading_chips(); }, 60000))
            << "the chip table was never read";
    }
    static qor::pd::fw_manager* manager() {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<qor::pd::fw_manager*>(w); m && m->isVisible())
                return m;
        return nullptr;
    }

    std::string serial;
    QString described;
    device_view* view = nullptr;

protected:
    void SetUp() override {
        // The shipped window of silence: a connected device whose status
        // reports a starved daemon sends late must not count as lost. Each
        // loss here is noticed when the window has passed.
        qorzen::SetLivenessTiming({.offlineCheck = std::chrono::milliseconds(20),
                                   .keepAlive = std::chrono::milliseconds(200)});
        simulated_window::SetUp();
        // The model's own pages, the disk page among them.
        qor::pd::set_settings_page(qor::core::device_type{0}, found_page);
        qor::core::wil_client::set_timing(wbms_testing::test_timing());
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
        modal_case const& modal = cases().at(static_cast<std::size_t>(std::get<0>(GetParam())));
        if (modal.device == model::wbms) {
            auto const* rule = qorzen::ModelFactory::FindRuleFor("VELwBMS");
            ASSERT_NE(rule, nullptr);
            serial = qorzen::ModelFactory::ExampleSerial(*rule);
            add_served(serial, qorzen::sim::SettingsBlock("VELwBMS"));
            ASSERT_FALSE(HasFatalFailure());
            gateway = std::make_unique<qorzen::sim::SimulatedWilGateway>(*sims[serial]);
            described = QString::fromStdString("VEL-wBMS " + serial);
        } else {
            serial = onyx2;
            add_served(serial, blocks.make({{"ain_sample_period", 10}}));
            described = text(serial);
        }
        add_served(B, blocks.make({}));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(daemon.start());
        window->refresh_devices();
        if (!modal.connected) {
            view = view_of(window->get_device(described));
            ASSERT_NE(view, nullptr);
            return;
        }
        modal_answerer answers;
        view = connect_described(described);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(window->get_device(described)->is_open())
            << answers.messages.join("; ").toStdString();
    }
    void TearDown() override {
        simulated_window::TearDown();
        qor::pd::application::get_instance()->set_fw_source(nullptr);
        qor::core::wil_client::set_timing({});
        qorzen::SetLivenessTiming({});
    }

    std::unique_ptr<qorzen::sim::SimulatedWilGateway> gateway;
};

bool is_file_dialog(QWidget* w, char const* caption) {
    auto* files = qobject_cast<QFileDialog*>(w);
    return files && files->windowTitle() == caption;
}

bool is_box(QWidget* w, char const* title) {
    auto* box = qobject_cast<QMessageBox*>(w);
    return box && box->windowTitle() == title;
}

bool is_unloadable_box(QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    return box && box->text().startsWith("Failed to get firmware extract");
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

// Clicks the box's button of that role; the escape button when it has none.
void answer_box(QWidget* w, answer a) {
    auto* box = static_cast<QMessageBox*>(w);
    auto const wanted = a == answer::accept ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    for (auto* b : box->buttons()) {
        auto const role = box->buttonRole(b);
        if (role == wanted || (a == answer::accept && role == QMessageBox::YesRole) ||
            (a == answer::cancel && role == QMessageBox::NoRole)) {
            b->click();
            return;
        }
    }
    box->reject();
}

// The file dialog that leads to the modal under test, answered with `path`.
std::function<bool(vanishing&, QWidget*)> through_file(char const* caption,
                                                       std::function<QString(vanishing&)> path) {
    return [caption, path](vanishing& t, QWidget* w) {
        if (!is_file_dialog(w, caption))
            return false;
        answer_file(w, path(t), answer::accept);
        return true;
    };
}

std::vector<modal_case> const& vanishing::cases() {
    using disk = qor::pd::disk_formatter;
    static std::vector<modal_case> const all = {
        {"export_settings", model::onyx2,
         [](vanishing& t) { t.menu_action("Export Settings")->trigger(); },
         [](QWidget* w) { return is_file_dialog(w, "Export Settings"); },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.path_in_home("exported.yml"), a);
         }},
        {"import_settings", model::onyx2,
         [](vanishing& t) {
             t.write_home("imported.yml", "ain_sample_period: 20\n");
             t.menu_action("Import Settings")->trigger();
         },
         [](QWidget* w) { return is_file_dialog(w, "Import Settings"); },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.path_in_home("imported.yml"), a);
         }},
        // The window's error box, from the view: an export refused while a
        // read runs.
        {"error_dialog", model::onyx2,
         [](vanishing& t) {
             t.view->read_settings();
             t.menu_action("Export Settings")->trigger();
         },
         [](QWidget* w) {
             auto* box = qobject_cast<QMessageBox*>(w);
             return box && box->text().startsWith("Settings cannot be exported");
         },
         [](vanishing&, QWidget* w, answer a) {
             answer_box(w, a);
         }},
        // The window's confirmation, from the disk page.
        {"disk_update_config", model::onyx2,
         [](vanishing& t) {
             if (auto* page = t.show<disk>("Storage Disk"))
                 page->update_config();
             else
                 ADD_FAILURE() << "no disk page";
         },
         [](QWidget* w) {
             auto* box = qobject_cast<QMessageBox*>(w);
             return box && box->text().startsWith("You are about to change");
         },
         [](vanishing&, QWidget* w, answer a) {
             answer_box(w, a);
         }},
        {"disk_format", model::onyx2,
         [](vanishing& t) {
             if (auto* page = t.show<disk>("Storage Disk"))
                 page->format_disk();
             else
                 ADD_FAILURE() << "no disk page";
         },
         [](QWidget* w) {
             auto* box = qobject_cast<QMessageBox*>(w);
             return box && box->text().startsWith("You are about to format");
         },
         [](vanishing&, QWidget* w, answer a) {
             answer_box(w, a);
         }},
        {"net_enables_question", model::onyx2,
         [](vanishing& t) {
             auto* root = t.view->get_settings_page();
             t.view->set_current_view("Network Enables");
             auto* page = root ? root->get_net_enables_page() : nullptr;
             if (!page || page->get_exclusion_pairs().empty()) {
                 ADD_FAILURE() << "no network sharing a pin";
                 return;
             }
             auto const [first, second] = page->get_exclusion_pairs().front();
             for (auto net : {first, second})
                 if (page->box_of(net)->isChecked())
                     page->box_of(net)->click();
             page->box_of(first)->click();
             page->box_of(second)->click();
         },
         [](QWidget* w) {
             auto* box = qobject_cast<QMessageBox*>(w);
             return box && box->windowTitle().startsWith("Enabling ");
         },
         [](vanishing&, QWidget* w, answer a) {
             answer_box(w, a);
         }},
        {"firmware_none_available", model::onyx2,
         [](vanishing& t) { t.view->set_current_view("Firmware"); },
         [](QWidget* w) { return is_box(w, "No Firmware Available"); },
         [](vanishing&, QWidget* w, answer a) {
             answer_box(w, a);
         }},
        {"firmware_import", model::onyx2,
         [](vanishing& t) { button_in(t.view->get_fw_page(), "Import Firmware")->click(); },
         [](QWidget* w) { return is_file_dialog(w, "Import Firmware"); },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.package(), a);
         }},
        {"firmware_import_failed", model::onyx2,
         [](vanishing& t) { button_in(t.view->get_fw_page(), "Import Firmware")->click(); },
         [](QWidget* w) { return is_box(w, "Import Failed"); },
         [](vanishing&, QWidget* w, answer a) { answer_box(w, a); },
         through_file("Import Firmware",
                      [](vanishing& t) { return t.write_home("junk.bin", "not a package"); })},
        {"firmware_already_present", model::onyx2,
         [](vanishing& t) {
             std::string dist;
             qor::core::fw_version version;
             qor::pd::application::fw_source()->import_firmware(t.package().toStdString(), false,
                                                                &dist, &version, nullptr);
             button_in(t.view->get_fw_page(), "Import Firmware")->click();
         },
         [](QWidget* w) { return is_box(w, "Firmware Already Present"); },
         [](vanishing&, QWidget* w, answer a) { answer_box(w, a); },
         through_file("Import Firmware", [](vanishing& t) { return t.package(); })},
        // A package the store lists for the device that does not load.
        {"firmware_unloadable",
         model::onyx2,
         [](vanishing& t) {
             t.store_unloadable();
             t.view->set_current_view("Firmware");
             wait_for_chips(t.view);
         },
         is_unloadable_box,
         [](vanishing&, QWidget* w, answer a) { answer_box(w, a); },
         {},
         [](vanishing&) {
             clear_store();
         }},
        // The same box while the view is built by the device's first connect.
        {"firmware_unloadable_on_connect",
         model::onyx2,
         [](vanishing& t) {
             t.store_unloadable();
             wait_for_chips(t.connect_described(t.described));
         },
         is_unloadable_box,
         [](vanishing&, QWidget* w, answer a) { answer_box(w, a); },
         {},
         [](vanishing&) { clear_store(); },
         false},
        // The manager's close refreshes each firmware page: the box opens
        // while it walks the devices.
        {"firmware_manager_close",
         model::onyx2,
         [](vanishing& t) {
             t.store_unloadable();
             button_in(t.view->get_fw_page(), "Manage firmware")->click();
             if (auto* m = manager())
                 m->close();
             else
                 ADD_FAILURE() << "no firmware manager";
             wait_for_chips(t.view);
         },
         is_unloadable_box,
         [](vanishing&, QWidget* w, answer a) { answer_box(w, a); },
         {},
         [](vanishing&) {
             clear_store();
         }},
        // The manager outlives the device: its dialog ends as it would.
        {"firmware_manager_import", model::onyx2,
         [](vanishing& t) {
             button_in(t.view->get_fw_page(), "Manage firmware")->click();
             auto* m = manager();
             if (!m) {
                 ADD_FAILURE() << "no firmware manager";
                 return;
             }
             QPointer<qor::pd::fw_manager> const kept = m;
             button_in(m, "Import")->click();
             EXPECT_FALSE(kept.isNull()) << "the manager went with the device";
             if (kept)
                 kept->close();
         },
         [](QWidget* w) {
             return is_file_dialog(w, "Import Firmware") &&
                    qobject_cast<qor::pd::fw_manager*>(w->parentWidget());
         },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.write_home("junk.bin", "not a package"), a);
         }},
        {"navigation_menu", model::onyx2,
         [](vanishing& t) {
             auto* nav = t.view->get_page_viewer()->get_nav();
             QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                                     nav->mapToGlobal(QPoint(4, 4)));
             QApplication::sendEvent(nav->viewport(), &event);
         },
         [](QWidget* w) { return qobject_cast<QMenu*>(w) != nullptr; },
         [](vanishing&, QWidget* w, answer a) {
             auto* menu = static_cast<QMenu*>(w);
             if (a == answer::accept)
                 menu->actions().first()->trigger();
             menu->close();
         }},
        {"wbms_acl_export", model::wbms,
         [](vanishing& t) {
             t.view->set_current_view("wBMS ACL");
             button_in(t.view, "Export ACL")->click();
         },
         [](QWidget* w) { return is_file_dialog(w, "Export Settings"); },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.path_in_home("exported.yml"), a);
         }},
        {"wbms_acl_import", model::wbms,
         [](vanishing& t) {
             t.write_home("acl.txt", "00:11:22:33:44:55\n");
             t.view->set_current_view("wBMS ACL");
             button_in(t.view, "Import ACL")->click();
         },
         [](QWidget* w) { return is_file_dialog(w, "Import Settings"); },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.path_in_home("acl.txt"), a);
         }},
        {"wbms_manager_file", model::wbms,
         [](vanishing& t) {
             t.view->set_current_view("Manager Configuration");
             button_in(t.view, "Browse")->click();
         },
         [](QWidget* w) { return is_file_dialog(w, "Open Configuration File"); },
         [](vanishing& t, QWidget* w, answer a) {
             answer_file(w, t.write_home("manager.cfg", "config"), a);
         }},
        {"wbms_key_dialog", model::wbms,
         [](vanishing& t) {
             t.view->set_current_view("SPI Configuration");
             button_in(t.view, "Set Key")->click();
         },
         [](QWidget* w) { return qobject_cast<qor::pd::KeyDialog*>(w) != nullptr; },
         [](vanishing&, QWidget* w, answer a) {
             auto* dialog = static_cast<qor::pd::KeyDialog*>(w);
             if (a == answer::cancel) {
                 dialog->reject();
                 return;
             }
             dialog->key_edit->setText("000102030405060708090A0B0C0D0E0F");
             dialog->accept();
         }},
        {"wbms_key_invalid", model::wbms,
         [](vanishing& t) {
             t.view->set_current_view("SPI Configuration");
             button_in(t.view, "Set Key")->click();
         },
         [](QWidget* w) { return is_box(w, "Invalid input"); },
         [](vanishing&, QWidget* w, answer a) { answer_box(w, a); },
         [](vanishing&, QWidget* w) {
             auto* dialog = qobject_cast<qor::pd::KeyDialog*>(w);
             if (!dialog)
                 return false;
             dialog->key_edit->setText("0102");
             dialog->accept();
             return true;
         }},
        // Not a dialog: the format's window, shown while its thread runs; the
        // call returns once the window has gone. Kept last (every_case).
        {"disk_format_running", model::onyx2,
         [](vanishing& t) {
             // A format that goes on until it is stopped.
             t.sims[t.serial]->configure([](qorzen::sim::DeviceState& state) {
                 state.formatProgress = {{1, 1u << 20}};
             });
             auto* page = t.show<disk>("Storage Disk");
             if (!page || !page->format_button->isEnabled()) {
                 ADD_FAILURE() << "no disk to format";
                 return;
             }
             page->format_disk();
             QPointer<qor::pd::progress_window> const shown = page->progress;
             EXPECT_FALSE(shown.isNull()) << "the format did not start";
             wait_for([&] { return !shown || !shown->isVisible(); });
         },
         [](QWidget* w) {
             auto* p = qobject_cast<qor::pd::progress_window*>(w);
             return p && p->windowTitle() == "Disk Formatter";
         },
         [](vanishing&, QWidget*, answer) {
         }},
    };
    return all;
}

TEST_P(vanishing, the_modal_outlives_nothing_and_the_window_goes_on) {
    auto const& [index, how, reply] = GetParam();
    modal_case const& modal = cases().at(static_cast<std::size_t>(index));
    QPointer<device_view> const old = view;
    QString const lost = described + " can no longer be found";
    bool returned = false;
    bool found_again = false;

    loss_driver driver;
    driver.is_target = modal.is_it;
    if (modal.lead_in)
        driver.lead_in = [&](QWidget* w) {
            return modal.lead_in(*this, w);
        };
    driver.start_loss = [&] {
        switch (how) {
        case loss::unserved:
        case loss::returns:
            daemon.offer({B});
            daemon.dropStream(serial);
            break;
        case loss::daemon_exits:
            daemon.stop();
            break;
        case loss::window_closes:
            window->close();
            break;
        case loss::daemon_returns:
            daemon.stop();
            ASSERT_TRUE(daemon.start());
            break;
        }
    };
    driver.loss_done = [&] {
        if (how == loss::window_closes || found_again)
            return true;
        if (how == loss::daemon_returns) {
            // Found again by the loss's own refresh, with a view of its own.
            auto* now = view_of(window->get_device(described));
            return driver.messages.contains(lost) && now && now != old.data();
        }
        if (!driver.messages.contains(lost) || window->get_device(described) != nullptr)
            return false;
        if (how == loss::returns && !found_again) {
            // Found again while the modal is still open: a new view.
            found_again = true;
            daemon.offer({serial, B});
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
    ASSERT_TRUE(wait_for([&] { return returned; })) << "the modal call did not return";
    EXPECT_FALSE(driver.timed_out) << "the case hung";
    ASSERT_TRUE(driver.seen) << "the modal did not open";
    // The call returned: nothing is left for the time limit to end (a
    // format's window may have gone before the loss was told).
    driver.answered = true;
    if (modal.after)
        modal.after(*this);
    // A popup closes as the loss's box opens: the loss ends the same way.
    EXPECT_TRUE(wait_for([&] { return driver.loss_done(); }));
    EXPECT_FALSE(modal_call::running());
    // What the calls held back goes from the event loop.
    wait_for([&] { return how == loss::window_closes || old.isNull(); });

    // Nothing went on for a view that went.
    EXPECT_FALSE(QFile::exists(path_in_home("exported.yml"))) << "the export went on";
    for (auto const& popup : popups())
        EXPECT_FALSE(popup.startsWith("Imported") || popup.startsWith("Exported"))
            << popup.toStdString();
    EXPECT_EQ(manager(), nullptr) << "a firmware manager was left open";
    for (auto* w : QApplication::topLevelWidgets()) {
        bool const shown = w->isVisible() && w != window.get() && !qobject_cast<popup_message*>(w);
        EXPECT_FALSE(shown) << "left open: " << w->windowTitle().toStdString();
    }

    if (how == loss::window_closes) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(view_of(window->get_device(described)), old.data()) << "the device stays";
        return;
    }
    EXPECT_TRUE(old.isNull()) << "the view outlived its device";
    EXPECT_EQ(driver.messages.count(lost), 1) << driver.messages.join("; ").toStdString();

    // The window goes on: the device served next connects, and its view works.
    if (how == loss::daemon_exits) {
        ASSERT_TRUE(daemon.start());
        modal_answerer answers;
        window->refresh_devices();
    }
    bool const same = how == loss::returns || how == loss::daemon_returns;
    QString const next = same ? described : text(B);
    modal_answerer answers;
    auto* now = connect_described(next);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(window->get_device(next)->is_open()) << answers.messages.join("; ").toStdString();
    EXPECT_EQ(window->get_page_stack()->currentWidget(), now);
    EXPECT_EQ(window->get_state(), main_window::state::device);
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
    if (how != loss::daemon_returns)
        return;
    // The device served by the new daemon answers: its settings export.
    answers.paths << path_in_home("returned.yml");
    menu_action("Export Settings")->trigger();
    EXPECT_TRUE(QFile::exists(path_in_home("returned.yml")));
    EXPECT_TRUE(popups().contains("Exported device settings for " +
                                  QString::fromUtf8(window->get_device(next)->get_generic_name())))
        << popups().join("; ").toStdString();
}

std::string case_name(::testing::TestParamInfo<std::tuple<int, loss, answer>> const& info) {
    auto const& [index, how, reply] = info.param;
    static char const* const losses[] = {"unserved", "daemon_exits", "returns", "window_closes",
                                         "daemon_returns"};
    return std::string(vanishing::cases().at(static_cast<std::size_t>(index)).name) + "_" +
           losses[static_cast<int>(how)] + (reply == answer::accept ? "_accepted" : "_cancelled");
}

int case_index(char const* name) {
    auto const& all = vanishing::cases();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (std::string_view(all[i].name) == name)
            return static_cast<int>(i);
    ADD_FAILURE() << "no case " << name;
    return 0;
}

// The cases of a modal dialog: all but the running format, which is last.
auto const every_case = ::testing::Range(0, static_cast<int>(vanishing::cases().size()) - 1);

INSTANTIATE_TEST_SUITE_P(every_modal, vanishing,
                         ::testing::Combine(every_case,
                                            ::testing::Values(loss::unserved, loss::daemon_exits,
                                                              loss::returns),
                                            ::testing::Values(answer::accept, answer::cancel)),
                         case_name);

// The window closing ends the modal it runs; no answer is needed.
INSTANTIATE_TEST_SUITE_P(window_closes, vanishing,
                         ::testing::Combine(every_case, ::testing::Values(loss::window_closes),
                                            ::testing::Values(answer::cancel)),
                         case_name);

// Found again at once, by a new daemon, while a dialog of its old view is
// open: a box, a file dialog, a page's box while its view is built, another
// model's dialog.
INSTANTIATE_TEST_SUITE_P(
    served_again, vanishing,
    ::testing::Combine(::testing::Values(case_index("export_settings"), case_index("error_dialog"),
                                         case_index("firmware_unloadable_on_connect"),
                                         case_index("wbms_key_dialog")),
                       ::testing::Values(loss::daemon_returns), ::testing::Values(answer::accept)),
    case_name);

// The device goes while its disk is being formatted, with no dialog open.
INSTANTIATE_TEST_SUITE_P(format_running, vanishing,
                         ::testing::Combine(::testing::Values(case_index("disk_format_running")),
                                            ::testing::Values(loss::unserved, loss::daemon_exits),
                                            ::testing::Values(answer::accept)),
                         case_name);

// A flash that fails ends with the window's error box open, and inside it the
// flash's end closes the device, takes its view away and finds it again.
class vanishing_flash : public served::simulated_window {
protected:
    void SetUp() override {
        // The shipped window of silence: a connected device whose status
        // reports a starved daemon sends late must not count as lost.
        qorzen::SetLivenessTiming({.offlineCheck = std::chrono::milliseconds(20),
                                   .keepAlive = std::chrono::milliseconds(200)});
        qorzen::Bootloader::Timing::Set(0.05, std::chrono::milliseconds(200));
        // The device answers through the stand-in daemon on a loaded machine:
        // its replies may take longer than the handshake's 200 ms.
        qorzen::Bootloader::Timing::AllowReplies(std::chrono::seconds(2));
        simulated_window::SetUp();
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
        add_served(serial, qorzen::sim::SettingsBlock("ZentraONYX3"));
        add_served(B, blocks.make({}));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(daemon.start());
        window->refresh_devices();
        for (int i = 0; i < window->get_device_selector()->count(); ++i)
            if (window->get_device_selector()->itemText(i).endsWith(QString::fromStdString(serial)))
                described = window->get_device_selector()->itemText(i);
        ASSERT_FALSE(described.isEmpty());
        modal_answerer answers;
        view = connect_described(described);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(window->get_device(described)->is_open())
            << answers.messages.join("; ").toStdString();
    }
    void TearDown() override {
        simulated_window::TearDown();
        qor::pd::application::get_instance()->set_fw_source(nullptr);
        qorzen::Bootloader::Timing::Reset();
        qorzen::SetLivenessTiming({});
    }

    std::string const serial = "O31234"; // a Zentra ONYX 3
    QString described;
    device_view* view = nullptr;
};

TEST_F(vanishing_flash, the_view_a_failed_flash_takes_away_goes_once_its_box_is_answered) {
    QString const path = home.path() + "/onyx3.bin";
    ASSERT_TRUE(
        qor::testing::extract_file({2, 1})
            .chip("onyx3_zchip_kxf", {2, 1},
                  qorzen::sim::KXFImage(0x21, 82, {{0, std::vector<uint8_t>(512, 0x6B)}}, 2, 1))
            .write(path.toStdString()));
    ASSERT_EQ(qor::pd::application::fw_source()->import_firmware(path.toStdString(), false),
              qor::core::fw_source::imported);
    auto* page = view->get_fw_page();
    ASSERT_NE(page, nullptr);
    page->refresh_fw_info();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->reading_chips(); }, 60000));
    ASSERT_TRUE(page->flash_button()->isEnabled());

    QPointer<device_view> const old = view;
    QString const lost = described + " can no longer be found";
    loss_driver driver;
    driver.is_target = [](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        return box && box->text() == "Failed to update firmware";
    };
    driver.start_loss = [] {
    };
    driver.loss_done = [&] {
        auto* d = window->get_device(described);
        return driver.messages.contains(lost) && d && view_of(d) && view_of(d) != old.data();
    };
    driver.respond = [](QWidget* w) {
        answer_box(w, answer::accept);
    };
    QTimer::singleShot(0, window.get(), [&] { page->flash_button()->click(); });
    ASSERT_TRUE(wait_for([&] {
        return driver.answered && !modal_call::running() && !window->device_task_running();
    }));
    EXPECT_FALSE(driver.timed_out);
    wait_for([&] { return old.isNull(); });
    EXPECT_TRUE(old.isNull()) << "the view outlived the flash's end";
    EXPECT_EQ(driver.messages.count(lost), 1) << driver.messages.join("; ").toStdString();
    EXPECT_TRUE(window->isEnabled());

    // Found again, the device connects.
    modal_answerer answers;
    auto* now = connect_described(described);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(window->get_device(described)->is_open())
        << answers.messages.join("; ").toStdString();
    EXPECT_EQ(window->get_page_stack()->currentWidget(), now);
}

} // namespace

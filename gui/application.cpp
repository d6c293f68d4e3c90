/*
 * Runs the desktop program from start to exit around one process-wide instance that owns the
 * services, the open devices and a pointer to the main window. exec builds the services in
 * dependency order, applies the theme, shows the window and runs Qt's event loop, then takes the
 * window down before the devices. Other code reaches the shared objects through accessors that
 * hand out raw pointers or references, so the instance keeps ownership. Calls meant for the window
 * go through get_window and do nothing while there is none.
 */
#include "gui/application.h"

#include "core/curl.h"
#include "core/device/device.h"
#include "core/device/device_library.h"
#include "core/event_manager.h"
#include "core/firmware/fw_bin.h"
#include "core/firmware/fw_source.h"
#include "core/logger.h"
#include "core/scheduler.h"
#include "core/utils.h"
#include "gui/dialogs/modal_call.h"
#include "gui/event_sink.h"
#include "gui/main_window.h"
#include "gui/settings/generic_setting.h"
#include "gui/theme/drawing.h"
#include "gui/theme/plain_text.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QMessageBox>
#include <QSettings>
#include <QStyleFactory>
#include <QStyleHints>

namespace qor::pd {

namespace {

// Read by exec and written by apply_theme, so a theme chosen in one run is found by the next.
QString ini_path() {
    return QString::fromStdString((core::get_resource_dir() / INI_SUBPATH).string());
}

} // namespace

application* application::get_instance() {
    // The device library's process-wide objects are used by devices closing
    // while the application is destroyed, so they are built first and are
    // therefore gone only after it.
    static bool const library_ready = (core::prepare_device_library(), true);
    static application instance;
    (void)library_ready;
    return &instance;
}

application::application() = default;

// Members go in reverse order of declaration: the devices still closing,
// the devices, the locked
// bundle, the settings record, the firmware store, the event manager, the logger, the scheduler,
// the HTTPS client.
application::~application() = default;

// Ownership passes to closer_, the same object that the waiting and idle calls below ask.
void application::release_device(std::unique_ptr<core::device> device) {
    get_instance()->closer_.release(std::move(device));
}

std::shared_ptr<void> application::close_kept_device(std::unique_ptr<core::device> device) {
    return get_instance()->closer_.close_kept(std::move(device));
}

// Waits last, so the wait covers the devices handed over here as well as those released earlier.
void application::release_all_devices() {
    auto* self = get_instance();
    // Moving leaves null pointers under their keys; the map keeps its size during the loop and is
    // emptied afterwards.
    for (auto& [text, device] : self->devices_)
        self->closer_.release(std::move(device));
    self->devices_.clear();
    self->closer_.wait();
}

void application::wait_for_released_devices() {
    get_instance()->closer_.wait();
}

bool application::released_devices_gone() {
    return get_instance()->closer_.idle();
}

core::event_manager* application::event_manager() {
    return get_instance()->events_.get();
}
core::logger* application::logger() {
    return get_instance()->logger_.get();
}
core::fw_source* application::fw_source() {
    return get_instance()->fw_source_.get();
}
// Hands out the live map, not a copy: a change by the caller changes what release_all_devices will
// close.
std::unordered_map<QString, std::unique_ptr<core::device>>& application::devices() {
    return get_instance()->devices_;
}

// Ends the application's hold on the previous store, so a pointer taken earlier from fw_source()
// must not be used past this call.
void application::set_fw_source(std::unique_ptr<core::fw_source> source) {
    fw_source_ = std::move(source);
}

app_settings* application::settings() {
    return get_instance()->settings_.get();
}
core::fw_bin* application::fw_bin() {
    return get_instance()->bundle_.get();
}
// Takes no lock itself; it reports whether a bundle is held, be it from the fwbin option or from
// set_fw_bin.
bool application::lock_fw_bin() {
    return fw_bin() != nullptr;
}
// A null bundle removes the held one, after which lock_fw_bin answers false.
void application::set_fw_bin(std::shared_ptr<core::fw_bin> bundle) {
    get_instance()->bundle_ = std::move(bundle);
}

// Null until exec has built the window, and null again once the event loop has ended.
main_window* application::get_window() const {
    return window.load();
}

// Returns -1 when the bundle named on the command line fails to load, before any main window
// exists; otherwise the event loop's exit code. argc is a reference because QApplication keeps
// referring to it for its whole life.
int application::exec(int& argc, char** argv, window_shown const& shown) {
    // Must precede the QApplication constructor, which already loads the platform plugin from the
    // library paths.
    QCoreApplication::addLibraryPath(QString::fromStdString(core::get_exe_dir().string()));
    QApplication app(argc, argv);

    settings_ = std::make_unique<app_settings>();
    QString const path = ini_path();
    // Without the file, the values app_settings starts with stay in force.
    if (QFile::exists(path)) {
        QSettings ini(path, QSettings::IniFormat);
        settings_->fw_dist_repo =
            ini.value(FW_DIST_REPO_SETTING_STRING, QString::fromLatin1(DEFAULT_FW_DIST_REPO))
                .toString()
                .toStdString();
        settings_->theme =
            theme::theme_from_name(ini.value(THEME_SETTING_STRING, "auto").toString());
    }

    // The event manager comes first because the HTTPS client takes its pointer, and the firmware
    // store below takes both, plus the repository read from the settings above.
    events_ = std::make_unique<core::event_manager>();
    curl_ = std::make_unique<core::curl>(events_.get());
    logger_ = std::make_unique<core::logger>();
    generic_setting::set_log(logger_.get());
    scheduler_ = std::make_unique<core::scheduler>();
    fw_source_ =
        std::make_unique<core::fw_source>(curl_.get(), events_.get(), settings_->fw_dist_repo);

    QCommandLineParser parser;
    QCommandLineOption fwbin_option("fwbin", "Full path to FW.bin file to lock to.", "fw_bin_path");
    parser.addOption(fwbin_option);
    // Ends the process itself on an unknown option, so nothing after it runs in that case.
    parser.process(app);
    if (parser.isSet(fwbin_option)) {
        // Loaded into a local first, so a failed load leaves bundle_ untouched.
        auto bundle = std::make_shared<core::fw_bin>();
        if (!bundle->load(parser.value(fwbin_option).toStdString())) {
            plain_box box(QMessageBox::Critical, "Error", "Failed to find FW.bin file!",
                          QMessageBox::Ok);
            modal_call::run(nullptr, [&box] { box.exec(); });
            return -1;
        }
        bundle_ = std::move(bundle);
    }

    QApplication::setStyle(QStyleFactory::create("fusion"));
    // Runs before the window is built, so an error box about the stylesheet has no parent here. It
    // also writes the theme back to the settings file.
    apply_theme(settings_->theme);
    // Qt 6.4 reports no colour scheme changes; the theme seam answers for the
    // desktop, and apply_theme(automatic) re-reads it when called.

    auto owned = std::make_unique<main_window>(nullptr);
    main_window& main = *owned;
    window.store(&main);
    sink_ = std::make_shared<event_sink>();
    sink_->attach(&main);
    // exec never removes this callback, so it holds its own share of the sink, which keeps the
    // sink alive for as long as the callback exists.
    events_->add_event_callback(
        [sink = sink_](std::string text, core::event_level level) { (*sink)(text, level); });

    main.show();
    // Before the first refresh: it may already open a box.
    std::unique_ptr<QObject> driver = shown ? shown(main) : nullptr;
    main.refresh_devices();
    int const result = QApplication::exec();
    // The driver was given a reference to the window, so it goes first.
    driver.reset();

    // Sink and pointer are cut off before the window is destroyed, so that a late event or log
    // call does not reach a half-destroyed window.
    sink_->detach();
    window.store(nullptr);
    // The views go before the devices they show.
    owned.reset();
    // Still inside the lifetime of the local QApplication, which ends when exec returns.
    release_all_devices();
    return result;
}

// When the stylesheet cannot be opened it returns early, leaving the look, the remembered choice
// and the settings file as they were.
void application::apply_theme(theme::theme_type choice) {
    auto const sheet_path = core::get_app_resource_dir() / "stylesheet.qss.in";
    QFile sheet(QString::fromStdString(sheet_path.string()));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // From View > theme this opens over the window, like its other boxes.
        auto* parent = get_window();
        plain_box box(QMessageBox::Critical, "Error", "Unable to open stylesheet.", QMessageBox::Ok,
                      parent);
        modal_call::run(parent, [&box] { box.exec(); });
        return;
    }
    QString const text = QString::fromUtf8(sheet.readAll());
    sheet.close();

    // Keeps the choice rather than the resolved theme, so automatic stays automatic and is
    // resolved anew on each call.
    if (settings_)
        settings_->theme = choice;
    theme::theme_type const resolved = theme::resolve(choice);
    QApplication::setPalette(theme::build_palette(resolved));
    qApp->setStyleSheet(theme::fill_template(text, theme::get_theme_tokens(resolved)));
    // A shadow's colour was chosen for the palette it was made under.
    for (auto* widget : QApplication::allWidgets())
        if (qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect()))
            apply_shadow_effect(widget, 10);

    QSettings ini(ini_path(), QSettings::IniFormat);
    // Sets this one key; the repository entry in the same file is kept.
    ini.setValue(THEME_SETTING_STRING, theme::theme_name(choice));
    ini.sync();
}

// Reads the pointer once, so the test and the call use the same value; without a window the text
// is dropped.
void application::log(QString const& text) {
    if (auto* w = get_window())
        w->log(text);
}

void application::add_event(QString const& text, error_page::level lvl, error_page::action act) {
    if (auto* w = get_window())
        w->add_event(text, lvl, std::move(act));
}

void application::create_error_dialog(QString const& message) {
    if (auto* w = get_window())
        w->create_error_dialog(message);
}

void application::create_popup(QString const& text) {
    if (auto* w = get_window())
        w->create_popup(text);
}

core::device* application::get_current_device() {
    auto* w = get_window();
    return w ? w->get_current_device() : nullptr;
}

} // namespace qor::pd

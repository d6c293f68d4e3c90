/*
 * A dialog that shows the firmware on the server and in the local store, one tab each, and
 * downloads, deletes or imports it. Choosing a version sets `selected` and rebuilds that tab's
 * check boxes, and the buttons act on the boxes that are ticked. The manifest fetch and the
 * download run off the GUI thread and hand results back through queued calls. The flags `fetching`
 * and `in_progress` are changed on the GUI thread only and keep each of the two to one run at a
 * time.
 */
#include "gui/firmware/fw_manager.h"

#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/firmware/fw_source.h"
#include "gui/dialogs/modal_call.h"
#include "gui/firmware/import_firmware.h"
#include "gui/theme/plain_text.h"
#include "gui/viewer/tab_order.h"
#include "gui/widgets/combo_box.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <map>
#include <vector>

namespace qor::pd {

namespace {

// Tab positions as given by the order of the addTab calls in the constructor; swapping those calls
// means swapping these.
constexpr int remote_index = 0;
constexpr int local_index = 1;

// The supported kinds by type code: the table's own order is a hash's.
std::vector<core::device_info const*> supported_kinds() {
    std::vector<core::device_info const*> kinds;
    for (auto const& [type, info] : core::device::get_info())
        kinds.push_back(info);
    std::sort(kinds.begin(), kinds.end(), [](auto const* a, auto const* b) {
        return static_cast<unsigned>(a->type) < static_cast<unsigned>(b->type);
    });
    return kinds;
}

// Several kinds may share one distribution id, so one id can yield several names. The null checks
// come first because building a std::string from a null pointer is undefined.
std::vector<QString> get_generic_names(char const* dist_id) {
    std::vector<QString> names;
    for (auto const* info : supported_kinds())
        if (info->fw_dist_id && info->generic_name && std::string(info->fw_dist_id) == dist_id)
            names.push_back(QString::fromLatin1(info->generic_name));
    return names;
}

// The download thread reaches the window's widgets only this way.
template <class Call> void queue_on(QObject* window, Call&& call) {
    QMetaObject::invokeMethod(window, std::forward<Call>(call), Qt::QueuedConnection);
}

// An exception that ended a transfer, reported as the store reports its
// failures.
void report_failure(core::event_manager* events, char const* what, std::exception const& e) {
    if (events)
        events->add_event(what + std::string(e.what()), core::event_level::info);
}

// The text is more than a label: selection_changed parses it back into a version and findText
// looks entries up by it, so its form has to stay one that fw_version::load accepts.
QString text_of(core::fw_version const& version) {
    QString text = QString::fromStdString(version.to_string());
    if (version.type == core::fw_build_type::beta)
        text += " (beta)";
    return text;
}

} // namespace

// Without a host both the store and the events are null, and the dialog then opens with empty
// lists.
fw_manager::fw_manager(firmware_host* host_, QWidget* parent)
    : QDialog(parent), host(host_), store(host_ ? host_->fw_source() : nullptr),
      events(host_ ? host_->events() : nullptr) {
    setWindowTitle("Firmware Manager");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget(this);
    outer->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    int const margin = style()->pixelMetric(QStyle::PM_LayoutRightMargin);
    buttons->setContentsMargins(margin, 0, margin, margin);
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, &fw_manager::closed);
    auto* remote_page = new QWidget(tabs);
    auto* local_page = new QWidget(tabs);
    build_tab(remote, remote_page, "Download");
    build_tab(local, local_page, "Delete");
    import_button = new QPushButton("Import", local_page);
    local.grid->addWidget(import_button, 3, 5);
    bar = new QProgressBar(remote_page);
    // Rows 12 and 13 lie below the scroll area, which takes rows 2 to 11, and span all six
    // columns.
    remote.grid->addWidget(bar, 12, 0, 1, 6);
    bar->hide();
    // What the server and the store say, as they say it.
    status = plain_label(QString(), remote_page);
    remote.grid->addWidget(status, 13, 0, 1, 6);
    status->hide();
    remote_failure = plain_label(QString(), remote.inner);
    remote_failure->setWordWrap(true);
    remote.inner_layout->addWidget(remote_failure);
    remote_failure->hide();
    remote_left_out = new QLabel(remote.inner);
    remote_left_out->setWordWrap(true);
    remote.inner_layout->addWidget(remote_left_out);
    remote_left_out->hide();

    // Connected before refresh_selections() below, which relies on the version boxes' signals to
    // set `selected` and build the check boxes.
    connect(remote.select_all, &QCheckBox::stateChanged, this,
            [this](int state) { set_check_states(remote.boxes, state != Qt::Unchecked); });
    connect(remote.action, &QPushButton::clicked, this, &fw_manager::download_selected);
    connect(remote.versions, &QComboBox::currentTextChanged, this, &fw_manager::selection_changed);
    connect(local.select_all, &QCheckBox::stateChanged, this,
            [this](int state) { set_check_states(local.boxes, state != Qt::Unchecked); });
    connect(local.action, &QPushButton::clicked, this, &fw_manager::remove_selected);
    connect(local.versions, &QComboBox::currentTextChanged, this, &fw_manager::selection_changed);
    connect(import_button, &QPushButton::clicked, this, &fw_manager::import_firmware);
    tabs->addTab(remote_page, "Remote");
    tabs->addTab(local_page, "Local");
    // Connected after both tabs are in, because adding the first one already changes the current
    // index.
    connect(tabs, &QTabWidget::currentChanged, this, &fw_manager::tab_changed);
    refresh_selections();
    // 600 x 400, or what its texts need in the dialog's font, within the
    // screen: a small or scaled one keeps its Close button in reach.
    QSize size = QSize(600, 400).expandedTo(sizeHint());
    if (QScreen const* shown_on = screen())
        size = size.boundedTo(shown_on->availableGeometry().size());
    setFixedSize(size);
    // Made before the tabs' controls, the Close button would come first.
    order_tabs_by_layout(this);
}

// Both background jobs use members of this object, so it waits for them before any member goes.
// Setting `closing` first keeps fetch_manifest from starting another job.
fw_manager::~fw_manager() {
    closing = true;
    manifest_job.waitForFinished();
    if (download_thread.joinable())
        download_thread.join();
}

// Lays out what both tabs have in common: version box on top, "Select all" beneath it, then the
// scrolling list with the action button to its right. The check boxes themselves come later, from
// update_model.
void fw_manager::build_tab(tab& t, QWidget* page, char const* action_text) {
    t.grid = new QGridLayout(page);
    t.versions = new combo_box(page);
    t.versions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Room for about 16 lines: a font 15 pixels high gives 240. The limit is set on the list and
    // on the popup window around it, so that neither grows past it when there are many versions.
    int const popup_height = 16 * QFontMetrics(t.versions->font()).height();
    t.versions->list()->setMaximumHeight(popup_height);
    t.versions->list()->window()->setMaximumHeight(popup_height);
    t.versions->list()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    t.select_all = new QCheckBox("Select all", page);
    t.scroll = new QScrollArea(page);
    // Lets the inner widget follow the width of the view, which goes with the horizontal scroll
    // bar being switched off.
    t.scroll->setWidgetResizable(true);
    t.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.inner = new QWidget(t.scroll);
    t.inner_layout = new QVBoxLayout(t.inner);
    t.inner_layout->setAlignment(Qt::AlignTop);
    t.inner_layout->setSpacing(2);
    t.inner_layout->setContentsMargins(4, 4, 4, 4);
    t.scroll->setWidget(t.inner);
    t.action = new QPushButton(action_text, page);
    t.grid->addWidget(t.versions, 0, 0);
    t.grid->addWidget(t.select_all, 1, 0);
    // Ten rows by five columns, which leaves column 5 free for the buttons beside the list.
    t.grid->addWidget(t.scroll, 2, 0, 10, 5);
    t.grid->addWidget(t.action, 2, 5);
}

bool fw_manager::remote_tab() {
    return tabs->currentIndex() == remote_index;
}

// Both version boxes signal here, and the tab in front decides which model is rebuilt. Code that
// fills a box therefore has to bring its tab to the front first or block the box's signals. Text
// that does not parse gives the default version, which stands for "nothing selected".
void fw_manager::selection_changed(QString const& text) {
    core::fw_version parsed;
    selected = parsed.load(text.toStdString()) ? parsed : core::fw_version{};
    if (remote_tab())
        update_remote_model();
    else
        update_local_model();
}

// The two tabs share the one `selected`, so turning to a tab takes the version anew from that
// tab's own box.
void fw_manager::tab_changed() {
    selection_changed((remote_tab() ? remote : local).versions->currentText());
}

void fw_manager::update_remote_model() {
    update_model(remote, remote_index);
}

void fw_manager::update_local_model() {
    update_model(local, local_index);
}

// Clears the tab's check boxes, then builds new ones for `selected`, but only if the tab is in
// front, a version is chosen and there is a store. A tab in the background thus ends up empty
// until the user turns to it.
void fw_manager::update_model(tab& t, int index) {
    for (auto* box : t.boxes) {
        t.inner_layout->removeWidget(box);
        delete box;
    }
    t.boxes.clear();
    if (tabs->currentIndex() != index || selected == core::fw_version{} || !store)
        return;
    // The manifest's listing is not copied: it may hold thousands of versions.
    core::fw_listing local_listing;
    if (index != remote_index)
        local_listing = store->get_local_files();
    // Both operands are lvalues, so the reference binds to one of them without a copy. That is why
    // local_listing is declared outside the condition above: it has to live as long as the
    // reference.
    auto const& listing = index == remote_index ? remote_listing : local_listing;
    auto const found = listing.find(selected);
    // The chosen version is no longer in the listing, so the choice is dropped too.
    if (found == listing.end()) {
        selected = {};
        return;
    }
    // A set, so an id listed twice gets its boxes once, and the boxes come in order of id.
    std::set<std::string> const ids(found->second.begin(), found->second.end());
    for (auto const& id : ids) {
        for (auto const& name : get_generic_names(id.c_str())) {
            auto* box = new QCheckBox(name, t.inner);
            t.inner_layout->addWidget(box);
            t.boxes.append(box);
        }
    }
    // New boxes start unticked, so they are brought in line with "Select all", which keeps its
    // state when the version changes.
    set_check_states(t.boxes, t.select_all->isChecked());
    // The boxes come where they stand, not after the Close button.
    order_tabs_by_layout(this);
}

void fw_manager::set_check_states(QList<QCheckBox*>& boxes, bool checked) {
    for (auto* box : boxes)
        box->setChecked(checked);
}

// Turns ticked names back into distribution ids. The first kind with the name wins, in the order
// of supported_kinds(). Since the result is a set, two ticked boxes that share an id lead to one
// download or removal, not two.
std::set<std::string> fw_manager::get_selections(QList<QCheckBox*>& boxes) {
    std::set<std::string> ids;
    auto const kinds = supported_kinds();
    for (auto* box : boxes) {
        if (!box->isChecked())
            continue;
        std::string const name = box->text().toStdString();
        for (auto const* info : kinds) {
            if (info->generic_name && info->fw_dist_id && name == info->generic_name) {
                ids.insert(info->fw_dist_id);
                break;
            }
        }
    }
    return ids;
}

// Refills both version boxes from the listings at hand, then asks the server for a fresh manifest.
// Each tab is brought to the front before its box is filled, because the change signals act on the
// current tab.
void fw_manager::refresh_selections() {
    int const remembered_tab = tabs->currentIndex();
    // Taken before anything is cleared, as clearing and filling the boxes overwrites `selected`
    // through their signals.
    core::fw_version const remembered = selected;

    QStringList remote_texts;
    QStringList local_texts;
    for (auto const& [version, ids] : remote_listing)
        remote_texts << text_of(version);
    tabs->setCurrentIndex(remote_index);
    remote.versions->clear();
    remote.versions->addItems(remote_texts);

    if (store) {
        // The version equal to app_version() is left out, so it cannot be chosen on the Local tab.
        for (auto const& [version, ids] : store->get_local_files())
            if (version != store->app_version())
                local_texts << text_of(version);
    }
    tabs->setCurrentIndex(local_index);
    local.versions->clear();
    local.versions->addItems(local_texts);

    tabs->setCurrentIndex(remembered_tab);
    // Only a choice on the Remote tab is restored; if its version is gone, the box stays on the
    // entry it took when filled.
    if (remembered_tab == remote_index && remembered != core::fw_version{}) {
        int const at = remote.versions->findText(text_of(remembered));
        if (at >= 0)
            remote.versions->setCurrentIndex(at);
    }
    // Returns at once; the new listing comes later through manifest_arrived.
    fetch_manifest();
}

void fw_manager::fetch_manifest() {
    if (!store || closing)
        return;
    // Requests made during a fetch fold into one repeat: three calls meanwhile set the same flag,
    // and manifest_arrived starts a single further fetch.
    if (fetching) {
        fetch_again = true;
        return;
    }
    fetching = true;
    manifest_job = QtConcurrent::run([this] {
        core::fw_listing listing;
        std::string failure;
        std::size_t left_out = 0;
        try {
            // The first argument lets the store ask whether to give up, so that a closing window
            // need not wait for the whole transfer.
            listing = store->get_remote_files([this] { return stopping(); }, &failure, &left_out);
        } catch (std::exception const& e) {
            // Nothing offered, as for a manifest that cannot be read.
            report_failure(events, "Failed to retrieve manifest: ", e);
            failure = e.what();
        }
        // The results travel inside the queued call, so the worker never touches the window's
        // members. The lambda is mutable because a const capture could not be moved from.
        queue_on(this,
                 [this, listing = std::move(listing), failure = QString::fromStdString(failure),
                  left_out]() mutable { manifest_arrived(std::move(listing), failure, left_out); });
    });
}

// Runs on the GUI thread and takes the new listing even when it is empty, as after a failure. The
// failure and left-out notes are hidden again when they do not apply.
void fw_manager::manifest_arrived(core::fw_listing listing, QString const& failure,
                                  std::size_t left_out) {
    fetching = false;
    remote_listing = std::move(listing);
    remote_failure->setText("The firmware list could not be fetched from the server: " + failure);
    remote_failure->setVisible(!failure.isEmpty());
    remote_left_out->setText(QString::fromStdString(core::fw_source::left_out_text(left_out)) +
                             ".");
    remote_left_out->setVisible(left_out > 0);
    // `fetching` is already false here, so the repeated call starts a job instead of just setting
    // the flag again.
    if (fetch_again) {
        fetch_again = false;
        fetch_manifest();
    }
    // A download's end shows the lists anew.
    if (!in_progress)
        show_remote_versions();
}

// Refills the Remote box after a manifest has come in, keeping the user's version if the new list
// still has it.
void fw_manager::show_remote_versions() {
    QStringList texts;
    for (auto const& [version, ids] : remote_listing)
        texts << text_of(version);
    if (!remote_tab()) {
        // Rebuilt with its boxes when the user turns to it.
        QSignalBlocker quiet(remote.versions);
        // With the Local tab in front, the box's signals would make selection_changed overwrite
        // the version chosen there, hence the blocker.
        remote.versions->clear();
        remote.versions->addItems(texts);
        return;
    }
    // Saved first, since clear() below changes `selected` through the box's signal.
    core::fw_version const remembered = selected;
    remote.versions->clear();
    remote.versions->addItems(texts);
    int const at = remote.versions->findText(text_of(remembered));
    if (remembered != core::fw_version{} && at >= 0)
        remote.versions->setCurrentIndex(at);
}

// Starts the download thread for the ticked devices. Nothing happens off the Remote tab, with no
// box ticked or while another download runs.
void fw_manager::download_selected() {
    if (!remote_tab())
        return;
    auto ids = get_selections(remote.boxes);
    if (ids.empty() || in_progress)
        return;
    in_progress = true;
    set_remote_enabled(false);
    // The previous thread has queued its last call by now, as that call cleared `in_progress`, so
    // the join is short. It cannot be left out: assigning to a std::thread that is still joinable
    // ends the program.
    if (download_thread.joinable())
        download_thread.join();
    // The ids and the version are passed by value, so the thread does not read `selected`, which
    // the GUI thread may change.
    download_thread = std::thread(&fw_manager::download, this, std::move(ids), selected);
}

// Disabling the tab widget also blocks the way to the Local tab and its buttons. The Close button
// lies outside it and stays usable during a download.
void fw_manager::set_remote_enabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{tabs, remote.action, remote.select_all,
                                                      remote.scroll, remote.versions})
        w->setEnabled(enabled);
}

// On the download thread: widgets are reached through queued calls only.
void fw_manager::download(std::set<std::string> ids, core::fw_version version) {
    auto const queue = [this](auto&& call) {
        queue_on(this, std::forward<decltype(call)>(call));
    };
    queue([this] {
        // A range of 0 to 0 makes Qt show a busy bar without a percentage, until the total size is
        // known.
        bar->setRange(0, 0);
        bar->show();
        status->show();
    });
    try {
        if (store)
            download_all(*store, ids, version);
    } catch (std::exception const& e) {
        // The download ends as a failed one: the window goes on.
        report_failure(events, "Failed to download firmware: ", e);
    }
    // The download ends once its results are shown and the tab is usable again.
    queue([this] {
        bar->hide();
        status->hide();
        refresh_selections();
        set_remote_enabled(true);
        in_progress = false;
    });
}

// Works in two passes: it first asks the size of each package to get a total, then downloads them
// one after another. If a size cannot be had, nothing is downloaded.
void fw_manager::download_all(core::fw_source const& source, std::set<std::string> const& ids,
                              core::fw_version const& version) {
    auto const queue = [this](auto&& call) {
        queue_on(this, std::forward<decltype(call)>(call));
    };
    auto const stop = [this] {
        return stopping();
    };
    std::map<std::string, std::uint64_t> sizes;
    std::uint64_t total = 0;
    bool sized = true;
    for (auto const& id : ids) {
        if (!sized)
            break;
        std::uint64_t size = 0;
        sized = source.get_download_size(id.c_str(), version, size, stop);
        sizes[id] = size;
        total += size;
    }
    if (sized) {
        // Without a total there is nothing to measure against: the bar stays busy.
        if (total > 0)
            queue([this] { bar->setRange(0, 100); });
        std::uint64_t done = 0;
        for (auto const& id : ids) {
            queue([this, text = "Downloading firmware for " + QString::fromStdString(id)] {
                status->setText(text);
            });
            // No real percentage, so the first value, even 0, is passed on.
            int shown = -1;
            // Called by the store with the bytes received of the current package; `done` adds the
            // packages already finished.
            auto const progress = [&](std::uint64_t received, std::uint64_t) {
                if (total == 0)
                    return;
                // With packages of 100 and 300 bytes, 150 bytes into the second gives (150 + 100)
                // * 100 / 400 = 62.5, shown as 62.
                int const value = static_cast<int>(static_cast<double>(received + done) * 100.0 /
                                                   static_cast<double>(total));
                // Queues one call per whole percent instead of one for each piece received, which
                // could flood the GUI thread.
                if (value == shown)
                    return;
                shown = value;
                queue([this, value] { bar->setValue(value); });
            };
            // The first package that fails or is stopped ends the run; those already finished are
            // not undone.
            if (!source.download_firmware(id.c_str(), version, progress, false, stop))
                break;
            done += sizes[id];
        }
    }
}

// Deletes the chosen version for each ticked device, on the GUI thread.
void fw_manager::remove_selected() {
    if (remote_tab() || in_progress)
        return;
    if (store)
        for (auto const& id : get_selections(local.boxes))
            store->remove_firmware(id.c_str(), selected);
    // Comes after the removals because it changes `selected`, which they still need.
    refresh_selections();
    // With the Local tab in front, this call rebuilds its boxes and the next one clears those of
    // the Remote tab.
    update_local_model();
    update_remote_model();
}

// Both steps run through modal_call, since this window may be taken away while a nested event loop
// runs. After a false result the function returns without touching a member.
void fw_manager::import_firmware() {
    QStringList files;
    if (!modal_call::run(this, [&] {
            files = QFileDialog::getOpenFileNames(this, "Import Firmware", QString(),
                                                  "Firmware files (*.bin);;All files (*)");
        }))
        return;
    // Cancelling the file dialog gives an empty list.
    if (files.isEmpty())
        return;
    bool any = false;
    if (!modal_call::run(this, [&] { any = !import_firmware_files(this, files, store).empty(); }))
        return;
    // The lists are read again only if at least one file was imported.
    if (any)
        refresh_selections();
}

// Runs on QDialog's finished signal, so accepting, rejecting and the Close button all come through
// here. It has the devices' firmware pages show the store again, then enables the main window.
void fw_manager::closed() {
    if (auto* w = host.get())
        w->firmware_store_changed();
    // The refresh may have opened a box, in which the window may have gone.
    if (auto* w = host.get())
        w->host_widget()->setEnabled(true);
}

} // namespace qor::pd

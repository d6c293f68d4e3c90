#pragma once

#include "core/firmware/fw_source.h"
#include "core/fw_version.h"
#include "gui/dialogs/window_host.h"

#include <QDialog>
#include <QFuture>
#include <QList>
#include <QString>
#include <atomic>
#include <set>
#include <string>
#include <thread>

class QCheckBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace qor::pd {

class combo_box;

// The dialog over the firmware store: the versions the distribution server
// offers (Remote) and those held here (Local), each package of a version as
// one box per device kind using it; downloads on a thread of its own,
// deletes and imports. A dialog of the main window: centred on it, closed by
// Escape or Close, and gone with it.
class fw_manager : public QDialog {
    Q_OBJECT

public:
    // Its firmware store and events are those of `host` (may be null), the
    // window it tells when it closes.
    explicit fw_manager(firmware_host* host = nullptr, QWidget* parent = nullptr);
    // Ends the transfers still running and waits for them to go.
    ~fw_manager() override;
    fw_manager(fw_manager const&) = delete;
    fw_manager& operator=(fw_manager const&) = delete;

    bool download_running() const { return in_progress; }
    // A manifest fetch runs or is to follow; the Remote list shows the last.
    bool manifest_pending() const { return fetching; }
    core::fw_version const& selected_version() const { return selected; }

public slots:
    void selection_changed(QString const& text);
    void tab_changed();
    void remove_selected();
    void download_selected();
    void import_firmware();
    void update_remote_model();
    void update_local_model();
    void refresh_selections();
    bool remote_tab();

private:
    host_ref<firmware_host> host;
    core::fw_source* const store;
    core::event_manager* const events;
    // The controls of one tab.
    struct tab {
        combo_box* versions = nullptr;
        QCheckBox* select_all = nullptr;
        QPushButton* action = nullptr;
        QGridLayout* grid = nullptr;
        QScrollArea* scroll = nullptr;
        QWidget* inner = nullptr;
        QVBoxLayout* inner_layout = nullptr;
        QList<QCheckBox*> boxes;
    };

    void build_tab(tab& t, QWidget* page, char const* action_text);
    // The Remote and Local rebuilds differ only in their tab and source.
    void update_model(tab& t, int index);
    void set_check_states(QList<QCheckBox*>& boxes, bool checked);
    std::set<std::string> get_selections(QList<QCheckBox*>& boxes);
    // The download thread's body; its exception ends it as a failure.
    void download(std::set<std::string> ids, core::fw_version version);
    void download_all(core::fw_source const& source, std::set<std::string> const& ids,
                      core::fw_version const& version);
    void set_remote_enabled(bool enabled);
    // Fetches the manifest on the pool, never on the window's thread; one
    // asked for while another runs follows it.
    void fetch_manifest();
    // `failure`: why the manifest could not be had, empty when it was;
    // `left_out`: how many of its versions were not listed.
    void manifest_arrived(core::fw_listing listing, QString const& failure, std::size_t left_out);
    // However it closes: the firmware pages show the store as it is now.
    void closed();
    // The Remote list from the manifest last fetched; the Local tab, when it
    // is the one shown, is left as the user has it.
    void show_remote_versions();
    bool stopping() const { return closing; }

    QTabWidget* tabs = nullptr;
    tab remote;
    tab local;
    QPushButton* import_button = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* status = nullptr;
    // On the Remote tab, why its list is empty when the server could not
    // give it; hidden otherwise.
    QLabel* remote_failure = nullptr;
    // Says that the manifest listed more versions than are shown; hidden
    // otherwise.
    QLabel* remote_left_out = nullptr;
    core::fw_version selected;
    std::atomic<bool> in_progress{false};
    std::thread download_thread;
    // The manifest last fetched: what the Remote tab shows.
    core::fw_listing remote_listing;
    bool fetching = false;
    bool fetch_again = false;
    QFuture<void> manifest_job;
    // Set as the window goes: its transfers stop at their next progress call.
    std::atomic<bool> closing{false};
};

} // namespace qor::pd

#pragma once

#include "core/firmware/fw_version.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <atomic>
#include <set>
#include <string>
#include <thread>

class QCheckBox;
class QCloseEvent;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace qor::pd {

class combo_box;

// The window over the firmware store: the versions the distribution server
// offers (Remote) and those held here (Local), each package of a version as
// one box per device kind using it; downloads on a thread of its own,
// deletes and imports.
class fw_manager : public QWidget {
    Q_OBJECT

public:
    explicit fw_manager(QWidget* parent = nullptr);
    // Waits for a download still running.
    ~fw_manager() override;
    fw_manager(fw_manager const&) = delete;
    fw_manager& operator=(fw_manager const&) = delete;

    bool download_running() const { return in_progress; }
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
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
    // The download thread's body.
    void download(std::set<std::string> ids, core::fw_version version);
    void set_remote_enabled(bool enabled);

    QTabWidget* tabs = nullptr;
    tab remote;
    tab local;
    QPushButton* import_button = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* status = nullptr;
    core::fw_version selected;
    std::atomic<bool> in_progress{false};
    std::thread download_thread;
};

} // namespace qor::pd

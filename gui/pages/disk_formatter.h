#pragma once

#include "core/device/components/disk_details.h"
#include "core/device/components/disk_format_job.h"
#include "gui/settings/generic_setting.h"

#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class QCheckBox;
class QGridLayout;
class QListView;
class QPushButton;
class QStringListModel;

namespace qor::core {
class disk_formatter;
}

namespace qor::pd {

class combo_box;
class progress_window;

// The page "Storage Disk": the disks the device reports, the layout and
// members of its logical disk, and the actions that re-read them, force them
// onto the device and format the disks. A changed configuration is written
// into the tree's "disk" so that the next settings write carries it.
class disk_formatter : public group_settings {
public:
    disk_formatter(core::disk_formatter* component, core::value* disk_node);
    ~disk_formatter() override;

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    // The page shows the device, not the tree.
    void update() override {}

    void refresh_details();
    void update_config();
    void format_disk();
    core::disk_format_job const& format_job() const;
    void apply_device_settings();
    void set_enabled(bool on);
    void update_details_from_ui();

    // The wait after a forced configuration, before it is read back.
    static void set_verify_wait(std::chrono::milliseconds wait);
    // A size in bytes as GB, to two decimals at most.
    static QString gigabytes(double bytes);

    core::disk_formatter* const component;
    core::disk_details details;
    core::value* const disk_node;
    QListView* list = nullptr;
    QStringListModel* lines = nullptr;
    combo_box* layout_combo = nullptr;
    QCheckBox* full_format = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* config_button = nullptr;
    QPushButton* format_button = nullptr;
    bool enabled = true;
    std::vector<QCheckBox*> disk_boxes;
    // The running format's window; it deletes itself when closed.
    QPointer<progress_window> progress;

private:
    void report(QString const& text, int level);
    // A disk of the logical disk that cannot be formatted, as its error.
    QString unformattable() const;
    core::disk_format_job::hooks format_hooks();

    QGridLayout* grid = nullptr;
    // The component's format this page started, until it has settled.
    bool formatting = false;
    // What the format's thread posts runs in this object's (the GUI) thread
    // and is dropped once the page is gone.
    std::unique_ptr<QObject> gui_context;
};

} // namespace qor::pd

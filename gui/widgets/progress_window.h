#pragma once

#include "core/device/components/status_callback.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QCloseEvent;

namespace qor::pd {

class Ui_FWLoader;

// A small window following one long operation: a heading, a bar and a status
// line fed by the operation's status reports, which remembers a failure
// until the next reset.
class progress_window : public QWidget {
    Q_OBJECT

public:
    progress_window(QString const& title, QWidget* parent);
    ~progress_window() override;
    progress_window(progress_window const&) = delete;
    progress_window& operator=(progress_window const&) = delete;

    // -1 once failed, else the bar's value (-1 too for a bar reset or turned
    // busy that has had no value in range since).
    int get_bar_value() const;
    // A negative value also marks the window failed and shows it on the bar.
    void set_progress_bar(int value);
    // The busy indicator instead of a measure.
    void set_infinite(bool infinite);
    // A failure report or a negative value since the last reset.
    bool failed() const { return failed_; }

public slots:
    void update_status(core::status_type type, QString const& text, std::optional<double> progress);
    // The bar, the status text and the failure go; the heading and the
    // bar's range stay.
    void reset();
    // Once per window: the row is never taken out again.
    void add_cancel_button(std::function<void()> action = {});

signals:
    // On its close, before it hides: whoever opened it over a disabled
    // window enables that again.
    void about_to_close();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The form's fixed heights give way to what its texts need.
    void fit_to_font();
    void mark_bar_failed(bool failed);

    Ui_FWLoader* ui;
    bool failed_ = false;
};

} // namespace qor::pd

#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace qor::pd {

// Says what the window is busy with while it runs a task the user waits for
// (a connect, a device search): the task's text beside a busy bar, at the
// bottom of the window, over its pages. Tasks nest; the latest shows.
class busy_notice : public QWidget {
    Q_OBJECT
public:
    explicit busy_notice(QWidget* window);

    // Shows the task's text at once, also when the caller blocks the event
    // loop right after.
    void begin(QString const& text);
    // Ends the latest task: the one before it shows again, or the notice
    // goes.
    void end();
    // Bottom centre of the window.
    void place();

    QString text() const;
    QProgressBar* bar() const { return bar_; }

private:
    void show_latest();

    QLabel* label = nullptr;
    QProgressBar* bar_ = nullptr;
    QStringList tasks;
};

} // namespace qor::pd

#include "gui/widgets/progress_window.h"

#include "gui/widgets/ui_fw_loader.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace qor::pd {

progress_window::progress_window(QString const& title, QWidget* parent)
    : QWidget(parent), ui(new Ui_FWLoader) {
    ui->setupUi(this);
    reset();
    ui->label->setText(title);
    fit_to_font();
}

progress_window::~progress_window() {
    delete ui;
}

int progress_window::get_bar_value() const {
    return failed_ ? -1 : ui->firmwareProgress->value();
}

void progress_window::set_progress_bar(int value) {
    ui->firmwareProgress->setValue(value);
    if (value < 0) {
        failed_ = true;
        mark_bar_failed(true);
    }
}

void progress_window::set_infinite(bool infinite) {
    ui->firmwareProgress->setMaximum(infinite ? 0 : 100);
}

void progress_window::update_status(core::status_type type, QString const& text,
                                    std::optional<double> progress) {
    ui->statusLabel->setText(text);
    if (type == core::status_type::Failure) {
        // The bar keeps what it shows: the text tells what failed.
        failed_ = true;
        return;
    }
    set_infinite(!progress);
    if (progress)
        set_progress_bar(static_cast<int>(std::lround(100.0 * *progress)));
}

void progress_window::reset() {
    ui->firmwareProgress->reset();
    ui->statusLabel->clear();
    mark_bar_failed(false);
    failed_ = false;
}

void progress_window::add_cancel_button(std::function<void()> action) {
    auto* row = new QWidget(ui->widget);
    auto* layout = new QHBoxLayout(row);
    auto* cancel = new QPushButton("Cancel", row);
    // At most 60 x 30, or what its text needs in the window's font.
    QSize const needed = cancel->sizeHint();
    cancel->setMaximumSize(std::max(60, needed.width()), std::max(30, needed.height()));
    layout->addStretch();
    layout->addWidget(cancel);
    layout->addStretch();
    ui->gridLayout->addWidget(row, 2, 0);
    fit_to_font();
    connect(cancel, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void progress_window::closeEvent(QCloseEvent* event) {
    emit about_to_close();
    event->accept();
}

void progress_window::fit_to_font() {
    // The form's height limits give way to what its texts need in the
    // window's font: a line of status text at least, the heading, the bar
    // and the cancel row at their hints.
    ui->statusLabel->setMinimumHeight(std::max(16, QFontMetrics(ui->statusLabel->font()).height()));
    ui->label->setMaximumHeight(std::max(25, ui->label->sizeHint().height()));
    ui->pbarContainer->setMaximumHeight(std::max(50, ui->pbarContainer->sizeHint().height()));
    ui->widget->setMaximumHeight(std::max(150, ui->widget->sizeHint().height()));
}

void progress_window::mark_bar_failed(bool failed) {
    // The style sheet reads the property only when the bar is polished anew.
    auto* bar = ui->firmwareProgress;
    bar->setProperty("failed", failed);
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
}

} // namespace qor::pd

/*
 * Builds a form with a heading above a container that holds a progress bar and a status line. The
 * widgets all descend from the widget passed in, which frees them, so the struct owns nothing. Its
 * height limits are starting values that progress_window raises when the font needs more room.
 */
#include "gui/widgets/ui_fw_loader.h"

#include "gui/theme/plain_text.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QWidget>

namespace qor::pd {

namespace {

// Stands in for the width where only the height is to be capped, as setMaximumSize takes both.
constexpr int unlimited = 16777215;

} // namespace

void Ui_FWLoader::setupUi(QWidget* FWLoader) {
    if (FWLoader->objectName().isEmpty())
        FWLoader->setObjectName("FWLoader");
    FWLoader->resize(400, 300);
    // Child widgets inherit this size unless they set their own, as the heading does.
    QFont window_font;
    window_font.setPointSize(12);
    FWLoader->setFont(window_font);

    horizontalLayout = new QHBoxLayout(FWLoader);
    horizontalLayout->setObjectName("horizontalLayout");
    widget = new QWidget(FWLoader);
    widget->setObjectName("widget");
    widget->setEnabled(true);
    widget->setMaximumSize(QSize(unlimited, 150));
    // Rows 0 and 1 are filled here; progress_window puts its cancel button in row 2.
    gridLayout = new QGridLayout(widget);
    gridLayout->setObjectName("gridLayout");

    label = new QLabel(widget);
    label->setObjectName("label");
    label->setMaximumSize(QSize(unlimited, 25));
    QFont heading_font;
    heading_font.setPointSize(13);
    heading_font.setBold(true);
    label->setFont(heading_font);
    label->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(label, 0, 0, 1, 1);

    pbarContainer = new QWidget(widget);
    pbarContainer->setObjectName("pbarContainer");
    pbarContainer->setMaximumSize(QSize(unlimited, 50));
    gridLayout_2 = new QGridLayout(pbarContainer);
    gridLayout_2->setSpacing(0);
    gridLayout_2->setObjectName("gridLayout_2");
    gridLayout_2->setContentsMargins(0, 0, 0, 0);
    firmwareProgress = new QProgressBar(pbarContainer);
    firmwareProgress->setObjectName("firmwareProgress");
    firmwareProgress->setValue(0);
    gridLayout_2->addWidget(firmwareProgress, 0, 0, 1, 1);
    // What the device or the updater reports shows as it is.
    statusLabel = qor::pd::plain_label(QString(), pbarContainer);
    statusLabel->setObjectName("statusLabel");
    // Keeps room for a line while the status is empty, so the layout does not jump when a text
    // arrives.
    statusLabel->setMinimumSize(QSize(0, 16));
    statusLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    gridLayout_2->addWidget(statusLabel, 1, 0, 1, 1);
    gridLayout->addWidget(pbarContainer, 1, 0, 1, 1);

    horizontalLayout->addWidget(widget);

    // Only now, as it writes to labels made above.
    retranslateUi(FWLoader);
    QMetaObject::connectSlotsByName(FWLoader);
}

// Puts the default heading back and empties the status, so a caller with its own title sets it
// afterwards, as progress_window does.
void Ui_FWLoader::retranslateUi(QWidget* FWLoader) {
    FWLoader->setWindowTitle(QCoreApplication::translate("FWLoader", "FWLoader", nullptr));
    label->setText(QCoreApplication::translate("FWLoader", "Flashing firmware", nullptr));
    statusLabel->setText(QString());
}

} // namespace qor::pd

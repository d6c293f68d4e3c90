/*
 * Builds four simple windows: the logo page, the about box, the Qt notice and the list of
 * supported devices. For each, a Ui_ class creates the widgets and layouts and sets the fixed
 * texts, and the window's constructor calls its setupUi first, since whatever it fills in
 * afterwards goes through the pointers set there. The widgets belong to Qt's parent tree, while
 * the Ui_ object belongs to the window class, whose destructor deletes it.
 */
#include "gui/dialogs/dialogs.h"

#include "core/utils.h"
#include "qorzen/base/device_type.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <utility>
#include <vector>

// Centres one label by surrounding it with springs: a row with an expanding spacer on either side
// of the logo, itself placed between two expanding vertical spacers. Equal spacers share the free
// space evenly, so removing one of a pair pushes the logo to that side.
void Ui_HomePage::setupUi(QWidget* page) {
    // A name the page already has is kept, so style sheets or lookups that use it go on working.
    if (page->objectName().isEmpty())
        page->setObjectName("HomePage");
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(1);
    policy.setVerticalStretch(1);
    // The new policy replaces the page's own as a whole, so the page's height-for-width flag has
    // to be carried over by hand.
    policy.setHeightForWidth(page->sizePolicy().hasHeightForWidth());
    page->setSizePolicy(policy);
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Made without a parent because addLayout below hands it to verticalLayout, which then owns
    // it.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    logoLabel = new QLabel(page);
    logoLabel->setObjectName("logoLabel");
    logoLabel->setAlignment(Qt::AlignCenter);
    horizontalLayout->addWidget(logoLabel);
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    page->setWindowTitle(QCoreApplication::translate("HomePage", "Form"));
    // Stays empty until the home_page constructor sets the picture.
    logoLabel->setText(QString());
    // Matches slots to child widgets by object name, so it has to come after the children exist
    // and have their names.
    QMetaObject::connectSlotsByName(page);
}

// Two rows of caption and value under each other. The captions are set here, while the two value
// labels are left empty for the about_dialog constructor to fill.
void Ui_AboutDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("AboutDialog");
    dialog->resize(378, 93);
    verticalLayout_2 = new QVBoxLayout(dialog);
    verticalLayout_2->setObjectName("verticalLayout_2");
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    versionLabel = new QLabel(dialog);
    versionLabel->setObjectName("versionLabel");
    horizontalLayout->addWidget(versionLabel);
    versionNumber = new QLabel(dialog);
    versionNumber->setObjectName("versionNumber");
    horizontalLayout->addWidget(versionNumber);
    // Stretch goes by item index, so it is set once both labels are in the row. With 300 pixels to
    // share, 20 to 80 gives the caption about 60 and the value about 240, as far as their minimum
    // sizes allow, and the same figures in the second row keep both columns lined up.
    horizontalLayout->setStretch(0, 20);
    horizontalLayout->setStretch(1, 80);
    verticalLayout_2->addLayout(horizontalLayout);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    copyrightLabel = new QLabel(dialog);
    copyrightLabel->setObjectName("copyrightLabel");
    horizontalLayout_2->addWidget(copyrightLabel);
    copyrightInfo = new QLabel(dialog);
    copyrightInfo->setObjectName("copyrightInfo");
    horizontalLayout_2->addWidget(copyrightInfo);
    horizontalLayout_2->setStretch(0, 20);
    horizontalLayout_2->setStretch(1, 80);
    verticalLayout_2->addLayout(horizontalLayout_2);
    dialog->setWindowTitle(QCoreApplication::translate("AboutDialog", "About Quorvane Pivotdesk"));
    versionLabel->setText(QCoreApplication::translate("AboutDialog", "Version:"));
    versionNumber->setText(QString());
    copyrightLabel->setText(QCoreApplication::translate("AboutDialog", "Copyright:"));
    copyrightInfo->setText(QString());
    QMetaObject::connectSlotsByName(dialog);
}

// One text browser fills the dialog and scrolls when the text is longer than the window. The whole
// text is set here, so the about_qt_dialog constructor has nothing to add.
void Ui_AboutQtDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("AboutQtDialog");
    dialog->resize(400, 300);
    verticalLayout_2 = new QVBoxLayout(dialog);
    verticalLayout_2->setObjectName("verticalLayout_2");
    textBrowser = new QTextBrowser(dialog);
    textBrowser->setObjectName("textBrowser");
    verticalLayout_2->addWidget(textBrowser);
    dialog->setWindowTitle(QCoreApplication::translate("AboutQtDialog", "About Qt"));
    // The markup is a single translation key: changing any character of it detaches existing
    // translations. The web address stands in a plain span and not in an anchor, so it is shown
    // but cannot be clicked.
    textBrowser->setHtml(QCoreApplication::translate(
        "AboutQtDialog",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
        "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'Ubuntu'; font-size:11pt; font-weight:400; "
        "font-style:normal;\">\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\">This application uses the Qt framework under "
        "the LGPL v3 license.</p>\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\"><span style=\" font-family:'Droid Sans Mono',"
        "'monospace'; font-size:14px;\">Qt is a registered trademark of The Qt Company Ltd. "
        "and its subsidiaries.</span></p>\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px;\"><span style=\" font-family:'Droid Sans Mono',"
        "'monospace'; font-size:14px;\">For more information, see https://www.qt.io/</span>"
        "</p></body></html>"));
    QMetaObject::connectSlotsByName(dialog);
}

// Leaves the list empty; the supported_devices_dialog constructor adds the rows.
void Ui_SupportedDevicesDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("supported_devices_dialog");
    dialog->resize(300, 325);
    horizontalLayout = new QHBoxLayout(dialog);
    horizontalLayout->setObjectName("horizontalLayout");
    support_list = new QListWidget(dialog);
    support_list->setObjectName("support_list");
    // Together with NoSelection this makes the list something to read: the Tab key passes it by
    // and a click marks no row.
    support_list->setFocusPolicy(Qt::NoFocus);
    support_list->setSelectionMode(QAbstractItemView::NoSelection);
    horizontalLayout->addWidget(support_list);
    dialog->setWindowTitle(
        QCoreApplication::translate("supported_devices_dialog", "Supported Devices"));
    QMetaObject::connectSlotsByName(dialog);
}

namespace qor::pd {

namespace {

using qorzen::DeviceType;

// The order here is the order on screen, since the dialog adds the entries one by one without
// sorting. A type should stand either here or in the partial list, as one named in both would be
// shown twice.
std::vector<DeviceType::Enum> const fully_supported_devices = {
    DeviceType::ONYX2,
    DeviceType::ONYX3,
    DeviceType::ONYX3FlexRay,
    DeviceType::ONYX3T1SLIN,
    DeviceType::TEAL2,
    DeviceType::VELA2B,
    DeviceType::VELLark2,
    DeviceType::VELLark3,
    DeviceType::VELMarl,
    DeviceType::VELMarlXL,
    DeviceType::VELTessel,
    DeviceType::VELTessel2,
    DeviceType::VELBrontal,
    DeviceType::VELBrontal2,
    DeviceType::VELPell2,
    DeviceType::VELPell3,
    DeviceType::VELPellT1S,
    DeviceType::VELwBMS,
    DeviceType::Tollbus4_1,
    DeviceType::Tollbus4_2,
    DeviceType::Tollbus4_2EL,
    DeviceType::Tollbus4_4,
    DeviceType::Tollbus4Industrial,
    DeviceType::Glimbus,
};

// The second member says what is lacking and is shown to the user behind the name.
std::vector<std::pair<DeviceType::Enum, QString>> const partially_supported_devices = {
    {DeviceType::VELHolm, QStringLiteral("Missing Switch Panel")},
};

QString name_of(DeviceType::Enum type) {
    return QString::fromLatin1(DeviceType::GetGenericProductName(type));
}

} // namespace

// Loads the logo from the application's resource folder each time a page is made.
home_page::home_page(QWidget* parent) : QWidget(parent), ui(new Ui_HomePage) {
    ui->setupUi(this);
    auto const path = qor::core::get_app_resource_dir() / "assets" / "icon.png";
    QPixmap logo(QString::fromStdString(path.string()));
    // A missing or unreadable file gives a null pixmap, and the label then simply stays empty.
    // Otherwise the width becomes 300 and the height follows the picture's proportions: 600 x 400
    // turns into 300 x 200.
    if (!logo.isNull())
        ui->logoLabel->setPixmap(logo.scaledToWidth(300, Qt::SmoothTransformation));
}

// The Ui_ object is no QObject, so Qt would not free it. Deleting it leaves the widgets alone, as
// it only holds plain pointers to them; they go afterwards with the QWidget base.
home_page::~home_page() {
    delete ui;
}

about_dialog::about_dialog(QWidget* parent) : QDialog(parent), ui(new Ui_AboutDialog) {
    ui->setupUi(this);
    // A literal, so the number shown changes only when this line does.
    ui->versionNumber->setText(QStringLiteral("26.4.1.1"));
    ui->copyrightInfo->setText(QStringLiteral("2019-2026 Quorvane Systems\nAll rights reserved."));
}

about_dialog::~about_dialog() {
    delete ui;
}

about_qt_dialog::about_qt_dialog(QWidget* parent) : QDialog(parent), ui(new Ui_AboutQtDialog) {
    ui->setupUi(this);
}

about_qt_dialog::~about_qt_dialog() {
    delete ui;
}

// Fills the list once, at construction: first the fully supported types, then the partial ones.
supported_devices_dialog::supported_devices_dialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_SupportedDevicesDialog) {
    ui->setupUi(this);
    for (auto const type : fully_supported_devices)
        ui->support_list->addItem(name_of(type));
    // An asterisk and the note mark the partial ones, so VELHolm reads as its product name
    // followed by "* (Missing Switch Panel)".
    for (auto const& [type, note] : partially_supported_devices)
        ui->support_list->addItem(name_of(type) + "* (" + note + ")");
}

supported_devices_dialog::~supported_devices_dialog() {
    delete ui;
}

} // namespace qor::pd

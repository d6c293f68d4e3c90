/*
 * Declares the logo page and three information dialogs, each paired with a Ui_ class that holds
 * pointers to its widgets. The window creates its Ui_ object in the constructor, lets setupUi fill
 * the pointers, and deletes the object in its destructor.
 */
#pragma once

#include <QDialog>
#include <QWidget>

// Forward declarations are enough, as the classes below hold only pointers; whoever touches the
// widgets includes the Qt headers.
class QHBoxLayout;
class QLabel;
class QListWidget;
class QTextBrowser;
class QVBoxLayout;

// The pointers are null until setupUi has run, and the widgets and layouts they then name are
// owned by the page passed in, not by this class.
class Ui_HomePage {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* logoLabel = nullptr;
    void setupUi(QWidget* page);
};

class Ui_AboutDialog {
public:
    QVBoxLayout* verticalLayout_2 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* versionNumber = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* copyrightLabel = nullptr;
    QLabel* copyrightInfo = nullptr;
    void setupUi(QDialog* dialog);
};

class Ui_AboutQtDialog {
public:
    QVBoxLayout* verticalLayout_2 = nullptr;
    QTextBrowser* textBrowser = nullptr;
    void setupUi(QDialog* dialog);
};

class Ui_SupportedDevicesDialog {
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QListWidget* support_list = nullptr;
    void setupUi(QDialog* dialog);
};

namespace qor::pd {

// The logo, centred on the page.
class home_page : public QWidget {
    Q_OBJECT
public:
    explicit home_page(QWidget* parent = nullptr);
    ~home_page() override;

private:
    Ui_HomePage* ui;
};

class about_dialog : public QDialog {
    Q_OBJECT
public:
    explicit about_dialog(QWidget* parent = nullptr);
    ~about_dialog() override;

private:
    Ui_AboutDialog* ui;
};

class about_qt_dialog : public QDialog {
    Q_OBJECT
public:
    explicit about_qt_dialog(QWidget* parent = nullptr);
    ~about_qt_dialog() override;

private:
    Ui_AboutQtDialog* ui;
};

class supported_devices_dialog : public QDialog {
    Q_OBJECT
public:
    explicit supported_devices_dialog(QWidget* parent = nullptr);
    ~supported_devices_dialog() override;

private:
    // Owned: created in the constructor and deleted in the destructor.
    Ui_SupportedDevicesDialog* ui;
};

} // namespace qor::pd

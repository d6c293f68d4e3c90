#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTextEdit;

class Ui_ErrorPage {
public:
    QGridLayout* gridLayout = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* clearErrors = nullptr;
    QPushButton* clearLogs = nullptr;
    QPushButton* copyLogs = nullptr;
    QSplitter* splitter = nullptr;
    QTableWidget* errorTable = nullptr;
    QTextEdit* textEdit = nullptr;

    void setupUi(QWidget* page);
    void retranslateUi(QWidget* page);
};

namespace qor::pd {

// The tray below the page stack: one row per warning or error, and the log.
class error_page : public QWidget {
    Q_OBJECT

public:
    enum class level : std::uint8_t {
        error = 0,
        warning = 1,
    };

    // A row's optional button; an empty text shows none.
    struct action {
        std::function<void()> callback = [] {
        };
        std::string text;
    };

    explicit error_page(QWidget* parent = nullptr);
    ~error_page() override;

    void add_event(QString const& message, level lvl, action act);
    void log(QString const& text);

    QTableWidget* table() const;
    QTextEdit* log_view() const;

public slots:
    void clear_error_table();
    void clear_log();
    void copy_log();

private:
    Ui_ErrorPage* ui;
};

} // namespace qor::pd

/*
 * Builds a page with a row of buttons above a vertical splitter, which holds a table of events
 * over a read-only text log, and fills both. Ui_ErrorPage makes the widgets as descendants of the
 * page, so Qt's parent ownership frees them and the page itself owns only the struct of pointers.
 * The constructor runs setupUi first, as everything else reaches the widgets through those
 * pointers, and then wires the buttons to the clear and copy slots. Rows and log lines arrive
 * separately: add_event writes only to the table, log only to the text.
 */
#include "gui/widgets/error_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QSplitter>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

void Ui_ErrorPage::setupUi(QWidget* page) {
    // A name the caller gave the page beforehand is kept.
    if (page->objectName().isEmpty())
        page->setObjectName("ErrorPage");
    page->resize(626, 559);
    gridLayout = new QGridLayout(page);
    gridLayout->setObjectName("gridLayout");

    frame = new QFrame(page);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName("horizontalLayout");
    clearErrors = new QPushButton(frame);
    clearErrors->setObjectName("clearErrors");
    horizontalLayout->addWidget(clearErrors);
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    clearLogs = new QPushButton(frame);
    clearLogs->setObjectName("clearLogs");
    horizontalLayout->addWidget(clearLogs);
    copyLogs = new QPushButton(frame);
    copyLogs->setObjectName("copyLogs");
    horizontalLayout->addWidget(copyLogs);
    gridLayout->addWidget(frame, 0, 0);

    splitter = new QSplitter(page);
    splitter->setObjectName("splitter");
    splitter->setOrientation(Qt::Vertical);
    errorTable = new QTableWidget(splitter);
    errorTable->setObjectName("errorTable");
    errorTable->setColumnCount(3);
    errorTable->setRowCount(0);
    QFont bold;
    bold.setWeight(QFont::Bold);
    // The header items have to exist before retranslateUi runs, since it sets its texts through
    // horizontalHeaderItem() without a null check.
    for (int column = 0; column < 3; ++column) {
        auto* item = new QTableWidgetItem();
        item->setFont(bold);
        // Columns 0 and 2 line up with the leading edge; column 1, above the buttons, keeps the
        // header's default alignment.
        if (column != 1)
            item->setTextAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        errorTable->setHorizontalHeaderItem(column, item);
    }
    QFont normal;
    normal.setWeight(QFont::Normal);
    errorTable->setFont(normal);
    errorTable->setAcceptDrops(false);
    errorTable->setStyleSheet(QString());
    errorTable->setFrameShape(QFrame::NoFrame);
    errorTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    errorTable->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    errorTable->setAutoScroll(true);
    errorTable->setAutoScrollMargin(16);
    errorTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table, as it does every other stop: nothing in it is edited.
    errorTable->setTabKeyNavigation(false);
    errorTable->setAlternatingRowColors(true);
    errorTable->setSelectionMode(QAbstractItemView::NoSelection);
    errorTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    errorTable->setShowGrid(false);
    errorTable->setGridStyle(Qt::NoPen);
    errorTable->setWordWrap(true);
    errorTable->setCornerButtonEnabled(false);
    // From here on the table sorts itself whenever a cell is written, which add_event has to
    // suspend while it fills a row.
    errorTable->setSortingEnabled(true);
    auto* header = errorTable->horizontalHeader();
    header->setVisible(true);
    header->setCascadingSectionResizes(true);
    header->setMinimumSectionSize(4);
    header->setDefaultSectionSize(100);
    header->setHighlightSections(true);
    header->setSortIndicatorShown(true);
    // The last column, the message, takes whatever width the other two leave.
    header->setStretchLastSection(true);
    auto* vertical = errorTable->verticalHeader();
    vertical->setVisible(false);
    vertical->setMinimumSectionSize(25);
    vertical->setSortIndicatorShown(false);
    vertical->setStretchLastSection(false);
    // The table is already in the splitter through its parent. Adding it again moves it to the
    // end, so the order of the two addWidget calls puts the table above the log.
    splitter->addWidget(errorTable);

    textEdit = new QTextEdit(splitter);
    textEdit->setObjectName("textEdit");
    textEdit->setReadOnly(true);
    splitter->addWidget(textEdit);
    gridLayout->addWidget(splitter, 1, 0);

    retranslateUi(page);
    QMetaObject::connectSlotsByName(page);
}

// Sets texts only, so it can run again after a language change, but not before setupUi has made
// the widgets and header items.
void Ui_ErrorPage::retranslateUi(QWidget* page) {
    page->setWindowTitle(QCoreApplication::translate("ErrorPage", "Form"));
    clearErrors->setText(QCoreApplication::translate("ErrorPage", "Clear Errors"));
    clearLogs->setText(QCoreApplication::translate("ErrorPage", "Clear logs"));
    copyLogs->setText(QCoreApplication::translate("ErrorPage", "Copy Logs"));
    errorTable->horizontalHeaderItem(0)->setText(QCoreApplication::translate("ErrorPage", "Type"));
    errorTable->horizontalHeaderItem(1)->setText(
        QCoreApplication::translate("ErrorPage", "Action"));
    errorTable->horizontalHeaderItem(2)->setText(
        QCoreApplication::translate("ErrorPage", "Message"));
}

namespace qor::pd {

error_page::error_page(QWidget* parent) : QWidget(parent), ui(new Ui_ErrorPage) {
    ui->setupUi(this);
    connect(ui->clearErrors, &QPushButton::clicked, this, &error_page::clear_error_table);
    connect(ui->clearLogs, &QPushButton::clicked, this, &error_page::clear_log);
    connect(ui->copyLogs, &QPushButton::clicked, this, &error_page::copy_log);
}

// Only the struct goes here; the widgets it points to are deleted afterwards by the QWidget
// destructor, as children of the page.
error_page::~error_page() {
    delete ui;
}

// Appends the row at the end with sorting off, then lets the table sort it into place. With two
// rows present the new one is filled as row 2, but may end up as row 0, so the index means nothing
// once sorting is back on.
void error_page::add_event(QString const& message, level lvl, action act) {
    auto* table = ui->errorTable;
    // A sorted table would move the half-built row between the cell writes.
    bool const sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    int const row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0,
                   new QTableWidgetItem(lvl == level::error ? QStringLiteral("Error")
                                                            : QStringLiteral("Warning")));
    // Without a text the cell stays empty and the callback is never called.
    if (!act.text.empty()) {
        auto* button = new QPushButton(QString::fromStdString(act.text), table);
        // The action is captured by copy, because the click comes long after this call has
        // returned. The default callback does nothing, so an action may carry a text alone; an
        // empty std::function put in its place would throw when clicked.
        connect(button, &QPushButton::clicked, this, [act] { act.callback(); });
        // The table takes ownership of the button, which goes when its row is removed.
        table->setCellWidget(row, 1, button);
    }
    table->setItem(row, 2, new QTableWidgetItem(message));
    // Turning sorting on sorts at once; a table that was unsorted before the call stays so.
    table->setSortingEnabled(sorting);
}

void error_page::log(QString const& text) {
    QString const stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    // Concatenated, not arg()-ed, so a "%1" in the text stays as it is.
    QString const line = QLatin1Char('[') + stamp + QLatin1String("] ") + text;
    // Inserted as plain text: append() reads a line that looks like markup
    // as markup. Like append(), it keeps the view at the end when it was.
    auto* view = ui->textEdit;
    auto* bar = view->verticalScrollBar();
    // Read before the insertion, which raises the maximum. An empty log has value and maximum both
    // 0, so it counts as being at the end and follows new lines from the start.
    bool const at_end = bar->value() == bar->maximum();
    // A cursor of its own: inserting through the view's cursor would replace whatever the user has
    // selected.
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, which takes the first line; a break before it would
    // leave a blank line on top.
    if (!view->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    // A reader who has scrolled up is left where they are.
    if (at_end)
        bar->setValue(bar->maximum());
}

// The table and the log view stay owned by the page, so the pointers last no longer than it does.
QTableWidget* error_page::table() const {
    return ui->errorTable;
}
QTextEdit* error_page::log_view() const {
    return ui->textEdit;
}

// Drops the rows with their buttons but keeps the columns. QTableWidget::clear() would delete the
// header items too, which retranslateUi relies on.
void error_page::clear_error_table() {
    ui->errorTable->setRowCount(0);
}
void error_page::clear_log() {
    ui->textEdit->clear();
}
// Copies the whole log as plain text, whatever is selected in the view.
void error_page::copy_log() {
    QApplication::clipboard()->setText(ui->textEdit->toPlainText(), QClipboard::Clipboard);
}

} // namespace qor::pd

// Texts from outside the program (a device's or a module's strings, file
// names, a server's replies, log lines) show as their characters came,
// wherever the window puts them: labels, boxes, the error tray, the log view,
// tool tips. What a user reads is what Qt lays out, markup and all.
#include "gui/device/info_page.h"
#include "gui/theme/plain_text.h"
#include "gui/widgets/busy_notice.h"
#include "gui/widgets/progress_window.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/window_fixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>

namespace {

// Texts a device, a module, a file's name, a server or a log line may hold.
QStringList const outside = {
    "<h1>ACME</h1>",        "<s>ACME</s>",
    "<img src=/x>",         "<b>bold</b> & <i>slanted",
    "a &amp; b &lt;c&gt;",  "<!-- -->hidden",
    "<qt>pivot</qt>",       "file <a href=\"x\">name</a>.yml",
    "line one<br>line two", "<table><tr><td>cell</td></tr></table>",
};

// The characters a text set in that format shows.
QString as_shown(QString const& text, Qt::TextFormat format) {
    bool const rich =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}
QString shown_by(QLabel const& label) {
    return as_shown(label.text(), label.textFormat());
}
// A tool tip has no format of its own: Qt guesses.
QString shown_tip(QString const& tip) {
    return as_shown(tip, Qt::AutoText);
}

QStringList shown_labels(QWidget const& w) {
    QStringList texts;
    for (auto* label : w.findChildren<QLabel*>())
        texts << shown_by(*label);
    return texts;
}

class outside_texts : public fake::window_test {};

TEST_F(outside_texts, device_and_module_strings_on_the_information_page) {
    for (auto const& text : outside) {
        SCOPED_TRACE(text.toStdString());
        auto device = fake::make({});
        qor::pd::info_reading reading;
        reading.sections = {{"Hardware",
                             {{text.toStdString(), "value " + text.toStdString()},
                              {"Vendor", text.toStdString()}}}};
        qor::pd::info_page page(device.get(), nullptr);
        page.show_reading(reading);
        QStringList const labels = shown_labels(page);
        EXPECT_TRUE(labels.contains(text)) << labels.join(" | ").toStdString();
        EXPECT_TRUE(labels.contains(text + ":")) << labels.join(" | ").toStdString();
        EXPECT_TRUE(labels.contains("value " + text)) << labels.join(" | ").toStdString();
    }
}

TEST_F(outside_texts, boxes_popups_and_notices_of_the_window) {
    for (auto const& text : outside) {
        SCOPED_TRACE(text.toStdString());
        modal_answerer answers;
        QStringList seen;
        answers.on_box = [&seen](QMessageBox& box) {
            if (auto* label = box.findChild<QLabel*>("qt_msgbox_label"))
                seen << shown_by(*label);
        };
        window->create_error_dialog("Failed to export " + text);
        window->get_confirmation("Format " + text + "?");
        EXPECT_EQ(seen, QStringList({"Failed to export " + text, "Format " + text + "?"}));

        // A device named so: it is lost, and its box says so.
        auto device = make_device({.serial = text.toStdString()});
        QString const described = QString::fromStdString(device->describe());
        auto* view = new qor::pd::device_view(device.get(), window->get_page_stack(), window.get());
        device->add_component(new qor::pd::gui_component(view));
        window->get_page_stack()->addWidget(view);
        qor::pd::application::devices().emplace(described, std::move(device));
        seen.clear();
        window->detach(described, false);
        EXPECT_EQ(seen, QStringList({described + " can no longer be found"}));
        qor::pd::application::devices().clear();

        window->create_popup("Exported " + text);
        EXPECT_TRUE(shown_labels(*window).contains("Exported " + text));
        auto* busy = window->get_busy_notice();
        busy->begin("Connecting to " + text + "...");
        EXPECT_TRUE(shown_labels(*busy).contains("Connecting to " + text + "..."));
        busy->end();

        qor::pd::progress_window progress("Firmware", nullptr);
        progress.update_status(qor::core::status_type::Progress, text, 0.5);
        EXPECT_TRUE(shown_labels(progress).contains(text))
            << shown_labels(progress).join(" | ").toStdString();
    }
}

TEST_F(outside_texts, the_error_tray_and_the_log_view) {
    auto* tray = window->get_error_tray();
    for (auto const& text : outside) {
        SCOPED_TRACE(text.toStdString());
        window->log(text);
        EXPECT_EQ(log_lines().value(log_lines().size() - 1), text);
        window->add_event(text, qor::pd::error_page::level::warning, {});
        auto* table = tray->table();
        QStringList messages;
        for (int row = 0; row < table->rowCount(); ++row)
            messages << table->item(row, 2)->text();
        EXPECT_TRUE(messages.contains(text));
    }
    // The copy is the lines as they came.
    QStringList const copied = log_lines();
    EXPECT_EQ(copied.mid(copied.size() - outside.size()), outside);
}

// The selector's tip names a device whose name it cuts; a tip has no format
// of its own, so the text goes as the tip helper makes it.
TEST_F(outside_texts, tool_tips) {
    for (auto const& text : outside) {
        QString const whole = text + " " + QString(60, 'x');
        EXPECT_EQ(shown_tip(qor::pd::plain_tip(whole)), whole);
    }
    EXPECT_TRUE(qor::pd::plain_tip(QString()).isEmpty()) << "an empty tip shows none";
}

} // namespace

#pragma once

// Answers the modal dialogs a test provokes: message boxes are recorded and
// dismissed with OK, file dialogs get the next queued path (or are cancelled).
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

class modal_answerer {
public:
    modal_answerer() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { answer(); });
        timer.start();
    }

    // Paths handed to the next file dialogs, in order; empty cancels.
    QStringList paths;
    // Texts and titles of the message boxes dismissed so far.
    QStringList messages;
    QStringList titles;
    // Buttons pressed on the next message boxes, in order; OK when none is
    // queued.
    QList<QMessageBox::StandardButton> buttons;
    // Texts of the buttons pressed on the next message boxes, in order, before
    // any of `buttons`: for the buttons a box names itself. Shortcut marks
    // ('&') are not part of a text.
    QStringList button_texts;
    // The button texts of each message box dismissed so far.
    QList<QStringList> offered;
    // Keys pressed on the next message boxes, in order, before any other
    // answer, at the widget the box gave its focus, as a user answers by key
    // (Enter, Space); a key that answers nothing leaves the box to the rest.
    QList<Qt::Key> keys;
    // Run while a message box is open, before it is dismissed.
    std::function<void(QString const&)> on_message;
    std::function<void(QMessageBox&)> on_box;
    int file_dialogs = 0;
    // The file each file dialog proposed when it opened.
    QStringList proposed;
    // Each file dialog's caption and its name filters joined by ";;".
    QStringList file_captions;
    QStringList file_filters;

private:
    void answer() {
        auto* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            QString const text = box->text();
            messages << text;
            titles << box->windowTitle();
            QStringList texts;
            for (auto* button : box->buttons())
                texts << button->text().remove('&');
            offered << texts;
            if (on_message)
                on_message(text);
            if (on_box)
                on_box(*box);
            if (!keys.isEmpty()) {
                QWidget* focused = box->focusWidget();
                QTest::keyClick(focused ? focused : box, keys.takeFirst());
                if (!box->isVisible())
                    return;
            }
            if (!button_texts.isEmpty()) {
                QString const wanted = button_texts.takeFirst();
                for (auto* button : box->buttons())
                    if (button->text().remove('&') == wanted) {
                        button->click();
                        return;
                    }
            }
            if (!buttons.isEmpty()) {
                // The static question functions answer with the clicked button.
                if (auto* button = box->button(buttons.takeFirst())) {
                    button->click();
                    return;
                }
            }
            box->accept();
            box->done(QMessageBox::Ok);
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (files->property("answered").toBool())
                return;
            files->setProperty("answered", true);
            ++file_dialogs;
            proposed << files->selectedFiles().value(0);
            file_captions << files->windowTitle();
            file_filters << files->nameFilters().join(";;");
            QString const path = paths.isEmpty() ? QString() : paths.takeFirst();
            if (path.isEmpty()) {
                files->reject();
                return;
            }
            // The dialog writes the chosen name into its name field only
            // while that field has no focus, which it may have by now.
            if (auto* focused = files->focusWidget())
                focused->clearFocus();
            files->selectFile(path);
            // A save dialog asks before replacing a file, and this timer can
            // answer that box only once its own call has returned: so it is
            // accepted from the event loop.
            if (files->acceptMode() == QFileDialog::AcceptSave)
                QMetaObject::invokeMethod(static_cast<QDialog*>(files), &QDialog::accept,
                                          Qt::QueuedConnection);
            else
                static_cast<QDialog*>(files)->accept();
        }
    }

    QTimer timer;
};

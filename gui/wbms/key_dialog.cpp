/*
 * Takes a key as masked hexadecimal text and offers a strict decoder for it. The dialog itself
 * only reports accept or reject; whoever opened it reads the edit, passes the text to decode() and
 * calls forget() afterwards. The destructor clears the edit as well.
 */
#include "gui/wbms/key_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace qor::pd {

namespace {

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit.
int nibble(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

KeyDialog::KeyDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Set Encryption Key");
    auto* prompt = new QLabel("Type in 16 Byte Key and click 'OK' to load key to SPI Port.", this);
    prompt->setWordWrap(true);
    key_edit = new QLineEdit(this);
    // The validator limits what can be typed, but an unfinished entry is still allowed in the
    // edit, so decode() checks the length itself.
    key_edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("^[0-9A-Fa-f]{32}$"), key_edit));
    // Masked: the key is not shown, and a password edit offers no copy.
    key_edit->setEchoMode(QLineEdit::Password);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(key_edit);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

KeyDialog::~KeyDialog() {
    // The edit is a child widget and is deleted only after this body, so it can still be cleared
    // here.
    forget();
}

bool KeyDialog::decode(QString const& text, key& out) {
    out.fill(0);
    if (text.size() != 2 * static_cast<qsizetype>(out.size()))
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        int const high = nibble(text[static_cast<qsizetype>(2 * i)].unicode());
        int const low = nibble(text[static_cast<qsizetype>(2 * i + 1)].unicode());
        if (high < 0 || low < 0) {
            // Wipes the bytes already decoded before the bad digit.
            out.fill(0);
            return false;
        }
        // "3f" gives 3 and 15, so 3 << 4 | 15 is 63.
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

void KeyDialog::forget() {
    if (key_edit)
        key_edit->clear();
}

} // namespace qor::pd

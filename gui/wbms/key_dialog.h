#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

class QLineEdit;

namespace qor::pd {

// Asks for a 16-byte SPI port key as 32 hexadecimal digits. The key is a
// secret: the edit masks what is typed, and forget() drops the text once the
// key has been used or the entry given up.
class KeyDialog : public QDialog {
    Q_OBJECT
public:
    using key = std::array<std::uint8_t, 16>;

    explicit KeyDialog(QWidget* parent);
    ~KeyDialog() override;

    // Decodes the key typed as `text` into `out`: exactly 32 hexadecimal
    // digits of either case, the first pair giving byte 0. Any other text
    // gives false and leaves `out` zero. Written in place, so that no copy
    // of the key is left behind.
    static bool decode(QString const& text, key& out);
    // Clears the edit, so the typed key does not outlive its use.
    void forget();

    QLineEdit* key_edit = nullptr;
};

} // namespace qor::pd

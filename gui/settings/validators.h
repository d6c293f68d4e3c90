#pragma once

#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QValidator>
#include <optional>

namespace qor::pd {

// Line-edit validators of the settings forms. They refuse, keystroke by
// keystroke, what can never become a value of the field; what may stand is
// Intermediate (only a complete MAC address is Acceptable), so the editors
// take every change that is not refused.

// Dotted IPv4 text: up to four parts of at most three decimal digits, each
// 0 to 255; a part may be empty while typing.
class ipv4_validator : public QValidator {
    Q_OBJECT
public:
    explicit ipv4_validator(QObject* parent);
    State validate(QString& input, int& pos) const override;
};

// Colon-separated MAC text: up to `byte_count` parts of at most two
// hexadecimal digits; Acceptable with all of them.
class mac_address_validator : public QValidator {
    Q_OBJECT
public:
    explicit mac_address_validator(QObject* parent, int byte_count = 6);
    State validate(QString& input, int& pos) const override;

private:
    qint64 part_count;
};

// The whole text as one T in [min, max]: decimal digits, a leading "-" for
// the signed types, the general floating form for double; no blanks, no "+".
// Instances: long, unsigned long, double, int, short, unsigned int,
// unsigned short, unsigned char.
template <class T> class numeric_validator : public QValidator {
public:
    numeric_validator(QObject* parent, T min_, T max_) : QValidator(parent), min(min_), max(max_) {}
    State validate(QString& input, int& pos) const override;

    // The text read as T, or nothing when it is not one whole T.
    static std::optional<T> parse(QString const& text);

    T min;
    T max;
};

extern template class numeric_validator<long>;
extern template class numeric_validator<unsigned long>;
extern template class numeric_validator<double>;
extern template class numeric_validator<int>;
extern template class numeric_validator<short>;
extern template class numeric_validator<unsigned int>;
extern template class numeric_validator<unsigned short>;
extern template class numeric_validator<unsigned char>;

// Cell editors of settings tables. Every delegate filters its editor's
// events: Return, Enter or focus loss commits the editor and closes it. What
// they commit is always text (edit role); the table model converts it.
class settings_delegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool eventFilter(QObject* object, QEvent* event) override;
    void setEditorData(QWidget* editor, QModelIndex const& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      QModelIndex const& index) const override;
    void updateEditorGeometry(QWidget* editor, QStyleOptionViewItem const& option,
                              QModelIndex const& index) const override;
};

class combo_box_delegate : public settings_delegate {
    Q_OBJECT
public:
    combo_box_delegate(QList<QString> const& items, QObject* parent);
    QWidget* createEditor(QWidget* parent, QStyleOptionViewItem const& option,
                          QModelIndex const& index) const override;
    void setEditorData(QWidget* editor, QModelIndex const& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      QModelIndex const& index) const override;

private:
    QList<QString> items;
};

// "Enabled" and "Disabled".
class binary_combo_delegate : public combo_box_delegate {
    Q_OBJECT
public:
    explicit binary_combo_delegate(QObject* parent);
};

class text_delegate : public settings_delegate {
    Q_OBJECT
public:
    explicit text_delegate(QObject* parent);
    QWidget* createEditor(QWidget* parent, QStyleOptionViewItem const& option,
                          QModelIndex const& index) const override;
};

class int_validator_delegate : public settings_delegate {
    Q_OBJECT
public:
    int_validator_delegate(long min, long max, QObject* parent);
    QWidget* createEditor(QWidget* parent, QStyleOptionViewItem const& option,
                          QModelIndex const& index) const override;

private:
    long min;
    long max;
};

class uint_validator_delegate : public settings_delegate {
    Q_OBJECT
public:
    uint_validator_delegate(unsigned long max, QObject* parent);
    QWidget* createEditor(QWidget* parent, QStyleOptionViewItem const& option,
                          QModelIndex const& index) const override;

private:
    unsigned long max;
};

class double_validator_delegate : public settings_delegate {
    Q_OBJECT
public:
    double_validator_delegate(double min, double max, QObject* parent);
    QWidget* createEditor(QWidget* parent, QStyleOptionViewItem const& option,
                          QModelIndex const& index) const override;

private:
    double min;
    double max;
};

} // namespace qor::pd

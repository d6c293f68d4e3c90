/*
 * Judges text typed into settings fields and opens, fills and commits the cell editors of settings
 * tables. A delegate's createEditor makes a line edit, with or without a validator, or a combo
 * box, and installs the delegate itself as event filter; the view then fills the editor through
 * setEditorData. Number validators send the text through parse and then test its range. Return,
 * Enter or a real loss of focus reaches settings_delegate::eventFilter, which emits commitData, on
 * which the view calls setModelData, and then closeEditor.
 */
#include "gui/settings/validators.h"

#include "gui/widgets/combo_box.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <charconv>
#include <limits>
#include <string>
#include <type_traits>

namespace qor::pd {

namespace {

// An empty text passes, as no character fails; the callers skip empty parts before they ask.
bool all_of(QString const& text, bool (*accept)(QChar)) {
    for (QChar const c : text)
        if (!accept(c))
            return false;
    return true;
}

// Compares with the ASCII digits, so digits of other scripts, which QChar::isDigit would take, are
// refused.
bool is_decimal(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool is_hex(QChar c) {
    return is_decimal(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The general floating form: [-]digits[.digits][(e|E)[+|-]digits], with at
// least one digit before the exponent.
bool is_floating_form(std::string const& s) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    // One count serves both sides of the point, so "5." and ".5" pass, while "-" and "." stop
    // here.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++exponent;
        // An exponent mark needs a digit after it: "1e5" passes, "1e" and "1e+" do not.
        if (exponent == 0)
            return false;
    }
    // Anything left unread fails the whole text, such as the second point of "1.2.3".
    return i == s.size();
}

} // namespace

ipv4_validator::ipv4_validator(QObject* parent) : QValidator(parent) {}

QValidator::State ipv4_validator::validate(QString& input, int&) const {
    if (input.isEmpty())
        return Intermediate;
    // split keeps empty parts: "1..2" gives three, the middle one skipped below, and "1.2.3.4."
    // gives five and is refused.
    QStringList const parts = input.split('.');
    if (parts.size() > 4)
        return Invalid;
    for (QString const& part : parts) {
        if (part.isEmpty())
            continue;
        // Digits only: Qt's number parsing would also take a sign or blanks,
        // which the settings writer refuses later.
        if (part.size() > 3 || !all_of(part, is_decimal) || part.toInt() > 255)
            return Invalid;
    }
    return Intermediate;
}

mac_address_validator::mac_address_validator(QObject* parent, int byte_count)
    : QValidator(parent), part_count(byte_count) {}

QValidator::State mac_address_validator::validate(QString& input, int&) const {
    if (input.isEmpty())
        return Intermediate;
    // With six parts wanted, "aa:bb:" gives three, the last empty, and stays Intermediate; a sixth
    // colon would open a seventh part and is refused.
    QStringList const parts = input.split(':');
    if (parts.size() > part_count)
        return Invalid;
    for (QString const& part : parts) {
        if (part.isEmpty())
            continue;
        if (part.size() > 2 || !all_of(part, is_hex))
            return Invalid;
    }
    return parts.size() == part_count ? Acceptable : Intermediate;
}

// Checks the text against T's own range only; min and max are left to validate, since this is
// static and knows no instance.
template <class T> std::optional<T> numeric_validator<T>::parse(QString const& text) {
    if (text.isEmpty())
        return std::nullopt;
    T result{};
    if constexpr (std::is_floating_point_v<T>) {
        std::string const s = text.toStdString();
        // std::from_chars would also read "inf" and "nan"; the form check keeps them out.
        if (!is_floating_form(s))
            return std::nullopt;
        auto const [end, ec] = std::from_chars(s.data(), s.data() + s.size(), result);
        // A number too large for double, such as "1e999", comes back as an error in ec.
        if (ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
    } else {
        // Read from the text's own characters: each edit and each value
        // shown is checked here, and a copy would cost more than the reading.
        bool const negative = std::is_signed_v<T> && text.front() == u'-';
        // For an unsigned T a "-" is not skipped, so the loop below meets it and refuses it as no
        // digit.
        qsizetype const first = negative ? 1 : 0;
        if (first == text.size())
            return std::nullopt;
        // The magnitude, at most that of T's far end on the text's side.
        using wide = unsigned long long;
        // For short the limit is 32768 after a "-" and 32767 without. Subtracting in the unsigned
        // type gives the magnitude of the lowest value, which T itself could not hold.
        wide const limit = negative ? wide(0) - static_cast<wide>(std::numeric_limits<T>::lowest())
                                    : static_cast<wide>(std::numeric_limits<T>::max());
        wide w = 0;
        for (qsizetype i = first; i < text.size(); ++i) {
            char16_t const c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            auto const digit = static_cast<wide>(c - u'0');
            // Tested before the multiplication, so w never passes the limit or wraps. For unsigned
            // char, limit 255, with w at 25: digit 5 gives (255 - 5) / 10 = 25 and goes on to 255;
            // digit 6 gives 24 and is refused.
            if (w > (limit - digit) / 10)
                return std::nullopt;
            w = w * 10 + digit;
        }
        // The sign is applied while still unsigned, so that T's lowest value needs no positive
        // counterpart in T: "-32768" as a short arrives here as 32768.
        result = negative ? static_cast<T>(wide(0) - w) : static_cast<T>(w);
    }
    return result;
}

template <class T> QValidator::State numeric_validator<T>::validate(QString& input, int&) const {
    if (input.isEmpty())
        return Intermediate;
    if constexpr (std::is_signed_v<T>) {
        // A lone "-" is no number yet, but may stand as the start of one where the range goes
        // below zero.
        if (input == "-" && min < 0)
            return Intermediate;
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (input == ".")
            return Intermediate;
    }
    // Unfinished text is judged as a number in its own right: in a range of 0 to 300, "30" and
    // "300" stay and "301" is refused.
    auto const v = parse(input);
    if (v && *v >= min && *v <= max)
        return Intermediate;
    return Invalid;
}

// The member bodies are visible in this file only, so a new T needs a line here and its extern
// line in the header, or its users do not link.
template class numeric_validator<long>;
template class numeric_validator<unsigned long>;
template class numeric_validator<double>;
template class numeric_validator<int>;
template class numeric_validator<short>;
template class numeric_validator<unsigned int>;
template class numeric_validator<unsigned short>;
template class numeric_validator<unsigned char>;

bool settings_delegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    bool commit = false;
    if (event->type() == QEvent::FocusOut) {
        // A combo box's list takes the focus while it is open; so does a
        // part of the editor itself. Neither ends the edit.
        commit = static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
        // Walks from the widget that now has the focus up through its parents; meeting the editor
        // means the focus only moved inside it. With no focus widget at all, the commit stands.
        for (QWidget* w = QApplication::focusWidget(); commit && w; w = w->parentWidget())
            commit = w != editor;
    } else if (event->type() == QEvent::KeyPress) {
        int const key = static_cast<QKeyEvent*>(event)->key();
        // The filter sees the key before the editor does, so the commit does not wait for an
        // Acceptable text, which the number and IPv4 validators never report.
        commit = key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    // Other events, Tab and Escape among them, keep the base class's handling.
    if (!commit || !editor)
        return QStyledItemDelegate::eventFilter(object, event);
    // Every editor a delegate opens, line edit or combo box, hands its
    // content to the model before it closes.
    emit commitData(editor);
    // Must follow commitData: the view reads the editor's content during that signal and may
    // dispose of the editor on this one.
    emit closeEditor(editor, NoHint);
    return true;
}

// Fills line edits only; combo_box_delegate overrides this and setModelData for its own editor.
void settings_delegate::setEditorData(QWidget* editor, QModelIndex const& index) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(index.data(Qt::DisplayRole).toString());
}

void settings_delegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     QModelIndex const& index) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
}

void settings_delegate::updateEditorGeometry(QWidget* editor, QStyleOptionViewItem const& option,
                                             QModelIndex const&) const {
    // The editor covers the whole cell, not just the text area the base class would give it.
    editor->setGeometry(option.rect);
}

combo_box_delegate::combo_box_delegate(QList<QString> const& items_, QObject* parent)
    : settings_delegate(parent), items(items_) {}

QWidget* combo_box_delegate::createEditor(QWidget* parent, QStyleOptionViewItem const&,
                                          QModelIndex const&) const {
    auto* combo = new combo_box(parent);
    combo->addItems(items);
    // The cast is needed because createEditor is const and an event filter must be a mutable
    // object.
    combo->installEventFilter(const_cast<combo_box_delegate*>(this));
    return combo;
}

void combo_box_delegate::setEditorData(QWidget* editor, QModelIndex const& index) const {
    // Relies on the editor being the combo box createEditor made.
    auto* combo = static_cast<QComboBox*>(editor);
    // A cell text that is not among the items gives -1: the box keeps its current entry, and a
    // commit would write that one.
    int const at = combo->findText(index.data(Qt::DisplayRole).toString(),
                                   Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        combo->setCurrentIndex(at);
}

void combo_box_delegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      QModelIndex const& index) const {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

// A cell must display exactly one of these words for the box to open on its value.
binary_combo_delegate::binary_combo_delegate(QObject* parent)
    : combo_box_delegate({"Enabled", "Disabled"}, parent) {}

namespace {

// Makes the line edit of the text and number delegates; a null validator leaves the text free.
QLineEdit* line_editor(QWidget* parent, QObject* filter, QValidator* validator) {
    auto* edit = new QLineEdit(parent);
    if (validator) {
        // setValidator takes no ownership, so the validator, created without a parent, is tied to
        // the line edit and deleted with it.
        validator->setParent(edit);
        edit->setValidator(validator);
    }
    edit->installEventFilter(filter);
    return edit;
}

} // namespace

text_delegate::text_delegate(QObject* parent) : settings_delegate(parent) {}

QWidget* text_delegate::createEditor(QWidget* parent, QStyleOptionViewItem const&,
                                     QModelIndex const&) const {
    return line_editor(parent, const_cast<text_delegate*>(this), nullptr);
}

int_validator_delegate::int_validator_delegate(long min_, long max_, QObject* parent)
    : settings_delegate(parent), min(min_), max(max_) {}

QWidget* int_validator_delegate::createEditor(QWidget* parent, QStyleOptionViewItem const&,
                                              QModelIndex const&) const {
    return line_editor(parent, const_cast<int_validator_delegate*>(this),
                       new numeric_validator<long>(nullptr, min, max));
}

uint_validator_delegate::uint_validator_delegate(unsigned long max_, QObject* parent)
    : settings_delegate(parent), max(max_) {}

QWidget* uint_validator_delegate::createEditor(QWidget* parent, QStyleOptionViewItem const&,
                                               QModelIndex const& index) const {
    auto* edit = line_editor(parent, const_cast<uint_validator_delegate*>(this),
                             new numeric_validator<unsigned long>(nullptr, 0, max));
    // Shows the cell's text from the start; setEditorData later sets it from the same role.
    edit->setText(index.data(Qt::DisplayRole).toString());
    return edit;
}

double_validator_delegate::double_validator_delegate(double min_, double max_, QObject* parent)
    : settings_delegate(parent), min(min_), max(max_) {}

QWidget* double_validator_delegate::createEditor(QWidget* parent, QStyleOptionViewItem const&,
                                                 QModelIndex const& index) const {
    auto* edit = line_editor(parent, const_cast<double_validator_delegate*>(this),
                             new numeric_validator<double>(nullptr, min, max));
    edit->setText(index.data(Qt::DisplayRole).toString());
    return edit;
}

} // namespace qor::pd

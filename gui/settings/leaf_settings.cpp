/*
 * Supplies the leaf editors: check boxes, combo boxes and address line edits, each bound to one
 * value node. init_ui builds the widget and connects its change signal to set_value; update reads
 * the node through read_node and shows it, or clears the editor when the node cannot be read.
 * Changing a widget in update can fire that same signal, so each update holds a `showing` and each
 * handler returns while is_reloading() is true. Without that pair, merely showing a page would
 * rewrite its nodes.
 */
#include "gui/settings/leaf_settings.h"

#include "gui/widgets/combo_box.h"

#include <QCheckBox>
#include <QEvent>
#include <QStringList>
#include <algorithm>
#include <string_view>

namespace qor::pd {

namespace {

// Selects the exact text, or nothing.
void select_text(QComboBox* combo, QString const& text) {
    // findText gives -1 for a text that is not there, and index -1 leaves the box with no
    // selection.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

} // namespace

// With the items A, B and C, the text C selects index 2 and the text D selects -1, which is
// nothing. Of two equal items the first is taken.
void shown_items::select(QComboBox* combo, std::string_view text) {
    // The items are read once after each change of them; the text's place
    // among them is then found without asking the box's model to match
    // every item, through a QVariant each.
    auto* box = qobject_cast<combo_box*>(combo);
    // Without a revision to compare, kept texts could go stale unnoticed, so such a box is
    // searched each time.
    if (!box || !box->items_followed()) {
        select_text(combo, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        return;
    }
    if (!known || revision != box->items_revision()) {
        texts.clear();
        for (int i = 0; i < box->count(); ++i)
            texts.push_back(box->itemText(i).toStdString());
        revision = box->items_revision();
        known = true;
    }
    auto const at = std::find(texts.begin(), texts.end(), text);
    box->setCurrentIndex(at == texts.end() ? -1 : static_cast<int>(at - texts.begin()));
}

namespace {

// Blocks the box's signals altogether, so no listener takes the cleared box for a choice.
void clear_quietly(QComboBox* combo) {
    QSignalBlocker const quiet(combo);
    combo->setCurrentIndex(-1);
}

// Setting an equal text again would still move the cursor to the end and drop the undo history, so
// it is skipped. No text at all, from a node that could not be read, clears the editor without a
// signal.
void show_text(QLineEdit* edit, std::optional<std::string> const& text) {
    if (text) {
        if (QString const shown = QString::fromStdString(*text); edit->text() != shown)
            edit->setText(shown);
    } else {
        QSignalBlocker const quiet(edit);
        edit->clear();
    }
}

} // namespace

unshaped_line_edit::unshaped_line_edit(QWidget* parent) : QLineEdit(parent) {
    keep_unshaped();
}

bool unshaped_line_edit::event(QEvent* e) {
    // The base class goes first, because handling these events may change the font; the strategy
    // is put back afterwards.
    bool const handled = QLineEdit::event(e);
    if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange ||
        e->type() == QEvent::FontChange)
        keep_unshaped();
    return handled;
}

void unshaped_line_edit::keep_unshaped() {
    // Also ends the recursion: setFont below sends another FontChange, which comes back here and
    // finds the strategy in place.
    if (font().styleStrategy() & QFont::PreferNoShaping)
        return;
    // The font as given, and the strategy: a font set on the editor (a
    // form keeps the application's) stays set, and one inherited from the
    // parent is still inherited.
    QFont shown = testAttribute(Qt::WA_SetFont) ? font() : QFont();
    // On a default-built QFont this marks the strategy alone as set, so family and size still come
    // from the parent.
    shown.setStyleStrategy(QFont::PreferNoShaping);
    setFont(shown);
}

std::string joined_ipv4(QString const& text) {
    QStringList const parts = text.split('.');
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        QString const part = i < parts.size() ? parts[i] : QString();
        out << (part.isEmpty() ? QStringLiteral("0") : part);
    }
    return out.join('.').toStdString();
}

// Gives exactly six parts, padding each to at least two characters and keeping the letter case:
// "a:1b" gives "0a:1b:00:00:00:00".
std::string joined_mac(QString const& text) {
    QStringList const parts = text.split(':');
    QStringList out;
    for (int i = 0; i < 6; ++i) {
        QString const part = i < parts.size() ? parts[i] : QString();
        if (part.isEmpty())
            out << QStringLiteral("00");
        else if (part.size() == 1)
            out << "0" + part;
        else
            out << part;
    }
    return out.join(':').toStdString();
}

check_box_setting::check_box_setting(std::string name_, core::value* node, bool inverted_)
    : generic_setting(std::move(name_), value_type::boolean, node), inverted(inverted_) {}

QWidget* check_box_setting::init_ui(QWidget* parent) {
    auto* box = new QCheckBox(show_name ? QString::fromStdString(name) : QString(), parent);
    // Qt 6.4 has no checkStateChanged.
    QObject::connect(box, &QCheckBox::stateChanged, guard(), [this](int state) {
        // Without this, showing a stored 5 as ticked would write true over it.
        if (is_reloading())
            return;
        bool const ticked = state == Qt::Checked;
        guarded([&] { set_value(core::value(inverted ? !ticked : ticked)); });
    });
    return box;
}

bool check_box_setting::get() const {
    return value->conv<bool>();
}

void check_box_setting::update() {
    auto* box = static_cast<QCheckBox*>(widget.data());
    if (!box)
        return;
    // A number other than 0 and 1 shows as ticked and stays as stored.
    showing const shown(*this);
    if (auto const on = read_node([this] { return get(); })) {
        // With `inverted` set, a stored false shows as ticked, the mirror of what the handler
        // stores for a tick.
        box->setChecked(*on != inverted);
    } else {
        QSignalBlocker const quiet(box);
        box->setChecked(false);
    }
}

binary_combo_setting::binary_combo_setting(std::string name_, core::value* node)
    : generic_setting(std::move(name_), value_type::boolean, node) {}

QWidget* binary_combo_setting::init_ui(QWidget* parent) {
    items = shown_items{}; // a new box: its texts are read anew
    auto* combo = new combo_box(parent);
    combo->addItems({"Enabled", "Disabled"});
    // Connected after the items are added: the first item added to an empty box becomes current
    // and signals it, which would otherwise write "Enabled" into the node.
    QObject::connect(combo, &QComboBox::currentIndexChanged, guard(), [this, combo](int index) {
        if (is_reloading() || index < 0)
            return;
        // Goes by the item's text, not its index, so the order of the two items does not matter.
        guarded([&] { set_value(core::value(combo->itemText(index) == "Enabled")); });
    });
    return combo;
}

bool binary_combo_setting::get() const {
    return value->conv<bool>();
}

void binary_combo_setting::update() {
    auto* combo = static_cast<QComboBox*>(widget.data());
    if (!combo)
        return;
    showing const shown(*this);
    if (auto const on = read_node([this] { return get(); }))
        items.select(combo, *on ? "Enabled" : "Disabled");
    else
        clear_quietly(combo);
}

list_setting::list_setting(std::string name_, core::value* node, std::vector<std::string> opts)
    : generic_setting(std::move(name_), value_type::string, node), options(std::move(opts)) {}

QWidget* list_setting::init_ui(QWidget* parent) {
    items = shown_items{}; // a new box: its texts are read anew
    auto* combo = new combo_box(parent);
    for (auto const& option : options)
        combo->addItem(QString::fromStdString(option));
    // Connected after the options are added, or filling the box would store the first option.
    QObject::connect(combo, &QComboBox::currentIndexChanged, guard(), [this, combo](int index) {
        if (is_reloading() || index < 0)
            return;
        guarded([&] {
            set_value(core::value(combo->itemText(index).toStdString()));
            // Runs after the node is written, and not at all if set_value throws; showing a value
            // does not reach it.
            if (on_index_change)
                on_index_change(index);
        });
    });
    return combo;
}

std::string const& list_setting::get() const {
    return value->get_string();
}

void list_setting::update() {
    auto* combo = static_cast<QComboBox*>(widget.data());
    if (!combo)
        return;
    showing const shown(*this);
    // A code without a name, as the settings reader gives it ("N/A") or as an
    // imported file does (its number): no item is it.
    if (value && (value->is_uint() || value->is_int())) {
        combo->setCurrentIndex(-1);
        return;
    }
    auto const text = read_node([this] { return get(); });
    if (!text) {
        clear_quietly(combo);
        return;
    }
    // Shows no selection even if one of the options has this very text.
    if (*text == "N/A")
        combo->setCurrentIndex(-1);
    else
        items.select(combo, *text);
}

address_setting::address_setting(std::string name_, core::value* node)
    : generic_setting(std::move(name_), value_type::string, node) {}

QWidget* address_setting::init_ui(QWidget* parent) {
    auto* edit = new unshaped_line_edit(parent);
    // The line edit does not take ownership of a validator, so it is passed as the parent to have
    // it deleted along with it.
    edit->setValidator(make_validator(edit));
    QObject::connect(edit, &QLineEdit::textChanged, guard(), [this](QString const& text) {
        if (is_reloading())
            return;
        guarded([&] { set_value(core::value(joined(text))); });
    });
    return edit;
}

std::string const& address_setting::get() const {
    return value->get_string();
}

void address_setting::update() {
    // Shown as stored, not joined into the full form: joining is an edit's.
    showing const shown(*this);
    if (auto* edit = static_cast<QLineEdit*>(widget.data()))
        show_text(edit, read_node([this] { return get(); }));
}

ipv4_address_setting::ipv4_address_setting(std::string name_, core::value* node)
    : address_setting(std::move(name_), node) {}

QValidator* ipv4_address_setting::make_validator(QObject* parent) const {
    return new ipv4_validator(parent);
}

std::string ipv4_address_setting::joined(QString const& text) const {
    return joined_ipv4(text);
}

mac_address_setting::mac_address_setting(std::string name_, core::value* node)
    : address_setting(std::move(name_), node) {}

QValidator* mac_address_setting::make_validator(QObject* parent) const {
    return new mac_address_validator(parent);
}

// While "ab" is being typed, the node first gets "0a:00:00:00:00:00" and then "ab:00:00:00:00:00".
std::string mac_address_setting::joined(QString const& text) const {
    return joined_mac(text);
}

} // namespace qor::pd

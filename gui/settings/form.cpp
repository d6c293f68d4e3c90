#include "gui/settings/form.h"

#include "core/logger.h"
#include "core/utils.h"
#include "gui/settings/check_label.h"
#include "gui/settings/flow_layout.h"
#include "gui/settings/generic_setting.h"
#include "gui/theme/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <optional>

namespace qor::pd {

namespace {

using ui = generic_setting::ui_type;

// Editors keep the application's font: the group box's title font would
// otherwise reach every editor inside it.
void keep_application_font(QWidget* widget) {
    QFont font = QApplication::font();
    font.setResolveMask(QFont::AllPropertiesResolved);
    widget->setFont(font);
}

// Ten lines: a value of a dozen and more digits reads whole, and two columns
// of labelled editors fit beside the navigation at the window's default
// width. An editor that needs more keeps its own minimum.
int editor_min_width() {
    return 10 * QFontMetrics(QApplication::font()).height();
}

// Eighteen lines (twenty beside a stretch): a long label wraps its row
// before it crowds the editor out, at any font.
int label_max_width(int lines = 18) {
    return lines * QFontMetrics(QApplication::font()).height();
}

// The label of a check box toggles it when clicked. A vertical policy is
// set before the label is measured: set after, it would drop the measure
// and the layout would shape the text again.
QLabel* make_label(QString const& text, QWidget* parent, bool bold = false,
                   QCheckBox* box = nullptr,
                   std::optional<QSizePolicy::Policy> vertical = std::nullopt) {
    auto* label = box ? new check_label(text, box, parent) : new QLabel(text, parent);
    label->setFont(theme::fonts::label_font(bold));
    if (vertical)
        label->setSizePolicy(QSizePolicy::Preferred, *vertical);
    // A row's height, or a line of a larger font.
    label->setMaximumHeight(std::max(30, label->sizeHint().height()));
    return label;
}

// Editors stand at most 30 px tall, or as tall as their own minimum or
// their text needs (a larger font): one capped below it would stand out of
// its place, off its label's level, or cut its text.
void cap_height(QWidget* editor) {
    editor->setMaximumHeight(
        std::max({30, editor->minimumHeight(), editor->minimumSizeHint().height()}));
}

// The row's place in its parent's form layout, or -1 when it stands in none.
int form_layout_place(QWidget* row, QFormLayout** outer) {
    auto* parent = row->parentWidget();
    *outer = parent ? qobject_cast<QFormLayout*>(parent->layout()) : nullptr;
    int at = -1;
    if (*outer) {
        QFormLayout::ItemRole role{};
        (*outer)->getWidgetPosition(row, &at, &role);
    }
    return at;
}

QHBoxLayout* row_layout(QWidget* owner, int margins) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(margins, margins, margins, margins);
    return layout;
}

// The setting's editor, or, when it has a tooltip, a container holding the
// editor and its help button.
QWidget* editor_for(generic_setting* setting, QWidget* parent) {
    if (setting->tooltip.empty()) {
        QWidget* editor = setting->init(parent);
        keep_application_font(editor);
        return editor;
    }
    auto* holder = new QWidget(parent);
    keep_application_font(holder);
    auto* layout = row_layout(holder, 0);
    layout->addWidget(setting->init(holder));
    layout->addWidget(new tool_tip(QString::fromStdString(setting->tooltip), holder));
    return holder;
}

} // namespace

tool_tip::tool_tip(QString const& text, QWidget* parent) : QToolButton(parent) {
    auto const icon = core::get_app_resource_dir() / "assets" / "about.png";
    setIcon(QIcon(QString::fromStdString(icon.string())));
    setToolTip(text);
    setAutoRaise(true);
}

form_header::form_header(QString const&, QWidget* parent) : QWidget(parent) {
    outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(4);
    // Items stand half a line further apart than a label from its editor, so
    // that one item's label does not read as part of the next one's.
    auto* line = new wrapping_line(this);
    content = line;
    content_layout = line->get_layout();
    outer->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void form_header::add(QWidget* widget) {
    keep_application_font(widget);
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    content_layout->add(widget, false);
    // Eighteen lines at most, but never narrower than the widget's own text
    // in its place: a larger font would cut a combo's longest choice. As
    // tall as a row, or as its text needs.
    widget->setMaximumSize(std::max(label_max_width(), widget->sizeHint().width()),
                           std::max(30, widget->minimumSizeHint().height()));
}

QLabel* form_header::add(QString const& text, bool bold) {
    auto* label = make_label(text, content, bold, nullptr, QSizePolicy::Minimum);
    label->setMaximumWidth(label_max_width());
    content_layout->add(label, false);
    return label;
}

void form_header::add(QString const& text, QWidget* widget, bool bold, generic_setting* setting) {
    auto* label = make_label(text, content, bold, check_box_of(widget), QSizePolicy::Preferred);
    label->setMaximumWidth(label_max_width());
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    keep_application_font(widget);
    if (qobject_cast<QCheckBox*>(widget)) {
        cap_height(widget);
        content_layout->add(widget, false);
        content_layout->add(label, true);
    } else {
        content_layout->add(label, false);
        content_layout->add(widget, true);
    }
    if (setting)
        setting->set_label(label);
}

void form_header::add(generic_setting* setting, bool bold) {
    add(QString::fromStdString(setting->get_name()), setting->init(content), bold, setting);
}

form_row::form_row(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void form_row::set(generic_setting* setting) {
    if (layout())
        return;
    QString const name = QString::fromStdString(setting->get_name());
    ui const kind = setting->get_ui_type();
    if (setting->is_field()) {
        if (setting->description.empty()) {
            // A pair that takes the row's place in the form layout is built
            // there, not moved there.
            QFormLayout* outer = nullptr;
            bool const paired = kind != ui::check_box && form_layout_place(this, &outer) >= 0;
            set(name, editor_for(setting, paired ? parentWidget() : this), setting);
            return;
        }
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* first = new QWidget(this);
        auto* first_layout = row_layout(first, 0);
        auto* description = new QLabel(QString::fromStdString(setting->description), this);
        description->setFont(theme::fonts::description_font());
        description->setWordWrap(true);
        QLabel* label = nullptr;
        QWidget* editor = nullptr;
        if (kind == ui::check_box) {
            editor = editor_for(setting, first);
            cap_height(editor);
            first_layout->addWidget(editor);
            label = make_label(name, first, false, check_box_of(editor), QSizePolicy::Minimum);
            first_layout->addWidget(label);
            first_layout->addStretch();
        } else {
            label = make_label(name, first, false, nullptr, QSizePolicy::Minimum);
            label->setMaximumWidth(label_max_width());
            first_layout->addWidget(label);
            first_layout->addStretch();
            editor = editor_for(setting, first);
            editor->setMinimumWidth(editor_min_width());
            cap_height(editor);
            editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
            first_layout->addWidget(editor);
        }
        // Under the label and editor the description has the row's whole
        // width, so its lines are not wrapped short.
        column->addWidget(first);
        column->addWidget(description);
        setting->set_label(label);
        field = true;
        content = editor;
        return;
    }
    if (kind == ui::embedded || kind == ui::block) {
        set(setting->init(this));
        return;
    }
    auto& l = generic_setting::log();
    l.e() << "Attempted to add invalid ui_type to form, ui_type: " << static_cast<int>(kind)
          << l.endl();
    l.v() << "Setting id: " << setting->get_name() << l.endl();
}

void form_row::set(QString const& label_text, QWidget* editor, generic_setting* setting) {
    if (layout())
        return;
    QLabel* label = nullptr;
    auto* parent_widget = parentWidget();
    QFormLayout* outer = nullptr;
    int const at = form_layout_place(this, &outer);
    if (qobject_cast<QCheckBox*>(editor) || (setting && setting->get_ui_type() == ui::check_box)) {
        auto* layout = row_layout(this, 2);
        cap_height(editor);
        layout->addWidget(editor);
        label = make_label(label_text, this, false, check_box_of(editor));
        layout->addWidget(label);
        layout->addStretch();
    } else if (outer && at >= 0) {
        // In a form layout the pair takes the row's place, so labels and
        // editors line up in the layout's two columns.
        QFormLayout::TakeRowResult const taken = outer->takeRow(at);
        delete taken.labelItem;
        delete taken.fieldItem;
        label = make_label(label_text, parent_widget);
        cap_height(editor);
        editor->setMinimumWidth(editor_min_width());
        outer->insertRow(at, label, editor);
        hide();
    } else {
        auto* layout = row_layout(this, 2);
        label = make_label(label_text, this, false, nullptr, QSizePolicy::Minimum);
        label->setMaximumWidth(label_max_width(20));
        editor->setMinimumWidth(editor_min_width());
        cap_height(editor);
        editor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        layout->addWidget(label);
        layout->addStretch();
        layout->addWidget(editor);
    }
    content = editor;
    field = true;
    if (setting)
        setting->set_label(label);
}

void form_row::set(QWidget* widget) {
    if (layout())
        return;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(widget);
    column->addStretch();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (qobject_cast<form*>(widget))
        form_flag = true;
    content = widget;
}

void form_row::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A row of one widget is held to its hint's height, which a wrapping
    // text measures at its own width: narrower, it needs more lines. Its
    // minimum height holds them at the present width.
    QLayout* column = layout();
    if (content && column && column->hasHeightForWidth() &&
        sizePolicy().verticalPolicy() == QSizePolicy::Fixed) {
        int const needed = column->totalHeightForWidth(width());
        if (minimumHeight() != needed)
            setMinimumHeight(needed);
    }
}

void form_row::set(QString const& title, std::vector<generic_setting*> const& settings) {
    if (layout())
        return;
    set(new generic_form(title, settings, this));
}

flow_layout* form_row::flow() {
    if (!layout()) {
        auto* line = new flow_layout(this);
        line->setContentsMargins(2, 2, 2, 2);
        line->set_unit_gap(QFontMetrics(QApplication::font()).height() / 2);
    }
    return dynamic_cast<flow_layout*>(layout());
}

void form_row::add(generic_setting* setting) {
    // Settings side by side wrap onto more lines where the row is narrower
    // than they are; a label stays with its editor, a check box before it.
    auto* line = flow();
    if (!line)
        return;
    QWidget* editor = setting->init(this);
    keep_application_font(editor);
    auto* label = make_label(QString::fromStdString(setting->get_name()), this, false,
                             check_box_of(editor), QSizePolicy::Minimum);
    cap_height(editor);
    if (qobject_cast<QCheckBox*>(editor)) {
        line->add(editor, false);
        line->add(label, true);
    } else {
        label->setMaximumWidth(label_max_width());
        editor->setMinimumWidth(editor_min_width());
        editor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        line->add(label, false);
        line->add(editor, true);
    }
    setting->set_label(label);
}

void form_row::add(QWidget* widget) {
    auto* line = flow();
    if (!line)
        return;
    if (!qobject_cast<QCheckBox*>(widget))
        widget->setMinimumWidth(editor_min_width());
    cap_height(widget);
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    line->add(widget, false);
}

form::form(QWidget* parent) : QWidget(parent) {}

void form::build(QString const& title) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box = new QGroupBox(title, this);
    box->setFont(theme::fonts::group_title_font());
    outer->addWidget(box);
    form_layout = new QFormLayout(box);
    form_layout->setLabelAlignment(Qt::AlignLeft);
    form_layout->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form_layout->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form_layout->setVerticalSpacing(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A form inside a card keeps to the card's padding at the sides, without
    // its layout's margin too: forms side by side fit the page.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<card_styled_form*>(w)) {
            QMargins const m = form_layout->contentsMargins();
            form_layout->setContentsMargins(0, m.top(), 0, m.bottom());
            break;
        }
}

void form::add(generic_setting* setting) {
    add_row()->set(setting);
}

void form::add(std::vector<generic_setting*> const& settings) {
    for (auto* setting : settings)
        add(setting);
}

void form::add_children_for(generic_setting* parent,
                            std::set<generic_setting const*> const& placed) {
    std::vector<generic_setting*> blocks;
    for (auto const& child : parent->get_children()) {
        if (placed.count(child.get()))
            continue;
        switch (child->get_ui_type()) {
        case ui::embedded:
            blocks.push_back(child.get());
            continue;
        case ui::block:
        case ui::page:
        case ui::device_root:
            continue;
        default:
            break;
        }
        // Independent children (a page's own switch) are placed by the page.
        if (!child->is_independent())
            add(child.get());
    }
    add(blocks);
}

form_row* form::add_row() {
    auto* row = new form_row(box);
    form_layout->addRow(row);
    rows.push_back(row);
    return row;
}

form_row* form::prepend_row() {
    auto* row = new form_row(box);
    form_layout->insertRow(0, row);
    rows.insert(rows.begin(), row);
    return row;
}

form_header* form::make_header(QString const& title) {
    if (header)
        return header;
    if (!title.isEmpty())
        box->setTitle(title);
    header = new form_header(title, box);
    form_layout->insertRow(0, header);
    return header;
}

form_header* form::get_header() {
    return header ? header : make_header(QString());
}

void form::set_title(QString const& title) {
    if (box)
        box->setTitle(title);
}

QString form::get_title() const {
    return box ? box->title() : QString();
}

namespace {

// The field editors whose width a form lines up: not check boxes.
bool counts(form_row const* row) {
    return row->get_content() && row->is_field() && !qobject_cast<QCheckBox*>(row->get_content());
}

} // namespace

int form::get_max_field_width() const {
    int widest = 0;
    for (auto const* row : rows) {
        if (row->is_form())
            widest =
                std::max(widest, static_cast<form*>(row->get_content())->get_max_field_width());
        else if (counts(row))
            widest = std::max(widest, row->get_content()->sizeHint().width());
    }
    return widest;
}

int form::get_min_field_width() const {
    int narrowest = INT_MAX;
    for (auto const* row : rows) {
        if (row->is_form())
            narrowest =
                std::min(narrowest, static_cast<form*>(row->get_content())->get_min_field_width());
        else if (counts(row))
            narrowest = std::min(narrowest, row->get_content()->sizeHint().width());
    }
    return narrowest;
}

void form::set_field_width(int width) {
    for (auto* row : rows) {
        if (row->is_form())
            static_cast<form*>(row->get_content())->set_field_width(width);
        else if (counts(row))
            row->get_content()->setFixedWidth(width);
    }
}

void form::align_fields(bool widest) {
    set_field_width(widest ? get_max_field_width() : get_min_field_width());
}

card_styled_form::card_styled_form(QWidget* parent) : card_styled_form(QString(), parent) {}

card_styled_form::card_styled_form(QString const& title, QWidget* parent) : form(parent) {
    build(title);
}

card_styled_form::card_styled_form(QString const& title,
                                   std::vector<generic_setting*> const& settings, QWidget* parent)
    : card_styled_form(title, parent) {
    add(settings);
}

generic_form::generic_form(QWidget* parent) : generic_form(QString(), parent) {}

generic_form::generic_form(QString const& title, QWidget* parent) : form(parent) {
    build(title);
}

generic_form::generic_form(QString const& title, std::vector<generic_setting*> const& settings,
                           QWidget* parent)
    : generic_form(title, parent) {
    add(settings);
}

} // namespace qor::pd

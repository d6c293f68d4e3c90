/*
 * Keeps a tree of settings in step with a tree of value nodes and the Qt editors that show them.
 * An edit enters at set_value, which writes the node, runs the edit callbacks and then
 * update_callbacks; that runs the change callbacks, decides whether the editor is writable and
 * goes on to the children. A refresh goes from node to editor and ends in the same
 * update_callbacks. Refresh batches share a depth counter and a list of settings to decide later,
 * both without locks, so this code belongs on the GUI thread.
 */
#include "gui/settings/generic_setting.h"

#include "core/logger.h"
#include "core/value.h"

#include <QLayout>
#include <algorithm>
#include <vector>

namespace qor::pd {

namespace {

// The literal's type picks the kind of node: 0L is signed, 0UL unsigned, 0.0 floating point. The
// caller owns the result, which is null for none.
core::value* fresh_node(generic_setting::value_type type) {
    using vt = generic_setting::value_type;
    switch (type) {
    case vt::signed_integer:
        return new core::value(0L);
    case vt::unsigned_integer:
        return new core::value(0UL);
    case vt::floating_point:
        return new core::value(0.0);
    case vt::boolean:
        return new core::value(false);
    case vt::string:
        return new core::value(std::string());
    case vt::array:
        return new core::value(core::value::array_t{});
    case vt::object:
        return new core::value(core::value::object_t{});
    case vt::none:
        break;
    }
    return nullptr;
}

// The refresh batches under way, and the settings asked again meanwhile.
int batch_depth = 0;
std::vector<generic_setting*>& asked_in_batch() {
    static std::vector<generic_setting*> asked;
    return asked;
}

core::logger*& handed_log() {
    static core::logger* handed = nullptr;
    return handed;
}

} // namespace

core::logger& generic_setting::log() {
    static core::logger fallback;
    auto* handed = handed_log();
    return handed ? *handed : fallback;
}

void generic_setting::set_log(core::logger* logger) {
    handed_log() = logger;
}

page_host* generic_setting::host() const {
    return parent ? parent->host() : nullptr;
}

generic_setting::generic_setting(std::string name_, value_type type, core::value* node)
    : name(std::move(name_)) {
    // Leaves value null and the deleter empty, even when a node was passed in.
    if (type == value_type::none)
        return;
    if (node) {
        value = node;
        // A node handed in stays the caller's and has to outlive its use here, so the deleter does
        // nothing.
        deleter = [](core::value*) {
        };
    } else {
        value = fresh_node(type);
        deleter = [](core::value* owned) {
            delete owned;
        };
    }
}

generic_setting::~generic_setting() {
    // The batch list holds plain pointers, so a setting that goes while a batch is open has to
    // leave it.
    if (auto& asked = asked_in_batch(); !asked.empty())
        std::erase(asked, this);
    if (deleter)
        deleter(value);
    value = nullptr;
    write_conditions.clear();
    edit_callbacks.clear();
    callbacks.clear();
    children.clear();
}

void generic_setting::set_independent(bool b) {
    independent = b;
}

bool generic_setting::is_independent() const {
    return independent;
}

bool generic_setting::is_writable() const {
    // What set_writable made it: a box around the editor that takes no
    // input for a while (a closed section, a running task) leaves the
    // setting's own state as it was.
    return widget && !widget->testAttribute(Qt::WA_ForceDisabled);
}

void generic_setting::set_writable(bool b) {
    if (widget)
        widget->setEnabled(b);
    if (label)
        label->setEnabled(b);
}

// Builds the new editor beside the old one and swaps them only if init_ui gave one; on null the
// old editor stays in use. Only the geometry and the object name are copied here, so the shown
// value and the enabled state have to come from elsewhere, such as a refresh.
void generic_setting::reload_ui() {
    if (!widget)
        return;
    QWidget* old = widget;
    QWidget* holder = old->parentWidget();
    QLayout* layout = holder ? holder->layout() : nullptr;
    QWidget* made = init_ui(holder);
    if (!made)
        return;
    made->setMinimumSize(old->minimumSize());
    made->setMaximumSize(old->maximumSize());
    made->setSizePolicy(old->sizePolicy());
    made->resize(old->size());
    made->setObjectName(old->objectName());
    // replaceWidget returns the old editor's layout item, which is the caller's to delete; it is
    // null when the old editor was not found.
    if (layout)
        delete layout->replaceWidget(old, made);
    old->setParent(nullptr);
    // Deferred, because the rebuild may have been started from one of the old editor's own
    // signals.
    old->deleteLater();
    widget = made;
}

QWidget* generic_setting::init(QWidget* parent_widget) {
    widget = init_ui(parent_widget);
    return widget;
}

void generic_setting::reload() {
    showing const shown(*this);
    update();
}

void generic_setting::refresh() {
    // Spans the update and the callbacks, so settings asked meanwhile are decided when this
    // returns, or at the end of an outer batch.
    refresh_batch const once;
    // Cleared first, or update_callbacks would find the setting still waiting and run update a
    // second time.
    awaiting_show = false;
    update();
    update_callbacks();
}

bool generic_setting::waits_for_show() const {
    for (generic_setting const* s = this; s; s = s->parent)
        if (s->awaiting_show)
            return true;
    return false;
}

generic_setting::refresh_batch::refresh_batch() {
    ++batch_depth;
}

generic_setting::refresh_batch::~refresh_batch() {
    // A nested batch takes the depth from 2 to 1 and leaves the list alone; the outermost takes it
    // to 0 and works through it.
    if (--batch_depth > 0)
        return;
    // Deciding one may ask others again, now at once.
    auto& asked = asked_in_batch();
    // Taken out of the shared list, so a refresh started from one of the callbacks below collects
    // into an empty list of its own.
    std::vector<generic_setting*> const pending = std::move(asked);
    asked.clear();
    // A cleared flag means the setting was decided after it was asked. One on a page still waiting
    // is passed over, since showing the page decides it.
    for (auto* setting : pending)
        if (setting->asked_again) {
            setting->asked_again = false;
            if (!setting->waits_for_show())
                setting->update_callbacks();
        }
}

// Asked by three watched settings in a row, a setting is listed once. If it is decided in between
// and asked again it is listed twice, and the cleared flag makes the second entry do nothing.
void generic_setting::ask_again() {
    if (asked_again)
        return;
    asked_again = true;
    asked_in_batch().push_back(this);
}

generic_setting* generic_setting::add(generic_setting* child) {
    return add(std::unique_ptr<generic_setting>(child));
}

void generic_setting::adopt(std::unique_ptr<generic_setting>&& child) {
    child->parent = this;
    children.push_back(std::move(child));
}

generic_setting* generic_setting::get(std::string const& n) const {
    for (auto const& child : children)
        if (child->name == n)
            return child.get();
    return nullptr;
}

core::value* generic_setting::getv(std::string const& key) const {
    return value->getp(key);
}

bool generic_setting::hasv(std::string const& key) const {
    return value->has(key);
}

core::value* generic_setting::member_of(core::value* node, std::string const& key) {
    if (!node || !node->is_object())
        return nullptr;
    return node->getp(key);
}

void generic_setting::add_callback(callback const& cb) {
    callbacks.push_back(cb);
}

void generic_setting::add_edit_callback(callback const& cb) {
    edit_callbacks.push_back(cb);
}

// The predicate is kept even when `watched` is null; it is then asked only when update_callbacks
// runs here. The callback stored in `watched` captures this setting, so this setting must live as
// long as those callbacks can run.
void generic_setting::add_write_condition(generic_setting* watched, condition const& predicate) {
    write_conditions.push_back(predicate);
    if (!watched)
        return;
    watched->add_callback([this, predicate](core::value const&) {
        if (!widget)
            return;
        if (batch_depth > 0) {
            ask_again();
            return;
        }
        // A predicate that holds is not enough to unlock, since the parent and the other
        // conditions count too, so the full decision runs. One that fails is enough to lock at
        // once.
        if (predicate()) {
            if (!is_writable())
                update_callbacks();
        } else if (is_writable()) {
            set_writable(false);
        }
    });
    if (watched->parent == this)
        watched->set_independent(true);
}

void generic_setting::add_write_conditions(std::vector<generic_setting*> const& targets,
                                           generic_setting* watched, condition const& predicate) {
    for (auto* target : targets)
        if (target)
            target->add_write_condition(watched, predicate);
}

// A condition that never holds; the editor is locked by the next update_callbacks, not by this
// call.
void generic_setting::mark_read_only() {
    write_conditions.emplace_back([] { return false; });
}

// Needs a bound node. The node is written first, so both kinds of callback, and conditions that
// read this setting, see the new value.
void generic_setting::set_value(core::value const& v) {
    *value = v;
    for (auto const& cb : edit_callbacks)
        cb(*value);
    update_callbacks();
}

void generic_setting::update_callbacks() {
    // Two settings whose write conditions watch each other ask each other
    // again while either stays locked; a run already under way on this
    // setting finishes the work, so the nested one stops here.
    static std::vector<generic_setting const*> running;
    if (std::find(running.begin(), running.end(), this) != running.end())
        return;
    running.push_back(this);
    // Cleared before the callbacks run, so a request that one of them causes during this run still
    // counts.
    asked_again = false;
    // Shows the nearest waiting setting, starting with this one, before any callback or rule reads
    // an editor.
    for (generic_setting* s = this; s; s = s->parent)
        if (s->awaiting_show) {
            s->awaiting_show = false;
            s->update();
            break;
        }
    // Pops also when a callback throws; otherwise this setting would count as running from then on
    // and its later calls would return at once.
    struct done {
        ~done() { running.pop_back(); }
    } const pop;
    // A setting without a node hands its callbacks an invalid value.
    static core::value const unbound;
    core::value const& node = value ? *value : unbound;
    for (auto const& cb : callbacks)
        cb(node);

    // A parent without a widget forbids nothing, and an independent setting ignores its parent's
    // state.
    bool const parent_allows =
        !parent || !parent->widget || is_independent() || parent->is_writable();
    bool allowed = parent_allows;
    if (allowed) {
        // Asked in the order added, stopping at the first that fails, so a predicate must not
        // count on being called each time.
        for (auto const& holds : write_conditions) {
            if (!holds()) {
                allowed = false;
                break;
            }
        }
    }
    if (allowed) {
        if (widget && !is_writable())
            allow_writing();
    } else if (widget && is_writable()) {
        set_writable(false);
    }

    // Comes after this setting's own state is settled, because each child reads it through
    // parent->is_writable().
    for (auto const& child : children)
        if (!child->is_independent() && !child->awaiting_show)
            child->update_callbacks();
}

// Relies on the numbering of ui_type: custom_field (1) to spin_box (5) are fields, while embedded
// (0) and block (6) are not.
bool generic_setting::is_field() const {
    auto const ui = static_cast<int>(get_ui_type());
    return ui >= 1 && ui <= 5;
}

std::string generic_setting::text_of(generic_setting const* setting) {
    if (!setting || !setting->value)
        return {};
    core::value const& node = *setting->value;
    if (!node.can_conv<std::string>())
        return {};
    return node.conv<std::string>();
}

QObject* generic_setting::guard() {
    if (!guard_object)
        guard_object = std::make_unique<QObject>();
    return guard_object.get();
}

// Catches std::exception only. A throw from a callback does not undo the edit, as set_value has
// already written the node.
void generic_setting::guarded(std::function<void()> const& handler) {
    try {
        handler();
    } catch (std::exception const& e) {
        auto& l = log();
        l.e() << "Setting \"" << name << "\": " << e.what() << l.endl();
    }
}

void generic_setting::allow_writing() {
    set_writable(true);
}

// With a bad value A, then A again, then B, lines are logged for the first A and for B. A good
// read in between clears the memory through read_again, so A would be logged anew.
void generic_setting::log_unreadable(std::exception const& e) {
    // Each refresh shows the node again: one line for each value it holds.
    if (value && unreadable && *unreadable == *value)
        return;
    unreadable = value ? std::make_unique<core::value>(*value) : nullptr;
    auto& l = log();
    l.e() << "Setting \"" << name << "\" cannot show its value: " << e.what() << l.endl();
}

void generic_setting::read_again() {
    unreadable.reset();
}

group_settings::group_settings(std::string name_, value_type type, core::value* node)
    : generic_setting(std::move(name_), type, node) {}

bool group_settings::is_writable() const {
    return widget ? writable : false;
}

// Without a widget nothing changes, neither the children nor the flag. Nested groups pass the call
// on to their own children.
void group_settings::set_writable(bool b) {
    if (!widget)
        return;
    for (auto const& child : children)
        if (!child->is_independent())
            child->set_writable(b);
    writable = b;
}

void group_settings::allow_writing() {
    writable = true;
}

void group_settings::update() {
    for (auto const& child : children)
        if (child->get_widget())
            child->update();
}

// Opens no `showing` on the group itself; each child's reload guards its own edit handler.
void group_settings::reload() {
    for (auto const& child : children)
        if (child->get_widget())
            child->reload();
}

} // namespace qor::pd

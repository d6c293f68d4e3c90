#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qor::core {
class logger;
class value;
} // namespace qor::core

namespace qor::pd {

class page_host;

// One editable item of a settings page, bound to one node of a device's
// settings tree. It builds its own editor (init), shows the node in it
// (update), writes each edit straight into the node (set_value) and then runs
// its change callbacks and write conditions down the tree (update_callbacks).
// A page is a tree of these: it states its settings, their keys, labels and
// conditions, and the forms lay them out.
class generic_setting {
public:
    // The kind of value edited, and the kind a node owned by the setting
    // starts with.
    enum class value_type : std::uint8_t {
        signed_integer = 0,
        unsigned_integer = 1,
        floating_point = 2,
        boolean = 3,
        string = 4,
        array = 5,
        object = 6,
        none = 7, // binds no node at all
    };
    // How a form row presents the setting.
    enum class ui_type : std::uint8_t {
        embedded = 0,     // its widget is a block of the parent form
        custom_field = 1, // a labelled row with an editor of its own making
        combo_box = 2,
        line_edit = 3,
        check_box = 4,
        spin_box = 5,
        block = 6, // treated like embedded
        page = 7,  // a navigation entry of its own
        device_root = 8,
    };

    using callback = std::function<void(core::value const&)>;
    using condition = std::function<bool()>;

    // With a null node (and a type other than none) the setting owns a fresh
    // node of its type; with value type none it binds nothing.
    generic_setting(std::string name, value_type type, core::value* node);
    virtual ~generic_setting();
    generic_setting(generic_setting const&) = delete;
    generic_setting& operator=(generic_setting const&) = delete;

    virtual void set_independent(bool independent);
    virtual bool is_independent() const;
    // The editor exists and is not disabled itself.
    virtual bool is_writable() const;
    virtual void set_writable(bool writable);
    // Rebuilds the editor in place, keeping its geometry in the layout.
    virtual void reload_ui();
    virtual value_type get_value_type() const = 0;
    virtual ui_type get_ui_type() const = 0;
    // Builds the editor once and keeps it as this setting's widget.
    virtual QWidget* init(QWidget* parent);
    virtual QWidget* init_ui(QWidget* parent) = 0;
    // Fills the editor from the node. A leaf shows what is stored and writes
    // nothing back: its edit handler is idle meanwhile and no callback runs
    // (refresh runs them once every editor shows the tree), and a value the
    // editor cannot show stays in the node as it is.
    virtual void update() = 0;
    // Fills the editor from the node without running any edit path: nothing
    // is written and no callback runs.
    virtual void reload();
    // What a refresh does (a page shown, the tree read, imported or written):
    // update, then the callbacks and write conditions, so that every editor's
    // writability is what a page built over the same tree shows.
    void refresh();
    // Marks a page whose refresh waits until it is shown. Until then,
    // whatever runs its callbacks, or those of a setting on it, first shows
    // the tree on it: a rule never decides over what an editor showed
    // before.
    // A part of a page (a closed section) waits the same way. The rules of a
    // waiting setting are decided when it is shown: neither its parent's
    // refresh nor a batch decides them before.
    void refresh_when_shown() { awaiting_show = true; }
    // True while this setting, or one it is part of, waits to be shown.
    bool waits_for_show() const;
    // While one lives (the outermost of nested ones), a setting whose watched
    // setting runs its callbacks is decided once, when it ends, unless its
    // own update_callbacks ran after that: a refresh decides each setting
    // once, not once for each setting it watches.
    class refresh_batch {
    public:
        refresh_batch();
        ~refresh_batch();
        refresh_batch(refresh_batch const&) = delete;
        refresh_batch& operator=(refresh_batch const&) = delete;
    };

    // Tree building. Children are owned and kept in the order added.
    template <class T> T* add(std::unique_ptr<T>&& child) {
        T* raw = child.get();
        adopt(std::move(child));
        return raw;
    }
    generic_setting* add(generic_setting* child);
    template <class T, class... A> T* emplace(A&&... args) {
        return add(std::make_unique<T>(std::forward<A>(args)...));
    }
    // A new T labelled `label` over the member `key` of this setting's node,
    // constructed as T(label, node, args...) and added; when the node lacks
    // the key (or is no object) nothing is added and the result is null.
    template <class T, class... A>
    T* bind(std::string const& label, std::string const& key, A&&... args) {
        return bind_in<T>(value, label, key, std::forward<A>(args)...);
    }
    // The same below another node, such as a nested "flags" object.
    template <class T, class... A>
    T* bind_in(core::value* node, std::string const& label, std::string const& key, A&&... args) {
        core::value* member = member_of(node, key);
        if (!member)
            return nullptr;
        return emplace<T>(label, member, std::forward<A>(args)...);
    }
    // The first direct child with exactly this name, or null.
    generic_setting* get(std::string const& name) const;
    bool has(std::string const& name) const { return get(name) != nullptr; }
    // The member `key` of the bound object node, or null.
    core::value* getv(std::string const& key) const;
    bool hasv(std::string const& key) const;
    // The member `key` of `node`; null when the node is null, no object, or
    // lacks the key.
    static core::value* member_of(core::value* node, std::string const& key);

    void add_callback(callback const& cb);
    // Runs on each edit, after the node is written and before the callbacks,
    // with the node: for what an edit writes beyond its own node (a copy kept
    // in another node). Unlike a callback it never runs on a refresh, so a
    // shown value is never written anywhere.
    void add_edit_callback(callback const& cb);
    // This setting is editable only while the predicate holds; it is asked
    // again whenever `watched` runs its callbacks. A watched direct child
    // becomes independent, so disabling this setting keeps its switch usable.
    void add_write_condition(generic_setting* watched, condition const& predicate);
    // add_write_condition on every non-null target.
    static void add_write_conditions(std::vector<generic_setting*> const& targets,
                                     generic_setting* watched, condition const& predicate);
    void mark_read_only();
    // Assigns the node, runs the edit callbacks, then update_callbacks.
    void set_value(core::value const& v);
    void update_callbacks();
    bool is_field() const;

    std::string const& get_name() const { return name; }
    core::value* get_value() const { return value; }
    QWidget* get_widget() const { return widget; }
    QWidget* get_label() const { return label; }
    void set_label(QWidget* l) { label = l; }
    generic_setting* get_parent() const { return parent; }
    std::vector<std::unique_ptr<generic_setting>> const& get_children() const { return children; }
    // The node as text (a number in decimal, a boolean as true or false); empty
    // for a setting without a node or one that holds no scalar. Null-safe, for
    // write conditions over settings a page may have left out.
    static std::string text_of(generic_setting const* setting);

    // Where the forms log: the logger the program hands them, or one of
    // their own without one.
    static core::logger& log();
    static void set_log(core::logger* logger);

    // The window the tree's root was handed, or null: what a page tells.
    virtual page_host* host() const;

    // Shown under the label of the setting's row.
    std::string description;
    // When set, a help button beside the editor shows it.
    std::string tooltip;

protected:
    // The context of every connection an editor makes to this setting: the
    // connections go when the setting goes, whichever of the setting and its
    // widgets is deleted first.
    QObject* guard();
    // Runs an edit handler; an exception from the node or a callback is
    // logged with the setting's name instead of leaving the Qt handler.
    void guarded(std::function<void()> const& handler);
    // Reads the node for update(); a node of a kind the leaf cannot read is
    // logged once per value and gives nothing, and the node is left alone.
    template <class F>
    auto read_node(F&& read) -> std::optional<std::decay_t<std::invoke_result_t<F>>> {
        try {
            auto read_value = read();
            read_again();
            return read_value;
        } catch (std::exception const& e) {
            log_unreadable(e);
            return std::nullopt;
        }
    }
    // True while the node is shown (a leaf's update, reload()): leaf edit
    // handlers write nothing then.
    bool is_reloading() const { return reloading; }
    // Marks the node as being shown while it lives.
    class showing {
    public:
        explicit showing(generic_setting& s) : setting(s), was(s.reloading) {
            setting.reloading = true;
        }
        ~showing() { setting.reloading = was; }
        showing(showing const&) = delete;
        showing& operator=(showing const&) = delete;

    private:
        generic_setting& setting;
        bool const was;
    };
    void log_unreadable(std::exception const& e);
    void read_again();
    // What update_callbacks does when the rules allow the editor again: makes
    // it writable.
    virtual void allow_writing();

    generic_setting* parent = nullptr;
    std::vector<std::unique_ptr<generic_setting>> children;
    std::vector<callback> callbacks;
    std::vector<callback> edit_callbacks;
    std::vector<condition> write_conditions;
    std::function<void(core::value*)> deleter;
    core::value* value = nullptr;
    QPointer<QWidget> widget;
    QPointer<QWidget> label;
    std::string name;

private:
    void adopt(std::unique_ptr<generic_setting>&& child);

    // Asked by a watched setting during a refresh batch, not decided since.
    void ask_again();
    bool asked_again = false;
    bool awaiting_show = false;
    bool independent = false;
    bool reloading = false;
    // The value last logged as unreadable, while the node still holds it.
    std::unique_ptr<core::value> unreadable;
    std::unique_ptr<QObject> guard_object;
};

// A setting whose children are the editors: writability and updates pass
// down to them. The group's own widget is never disabled.
class group_settings : public generic_setting {
public:
    group_settings(std::string name, value_type type, core::value* node);

    bool is_writable() const override;
    void set_writable(bool writable) override;
    void update() override;
    void reload() override;

protected:
    // Only the group itself: each child's rules, run next, decide whether
    // it follows, so a child its own rule keeps locked never flips on and
    // off again.
    void allow_writing() override;

    bool writable = true;
};

} // namespace qor::pd

#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qor::core {
class value;
}

namespace qor::pd {

// A node of a settings form tree, bound to one node of a settings tree. This
// is the part of the forms framework the window itself relies on; the field
// editors and network pages derive from it.
class generic_setting {
public:
    // The user-interface kind of a setting that wants a page of its own in
    // the page viewer rather than a row in its parent's form.
    static constexpr int page_ui_type = 7;

    using callback = std::function<void(core::value const&)>;

    explicit generic_setting(std::string name, core::value* node = nullptr);
    virtual ~generic_setting();
    generic_setting(generic_setting const&) = delete;
    generic_setting& operator=(generic_setting const&) = delete;

    std::string const& get_name() const { return name_; }
    core::value* get_value() const { return node_; }
    virtual int get_ui_type() const { return 0; }

    // Builds the widget with init_ui and keeps it as this setting's widget.
    QWidget* init(QWidget* parent);
    QWidget* get_widget() const { return widget_; }

    // Takes ownership; children keep the order in which they were added.
    generic_setting* add_child(std::unique_ptr<generic_setting> child);
    std::vector<std::unique_ptr<generic_setting>> const& get_children() const { return children_; }
    // The first direct child with exactly this name, or null.
    generic_setting* get(std::string const& name) const;

    void add_callback(callback const& cb);
    // Runs every callback, in the order added, with the bound node.
    void update_callbacks();

protected:
    virtual QWidget* init_ui(QWidget* parent);

private:
    std::string name_;
    core::value* node_;
    QPointer<QWidget> widget_;
    std::vector<std::unique_ptr<generic_setting>> children_;
    std::vector<callback> callbacks_;
};

} // namespace qor::pd

#include "gui/settings/generic_setting.h"

#include "core/value.h"

namespace qor::pd {

namespace {
core::value const& unbound() {
    static core::value const invalid;
    return invalid;
}
} // namespace

generic_setting::generic_setting(std::string name, core::value* node)
    : name_(std::move(name)), node_(node) {}

generic_setting::~generic_setting() = default;

QWidget* generic_setting::init(QWidget* parent) {
    widget_ = init_ui(parent);
    return widget_;
}

QWidget* generic_setting::init_ui(QWidget* parent) {
    return new QWidget(parent);
}

generic_setting* generic_setting::add_child(std::unique_ptr<generic_setting> child) {
    children_.push_back(std::move(child));
    return children_.back().get();
}

generic_setting* generic_setting::get(std::string const& name) const {
    for (auto const& child : children_)
        if (child->get_name() == name)
            return child.get();
    return nullptr;
}

void generic_setting::add_callback(callback const& cb) {
    callbacks_.push_back(cb);
}

void generic_setting::update_callbacks() {
    core::value const& v = node_ ? *node_ : unbound();
    for (auto const& cb : callbacks_)
        cb(v);
}

} // namespace qor::pd

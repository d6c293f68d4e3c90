#pragma once

#include <functional>
#include <utility>

namespace qor::core {

// Runs its function when the scope ends, also when it ends by an exception.
class defer_obj {
public:
    explicit defer_obj(std::function<void()> fn) : fn_(std::move(fn)) {}
    ~defer_obj() {
        if (fn_)
            fn_();
    }
    defer_obj(defer_obj const&) = delete;
    defer_obj& operator=(defer_obj const&) = delete;

private:
    std::function<void()> fn_;
};

} // namespace qor::core

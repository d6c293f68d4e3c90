/*
 * Supplies the shared steps around a settings exchange; run() itself is left to the derived class.
 */
#include "core/device/components/settings.h"

namespace qor::core {

settings::task settings::make_task(operation op, bool temporary, value const& tree) {
    task t;
    t.op = op;
    t.temporary = temporary;
    t.at_start = tree;
    return t;
}

settings::task settings::start(operation op, bool temporary) {
    value const* tree = get();
    // Without a cached tree the task starts from an empty value.
    return make_task(op, temporary, tree != nullptr ? *tree : value());
}

void settings::finish(task& t) {
    // A failed run or a non-object result leaves the cached tree untouched.
    if (!t.ok || !t.read_back.is_object())
        return;
    value* tree = get();
    if (tree == nullptr || !tree->is_object())
        return;
    tree->move_underlying(std::move(t.read_back), t.at_start);
}

bool settings::run_here(operation op, bool temporary) {
    task t = start(op, temporary);
    run(t);
    finish(t);
    return t.ok;
}

} // namespace qor::core

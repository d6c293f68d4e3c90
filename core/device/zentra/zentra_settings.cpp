/*
 * Keeps a decoded tree of the settings in step with the library's raw settings block and moves
 * both to and from the device. An operation has three stages: start gives a task the current tree,
 * run talks to the device and puts the outcome into the task, and finish brings that outcome into
 * the tree. A write goes from tree to block to device, a read the other way. The block is shared
 * by all operations, so those that exchange it with the device hold one lock.
 */
#include "core/device/zentra/zentra_settings.h"

#include "core/device/device.h"
#include "core/device/zentra/library_events.h"
#include "core/event_manager.h"
#include "qorzen/device/device.h"
#include "qorzen/device/idevice_settings.h"

#include <exception>
#include <string>

namespace qor::core {

zentra_settings::zentra_settings(std::shared_ptr<qorzen::Device> const& device,
                                 std::unique_ptr<isettings_serializer> serializer)
    : device_(device), serializer_(std::move(serializer)) {}

zentra_settings::~zentra_settings() = default;

// The pointer is borrowed from the library device; null means there is no device or it has no
// settings.
qorzen::IDeviceSettings* zentra_settings::library() const {
    return device_ ? device_->getSettings().get() : nullptr;
}

std::uint8_t* zentra_settings::get_serial() {
    auto* s = library();
    // An empty block gives null, so a non-null result has at least one byte behind it.
    return s == nullptr || s->editableBlock.empty() ? nullptr : s->editableBlock.data();
}

std::uint8_t const* zentra_settings::get_serial() const {
    auto const* s = library();
    return s == nullptr || s->editableBlock.empty() ? nullptr : s->editableBlock.data();
}

std::uint32_t zentra_settings::get_serial_size() const {
    auto const* s = library();
    return s == nullptr ? 0 : static_cast<std::uint32_t>(s->editableBlock.size());
}

void zentra_settings::report(char const* operation, char const* what) const {
    // Without an owner or its event manager the failure is dropped silently, and only the caller's
    // return value tells of it.
    if (owner == nullptr || owner->em() == nullptr) {
        return;
    }
    // The parts join to, for example, "Reading settings failed: the device is disconnected".
    std::string text = std::string(operation) + " failed";
    if (what != nullptr && *what != '\0') {
        text += ": ";
        text += what;
    }
    owner->em()->add_event(text, event_level::error);
}

bool zentra_settings::lost(char const* operation) const {
    // No device at all does not count as lost; callers check library() for null first.
    if (!device_ || !device_->isDisconnected()) {
        return false;
    }
    report(operation, "the device is disconnected");
    return true;
}

event_manager* zentra_settings::events() const {
    return owner != nullptr ? owner->em() : nullptr;
}

value zentra_settings::decode() {
    // Uses the serializer unchecked, so callers must have made sure there is one.
    return serializer_->get(get_serial(), get_serial_size());
}

template <typename Result, typename Work>
Result zentra_settings::guarded(char const* operation, Result failed, Work&& work) const {
    // Turns an exception into an event and the given failure value. A work function that merely
    // returns false raises no event here.
    try {
        return work();
    } catch (std::exception const& e) {
        report(operation, e.what());
    } catch (...) {
        report(operation, nullptr);
    }
    return failed;
}

bool zentra_settings::encode(value const& tree, char const* operation) {
    // Writes into the library's own block, not a copy, so it has to come before the apply that
    // sends the block.
    return guarded(operation, false,
                   [&] { return serializer_->set(tree, get_serial(), get_serial_size()); });
}

settings::task zentra_settings::start(operation op, bool temporary) {
    // The tree as it is: no first decode of a block the task replaces.
    return make_task(op, temporary, tree_);
}

namespace {

char const* name_of(settings::operation op) {
    switch (op) {
    case settings::operation::read:
        break;
    case settings::operation::write:
        return "Writing settings";
    case settings::operation::defaults:
        return "Restoring default settings";
    }
    return "Reading settings";
}

} // namespace

void zentra_settings::run(task& t) {
    std::lock_guard const serialised(operation_lock_);
    // Set first, so that each early return below leaves the task marked as failed.
    t.ok = false;
    auto* s = library();
    char const* const operation = name_of(t.op);
    if (s == nullptr || lost(operation)) {
        return;
    }
    library_events const reported(events());
    // While the tree is still invalid a write sends the block as it is.
    if (t.op == operation::write && serializer_ && t.at_start && !encode(t.at_start, operation)) {
        return;
    }
    t.ok = guarded(operation, false, [&] {
        bool const done = t.op == operation::write      ? s->apply(t.temporary)
                          : t.op == operation::defaults ? s->applyDefaults(t.temporary)
                                                        : s->refresh();
        // Restoring defaults needs a second step: the block is read again, so that the decode
        // below sees the restored values. If that read fails, the whole operation counts as
        // failed.
        if (!done || (t.op == operation::defaults && !s->refresh())) {
            return false;
        }
        if (serializer_) {
            // Noted together with the decode, because finish has to know which kind of block the
            // tree came from.
            t.empty_block = get_serial_size() == 0;
            t.read_back = decode();
        }
        return true;
    });
}

void zentra_settings::finish(task& t) {
    // A failed task leaves the current tree as it was.
    if (!t.ok || !serializer_) {
        return;
    }
    if (!tree_ || tree_from_empty_block_) {
        // Nothing can be bound into a tree of an empty block, so it is
        // replaced whole; the root object itself stays where it is.
        tree_ = std::move(t.read_back);
        tree_from_empty_block_ = t.empty_block;
        return;
    }
    // A tree from a filled block is not replaced but updated, using the fresh values and the tree
    // the task started with.
    tree_.move_underlying(std::move(t.read_back), t.at_start);
}

bool zentra_settings::refresh() {
    return run_here(operation::read, false);
}

bool zentra_settings::apply(bool temporary) {
    return run_here(operation::write, temporary);
}

bool zentra_settings::apply_defaults(bool temporary) {
    return run_here(operation::defaults, temporary);
}

value zentra_settings::read_settings() {
    // Reads outside the task stages and returns the result without touching the kept tree. An
    // empty value means there is no serializer, a false value that the read failed.
    std::lock_guard const serialised(operation_lock_);
    auto* s = library();
    if (!serializer_) {
        return {};
    }
    if (s == nullptr || lost("Reading settings")) {
        return value(false);
    }
    library_events const reported(events());
    return guarded("Reading settings", value(false),
                   [&] { return s->refresh() ? decode() : value(false); });
}

bool zentra_settings::apply(value const& tree, bool temporary) {
    std::lock_guard const serialised(operation_lock_);
    auto* s = library();
    // Unlike a write through run, an invalid tree is refused here instead of sending the block as
    // it is.
    if (!serializer_ || !tree || s == nullptr || lost("Writing the given settings")) {
        return false;
    }
    library_events const reported(events());
    // The given tree overwrites the shared block, while the kept tree stays unchanged.
    if (!encode(tree, "Writing the given settings")) {
        return false;
    }
    return guarded("Writing the given settings", false, [&] { return s->apply(temporary); });
}

value* zentra_settings::get() {
    // Decodes on first use from the block already loaded, without asking the device. A failed
    // decode keeps the tree invalid, so the next call tries again.
    if (serializer_ && !tree_) {
        value decoded = guarded("Reading settings", value(), [&] { return decode(); });
        if (decoded) {
            tree_ = std::move(decoded);
            tree_from_empty_block_ = get_serial_size() == 0;
        }
    }
    return tree_ ? &tree_ : nullptr;
}

settings_detail::member_type const* zentra_settings::layout() const {
    return serializer_ ? serializer_->layout() : nullptr;
}

bool zentra_settings::ok() const {
    auto const* s = library();
    // Settings are usable only when they are enabled, a block has been loaded and that block is
    // not empty.
    if (s == nullptr || s->disabled || !s->blockLoaded) {
        return false;
    }
    return get_serial() != nullptr;
}

} // namespace qor::core

#pragma once

#include "core/device/components/device_component.h"
#include "core/value.h"

#include <cstdint>

namespace qor::core {

namespace settings_detail {
struct member_type;
}

// The settings block of a device and its settings tree. `temporary` true
// leaves out the device's final save step.
class settings : public device_component {
public:
    type get_type() const override { return type::settings; }

    // The editable settings block.
    virtual std::uint8_t* get_serial() = 0;
    virtual std::uint8_t const* get_serial() const = 0;
    virtual std::uint32_t get_serial_size() const = 0;
    // Reads the block and updates the cached tree in place.
    virtual bool refresh() = 0;
    // Has the device restore its defaults, then refreshes.
    virtual bool apply_defaults(bool temporary) = 0;
    // Writes the cached tree to the device.
    virtual bool apply(bool temporary) = 0;
    // Reads the block and returns a freshly decoded tree.
    virtual value read_settings() = 0;
    // Writes the given tree to the device.
    virtual bool apply(value const& tree, bool temporary) = 0;
    // The cached tree, or null.
    virtual value* get() = 0;
    // The block is loaded and usable.
    virtual bool ok() const = 0;
    // The layout the block is read and written by; null when there is none.
    virtual settings_detail::member_type const* layout() const { return nullptr; }

    // A read, write or restore of defaults that runs off the thread owning
    // the tree, in three steps so that no two threads touch the tree:
    // start() copies the tree on its thread; run() does the device exchange
    // on any thread with that copy alone; finish(), back on the tree's
    // thread, lays what the device then holds over the tree, and every value
    // edited since start() keeps the edit. One task runs at a time.
    enum class operation { read, write, defaults };
    struct task {
        operation op = operation::read;
        bool temporary = false;
        // The tree as start() found it: what a write sends.
        value at_start;
        // After a run that succeeded: the device's block, decoded.
        value read_back;
        // The device sent no settings bytes.
        bool empty_block = false;
        bool ok = false;
    };
    virtual task start(operation op, bool temporary);
    virtual void run(task& t) = 0;
    virtual void finish(task& t);
    // The three steps on the calling thread; the task's result.
    bool run_here(operation op, bool temporary);

protected:
    static task make_task(operation op, bool temporary, value const& tree);
};

} // namespace qor::core

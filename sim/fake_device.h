/*
 * Replaces a device's components with ones a test scripts: public fields set the results
 * beforehand, and counters or a call log show what was asked. make() assembles a device from a
 * recipe and hands back raw pointers, through which the test steers the parts. The settings
 * component can also be stopped in the middle of a call: hold() first, then start the call,
 * wait_started(), look at the window, and release().
 */
#pragma once

// Core devices with scripted components, for the window's tests; no library device below.
#include "core/device/components/accessory_flasher.h"
#include "core/device/components/communication.h"
#include "core/device/components/hardware_info.h"
#include "core/device/components/rtc.h"
#include "core/device/components/settings.h"
#include "core/device/components/software_updater.h"
#include "core/device/device.h"
#include "core/firmware/fw_repo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake {

using qor::core::device_component;

// Returns the first record whose code and both strings match, comparing text and not pointers. The
// records are held by pointer, so a result stays valid when the vector grows. The list has no
// lock, so calls from different threads must not overlap.
inline qor::core::device_info const* info_of(unsigned code, char const* name = "Zentra ONYX 2",
                                             char const* fw_dist_id = "fake") {
    // One record per code, name and id, alive for the whole run like the real table.
    static std::vector<std::unique_ptr<qor::core::device_info>> records;
    for (auto const& r : records)
        if (static_cast<unsigned>(r->type) == code && std::string(r->generic_name) == name &&
            std::string(r->fw_dist_id) == fw_dist_id)
            return r.get();
    records.push_back(std::make_unique<qor::core::device_info>(
        qor::core::device_info{static_cast<qor::core::device_type>(code), fw_dist_id, name}));
    return records.back().get();
}

// What a component was asked, kept apart from it so a test reads it after the
// device is gone.
struct call_log {
    // Plain members without a lock: read them once the calls that write them have ended.
    std::vector<std::string> calls;
    // Raised by the destructors of components built with this log, which must therefore outlive
    // them.
    int destroyed = 0;
};

class communication : public qor::core::communication {
public:
    communication() = default;
    explicit communication(call_log& l) : log(&l) {}
    ~communication() override {
        if (log)
            ++log->destroyed;
    }
    // The scripted reports run before `opened` changes, so a callback that asks is_open() still
    // gets the old answer. The callback is not tested first, so it must be set when `open_reports`
    // has entries.
    bool open(qor::core::status_callback callback, unsigned long flags) override {
        note("open " + std::to_string(flags));
        ++open_calls;
        for (auto const& [kind, text, progress] : open_reports)
            callback(kind, text, progress);
        // A failed open also clears the flag left by an earlier success.
        opened = open_result;
        return opened;
    }
    bool is_open() const override { return opened; }
    // Leaves `opened` alone; a test that wants the link up again sets it.
    bool notify_reopen() override {
        note("notify_reopen");
        ++reopen_calls;
        return reopen_result;
    }
    bool close() override {
        note("close");
        opened = false;
        // Counts each call, also one on a link that is already closed.
        ++close_calls;
        return true;
    }
    void add_disconnect_handle(std::function<void()> const& handle) override {
        note("handle");
        std::lock_guard lock(mutex);
        // A handle added twice is kept twice and runs twice for each report.
        handles.push_back(handle);
    }
    // What the library does when it reports the device lost: every handle, on
    // the reporting thread.
    void report_disconnect() {
        // The handles run from a copy with the mutex released, so a handle may add another one
        // without a deadlock; the new one first runs at the next report. `opened` is not changed
        // here.
        std::vector<std::function<void()>> copy;
        {
            std::lock_guard lock(mutex);
            copy = handles;
        }
        for (auto const& h : copy)
            h();
    }
    std::size_t handle_count() {
        std::lock_guard lock(mutex);
        return handles.size();
    }

    struct report {
        qorzen::OpenStatusType kind;
        std::string text;
        std::optional<double> progress;
    };
    std::vector<report> open_reports;
    bool open_result = true;
    bool reopen_result = true;
    // Atomic, so another thread may poll is_open() during an open or close. The counters below are
    // plain and should be read after the call.
    std::atomic<bool> opened{false};
    int open_calls = 0;
    int reopen_calls = 0;
    int close_calls = 0;

private:
    void note(std::string what) {
        if (log)
            log->calls.push_back(std::move(what));
    }

    call_log* log = nullptr;
    std::mutex mutex;
    std::vector<std::function<void()>> handles;
};

// A settings block of one byte per key "a", "b"; the tree mirrors it.
class settings : public qor::core::settings {
public:
    // The values of "a" and "b" match the initial block {1, 2}. "can" and "list" have no bytes
    // behind them, so a refresh passes them on as the task brought them.
    settings() {
        qor::core::value::object_t root;
        root["a"] = qor::core::value(1ul);
        root["b"] = qor::core::value(2ul);
        qor::core::value::object_t nested;
        nested["mode"] = qor::core::value("Normal");
        root["can"] = qor::core::value(std::move(nested));
        root["list"] = qor::core::value(
            qor::core::value::array_t{qor::core::value(1ul), qor::core::value(2ul)});
        tree = qor::core::value(std::move(root));
    }

    std::uint8_t* get_serial() override { return block.data(); }
    std::uint8_t const* get_serial() const override { return block.data(); }
    std::uint32_t get_serial_size() const override {
        return static_cast<std::uint32_t>(block.size());
    }
    bool refresh() override { return run_here(operation::read, false); }
    bool apply_defaults(bool temporary) override {
        return run_here(operation::defaults, temporary);
    }
    bool apply(bool temporary) override { return run_here(operation::write, temporary); }
    // Works on the task's copy of the tree alone, as a real component does.
    void run(task& t) override {
        // Stays false on the early returns below and when step() throws, so a task counts as good
        // only at the end of its path.
        t.ok = false;
        // With a whole tree held, the block, `apply_result`, `refresh_result` and `throw_in_apply`
        // play no part, and `refreshes` is not raised.
        if (holds) {
            step("exchange");
            if (t.op == operation::write)
                *holds = t.at_start;
            if (t.op == operation::defaults)
                *holds = defaults;
            t.read_back = *holds;
            t.ok = true;
            return;
        }
        if (t.op == operation::write) {
            // The gate comes before the result check, so a write that is going to fail can be held
            // too.
            step("apply");
            if (!apply_result)
                return;
            // The block keeps the low byte only: writing 300 for "a" stores 44. The task still
            // reads back 300, and the next refresh brings 44.
            block[0] = static_cast<std::uint8_t>(t.at_start.get("a").conv<unsigned long>());
            block[1] = static_cast<std::uint8_t>(t.at_start.get("b").conv<unsigned long>());
            t.read_back = t.at_start;
            t.ok = true;
            return;
        }
        if (t.op == operation::defaults) {
            step("defaults");
            // Goes on into the refresh below, so a restore passes the gate twice and raises
            // `refreshes`. With `refresh_result` false the task fails although the block already
            // holds the defaults.
            block = {9, 9};
        }
        step("refresh");
        ++refreshes;
        if (!refresh_result)
            return;
        t.read_back = t.at_start;
        // A tree that is not an object has no keys to fill in and is read back unchanged.
        if (t.read_back.is_object()) {
            t.read_back.get("a") = static_cast<unsigned long>(block[0]);
            t.read_back.get("b") = static_cast<unsigned long>(block[1]);
        }
        t.ok = true;
    }
    qor::core::value read_settings() override { return holds ? *holds : tree; }
    bool apply(qor::core::value const&, bool) override { return false; }
    qor::core::value* get() override { return has_tree ? &tree : nullptr; }
    bool ok() const override { return ok_result; }

    // Holds the next pool call until release(); the test waits with wait_started().
    void hold() {
        std::lock_guard lock(gate_mutex);
        held = true;
    }
    // Call hold() before the work starts. Without it, step() sets and clears `started` under one
    // lock, and this wait can miss the call. A call that does not arrive within 60 seconds gives
    // false instead of a hang.
    bool wait_started() {
        std::unique_lock lock(gate_mutex);
        return gate.wait_for(lock, std::chrono::seconds(60), [this] { return started; });
    }
    void release() {
        {
            std::lock_guard lock(gate_mutex);
            held = false;
        }
        // `held` stays false from here on, so later steps run through until the next hold().
        gate.notify_all();
    }

    std::vector<std::uint8_t> block{1, 2};
    // What get() points to, and what read_settings() returns while `holds` is empty. run() does
    // not touch it; results travel in the task's `read_back`.
    qor::core::value tree;
    // Set: the device keeps a whole tree in place of the block; a write
    // stores the task's tree, a restore of defaults `defaults`.
    // Touched by the pool thread only while the GUI thread waits for it.
    std::optional<qor::core::value> holds;
    qor::core::value defaults;
    bool refresh_result = true;
    bool apply_result = true;
    bool ok_result = true;
    bool has_tree = true;
    bool throw_in_apply = false;
    std::atomic<int> refreshes{0};

private:
    void step(char const* what) {
        {
            std::unique_lock lock(gate_mutex);
            started = true;
            // The waiting test and the held call share one condition variable, so both are woken
            // and each checks its own flag.
            gate.notify_all();
            gate.wait(lock, [this] { return !held; });
            started = false;
        }
        // Thrown after the gate's lock is released, so a test can hold a write first and then let
        // it fail. Other steps do not throw here.
        if (throw_in_apply && std::string(what) == "apply")
            throw std::runtime_error("qor::core::value error: Attempted to get non object value");
    }

    std::mutex gate_mutex;
    std::condition_variable gate;
    bool held = false;
    bool started = false;
};

class hardware_info : public qor::core::hardware_info {
public:
    std::map<std::string, std::map<std::string, std::string>> get() override {
        ++calls;
        return sections;
    }
    std::map<std::string, std::string> get_ext() override { return {}; }
    std::map<std::string, std::map<std::string, std::string>> sections;
    int calls = 0;
};

class updater : public qor::core::software_updater {
public:
    bool flash(qor::core::fw_repo const& firmware, qor::core::status_callback callback) override {
        // Noted before the callbacks run, so both can already look at the thread and the version.
        flash_thread = std::this_thread::get_id();
        flashed = firmware.get_version().to_string();
        if (callback)
            callback(qorzen::OpenStatusType::Progress, "flashing", 0.5);
        // Runs on the flashing thread before the result is read, so it may block the flash or
        // still change `flash_result`.
        if (on_flash)
            on_flash();
        return flash_result;
    }
    bool requires_update(qor::core::fw_repo const&) const override { return false; }
    std::vector<qor::core::chip_info> get_chip_info() override { return chips; }

    std::vector<qor::core::chip_info> chips;
    bool flash_result = true;
    std::function<void()> on_flash;
    std::thread::id flash_thread;
    // The version of the package last flashed.
    std::string flashed;
};

class clock : public qor::core::rtc {
public:
    clock() = default;
    explicit clock(call_log& l) : log(&l) {}
    ~clock() override {
        if (log)
            ++log->destroyed;
    }
    std::chrono::system_clock::time_point get(bool& failed) override {
        // Written on success too, so a true left by an earlier read does not remain.
        failed = fail_read;
        return fail_read ? std::chrono::system_clock::time_point{} : now() + offset;
    }
    bool set(std::chrono::system_clock::time_point const& t) override {
        ++sets;
        if (!set_result)
            return false;
        // Keeps the distance to the system clock and not the time itself, so the clock runs on:
        // set one hour ahead, it still reads one hour ahead ten minutes later. A refused set is
        // counted but leaves the old distance.
        offset = t - now();
        return true;
    }
    static std::chrono::system_clock::time_point now() { return std::chrono::system_clock::now(); }

    std::chrono::system_clock::duration offset{};
    bool fail_read = false;
    bool set_result = true;
    int sets = 0;

private:
    call_log* log = nullptr;
};

// Carries a version and nothing else: lookups of images and chip versions fail, whatever the name.
class repo : public qor::core::fw_repo {
public:
    bool get_fw(std::string const&, std::vector<std::uint8_t>&) const override { return false; }
    bool get_chip_version(std::string const&, qor::core::fw_version&) const override {
        return false;
    }
    qor::core::fw_version const& get_version() const override { return version; }
    qor::core::fw_version version;
};

// A device with the given components; returns the device and leaves raw
// pointers to its components in the out-parameters that are not null.
struct parts {
    // Borrowed pointers, to be used only while the device lives. One stays null when the recipe
    // leaves that component out.
    communication* comm = nullptr;
    settings* store = nullptr;
    hardware_info* hardware = nullptr;
    updater* update = nullptr;
    clock* rtc = nullptr;
};

struct recipe {
    unsigned code = 0;
    char const* name = "Zentra ONYX 2";
    std::string serial = "GS0001";
    char const* fw_dist_id = "fake";
    bool with_settings = true;
    bool with_hardware = true;
    bool with_updater = false;
    bool with_clock = false;
    qor::core::event_manager* em = nullptr;
};

// The communication component is added whatever the recipe says; the others follow their flags.
// The parts are built without a call log, so a test that needs one has to construct the component
// itself.
inline std::unique_ptr<qor::core::device> make(recipe const& r, parts* out = nullptr) {
    auto dev = std::make_unique<qor::core::device>(info_of(r.code, r.name, r.fw_dist_id), r.em,
                                                   std::string(r.name) + " " + r.serial, r.serial,
                                                   nullptr);
    parts made;
    made.comm = new communication;
    dev->add_component(made.comm);
    if (r.with_settings) {
        made.store = new settings;
        dev->add_component(made.store);
    }
    if (r.with_hardware) {
        made.hardware = new hardware_info;
        dev->add_component(made.hardware);
    }
    if (r.with_updater) {
        made.update = new updater;
        dev->add_component(made.update);
    }
    if (r.with_clock) {
        made.rtc = new clock;
        dev->add_component(made.rtc);
    }
    // The whole struct is replaced, so pointers from an earlier call do not linger: parts not made
    // this time become null.
    if (out)
        *out = made;
    return dev;
}

} // namespace fake

// The settings component used from two threads at once: the device view's
// background write and a fresh read of the device from the GUI thread.
#include "core/device/device.h"
#include "core/device/zentra/zentra_settings.h"
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "qorzen/device/idevice_settings.h"
#include "sim/read_gate.h"
#include "sim/simd/served_simulation.h"
#include "sim/test_device.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qor::core;

// Two little-endian 16-bit members, `a` and `b`.
class pair_serializer : public isettings_serializer {
public:
    value get(unsigned char* data, unsigned len) override {
        value::object_t tree;
        if (len >= 4) {
            tree["a"] = value(static_cast<unsigned long>(data[0] | data[1] << 8));
            tree["b"] = value(static_cast<unsigned long>(data[2] | data[3] << 8));
        }
        return value(std::move(tree));
    }
    bool set(value const& tree, unsigned char* data, unsigned len) override {
        if (len < 4)
            return false;
        auto const a = tree.get("a").get_uint();
        auto const b = tree.get("b").get_uint();
        data[0] = static_cast<unsigned char>(a);
        data[1] = static_cast<unsigned char>(a >> 8);
        data[2] = static_cast<unsigned char>(b);
        data[3] = static_cast<unsigned char>(b >> 8);
        return true;
    }
    std::uint32_t get_size() const override { return 4; }
};

class four_byte_settings : public qorzen::IDeviceSettings {
public:
    explicit four_byte_settings(qorzen::Device* device) : IDeviceSettings(device, 4) {
        // A loaded test machine can miss the device's own 50 ms.
        readTimeout = std::chrono::milliseconds(1000);
    }
};

TEST(zentra_settings_threads, a_read_during_a_background_write_waits_for_it) {
    auto lib = qorzen::sim::TestDevice::Make();
    lib->addSettings<four_byte_settings>();
    qorzen::sim::BehaveAsAttached(lib->simulated());
    lib->simulated().configure([](auto& state) { state.settingsBlock = {0x10, 0x32, 0x54, 0x76}; });
    event_manager em;
    std::atomic<int> errors{0};
    em.add_event_callback(
        [&](std::string, event_level level) { errors += level == event_level::error ? 1 : 0; });
    device core(nullptr, &em, "Test Device", lib->getSerial(), nullptr);
    auto* settings = new zentra_settings(lib, std::make_unique<pair_serializer>());
    core.add_component(settings);
    ASSERT_TRUE(lib->getCommunication()->open());
    ASSERT_TRUE(settings->refresh());
    value* tree = settings->get();
    ASSERT_NE(tree, nullptr);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (unsigned long i = 1; i <= 20; ++i) {
            tree->get("a") = value(0x1000ul + i);
            EXPECT_TRUE(settings->apply(true));
        }
        written = true;
    });
    unsigned long last = 0;
    while (!written) {
        value const fresh = settings->read_settings();
        ASSERT_TRUE(fresh.is_object());
        // Each read sees one whole block, and never an older one than before.
        unsigned long const a = fresh.get("a").get_uint();
        EXPECT_TRUE(a == 0x3210 || (a > 0x1000 && a <= 0x1014)) << std::hex << a;
        EXPECT_EQ(fresh.get("b").get_uint(), 0x7654u);
        if (a != 0x3210) {
            EXPECT_GE(a, last);
            last = a;
        }
    }
    writer.join();
    EXPECT_EQ(lib->simulated().state().settingsBlock[0], 0x14);
    EXPECT_EQ(errors.load(), 0);
    lib->getCommunication()->close();
}

// Reads wait out a device that holds its answer until the test lets it go.
class patient_settings : public qorzen::IDeviceSettings {
public:
    explicit patient_settings(qorzen::Device* device) : IDeviceSettings(device, 4) {
        readTimeout = std::chrono::milliseconds(10000);
    }
};

// A task of each kind runs while the device holds its answer and the tree's
// thread keeps editing: no two threads touch the tree, a write sends the tree
// as the task's start found it, and every edit made meanwhile survives the
// task's end.
TEST(zentra_settings_threads, edits_made_while_a_task_runs_survive_it) {
    auto lib = qorzen::sim::TestDevice::Make();
    lib->addSettings<patient_settings>();
    qorzen::sim::BehaveAsAttached(lib->simulated());
    event_manager em;
    device core(nullptr, &em, "Test Device", lib->getSerial(), nullptr);
    auto* settings = new zentra_settings(lib, std::make_unique<pair_serializer>());
    core.add_component(settings);
    ASSERT_TRUE(lib->getCommunication()->open());
    ASSERT_TRUE(settings->refresh());
    value* tree = settings->get();
    ASSERT_NE(tree, nullptr);
    value* const b = &tree->get("b");

    using op = qor::core::settings::operation;
    struct step {
        char const* name;
        op operation;
        unsigned long a_before; // edited before the task starts
        unsigned long a_after;  // what the device then holds
    } const steps[] = {
        {"write", op::write, 0x1111, 0x1111},
        {"read", op::read, 0x4444, 0x1111},
        {"defaults", op::defaults, 0x5555, 0x3210},
    };
    // Each task reads the block back: it is caught there.
    qorzen::sim::ReadGate gate(lib->simulated());
    unsigned long edit = 0x2000;
    std::size_t held = 0;
    for (auto const& s : steps) {
        SCOPED_TRACE(s.name);
        tree->get("a") = s.a_before;
        gate.hold();
        auto task = settings->start(s.operation, true);
        std::atomic<bool> ran{false};
        std::thread worker([&] {
            settings->run(task);
            ran = true;
        });
        ASSERT_TRUE(gate.waitHeld(++held, std::chrono::seconds(20)));
        *b = ++edit;
        gate.release();
        while (!ran) {
            *b = ++edit;
            std::this_thread::yield();
        }
        worker.join();
        settings->finish(task);
        EXPECT_TRUE(task.ok);
        EXPECT_EQ(&tree->get("b"), b);
        EXPECT_EQ(b->get_uint(), edit) << "the edit made meanwhile stays";
        EXPECT_EQ(tree->get("a").get_uint(), s.a_after);
        auto const block = lib->simulated().state().settingsBlock;
        EXPECT_EQ(block[0] | block[1] << 8, static_cast<int>(s.a_after));
        EXPECT_EQ(block[2] | block[3] << 8, 0x7654) << "nothing edited meanwhile was sent";
    }
    lib->getCommunication()->close();
}

} // namespace

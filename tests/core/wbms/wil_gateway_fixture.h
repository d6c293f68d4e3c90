#pragma once

// The library's own VEL-wBMS model opened over the loopback driver against a
// simulated device with a WIL gateway, its events recorded and the
// exchange's waits shortened; the requests the host sent read back off the
// device.
#include "core/device/device.h"
#include "core/device/zentra/generic_api_link.h"
#include "core/device/zentra/zentra_discovery.h"
#include "core/event_manager.h"
#include "core/wbms/wil_client.h"
#include "qorzen/base/found_device.h"
#include "qorzen/device/device.h"
#include "qorzen/models/model_factory.h"
#include "sim/loopback_driver.h"
#include "sim/simd/served_information.h"
#include "sim/simd/served_settings.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_device.h"
#include "sim/simulated_wil_gateway.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace wbms_testing {

using namespace std::chrono_literals;
using qor::core::event_level;

struct event {
    std::string text;
    event_level level;
    friend bool operator==(event const&, event const&) = default;
    friend std::ostream& operator<<(std::ostream& out, event const& e) {
        return out << static_cast<int>(e.level) << " \"" << e.text << "\"";
    }
};
inline event info(std::string text) {
    return {std::move(text), event_level::info};
}
inline event error(std::string text) {
    return {std::move(text), event_level::error};
}

// One request the host sent: its extended command and the command's data.
struct request {
    std::uint16_t command;
    std::vector<std::uint8_t> data;
    friend bool operator==(request const&, request const&) = default;
    friend std::ostream& operator<<(std::ostream& out, request const& r) {
        out << "0x" << std::hex << r.command << " [";
        for (auto b : r.data)
            out << ' ' << static_cast<int>(b);
        return out << " ]" << std::dec << " (" << r.data.size() << " bytes)";
    }
};

// A function request as the wire carries it: length field, 0x01, target,
// function byte, data.
inline request wil(std::uint16_t length, std::uint8_t target, std::uint8_t function,
                   std::vector<std::uint8_t> data = {}) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(length),
                                  static_cast<std::uint8_t>(length >> 8), 0x01, target, function};
    out.insert(out.end(), data.begin(), data.end());
    return {0x2F, out};
}
// A result fetch of the target.
inline request fetch(std::uint8_t target) {
    return {0x2E, {0x01, target, 0x00}};
}

template <class T> std::vector<T> join(std::initializer_list<std::vector<T>> parts) {
    std::vector<T> out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The gateway requests the host sent a simulated device (WIL functions,
// polls, fetches, keys), in order.
inline std::vector<request> gateway_requests(qorzen::sim::SimulatedDevice const& device) {
    std::vector<request> out;
    for (auto const& frame : device.frames()) {
        auto const command = frame.extendedCommand();
        if (!command)
            continue;
        auto const code = static_cast<std::uint16_t>(*command);
        if (code == 0x2F || code == 0x1D || code == 0x2E || code == 0x3C)
            out.push_back({code, frame.extendedData()});
    }
    return out;
}

// The waits of the tests: short enough to time out quickly where no reply
// comes.
inline qor::core::wil_client::timing test_timing() {
    qor::core::wil_client::timing t;
    t.reply = 250ms;
    t.settle = 1ms;
    t.before_fetch = 1ms;
    return t;
}

// Where the reply comes, it ends the wait: a long wait costs nothing there
// and holds on a loaded machine.
inline constexpr std::chrono::milliseconds answered_reply = 2s;

// Whether a script leaves a request without the reply its wait takes.
inline bool leaves_unanswered(std::vector<qorzen::sim::WilScript> const& scripts) {
    using K = qorzen::sim::WilScript::Kind;
    return std::any_of(scripts.begin(), scripts.end(), [](auto const& s) {
        return s.kind == K::Silence || s.kind == K::Held ||
               (s.kind == K::WrongFunction && s.step == qorzen::sim::WilScript::Step::Request);
    });
}

// The reply wait for the gateway's scripts: short only when a wait will end
// by time.
inline void wait_for_replies_of(std::vector<qorzen::sim::WilScript> const& scripts) {
    auto t = qor::core::wil_client::get_timing();
    t.reply = leaves_unanswered(scripts) ? test_timing().reply : answered_reply;
    qor::core::wil_client::set_timing(t);
}

// A clock for the client's timing that moves only by the client's sleeps and
// by what the test says each status poll's reply took: the gateway's count
// of polls tells which replies have come in when the client reads it.
class poll_clock {
public:
    using duration = std::chrono::nanoseconds;

    poll_clock(qorzen::sim::SimulatedWilGateway const& gateway, std::vector<duration> replies)
        : shared_(std::make_shared<shared>(gateway, std::move(replies))) {}

    // The timing with this clock and its sleep in place of the real ones.
    qor::core::wil_client::timing on(qor::core::wil_client::timing t) const {
        t.now = [s = shared_] {
            std::lock_guard lock(s->mutex);
            auto const polls = std::min(s->gateway->state().polls.size(), s->replies.size());
            auto at = s->slept;
            for (std::size_t i = 0; i < polls; ++i)
                at += s->replies[i];
            return qor::core::wil_client::timing::clock::time_point(at);
        };
        t.sleep = [s = shared_](duration length) {
            std::lock_guard lock(s->mutex);
            s->slept += length;
            s->sleeps.push_back(length);
        };
        return t;
    }
    std::vector<duration> sleeps() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->sleeps;
    }

private:
    struct shared {
        shared(qorzen::sim::SimulatedWilGateway const& g, std::vector<duration> r)
            : gateway(&g), replies(std::move(r)) {}
        qorzen::sim::SimulatedWilGateway const* gateway;
        std::vector<duration> const replies;
        std::mutex mutex;
        duration slept{0};
        std::vector<duration> sleeps;
    };
    std::shared_ptr<shared> shared_;
};

class wil_gateway_test : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = test_timing();
        t.reply = answered_reply;
        qor::core::wil_client::set_timing(t);
        events.add_event_callback([log = log](std::string text, event_level level) {
            std::lock_guard lock(log->mutex);
            log->events.push_back({std::move(text), level});
        });
        auto const* rule = qorzen::ModelFactory::FindRuleFor("VELwBMS");
        ASSERT_NE(rule, nullptr);
        std::string const serial = qorzen::ModelFactory::ExampleSerial(*rule);
        sim->configure([&](qorzen::sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum(serial);
            state.settingsBlock = qorzen::sim::SettingsBlock("VELwBMS");
        });
        qorzen::sim::BehaveAsAttached(*sim);
        // The information page's requests are answered, as a gateway does:
        // unanswered, each held the device's request lock for its whole wait
        // and stalled the pages' gateway requests behind it.
        qorzen::sim::AnswerInformation(*sim);
        qorzen::FoundDevice found;
        found.handle = 5;
        std::strncpy(found.serial, serial.c_str(), sizeof found.serial - 1);
        found.makeDriver = [sim = sim](qorzen::ReportFunction const& report, qorzen::zendevice_t&) {
            return std::make_unique<qorzen::sim::LoopbackDriver>(report, sim);
        };
        library = qorzen::ModelFactory::Make(found);
        ASSERT_TRUE(library);
        core = qor::core::wrap_zentra_device(library, &events, nullptr);
        ASSERT_TRUE(core);
        ASSERT_TRUE(core->open([](auto, auto const&, auto) {}, 0));
        sim->clearRecords();
        take_events();
    }
    void TearDown() override {
        if (core)
            core->close();
        qor::core::wil_client::set_timing({});
    }

    // Takes the gateway's versions afresh, as opening would.
    void set_wil_version(std::optional<std::uint32_t> version) {
        gateway.configure([&](qorzen::sim::WilGatewayState& s) { s.wilVersion = version; });
        ASSERT_TRUE(library->refreshComponentVersions());
        sim->clearRecords();
    }

    std::vector<event> take_events() {
        std::lock_guard lock(log->mutex);
        return std::exchange(log->events, {});
    }
    // The gateway requests the host sent (WIL functions, polls, fetches, keys).
    std::vector<request> requests() const { return gateway_requests(*sim); }

    struct event_log {
        std::mutex mutex;
        std::vector<event> events;
    };
    std::shared_ptr<event_log> log = std::make_shared<event_log>();
    qor::core::event_manager events;
    // The open's and the version refresh's replies, on a loaded machine.
    qorzen::sim::OpenReplyWait replies{1000ms};
    qorzen::sim::SettingsReadWait reads{1000ms};
    std::shared_ptr<qorzen::sim::SimulatedDevice> sim =
        std::make_shared<qorzen::sim::SimulatedDevice>();
    qorzen::sim::SimulatedWilGateway gateway{*sim};
    std::shared_ptr<qorzen::Device> library;
    std::unique_ptr<qor::core::device> core;
    // The gateway link the key operations take.
    qor::core::generic_api_link link() const { return qor::core::generic_api_link(library); }
};

} // namespace wbms_testing

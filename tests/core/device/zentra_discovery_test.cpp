// Discovery of the devices a stand-in daemon serves, as the program sees
// them: core devices of the right kind with their components, and one
// library device shared by every core device found over it.

#include "core/device/components/device_component.h"
#include "core/device/device.h"
#include "core/device/zentra/zentra_discovery.h"
#include "core/event_manager.h"
#include "qorzen/device/device.h"
#include "qorzen/device_finder.h"
#include "qorzen/event/api_event.h"
#include "qorzen/models/model_factory.h"
#include "sim/simd/served_simulation.h"
#include "sim/simd/stand_in_daemon.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace qor::core;
using ctype = device_component::type;
namespace sim = qorzen::sim;

using device_list = std::vector<std::unique_ptr<device>>;

// Events of one manager, from whatever thread raises them.
class event_log {
public:
    void attach(event_manager& em) {
        em.add_event_callback([this](std::string text, event_level level) {
            std::lock_guard guard(mutex_);
            events_.emplace_back(std::move(text), level);
        });
    }
    std::vector<std::string> at(event_level level) const {
        std::lock_guard guard(mutex_);
        std::vector<std::string> texts;
        for (auto const& [text, l] : events_) {
            if (l == level) {
                texts.push_back(text);
            }
        }
        return texts;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, event_level>> events_;
};

std::string recovery_warning(std::string const& product) {
    return "Unable to find recovery firmware for the following device: " + product +
           ". Please download any firmware for the device. Then, disconnect the device, "
           "refresh the device list, and reconnect.";
}

std::set<ctype> types_of(device const& d) {
    std::set<ctype> types;
    for (auto const& [type, component] : d.get_components()) {
        types.insert(type);
    }
    return types;
}

class zentra_discovery : public testing::Test {
protected:
    void SetUp() override {
        log.attach(em);
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
        // Nothing of the user's firmware store or configuration may play a part.
        if (char const* home = std::getenv("HOME")) {
            saved_home_ = home;
        }
        char pattern[] = "/tmp/pd-discovery-home-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        ::setenv("HOME", home_.c_str(), 1);
        // Whatever an earlier test left known is forgotten by a call that sees nothing.
        ASSERT_TRUE(qorzen::DeviceFinder::FindAll().empty());
    }
    void TearDown() override {
        if (saved_home_) {
            ::setenv("HOME", saved_home_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // A simulated device served under that serial, left attached.
    std::shared_ptr<sim::SimulatedDevice> serve(sim::StandInDaemon& daemon,
                                                std::string const& serial) {
        auto simulated = std::make_shared<sim::SimulatedDevice>();
        simulated->configure([&](sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum(serial);
            state.settingsBlock = std::vector<std::uint8_t>(64, 0x11);
        });
        sim::BehaveAsAttached(*simulated);
        daemon.addDevice(sim::Serve(simulated, serial));
        return simulated;
    }

    // Declared first: the manager may still deliver events while it goes.
    event_log log;
    event_manager em;

private:
    sim::OpenReplyWait patient_{sim::PatientReply};
    std::optional<std::string> saved_home_;
    std::string home_;
};

TEST_F(zentra_discovery, served_devices_become_core_devices_of_their_kind) {
    struct expected_device {
        char const* serial;
        std::uint32_t code;
        char const* product;
        std::set<ctype> extra; // beyond communication, updater, hardware info and clock
    };
    std::vector<expected_device> const expected{
        {"O31234", 1, "Zentra ONYX 3", {ctype::runelet_script, ctype::disk_formatter}},
        {"MR0042",
         23,
         "VEL-Marl",
         {ctype::runelet_script, ctype::disk_formatter, ctype::accessory_flasher}},
        {"P30007", 10, "VEL-Pell 3", {ctype::accessory_flasher}},
    };
    sim::StandInDaemon daemon;
    std::vector<std::shared_ptr<sim::SimulatedDevice>> served;
    for (auto const& e : expected) {
        ASSERT_NE(qorzen::ModelFactory::FindRule(e.serial), nullptr) << e.serial;
        served.push_back(serve(daemon, e.serial));
    }
    // A model the program does not show.
    auto const* tollbus3 = qorzen::ModelFactory::FindRuleFor("Tollbus3");
    ASSERT_NE(tollbus3, nullptr);
    served.push_back(serve(daemon, qorzen::ModelFactory::ExampleSerial(*tollbus3)));
    ASSERT_TRUE(daemon.start());

    auto const found = device::find_all(&em, nullptr);
    ASSERT_EQ(found.size(), expected.size());
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < found.size(); ++i) {
        auto const& d = *found[i];
        auto const& e = expected[i];
        SCOPED_TRACE(e.serial);
        EXPECT_EQ(d.get_id(), e.serial);
        EXPECT_EQ(static_cast<std::uint32_t>(d.get_type()), e.code);
        EXPECT_EQ(d.describe(), std::string(e.product) + " " + e.serial);
        EXPECT_FALSE(d.is_open());
        // No firmware store holds anything for the device.
        EXPECT_EQ(d.recovery_firmware(), nullptr);

        std::set<ctype> types{ctype::communication, ctype::software_updater, ctype::hardware_info,
                              ctype::rtc};
        types.insert(e.extra.begin(), e.extra.end());
        if (d.has(ctype::settings)) {
            types.insert(ctype::settings);
        }
        EXPECT_EQ(types_of(d), types);
        warnings.push_back(recovery_warning(e.product));
    }
    // Every library device carries the firmware-update extension: each is
    // still listed, with the warning.
    EXPECT_EQ(log.at(event_level::warning), warnings);
    EXPECT_TRUE(log.at(event_level::error).empty());

    // Found again, nobody is told twice.
    EXPECT_EQ(device::find_all(&em, nullptr).size(), expected.size());
    EXPECT_EQ(log.at(event_level::warning), warnings);
}

// The holder keeps its first object and throws the later one away with
// close_on_destroy cleared, so the shared connection stays open.
TEST_F(zentra_discovery, a_device_found_again_shares_its_library_device) {
    sim::StandInDaemon daemon;
    auto const simulated = serve(daemon, "O31234");
    ASSERT_TRUE(daemon.start());

    auto first = device::find_all(&em, nullptr);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0]->open(nullptr, 0));
    ASSERT_TRUE(first[0]->is_open());

    auto again = device::find_all(&em, nullptr);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].get(), first[0].get());
    EXPECT_EQ(again[0]->get_id(), first[0]->get_id());
    // New components over the library device the first object opened.
    EXPECT_NE(again[0]->get(ctype::communication), first[0]->get(ctype::communication));
    EXPECT_TRUE(again[0]->is_open());
    again[0]->close_on_destroy = false;
    again.clear();
    EXPECT_TRUE(first[0]->is_open());
    EXPECT_TRUE(daemon.streamConnected("O31234"));

    // Thrown away with the flag set, the later object takes the connection with it.
    auto third = device::find_all(&em, nullptr);
    ASSERT_EQ(third.size(), 1u);
    third.clear();
    EXPECT_FALSE(first[0]->is_open());
    first.clear();
}

// The loss of one device reaches its own handle only.
TEST_F(zentra_discovery, a_lost_device_reaches_its_disconnect_handle) {
    sim::StandInDaemon daemon;
    serve(daemon, "O31234");
    serve(daemon, "MR0042");
    ASSERT_TRUE(daemon.start());
    // Before the devices: their handles may run until they are gone.
    std::atomic<int> lost{0}, other{0};
    auto found = device::find_all(&em, nullptr);
    ASSERT_EQ(found.size(), 2u);
    found[0]->add_disconnect_handle([&lost] { ++lost; });
    found[1]->add_disconnect_handle([&other] { ++other; });
    ASSERT_TRUE(found[0]->open(nullptr, 0));
    ASSERT_TRUE(found[1]->open(nullptr, 0));

    daemon.dropStream("O31234");
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lost == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(found[0]->is_open());
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(found[1]->is_open());
}

TEST_F(zentra_discovery, nothing_is_found_while_the_daemon_is_off) {
    {
        sim::StandInDaemon daemon;
        serve(daemon, "O31234");
        ASSERT_TRUE(daemon.start());
        EXPECT_EQ(device::find_all(&em, nullptr).size(), 1u);
    }
    EXPECT_TRUE(device::find_all(&em, nullptr).empty());
    EXPECT_TRUE(find_zentra_devices(&em, nullptr).empty());
    // The log says why: the library's own event, not only an empty list.
    auto const why = qorzen::APIEvent(qorzen::APIEvent::Type::TetherdUnreachable,
                                      qorzen::APIEvent::Severity::Warning)
                         .describe();
    auto const infos = log.at(event_level::info);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), why), 2) << "one per discovery";
}

// Whatever the library says about a failed open reaches the program's
// events with its text, errors included.
TEST_F(zentra_discovery, a_failed_open_tells_why) {
    using type = qorzen::APIEvent::Type;
    struct failed_open {
        char const* name;
        std::optional<std::string> open_reply; // the daemon's reply to open
        bool silent;                           // the device answers nothing
        std::vector<type> any_of;              // the model decides which one
    } const cases[] = {
        {"device gone", "0", false, {type::DeviceDisconnected}},
        {"nothing listens on the stream", "127.0.0.1 1", false, {type::DriverFailedToOpen}},
        {"the device is silent",
         std::nullopt,
         true,
         {type::NoSerialNumber, type::NoSerialNumber12V, type::NoSerialNumberFW,
          type::NoSerialNumberFW12V}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sim::StandInDaemon::Options options;
        options.open = c.open_reply;
        sim::StandInDaemon daemon(options);
        auto const simulated = serve(daemon, "O31234");
        if (c.silent) {
            simulated->inject(qorzen::Command::RequestSerialNumber, sim::Fault::NoAnswer(),
                              sim::SimulatedDevice::Always);
        }
        // A silent device sits out every wait.
        sim::OpenReplyWait const wait(c.silent ? std::chrono::milliseconds(10) : sim::PatientReply);
        ASSERT_TRUE(daemon.start());
        auto found = device::find_all(&em, nullptr);
        ASSERT_EQ(found.size(), 1u);
        auto const before = log.at(event_level::info).size();
        EXPECT_FALSE(found[0]->open(nullptr, 0));
        auto const infos = log.at(event_level::info);
        std::vector<std::string> const raised(infos.begin() + static_cast<long>(before),
                                              infos.end());
        bool named = false;
        for (auto const event : c.any_of) {
            // Raised for the device: its name stands where "API" does.
            auto const text =
                qorzen::APIEvent(event, qorzen::APIEvent::Severity::Warning).describe();
            auto const tail = text.substr(text.find(' '));
            for (auto const& line : raised) {
                named = named || (line.size() >= tail.size() &&
                                  line.compare(line.size() - tail.size(), tail.size(), tail) == 0);
            }
        }
        EXPECT_TRUE(named) << ::testing::PrintToString(raised);
    }
}

} // namespace

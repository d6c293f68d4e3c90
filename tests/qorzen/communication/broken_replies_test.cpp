// Replies cut short, replies with a broken length field and garbage between
// replies, from the simulated device behind a pseudo-terminal to the CDC-ACM
// driver: each costs at most the request it hit, and every whole reply after
// it is read exactly, by the request that asked for it.

#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/device/device.h"
#include "qorzen/drivers/cdcacm.h"
#include "sim/device_link.h"
#include "sim/pty_device.h"
#include "sim/system_tree.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using sim::DeviceState;
using sim::Fault;
using sim::RequestKey;
namespace reply = sim::reply;

// The wait of a request whose reply is broken: nothing but its failure can
// come of it. A request answered whole ends with its reply.
constexpr auto Broken = 20ms;
constexpr auto Whole = 5s;

Bytes Pattern(size_t size, int seed) {
    Bytes block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<uint8_t>(i * 13 + static_cast<size_t>(seed) * 7);
    return block;
}

// What a request gave: nothing, something other than what the device holds,
// or exactly that.
enum class Got { Failure, Wrong, Exact };

void PrintTo(Got got, std::ostream* out) {
    *out << (got == Got::Failure ? "failure" : got == Got::Wrong ? "a wrong answer" : "exact");
}

Got Judge(bool answered, bool exact) {
    return !answered ? Got::Failure : exact ? Got::Exact : Got::Wrong;
}

// One kind of request the command channel answers: how a round changes what
// its reply reports (so that a reply handed to another request shows), and
// what a read of it gave.
struct Kind {
    const char* name;
    RequestKey key;
    std::function<void(DeviceState&, int round)> vary;
    std::function<Got(Communication&, const DeviceState&, std::chrono::milliseconds)> read;
};

const std::vector<Kind>& Kinds() {
    using Wait = std::chrono::milliseconds;
    static const std::vector<Kind> kinds = {
        {"settings", Command::ReadSettings,
         [](DeviceState& s, int round) { s.settingsBlock = Pattern(48, round); },
         [](Communication& com, const DeviceState& s, Wait wait) {
             Bytes got;
             const bool answered = com.getSettingsSync(got, wait);
             return Judge(answered, got == reply::SettingsData(s.settingsBlock));
         }},
        {"serial number", Command::RequestSerialNumber,
         [](DeviceState& s, int round) {
             s.serial = 16796160 + 1000 + static_cast<uint32_t>(round);
         },
         [](Communication& com, const DeviceState& s, Wait wait) {
             const auto got = com.getSerialNumberSync(wait);
             return Judge(got != nullptr,
                          got && got->serial == Device::SerialNumToString(s.serial));
         }},
        {"main version", Command::GetMainVersion,
         [](DeviceState& s, int round) {
             s.mainVersion = {3, static_cast<uint8_t>(round)};
             s.secondaryVersions = {reply::Version{1, static_cast<uint8_t>(round + 1)}};
         },
         [](Communication& com, const DeviceState& s, Wait wait) {
             const std::vector<std::optional<DeviceAppVersion>> want = {
                 DeviceAppVersion{s.mainVersion.first, s.mainVersion.second},
                 DeviceAppVersion{s.secondaryVersions[0]->first, s.secondaryVersions[0]->second}};
             const auto got = com.getVersionsSync(wait);
             // The main chip's alone, right, when the secondary reply did
             // not come in time: that request failed, nothing is wrong.
             if (got && *got == decltype(want){want[0]})
                 return Got::Failure;
             return Judge(got.has_value(), got == want);
         }},
        {"logical disk", Command::GetLogicalDiskInfo,
         [](DeviceState& s, int round) {
             s.disk = {true, 4096 + static_cast<uint32_t>(round), 0, 512};
         },
         [](Communication& com, const DeviceState& s, Wait wait) {
             const auto got = com.getLogicalDiskInfoSync(wait);
             return Judge(got != nullptr, got && got->connected &&
                                              got->numSectors == s.disk.numSectors &&
                                              got->bytesPerSector == s.disk.bytesPerSector);
         }},
        {"component versions", ExtendedCommand::GetComponentVersions,
         [](DeviceState& s, int round) {
             const auto r = static_cast<uint32_t>(round);
             s.components = {{true, 1, 2, 0x0A0B0000 + r, 0x01020300 + r, 0}};
         },
         [](Communication& com, const DeviceState& s, Wait wait) {
             const auto got = com.getComponentVersionsSync(wait);
             return Judge(got.has_value(), got && got->size() == 1 &&
                                               (*got)[0].identifier == s.components[0].identifier &&
                                               (*got)[0].dotVersion == s.components[0].dotVersion);
         }},
        {"client id", ExtendedCommand::Protobuf,
         [](DeviceState& s, int round) { s.clientId = 0x5000 + static_cast<uint32_t>(round); },
         [](Communication& com, const DeviceState& s, Wait wait) {
             const auto got = com.getClientIDSync(wait);
             return Judge(got.has_value(), got == s.clientId);
         }},
    };
    return kinds;
}

// A whole reply of each kind, as the device frames it.
Bytes WholeFrame(const Kind& kind) {
    sim::DeviceLink link;
    link.device->configure([&](DeviceState& s) { kind.vary(s, 0); });
    Bytes frame;
    link.device->inject(kind.key, Fault::Rewritten([&](Bytes bytes) {
                            frame = bytes;
                            return bytes;
                        }));
    EXPECT_EQ(kind.read(*link.com, link.device->state(), Whole), Got::Exact) << kind.name;
    return frame;
}

// What a wire fault makes of a whole frame.
struct Breakage {
    std::string name;
    Fault::Rewrite rewrite;
};

// The frame cut at every length, and its length field too large, too small
// and below its header. (One short on an even frame names an odd frame with
// its pad byte, as the device sends one; that no framing can tell.)
std::vector<Breakage> Breakages(const Bytes& whole) {
    std::vector<Breakage> out;
    for (size_t n = 0; n < whole.size(); ++n) {
        out.push_back({"cut at " + std::to_string(n), [n](Bytes b) {
                           b.resize(n);
                           return b;
                       }});
    }
    const bool isLong = (whole[1] >> 4) == 0;
    const int length = isLong ? whole[2] | whole[3] << 8 : whole[1] >> 4;
    const std::vector<int> lengths =
        isLong ? std::vector<int>{0xFFFF, length + 1, length + 40, length - 2, length - 3, 6, 5, 0}
               : std::vector<int>{15, length + 1, length - 1, 0};
    for (const int to : lengths) {
        if (to == length || to < 0 || (!isLong && to > 15))
            continue;
        out.push_back({"length " + std::to_string(length) + " as " + std::to_string(to),
                       [isLong, to](Bytes b) {
                           if (isLong) {
                               b[2] = static_cast<uint8_t>(to);
                               b[3] = static_cast<uint8_t>(to >> 8);
                           } else {
                               b[1] = static_cast<uint8_t>(to << 4 | (b[1] & 0x0F));
                           }
                           return b;
                       }});
    }
    return out;
}

// Stray bytes and bursts of garbage, sent between two replies.
std::vector<std::pair<std::string, Bytes>> Garbage() {
    Bytes burst = Pattern(200, 5);
    // Headers that claim more than follows, inside the noise.
    const Bytes headers[] = {{0xAA, 0x00, 0xFF, 0xFF, 0x3C, 0x00},
                             {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0xFF, 0x7F},
                             {0xAA, 0xFB, 0x01}};
    size_t at = 20;
    for (const auto& h : headers) {
        std::copy(h.begin(), h.end(), burst.begin() + static_cast<std::ptrdiff_t>(at));
        at += 60;
    }
    return {{"stray byte", {0x00}},
            {"stray sync byte", {0xAA}},
            {"sync and long header byte", {0xAA, 0x00}},
            {"long header claiming 65535", {0xAA, 0x00, 0xFF, 0xFF, 0x3C, 0x00}},
            {"disk-data header claiming 32767", {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0xFF, 0x7F}},
            {"short header without its payload", {0xAA, 0xF1, 0x01, 0x02}},
            {"burst", burst}};
}

// What a fault made of the reply it rewrote: its size, once it is done.
struct Rewritten {
    std::atomic<size_t> bytes{0};
    std::atomic<bool> done{false};
};

// The communication with the lock its read thread parses under, and the
// mark it parses against, in reach: a test can stand in for a read thread
// in the middle of a parse.
class ExposedCommunication : public Communication {
public:
    using Communication::Communication;
    using Communication::inputLock;
    using Communication::staleBefore;
};

class DeviceBehindPty : public testing::Test {
protected:
    void SetUp() override {
        record.handle = 13;
        tree.pointTTY(3, pty->terminal());
        auto report = recorder->reporter();
        com = std::make_unique<ExposedCommunication>(
            report, std::make_unique<CDCACM>(report, record),
            [report] { return std::make_unique<Packetizer>(report); },
            std::make_unique<Encoder>(report), std::make_unique<Decoder>(report));
        com->packetizer = com->packetizerFactory();
        ASSERT_TRUE(com->open());
    }

    void TearDown() override { com->close(); }

    // Reads `kind` after giving its reply new contents.
    Got read(const Kind& kind, std::chrono::milliseconds wait) {
        simulated->configure([&](DeviceState& s) { kind.vary(s, ++round); });
        return kind.read(*com, simulated->state(), wait);
    }

    // Every kind read whole twice, each read exactly.
    void expectEveryLaterReplyExact(const std::string& after) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& kind : Kinds())
                EXPECT_EQ(read(kind, Whole), Got::Exact)
                    << kind.name << " read " << pass << " after " << after;
        }
    }

    // Waits until the device has sent all it was asked for and the driver
    // holds it: what a fault sends has arrived before the next request.
    void awaitDelivered(size_t frames, uint64_t bytes) {
        ASSERT_TRUE(simulated->waitForFrames(frames, Whole));
        ASSERT_TRUE(simulated->waitIdle(Whole));
        ASSERT_TRUE(sim::Eventually([&] { return com->driver->rxRing.producedCount() >= bytes; }));
    }

    // The same for a reply a fault rewrites, `from` the stream position
    // before it. The device answers a frame after it has recorded it, so the
    // size is known, and the reply under way, only once the rewrite has run.
    void awaitDelivered(size_t frames, uint64_t from, const Rewritten& reply) {
        ASSERT_TRUE(simulated->waitForFrames(frames, Whole));
        ASSERT_TRUE(sim::Eventually([&] { return reply.done.load(); }));
        awaitDelivered(frames, from + reply.bytes);
    }

    sim::SystemTree tree;
    std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
    std::unique_ptr<sim::PtyDevice> pty = std::make_unique<sim::PtyDevice>(simulated);
    std::shared_ptr<sim::EventRecorder> recorder = std::make_shared<sim::EventRecorder>();
    zendevice_t record;
    std::unique_ptr<ExposedCommunication> com;
    int round = 0;
};

// Parametrised by the kind of request hit, so that the kinds run side by side.
class BrokenReplies : public DeviceBehindPty, public testing::WithParamInterface<size_t> {};

// A late reply that a parse begun before the next request holds is no
// answer to that request: the request marks the stream only once the
// parse is through.
TEST_F(DeviceBehindPty, ALateReplyInAParseUnderWayIsNoAnswerToTheNextRequest) {
    const Kind& settings = Kinds()[0];
    // The device's reply to the first request, held back until it is late.
    auto late = std::make_shared<Rewritten>();
    Bytes held;
    simulated->inject(settings.key, Fault::Rewritten([late, &held](Bytes b) {
                          held = std::move(b);
                          late->done = true; // and nothing sent
                          return Bytes{};
                      }));
    const size_t frames = simulated->frames().size() + 1;
    EXPECT_EQ(read(settings, Broken), Got::Failure);
    awaitDelivered(frames, com->driver->rxRing.producedCount(), *late);
    com->pauseReads();
    const uint64_t before = com->driver->rxRing.producedCount();
    simulated->sendBytes(held);
    awaitDelivered(frames, before + held.size());

    // A read thread that has begun a parse: it holds the stream, and the
    // mark it parses against is the one from before the next request.
    std::unique_lock parse(com->inputLock);
    const uint64_t mark = com->staleBefore;
    Got next = Got::Failure;
    std::thread request([&] { next = read(settings, Whole); });
    // A request that marks the stream under the parse sends at once; one
    // that waits for the parse sends nothing yet, so this wait runs out.
    simulated->waitForFrames(frames + 1, 300ms);
    com->handleInput(*com->packetizer, com->driver->rxRing, mark);
    parse.unlock();
    com->resumeReads();
    request.join();
    EXPECT_EQ(next, Got::Exact);
}

// The hit request fails (a broken reply is never taken for an answer) and
// costs no other request.
TEST_P(BrokenReplies, ABrokenReplyFailsOnlyItsOwnRequest) {
    const Kind& kind = Kinds()[GetParam()];
    for (const auto& breakage : Breakages(WholeFrame(kind))) {
        const std::string name = std::string(kind.name) + ", " + breakage.name;
        SCOPED_TRACE(name);
        auto sent = std::make_shared<Rewritten>();
        simulated->inject(kind.key, Fault::Rewritten([sent, &breakage](Bytes b) {
                              b = breakage.rewrite(std::move(b));
                              sent->bytes += b.size();
                              sent->done = true;
                              return b;
                          }));
        const size_t frames = simulated->frames().size() + 1;
        const uint64_t before = com->driver->rxRing.producedCount();
        EXPECT_EQ(read(kind, Broken), Got::Failure);
        awaitDelivered(frames, before, *sent);
        expectEveryLaterReplyExact(name);
        if (HasFailure())
            return;
    }
}

// Garbage between two replies may cost the request after it, never one
// further on.
TEST_P(BrokenReplies, GarbageBetweenRepliesCostsAtMostTheNextRequest) {
    const Kind& kind = Kinds()[GetParam()];
    for (const auto& [name, garbage] : Garbage()) {
        SCOPED_TRACE(name + " before " + kind.name);
        const uint64_t before = com->driver->rxRing.producedCount();
        simulated->sendBytes(garbage);
        awaitDelivered(simulated->frames().size(), before + garbage.size());
        auto sent = std::make_shared<Rewritten>();
        simulated->inject(kind.key, Fault::Rewritten([sent](Bytes b) {
                              sent->bytes += b.size();
                              sent->done = true;
                              return b;
                          }));
        const size_t frames = simulated->frames().size() + 1;
        EXPECT_NE(read(kind, Broken), Got::Wrong);
        // A reply that came after the wait is not the next request's.
        awaitDelivered(frames, before + garbage.size(), *sent);
        expectEveryLaterReplyExact(name);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenReplies, testing::Range<size_t>(0, Kinds().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = Kinds()[info.param].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace
} // namespace qorzen

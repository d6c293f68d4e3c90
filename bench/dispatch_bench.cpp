// The read thread's rate: received bytes through packetizer, decoder and
// dispatch to one registered callback, against dispatch alone of a message
// already made. Prints messages per second for both.
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/message/main51_message.h"
#include "rate_reporter.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qorzen;

void Ignore(APIEvent::Type, APIEvent::Severity) {}

// Bytes arrive only when the benchmark pushes them.
class FeedDriver : public Driver {
public:
    // Nothing here produces bytes or finds a device: the overrides only keep the opened flag, and
    // input comes in through pushRx on the base class.
    FeedDriver() : Driver(Ignore) {}
    bool open() override { return opened = true; }
    bool isOpen() override { return opened; }
    bool close() override {
        opened = false;
        return true;
    }
    std::function<void(std::vector<FoundDevice>&)> getFinder() override {
        return [](std::vector<FoundDevice>&) {
        };
    }

private:
    bool opened = false;
};

// ReadThread pushes a batch in one call, so all of it, 8192 frames of 6 bytes or 49,152 bytes, has
// to fit the receive ring at once.
constexpr size_t FramesPerBatch = 8192;

// Command replies on NetID 11, two data bytes each: AA 3B 55 n n+1 checksum.
std::vector<uint8_t> MakeBatch() {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < FramesPerBatch; ++i) {
        // The casts wrap, so the data repeats every 256 frames: i = 255 gives 55 FF 00.
        const std::vector<uint8_t> payload{0x55, uint8_t(i), uint8_t(i + 1)};
        bytes.insert(bytes.end(), {0xAA, 0x3B});
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        // The checksum covers the three payload bytes only, not the AA 3B before them.
        bytes.push_back(Packetizer::QORChecksum(payload));
    }
    return bytes;
}

std::shared_ptr<Communication> MakeCommunication() {
    auto com = std::make_shared<Communication>(
        Ignore, std::make_unique<FeedDriver>(), [] { return std::make_unique<Packetizer>(Ignore); },
        std::make_unique<Encoder>(Ignore), std::make_unique<Decoder>(Ignore));
    // Made by hand, as DispatchOnly uses the object without ever calling open().
    com->packetizer = com->packetizerFactory();
    return com;
}

// The callback keeps a reference to `count`, which must therefore outlive every dispatch. Relaxed
// order is enough because no other data is handed over through the counter.
std::shared_ptr<MessageCallback> Counter(std::atomic<size_t>& count) {
    // 0x55 is also the first payload byte in MakeBatch and the command set in DispatchOnly. Change
    // all three together, or nothing is counted and ReadThread waits without end.
    auto filter = std::make_shared<Main51MessageFilter>(static_cast<Command>(0x55));
    filter->allowInternal = true;
    return std::make_shared<MessageCallback>(
        [&count](std::shared_ptr<Message>) { count.fetch_add(1, std::memory_order_relaxed); },
        filter);
}

void ReadThread(benchmark::State& state) {
    auto com = MakeCommunication();
    std::atomic<size_t> count{0};
    com->addMessageCallback(Counter(count));
    com->open();
    const auto batch = MakeBatch();
    // Runs on across iterations because `count` is never reset: after three batches both stand at
    // 24,576.
    size_t target = 0;
    for (auto _ : state) {
        target += FramesPerBatch;
        // This thread is the ring's one producer.
        if (!com->driver->pushRx(batch.data(), batch.size())) {
            state.SkipWithError("receive ring full");
            break;
        }
        // Waiting for the whole batch puts its decoding and dispatch inside the timed iteration,
        // and keeps batches from piling up in the ring.
        while (count.load(std::memory_order_relaxed) < target)
            std::this_thread::yield();
    }
    com->close();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(FramesPerBatch));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.size()));
}

void DispatchOnly(benchmark::State& state) {
    auto com = MakeCommunication();
    std::atomic<size_t> count{0};
    com->addMessageCallback(Counter(count));
    auto message = std::make_shared<Main51Message>();
    message->command = static_cast<Command>(0x55);
    message->network = Network(Network::NetID::Main51);
    // Converted once, since passing the derived pointer would build a temporary shared_ptr on each
    // call and time that too.
    const std::shared_ptr<Message> shared = message;
    for (auto _ : state)
        com->dispatchMessage(shared);
    benchmark::DoNotOptimize(count.load());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The work happens on another thread, so the rate has to come from wall time, not from this
// thread's CPU time.
BENCHMARK(ReadThread)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DispatchOnly);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, counters] : reporter.counters)
        std::printf("%-28s %8.2f million messages per second\n", name.c_str(),
                    reporter.rate(name, "items_per_second") / 1e6);
    benchmark::Shutdown();
    return 0;
}

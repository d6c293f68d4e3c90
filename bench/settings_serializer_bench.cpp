// get then set of a 2 KB settings structure with every member kind, against
// a plain copy of the block and against the YAML export of the same tree.
// Prints get+set / YAML export (goal: at most 0.1) and get+set / memcpy, from
// the three timed in turn, round after round, each taken by its fastest round.

#include "core/enums/settings_enums.h"
#include "core/event_manager.h"
#include "core/settings/settings_serializer.h"
#include "core/value_yaml.h"
#include "cpu_time.h"
#include "sim/settings_blocks.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

namespace bench {

using namespace qor::core;

// The widths 4 + 1 + 1 + 2 add up to 8 bits, the unnamed-purpose gap bit included, so a changed
// width needs another one to give way if the total is to stay at 8.
struct flags {
    bit_field<can_baud_rate, 4> rate;
    reserved_bits<1> gap;
    bit_field<bool, 1> on;
    bit_field<std::uint8_t, 2> level;
};

struct timing {
    le<std::uint16_t> prescaler;
    std::uint8_t sync;
    std::uint8_t phase;
};

// big_settings repeats this 39 times, so a member added here grows the block, and the work of
// every timed get and set, 39-fold.
struct channel {
    bool enabled;
    std::uint8_t u8;
    std::int8_t i8;
    le<std::uint16_t> u16;
    le<std::int16_t> i16;
    le<std::uint32_t> u32;
    le<std::uint64_t> u64;
    can_mode mode;
    can_baud_rate baud;
    le<lin_baud_rate> lin_rate;
    le<power_management> power;
    ipv4_address ip;
    mac_address mac;
    bit_pack<flags> flag;
    packed_array<bool, 4> bits;
    packed_array<can_mode, 2> modes;
    timing time;
    reserved<std::uint32_t> qor_core_reserved__1;
};

struct big_settings {
    le<std::uint16_t> version;
    packed_array<channel, 39> channels;
    ipv4_address gateway;
    reserved<std::uint8_t[8]> qor_core_reserved__2;
    bool last;
};

} // namespace bench

namespace {

using namespace qor::core;

// Members are built in declaration order, so events exists before ser receives its address and
// outlives it on destruction. The constructor then fills block, target and tree in that order,
// because tree is read out of block.
struct state {
    event_manager events;
    settings_serializer<bench::big_settings> ser{&events};
    std::vector<unsigned char> block;
    std::vector<unsigned char> target;
    value tree;
    state() {
        // The fixed seed gives the same random sequence in each run, so results of different runs
        // compare the same settings.
        std::mt19937_64 rng(1);
        block = qor::testing::make_random_block<bench::big_settings>(rng).bytes;
        // Copying block gives target the same size, which the memcpy below relies on.
        target = block;
        tree = ser.get(block.data(), static_cast<unsigned>(block.size()));
    }
};

// Built on the first call and then shared by the benchmarks and by the rounds in main.
state& shared() {
    static state s;
    return s;
}

// The tree is written to target rather than back to block, so each iteration reads unchanged
// input. Building and destroying the tree are part of the measured time.
void BM_get_set(benchmark::State& st) {
    auto& s = shared();
    for (auto _ : st) {
        value tree = s.ser.get(s.block.data(), static_cast<unsigned>(s.block.size()));
        bool ok = s.ser.set(tree, s.target.data(), static_cast<unsigned>(s.target.size()));
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_get_set);

void BM_memcpy(benchmark::State& st) {
    auto& s = shared();
    for (auto _ : st) {
        std::memcpy(s.target.data(), s.block.data(), s.block.size());
        // Exposing the pointer and then clobbering memory makes the copied bytes count as used;
        // otherwise the compiler could drop the copy.
        benchmark::DoNotOptimize(s.target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy);

// Exports the tree built once in state, so the cost of get stays out of this side of the ratio.
void BM_yaml_export(benchmark::State& st) {
    auto& s = shared();
    for (auto _ : st) {
        std::string text = s.tree.encode_yaml();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_yaml_export);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the state before the first benchmark, so that no timed loop pays for it.
    auto& s = shared();
    std::printf("structure: %zu bytes, %zu top-level tree keys\n", sizeof(bench::big_settings),
                s.tree.get_object().size());
    benchmark::RunSpecifiedBenchmarks();
    // A round is many calls of each, so that the clock's grain is small.
    auto per_call = [](auto&& work) {
        // The total is divided by the number of calls, so an error of 1 microsecond in reading the
        // clock shifts the result by only 0.005.
        constexpr int calls = 200;
        return bench::thread_cpu_seconds([&] {
                   for (int i = 0; i < calls; ++i)
                       work();
               }) /
               calls;
    };
    // Larger than any real measurement, so the first round's time replaces it.
    double pair = 1e300;
    double yaml = 1e300;
    double copy = 1e300;
    for (int round = 0; round < 30; ++round) {
        pair = std::min(pair, per_call([&] {
                            value tree = s.ser.get(s.block.data(), unsigned(s.block.size()));
                            bool ok = s.ser.set(tree, s.target.data(), unsigned(s.target.size()));
                            benchmark::DoNotOptimize(ok);
                        }));
        yaml = std::min(yaml, per_call([&] {
                            std::string text = s.tree.encode_yaml();
                            benchmark::DoNotOptimize(text.data());
                        }));
        copy = std::min(copy, per_call([&] {
                            std::memcpy(s.target.data(), s.block.data(), s.block.size());
                            benchmark::DoNotOptimize(s.target.data());
                            benchmark::ClobberMemory();
                        }));
    }
    // The verdict uses the unrounded ratio: 0.1004 prints as 0.100 and still counts as NOT met.
    std::printf("get+set / YAML export = %.3f (goal at most 0.100): %s\n", pair / yaml,
                pair / yaml <= 0.1 ? "met" : "NOT met");
    std::printf("get+set / memcpy      = %.1f\n", pair / copy);
    benchmark::Shutdown();
    // A missed goal is only printed; the exit status stays 0.
    return 0;
}

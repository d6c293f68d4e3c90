// YAML export and import of a settings-like tree through the settings files'
// entry points (yaml_text, read_yaml), against the YAML library emitting and
// loading the same document as its own node tree; the goals are at most 1.2
// times the library's time for export, 1.0 for import.
#include "core/value_yaml.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

using qor::core::value;

std::size_t count_keys(value const& v) {
    std::size_t n = 0;
    if (v.is_object()) {
        for (auto const& [key, member] : v.get_object())
            n += 1 + count_keys(member);
    } else if (v.is_array()) {
        for (auto const& element : v.get_array())
            n += count_keys(element);
    }
    return n;
}

// 40 network blocks of 49 keys each, plus the 40 block keys: 2,000 keys, with
// nested objects, arrays and every scalar kind (numeric-looking strings too).
value settings_tree() {
    value::object_t root;
    for (int net = 0; net < 40; ++net) {
        value::object_t block;
        for (int i = 0; i < 11; ++i) {
            block["baud_rate_" + std::to_string(i)] = static_cast<unsigned long>(500000 + i);
            block["offset_" + std::to_string(i)] = -1000 * i - net;
            block["sample_point_" + std::to_string(i)] = 0.1 * i + 0.875;
        }
        block["enabled"] = (net % 2) == 0;
        block["name"] = "HS CAN " + std::to_string(net);
        block["serial"] = std::to_string(100000 + net);  // tagged on export
        block["mode"] = net % 3 == 0 ? "yes" : "Normal"; // "yes" tagged too
        value nil;
        nil.set_nil();
        block["reserved"] = nil;
        value::array_t filters;
        for (int f = 0; f < 8; ++f)
            filters.emplace_back(static_cast<unsigned long>(0x100 + f));
        block["filters"] = std::move(filters);
        value::object_t timing;
        timing["tseg1"] = 13u;
        timing["tseg2"] = 2u;
        timing["sjw"] = 1u;
        timing["brp"] = 4u;
        timing["fd_ratio"] = 2.5;
        block["timing"] = std::move(timing);
        value::object_t termination;
        termination["enable"] = false;
        termination["resistance"] = 120u;
        termination["label"] = "120 ohm";
        block["termination"] = std::move(termination);
        root["network_" + std::to_string(net)] = std::move(block);
    }
    return value(std::move(root));
}

std::string emit(YAML::Node const& node) {
    std::ostringstream out;
    out << node;
    return out.str();
}

value const& tree() {
    static value const t = settings_tree();
    return t;
}
std::string const& document() {
    static std::string const d = emit(tree().to_yaml());
    return d;
}

void value_export(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = qor::core::yaml_text(tree());
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["keys"] = static_cast<double>(count_keys(tree()));
}

// The node building that the node path adds to an export.
void value_to_node(benchmark::State& state) {
    for (auto _ : state) {
        YAML::Node node = tree().to_yaml();
        benchmark::DoNotOptimize(&node);
    }
}

void yaml_emit(benchmark::State& state) {
    YAML::Node const plain = YAML::Load(document());
    for (auto _ : state) {
        std::string text = emit(plain);
        benchmark::DoNotOptimize(text.data());
    }
}

void value_import(benchmark::State& state) {
    for (auto _ : state) {
        value v = qor::core::read_yaml(document());
        benchmark::DoNotOptimize(&v);
    }
}

void yaml_load(benchmark::State& state) {
    for (auto _ : state) {
        YAML::Node node = YAML::Load(document());
        benchmark::DoNotOptimize(&node);
    }
}

BENCHMARK(value_export)->Unit(benchmark::kMicrosecond);
BENCHMARK(yaml_emit)->Unit(benchmark::kMicrosecond);
BENCHMARK(value_to_node)->Unit(benchmark::kMicrosecond);
BENCHMARK(value_import)->Unit(benchmark::kMicrosecond);
BENCHMARK(yaml_load)->Unit(benchmark::kMicrosecond);

// The ratios come from the two sides timed in alternation, fastest of many
// rounds each, so that a busy machine slows both alike.
template <typename Ours, typename Theirs>
void print_ratio(char const* what, double goal, Ours ours, Theirs theirs) {
    using clock = std::chrono::steady_clock;
    auto once = [](auto& f) {
        auto start = clock::now();
        f();
        return std::chrono::duration<double, std::micro>(clock::now() - start).count();
    };
    double best_ours = 1e300, best_theirs = 1e300;
    for (int round = 0; round < 40; ++round) {
        best_ours = std::min(best_ours, once(ours));
        best_theirs = std::min(best_theirs, once(theirs));
    }
    double ratio = best_ours / best_theirs;
    std::printf("%s: value %.1f us, yaml-cpp %.1f us, ratio %.3f (goal at most %.3f): %s\n", what,
                best_ours, best_theirs, ratio, goal, ratio <= goal ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(stdout);
    YAML::Node const plain = YAML::Load(document());
    print_ratio(
        "export (2000 keys)", 1.2,
        [] { benchmark::DoNotOptimize(qor::core::yaml_text(tree()).size()); },
        [&] { benchmark::DoNotOptimize(emit(plain).size()); });
    print_ratio(
        "import (2000 keys)", 1.0,
        [] {
            value v = qor::core::read_yaml(document());
            benchmark::DoNotOptimize(&v);
        },
        [] {
            YAML::Node node = YAML::Load(document());
            benchmark::DoNotOptimize(&node);
        });
    benchmark::Shutdown();
    return 0;
}

#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

// Keeps every run's counters for the summary a benchmark prints after the
// console report. Repeated benchmarks are kept by their median, under the
// function name; single runs under their full benchmark name.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;
            auto& kept = counters[aggregate ? run.run_name.function_name : run.benchmark_name()];
            for (const auto& [name, counter] : run.counters)
                kept[name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 when the run or the counter is not there.
    double rate(const std::string& run, const std::string& counter) const {
        const auto r = counters.find(run);
        if (r == counters.end())
            return 0;
        const auto c = r->second.find(counter);
        return c == r->second.end() ? 0 : c->second;
    }

    std::map<std::string, std::map<std::string, double>> counters;
};

// Keeps the console output and remembers each run's real and CPU time per
// iteration, for the ratios a benchmark prints at its end. Repeated
// benchmarks are kept by their median, under the function name.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            const bool aggregate = r.run_type == Run::RT_Aggregate;
            if (aggregate && r.aggregate_name != "median")
                continue;
            const std::string name = aggregate ? r.run_name.function_name : r.benchmark_name();
            ns[name] = r.GetAdjustedRealTime();
            cpu_ns[name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ns;
    // What one thread spent, unaffected by others sharing the machine.
    std::map<std::string, double> cpu_ns;
};

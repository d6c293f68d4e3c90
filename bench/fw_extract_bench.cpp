// Loading a 64 MiB firmware package (the firmware page loads one at each
// change of its list) against the least any loader must do: read the file
// and compute zlib's CRC-32 over it. The ratio is printed at the end.
#include "core/firmware/fw_extract.h"
#include "core/utils.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

void put_u32(std::vector<unsigned char>& out, std::uint32_t n) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(n >> shift));
}

// Four chips of 16 MiB each behind a sealed header.
fs::path const& package_path() {
    static fs::path const path = [] {
        fs::path p = fs::temp_directory_path() /
                     ("pd-fw-extract-bench-" + std::to_string(::getpid()) + ".bin");
        std::vector<unsigned char> file{'F', 'W', 1, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0};
        for (int chip = 0; chip < 4; ++chip) {
            put_u32(file, qor::core::hash_djb2("chip_" + std::to_string(chip) + "_kxf"));
            put_u32(file, 0x01020000u);
            std::uint32_t const length = 16u << 20;
            put_u32(file, length);
            for (std::uint32_t i = 0; i < length; ++i)
                file.push_back(static_cast<unsigned char>(i * 2654435761u >> 24));
        }
        std::uint32_t const crc =
            static_cast<std::uint32_t>(::crc32(0, file.data(), static_cast<uInt>(file.size())));
        for (int i = 0; i < 4; ++i)
            file[4 + i] = static_cast<unsigned char>(crc >> (8 * i));
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<char const*>(file.data()), std::streamsize(file.size()));
        return p;
    }();
    return path;
}

void load_package() {
    qor::core::fw_extract package;
    if (!package.load(package_path()))
        std::abort();
    benchmark::DoNotOptimize(&package);
}

void read_and_crc() {
    std::vector<unsigned char> data;
    if (!qor::core::read_file(package_path(), data))
        std::abort();
    benchmark::DoNotOptimize(::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

void BM_fw_extract_load(benchmark::State& state) {
    for (auto _ : state)
        load_package();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(package_path())));
}

void BM_read_file_and_zlib_crc32(benchmark::State& state) {
    for (auto _ : state)
        read_and_crc();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(package_path())));
}

BENCHMARK(BM_fw_extract_load)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_read_file_and_zlib_crc32)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each side once per round, alternating, the fastest round of each kept:
// the file stays in the page cache, so both read the same way.
double fastest_ms(void (*work)(), int rounds) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        auto const start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    double ours = 1e300, theirs = 1e300;
    for (int round = 0; round < 5; ++round) {
        ours = std::min(ours, fastest_ms(load_package, 1));
        theirs = std::min(theirs, fastest_ms(read_and_crc, 1));
    }
    double const ratio = ours / theirs;
    std::printf("fw_extract::load of 64 MiB: %.1f ms, read + zlib crc32: %.1f ms, ratio %.2f "
                "(target <= 1.30) %s\n",
                ours, theirs, ratio, ratio <= 1.3 ? "ok" : "OVER");
    std::error_code ignored;
    fs::remove(package_path(), ignored);
    benchmark::Shutdown();
    return 0;
}

// Writing and reading the position file of a recording: 502 particles with
// the usual 65 entries (time per file) and with 2000 entries (throughput of
// the text, bytes of the file per second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "engine/state.h"
#include "files/files.h"
#include "platform/platform.h"

namespace {

// A scratch directory as the current directory for as long as it lives.
struct scratch {
    std::filesystem::path old, dir;
    scratch() {
        old = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() / ("kalvorn-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~scratch() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
};

// A recording of 502 particles spread over a few thousand sdu, with the
// fractions a run leaves behind.
void recording(int entries) {
    resetstate();
    pheadless();
    strcpy(simname, "BENCH");
    nump = MAXPART;
    numentry = (int16_t)entries;
    initmemory();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-3000.0f, 3000.0f);
    for (int p = 1; p <= nump; p++) {
        c[p] = 10;
        for (int e = 0; e < entries; e++) sx[p][e] = pos(rng), sy[p][e] = pos(rng), sz[p][e] = pos(rng) / 100;
    }
    storeinitial();
}

void writesim(benchmark::State& state) {
    scratch s;
    recording((int)state.range(0));
    for (auto _ : state) storesimulation();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)std::filesystem::file_size("BENCH.SIM"));
    freememory();
}

void readsim(benchmark::State& state) {
    scratch s;
    recording((int)state.range(0));
    storesimulation();
    for (auto _ : state) loadsimulation();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)std::filesystem::file_size("BENCH.SIM"));
    freememory();
}

BENCHMARK(writesim)->Arg(65)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(readsim)->Arg(65)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

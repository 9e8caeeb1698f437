// The whole program, headless: a 502-particle encounter drawn every step,
// from process start to exit.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

static const int steps = 20000;

static void headlessrun502(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kalvorn-bench-run-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    // two galaxies of 10 rings of 25 around their centres; crosses,
    // "sequence++", drawn every step
    std::ofstream(dir / "SPEED.SET", std::ios::binary)
        << "SPEED\r\n"
           "0 0 30 1.000000 1.000000 0 1 2 1 1 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
           "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 2 20 10 25 0 0 10\r\n"
           "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 700.000000 2 16 10 25 40 15 13\r\n"
           "14.000000 0.600000 25.000000 60.000000 -80.000000 0 0 0 0 0 0 0 0 0\r\n";
    std::ofstream(dir / "keys.txt") << "Down Down Down Down Right \"speed\" Enter F2 F4 F2 F2 F1 F1 \"iiiii\"\n"
                                    << "Space wait " << steps << " Esc Enter F3\n";
    std::string cmd = "cd '" + dir.string() + "' && '" KALVORN_BIN "' --headless --keys keys.txt >/dev/null 2>&1";
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int rc = std::system(cmd.c_str());
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
            state.SkipWithError("the headless run failed");
            break;
        }
        state.SetIterationTime(secs);
    }
    state.counters["steps/s"] = benchmark::Counter((double)steps * (double)state.iterations(), benchmark::Counter::kIsRate);
    fs::remove_all(dir);
}
BENCHMARK(headlessrun502)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

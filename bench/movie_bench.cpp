// Movies: kalvorn --movie on a recording of 65 entries of 502 particles, to
// GIF and to MP4 (frames per second; real time at 25 frames a second is 25);
// and a 502-particle run drawn every 2 steps with "v" capture on and off,
// in the window (SDL's dummy video driver; frames closer than 2/100 s are
// merged, so few are encoded) and headless (every frame encoded).
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/engine.h"
#include "engine/state.h"
#include "files/files.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// the ENCNTR example: two galaxies of 10 rings of 25 particles
const char* encounter =
    "ENCNTR\r\n"
    "0 2 30 1.000000 1.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
    "-28.590950 21.728781 28.590950 0.096480 -0.233040 -0.096480 1000.000000 4 20 10 25 0 0 10\r\n"
    "28.590950 -21.728781 -28.590950 -0.096480 0.233040 0.096480 1000.000000 4 20 10 25 45 30 13\r\n"
    "25.000000 1.000000 45.000000 0.000000 -150.000000 0 0 0 0 0 0 0 0 0\r\n";

fs::path workdir() {
    static fs::path dir;
    if (dir.empty()) {
        dir = fs::temp_directory_path() / ("kalvorn-bench-movie-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        std::ofstream(dir / "ENCNTR.SET", std::ios::binary) << encounter;
    }
    return dir;
}

double run(const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0 ? secs : -1;
}

// the recording ENCNTR.INT / ENCNTR.SIM: output "disk", 65 entries
bool recording() {
    fs::path dir = workdir();
    if (fs::exists(dir / "ENCNTR.SIM")) return true;
    std::ofstream(dir / "rec.txt") << "Down Down Down Down Right \"encntr\" Enter F2 F4 F2 F2 F1 F1 Space wait 100000 Enter F3\n";
    return run("cd '" + dir.string() + "' && '" KALVORN_BIN "' --headless --keys rec.txt >/dev/null 2>&1") >= 0 &&
           fs::exists(dir / "ENCNTR.SIM");
}

void movie(benchmark::State& state, const char* out) {
    if (!recording()) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    fs::path dir = workdir();
    std::string cmd = "cd '" + dir.string() + "' && '" KALVORN_BIN "' --movie ENCNTR --out " + out + " >/dev/null 2>&1";
    for (auto _ : state) {
        fs::remove(dir / out);
        double secs = run(cmd);
        if (secs < 0) {
            state.SkipWithError("kalvorn --movie failed");
            break;
        }
        state.SetIterationTime(secs);
    }
    fs::remove(dir / out);
    state.counters["frames/s"] = benchmark::Counter(65.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void moviegif65x502(benchmark::State& state) { movie(state, "bench.gif"); }
void moviemp465x502(benchmark::State& state) { movie(state, "bench.mp4"); }
BENCHMARK(moviegif65x502)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(moviemp465x502)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One run of the encounter through the real run cycle: steps steps drawn
// every 2, with or without a movie captured all along; its seconds.
double capturedrun(int steps, int capture) {
    fs::current_path(workdir());
    resetstate();
    snprintf(filelocation, sizeof filelocation, "ENCNTR.SET");
    loadsettings(1);
    store = 0;
    drawfreq = 2;
    zoom = 3.375f;  // the galaxies fill a good part of the screen
    std::string keys = std::string(capture ? "\"v\" " : "") + "Space wait " + std::to_string(steps) +
                       (capture ? " \"v\"" : "") + " Esc Enter";
    char msg[128];
    pscript(keys.c_str(), "bench", msg, sizeof msg);
    auto t0 = std::chrono::steady_clock::now();
    initmemory();
    initialize();
    simmodule();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    terminate();
    for (auto& e : fs::directory_iterator(workdir()))
        if (e.path().extension() == ".GIF") fs::remove(e.path());
    return secs;
}

void capture(benchmark::State& state, int window, int steps) {
    if (window) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        char prog[] = "kalvorn";
        char* argv[] = {prog, nullptr};
        pstart(1, argv);
    } else {
        pheadless();
    }
    double off = 0, on = 0;
    for (auto _ : state) {
        double a = capturedrun(steps, 0), b = capturedrun(steps, 1);
        off += a, on += b;
        state.SetIterationTime(a + b);
    }
    if (window) pheadless();
    double n = (double)state.iterations();
    state.counters["steps/s off"] = steps * n / off;
    state.counters["steps/s on"] = steps * n / on;
    state.counters["ratio"] = on / off;
}

void capturewindow502(benchmark::State& state) { capture(state, 1, 40000); }
void captureheadless502(benchmark::State& state) { capture(state, 0, 4000); }
BENCHMARK(capturewindow502)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(captureheadless502)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

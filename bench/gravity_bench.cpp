// Cost of the gravity step: the real model (502 particles of which the two
// centres have mass) per particle-step, and two centres alone and 502
// massive particles per step.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/state.h"

namespace {

// Two galaxies of 10 rings of 25 with massive disks, brought together by
// the retrotrajectory, as a run starts them.
void encounter(int rings) {
    resetstate();
    gm[1] = 1000, gm[2] = 700;
    grmin[1] = 2, grmax[1] = 20, gring[1] = (int16_t)rings, gp[1] = 25;
    grmin[2] = 2, grmax[2] = 16, gring[2] = (int16_t)rings, gp[2] = 25;
    gpo[1] = 8, gpmax[1] = 2, grmmax[1] = 10;
    gpo[2] = 4, gpmax[2] = 4, grmmax[2] = 8;
    gtilt[2] = 40, gskew[2] = 15;
    igdis = 14, igecc = 0.6f, iginc = 25, igarg = 60, igt0 = -80;
    retroproject();
    initgalaxies();
    pnucleus1 = 1, pnucleus2 = 2;
}

float* cols[] = {x, y, z, vx, vy, vz, ax, ay, az};
float saved[9][MAXSLOT];

void save() {
    for (int i = 0; i < 9; i++) std::memcpy(saved[i], cols[i], sizeof saved[i]);
}
void restore() {
    for (int i = 0; i < 9; i++) std::memcpy(cols[i], saved[i], sizeof saved[i]);
}

// Each iteration is a whole run of `steps` steps from the same start, so the
// particles stay where a real run has them.
void run(benchmark::State& state, void (*step)(), int steps) {
    save();
    for (auto _ : state) {
        restore();
        for (int i = 0; i < steps; i++) step();
        benchmark::DoNotOptimize(x[1]);
    }
    // time per step and per particle-step, shown in seconds with SI prefixes
    double n = (double)state.iterations() * steps;
    auto per = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["per_step"] = benchmark::Counter(n, per);
    state.counters["per_particle_step"] = benchmark::Counter(n * nump, per);
}

void realmodel(benchmark::State& state) {
    encounter(10);
    run(state, corecalc, 650);
}

void realmodelscalar(benchmark::State& state) {
    encounter(10);
    run(state, corescalar, 650);
}

void centresonly(benchmark::State& state) {
    encounter(0);
    run(state, corecalc, 650);
}

void allmassive(benchmark::State& state) {
    encounter(10);
    for (int p = 3; p <= nump; p++) m[p] = 0.01f;
    run(state, corecalc, 10);
}

}  // namespace

BENCHMARK(realmodel)->Name("corecalc/real_model_502_of_which_2_massive")->Unit(benchmark::kMicrosecond);
BENCHMARK(realmodelscalar)->Name("corecalc/real_model_scalar_kernel")->Unit(benchmark::kMicrosecond);
BENCHMARK(centresonly)->Name("corecalc/2_massive_only")->Unit(benchmark::kMicrosecond);
BENCHMARK(allmassive)->Name("corecalc/502_all_massive")->Unit(benchmark::kMillisecond);

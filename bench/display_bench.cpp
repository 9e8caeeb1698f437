// Cost of the display: one "sequence++" redraw of 502 particles in the cross
// style, and whole steps (gravity step, clock, redraw, time field) of a
// 502-particle encounter drawn every step, on the headless screen; and the
// same steps undrawn.
#include <benchmark/benchmark.h>

#include "display/display.h"
#include "engine/engine.h"
#include "engine/state.h"
#include "platform/platform.h"

namespace {

// Two galaxies of 10 rings of 25 around their nuclei, set in motion by the
// retrotrajectory, seen at a zoom that fills a good part of the screen.
void scene() {
    resetstate();
    gm[1] = 1000, gm[2] = 700;
    grmin[1] = 2, grmax[1] = 20, gring[1] = 10, gp[1] = 25;
    grmin[2] = 2, grmax[2] = 16, gring[2] = 10, gp[2] = 25;
    gtilt[2] = 40, gskew[2] = 15;
    igdis = 14, igecc = 0.6f, iginc = 25, igarg = 60, igt0 = -80;
    retroproject();
    initgalaxies();
    pnucleus1 = 1, pnucleus2 = 2;
    style = 1, redraw = 2, tracers = 1;
    zoom = 11.390625f, rota = 30, rotb = -20, rotc = 10;
    pheadless();
    gopen();
    drawallparticles(0, 1);
}

void BM_redraw502cross(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        redrawrepaired(2);
        benchmark::DoNotOptimize(rx[nump]);
    }
    state.counters["particles"] = nump;
}
BENCHMARK(BM_redraw502cross)->Unit(benchmark::kMicrosecond);

void BM_stepanddraw502(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        corecalc();
        t = (float)((double)t + (double)timestep);
        redrawrepaired(2);
        printtime();
        benchmark::DoNotOptimize(rx[nump]);
    }
    state.counters["steps/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_stepanddraw502)->Unit(benchmark::kMicrosecond);

// the same steps without drawing, for comparison
void BM_steponly502(benchmark::State& state) {
    scene();
    for (auto _ : state) {
        corecalc();
        t = (float)((double)t + (double)timestep);
        benchmark::DoNotOptimize(x[nump]);
    }
    state.counters["steps/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_steponly502)->Unit(benchmark::kMicrosecond);

}  // namespace

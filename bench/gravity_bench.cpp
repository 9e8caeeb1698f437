// Cost of the gravity step: the real model (502 particles of which the two
// centres have mass) per particle-step, and two centres alone and 502
// massive particles per step. Next to the real model stands the floor of
// this machine: the time its square-root and division units need for the
// operations the exact step is made of, and the ratio of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "bench/encounter.h"
#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/state.h"

namespace {

float* cols[] = {x, y, z, vx, vy, vz, ax, ay, az};
float saved[9][MAXSLOT];

void save() {
    for (int i = 0; i < 9; i++) std::memcpy(saved[i], cols[i], sizeof saved[i]);
}
void restore() {
    for (int i = 0; i < 9; i++) std::memcpy(cols[i], saved[i], sizeof saved[i]);
}

// Per attracted particle and attracting body the step takes one square root
// and four divisions in double, done four lanes at a time with AVX2 or eight
// with AVX-512. The floor is the time of a loop of independent vsqrtpd and
// vdivpd in that mix, at the width the kernel uses: nanoseconds for one
// square root and four divisions of one vector, best of a few tries; 0
// without AVX2.
#if defined(__x86_64__) || defined(__i386__)
#define FLOORLOOP(R)                                                                                                   \
    "vsqrtpd %0, %%" R "0\n\t"                                                                                         \
    "vdivpd %2, %1, %%" R "1\n\t"                                                                                      \
    "vdivpd %2, %1, %%" R "2\n\t"                                                                                      \
    "vdivpd %2, %1, %%" R "3\n\t"                                                                                      \
    "vdivpd %2, %1, %%" R "4\n\t"                                                                                      \
    "vsqrtpd %0, %%" R "5\n\t"                                                                                         \
    "vdivpd %2, %1, %%" R "6\n\t"                                                                                      \
    "vdivpd %2, %1, %%" R "7\n\t"                                                                                      \
    "vdivpd %2, %1, %%" R "8\n\t"                                                                                      \
    "vdivpd %2, %1, %%" R "9\n\t"

template <class loop>
double besttime(loop body) {
    const long n = 200000;
    double best = 0;
    for (int t = 0; t < 7; t++) {
        auto t0 = std::chrono::steady_clock::now();
        body(n);
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / (2.0 * n);
        best = t == 0 ? ns : std::min(best, ns);
    }
    return best;
}

// operands of the size the step sees: squared distances, magnitudes
// (the loops carry the target themselves: a lambda does not take it from the
// function around it, and unoptimised builds do not inline it)
__attribute__((target("avx2"))) double groupns() {
    __m256d s = _mm256_set_pd(97.3, 101.7, 55.1, 12.9);
    __m256d num = _mm256_set_pd(0.0137, 1.7, 0.4, 2.1), den = _mm256_set_pd(9.71, 7.1, 10.3, 3.3);
    return besttime([&](long n) __attribute__((target("avx2"))) {
        for (long i = 0; i < n; i++)
            asm volatile(FLOORLOOP("ymm")
                         :
                         : "x"(s), "x"(num), "x"(den)
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9");
    });
}

__attribute__((target("avx512f"))) double groupns8() {
    __m512d s = _mm512_set_pd(97.3, 101.7, 55.1, 12.9, 97.3, 101.7, 55.1, 12.9);
    __m512d num = _mm512_set_pd(0.0137, 1.7, 0.4, 2.1, 0.0137, 1.7, 0.4, 2.1);
    __m512d den = _mm512_set_pd(9.71, 7.1, 10.3, 3.3, 9.71, 7.1, 10.3, 3.3);
    return besttime([&](long n) __attribute__((target("avx512f"))) {
        for (long i = 0; i < n; i++)
            asm volatile(FLOORLOOP("zmm")
                         :
                         : "v"(s), "v"(num), "v"(den)
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9");
    });
}
#endif

// lanes per vector of the kernel corecalc runs here
int lanes() { return widekernel() ? 8 : 4; }

// measured anew on each call, so that it sees what the core offers now
double hwgroup() {
#if defined(__x86_64__) || defined(__i386__)
    if (!vectorok()) return 0;
    return widekernel() ? groupns8() : groupns();
#else
    return 0;
#endif
}

// the floor of one step of the current model, per particle-step, for a
// group time g
double floorns(double g) {
    int massive = 0, n = nump < MAXPART ? nump : MAXPART, w = lanes();
    for (int p = 1; p <= n; p++) massive += m[p] != 0;
    return n > 0 ? g * massive * ((n + w - 1) / w) / n : 0;
}

// Each iteration is a whole run of `steps` steps from the same start, so the
// particles stay where a real run has them.
void run(benchmark::State& state, void (*step)(), int steps, int withfloor = 0) {
    save();
    // the floor just before and just after the run, the lower taken
    double group = withfloor ? hwgroup() : 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        restore();
        for (int i = 0; i < steps; i++) step();
        benchmark::DoNotOptimize(x[1]);
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    if (withfloor) group = std::min(group, hwgroup());
    double floor = floorns(group);
    // time per step and per particle-step, shown in seconds with SI prefixes
    double n = (double)state.iterations() * steps;
    auto per = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["per_step"] = benchmark::Counter(n, per);
    state.counters["per_particle_step"] = benchmark::Counter(n * nump, per);
    if (floor > 0) {
        // the floor per particle-step, and how far above it the step is
        state.counters["floor_ns"] = floor;
        state.counters["ratio"] = ns / (n * nump) / floor;
    }
}

void realmodel(benchmark::State& state) {
    encounter(10);
    run(state, corecalc, 650, 1);
}

// the four-lane kernel that machines without AVX-512 run, against the
// four-lane floor (on a machine without AVX-512 the same as the row above)
void realmodelavx2(benchmark::State& state) {
    setwide(0);
    encounter(10);
    run(state, corecalc, 650, 1);
    setwide(1);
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

// the floor loop on its own: one square root and four divisions of one
// vector of `lanes` doubles
void hardwarefloor(benchmark::State& state) {
    double g = 0;
    for (auto _ : state) g = hwgroup();
    if (g == 0) state.SkipWithError("no AVX2");
    state.counters["sqrt_4div_ns"] = g;
    state.counters["lanes"] = lanes();
}

}  // namespace

BENCHMARK(hardwarefloor)->Name("corecalc/floor_vsqrtpd_4_vdivpd")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(realmodel)->Name("corecalc/real_model_502_of_which_2_massive")->Unit(benchmark::kMicrosecond);
BENCHMARK(realmodelavx2)->Name("corecalc/real_model_avx2_kernel")->Unit(benchmark::kMicrosecond);
BENCHMARK(realmodelscalar)->Name("corecalc/real_model_scalar_kernel")->Unit(benchmark::kMicrosecond);
BENCHMARK(centresonly)->Name("corecalc/2_massive_only")->Unit(benchmark::kMicrosecond);
BENCHMARK(allmassive)->Name("corecalc/502_all_massive")->Unit(benchmark::kMillisecond);

// The gravity step in the browser: the benchmark model of the native
// gravity benchmarks, stepped in runs of 650 steps from the same start for
// about two seconds; prints the time per particle-step as the native
// benchmark's per_particle_step counter does, and a checksum of the end
// positions to show the steps were taken. First the browser's kernel
// (corecalc) is held against the scalar one on the same steps: the real
// model, an odd number of particles, many attractors, counts around the
// edges of the kernel's pairs and groups of four, and an attractor whose
// position is not finite; "?check" in the page's address stops after that.
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/encounter.h"
#include "engine/physics.h"

static float* cols[] = {x, y, z, vx, vy, vz, ax, ay, az};
static float saved[9][MAXSLOT];

static void save() {
    for (int i = 0; i < 9; i++) std::memcpy(saved[i], cols[i], sizeof saved[i]);
}
static void restore() {
    for (int i = 0; i < 9; i++) std::memcpy(cols[i], saved[i], sizeof saved[i]);
}

// the bits of every particle's position and velocity
static unsigned checksum() {
    unsigned sum = 0;
    for (int i = 0; i < 6; i++)
        for (int p = 1; p <= nump; p++) {
            unsigned b;
            std::memcpy(&b, &cols[i][p], 4);
            sum = sum * 31 + b;
        }
    return sum;
}

// the checksums after some steps of each kernel from the same start (left
// in place afterwards)
static void bothkernels(int steps, unsigned& got, unsigned& want) {
    save();
    for (int i = 0; i < steps; i++) corescalar();
    want = checksum();
    restore();
    for (int i = 0; i < steps; i++) corecalc();
    got = checksum();
    restore();
}

static int report(const char* what, int steps, unsigned got, unsigned want) {
    printf("kernel check, %s, %d steps: browser kernel %08x, scalar kernel %08x: %s\n", what, steps, got, want,
           got == want ? "the same" : "DIFFERENT");
    return got == want;
}

static int samebits(const char* what, int steps) {
    unsigned got, want;
    bothkernels(steps, got, want);
    return report(what, steps, got, want);
}

// Particle counts around the edges of the pairs and groups of four, with
// attractors in the first and last lanes, in the odd particle left over,
// and massless particles on top of massive ones; the checksums of all the
// counts folded into one.
static int edges() {
    static const struct {
        int n;
        int massive[6];  // ends at a 0
    } cases[] = {
        {1, {1}},           {2, {2}},           {3, {1, 3}},     {4, {4}},      {5, {1, 5}},
        {6, {2, 5, 6}},     {7, {1, 4, 5, 7}},  {8, {}},         {9, {1, 2, 3, 8, 9}},
        {13, {12, 13}},     {16, {2, 16}},      {17, {1, 2, 3, 10, 16, 17}},
        {501, {1, 2, 499}}, {502, {1, 2, 500, 501, 502}},
    };
    const int steps = 40;
    unsigned allgot = 0, allwant = 0;
    unsigned seed = 11;
    // positions within -30..30, the same on every run
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) % 60000) / 1000.0f - 30.0f;
    };
    for (const auto& k : cases) {
        resetstate();
        gm[1] = 900, gpo[1] = 6, gpmax[1] = 2, grmmax[1] = 9;
        gm[2] = 500, gpo[2] = 3, gpmax[2] = 3, grmmax[2] = 7;
        kcalc();
        nump = (int16_t)k.n;
        for (int p = 1; p <= nump; p++) {
            x[p] = next(), y[p] = next(), z[p] = next() / 5;
            vx[p] = next() / 50, vy[p] = next() / 50, vz[p] = next() / 200;
        }
        int last = 0;
        for (int i = 0; i < 6 && k.massive[i]; i++) m[last = k.massive[i]] = 10 + next() + 30;
        pnucleus1 = k.massive[0];
        pnucleus2 = pnucleus1 ? k.massive[1] : 0;
        // a massless particle on the last massive one
        for (int p = nump; p >= 1 && last; p--)
            if (m[p] == 0) {
                x[p] = x[last], y[p] = y[last], z[p] = z[last];
                break;
            }
        timestep = 0.5f;
        unsigned got, want;
        bothkernels(steps, got, want);
        allgot = allgot * 31 + got, allwant = allwant * 31 + want;
    }
    return report("counts 1 to 17, 501 and 502, attractors at the edges", steps, allgot, allwant);
}

// Runs of 650 steps from the same start by the browser's kernel and the
// scalar one in turn, for about two seconds each, so that other load on the
// machine weighs on both alike.
static void timed() {
    encounter(10);
    save();
    const int steps = 650;
    void (*kernels[2])() = {corecalc, corescalar};
    double ms[2] = {0, 0};
    long runs = 0;
    while (ms[0] < 2000 || runs < 3) {
        for (int k = 0; k < 2; k++) {
            restore();
            double t0 = emscripten_get_now();
            for (int i = 0; i < steps; i++) kernels[k]();
            ms[k] += emscripten_get_now() - t0;
        }
        runs++;
    }
    double n = (double)runs * steps;
    unsigned sum = 0;
    for (int p = 1; p <= nump; p++) {
        unsigned b;
        std::memcpy(&b, &x[p], 4);
        sum = sum * 31 + b;
    }
    printf("gravity step in the browser: %.2f ns per particle-step, %.0f steps per second (%d particles, %.0f steps, checksum %08x)\n",
           ms[0] * 1e6 / (n * nump), n * 1000 / ms[0], (int)nump, n, sum);
    printf("the scalar kernel in the browser, in turn with it: %.2f ns per particle-step (browser kernel / scalar %.2f)\n",
           ms[1] * 1e6 / (n * nump), ms[0] / ms[1]);
}

int main() {
    int ok = 1;
    encounter(10);
    ok &= samebits("502 particles of which 2 massive", 650);
    encounter(10);
    nump = 501;
    ok &= samebits("501 particles", 650);
    encounter(10);
    for (int p = 3; p <= nump; p += 7) m[p] = 0.5f;  // light attractors among the disks
    ok &= samebits("every seventh particle massive", 60);
    ok &= edges();
    // the only attractor thrown out to infinity: its pull on the others
    // turns to NaN, and it stays where it is, its own pull left out
    encounter(10);
    m[2] = 0;
    x[1] = INFINITY;
    ok &= samebits("the only attractor at an infinite position", 3);
    if (emscripten_run_script_int("/[?&]check\\b/.test(location.search) ? 1 : 0")) return ok ? 0 : 1;

    timed();
    return 0;
}

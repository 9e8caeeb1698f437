// The gravity step in the browser: the benchmark model of the native
// gravity benchmarks, stepped in runs of 650 steps from the same start for
// about two seconds; prints the time per particle-step as the native
// benchmark's per_particle_step counter does, and a checksum of the end
// positions to show the steps were taken.
#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include "bench/encounter.h"

static float* cols[] = {x, y, z, vx, vy, vz, ax, ay, az};
static float saved[9][MAXSLOT];

int main() {
    encounter(10);
    for (int i = 0; i < 9; i++) std::memcpy(saved[i], cols[i], sizeof saved[i]);
    const int steps = 650;
    long runs = 0;
    double start = emscripten_get_now(), now = start;
    while (now - start < 2000 || runs < 3) {
        for (int i = 0; i < 9; i++) std::memcpy(cols[i], saved[i], sizeof saved[i]);
        for (int i = 0; i < steps; i++) corecalc();
        runs++;
        now = emscripten_get_now();
    }
    double n = (double)runs * steps;
    double ms = now - start;
    unsigned sum = 0;
    for (int p = 1; p <= nump; p++) {
        unsigned b;
        std::memcpy(&b, &x[p], 4);
        sum = sum * 31 + b;
    }
    printf("gravity step in the browser: %.2f ns per particle-step, %.0f steps per second (%d particles, %.0f steps, checksum %08x)\n",
           ms * 1e6 / (n * nump), n * 1000 / ms, (int)nump, n, sum);
    return 0;
}

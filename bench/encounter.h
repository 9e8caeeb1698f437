// The model the gravity benchmarks step, native and in the browser.
#ifndef KALVORN_BENCH_ENCOUNTER_H
#define KALVORN_BENCH_ENCOUNTER_H

#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/state.h"

// Two galaxies of 10 rings of 25 with massive disks, brought together by
// the retrotrajectory, as a run starts them.
inline void encounter(int rings) {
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

#endif

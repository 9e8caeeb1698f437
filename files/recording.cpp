// The recording buffers: one block of numentry floats per particle slot and
// coordinate, filled every recfreq steps of a recording run and read back
// entry by entry in playback.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/state.h"
#include "files/files.h"
#include "platform/platform.h"

// The time at which entry 0 of the current recording was stored. A run can
// start off the entry grid, or at 0 although igt0 is below 0; the interaction
// file must carry the time its first entry shows, not the setting.
static float firsttime;
static int firststored;

float entry0time() { return firststored ? firsttime : igt0; }

static float* block(size_t bytes) {
    float* b = (float*)palloc(bytes);
    if (!b) {
        // the blocks allocated so far stay; the program ends here
        fprintf(stderr, "kalvorn: out of memory for the recording (%zu bytes a block, 1509 blocks)\n", bytes);
        pprintf("Out of Memory");
        pgetkey();
        pquit(1);
    }
    memset(b, 0, bytes);
    return b;
}

void initmemory() {
    freememory();  // blocks still held would otherwise be lost
    firststored = 0;
    size_t bytes = (size_t)(numentry > 0 ? numentry : 1) * sizeof(float);
    for (int p = 0; p < MAXSLOT; p++) sx[p] = block(bytes);
    for (int p = 0; p < MAXSLOT; p++) sy[p] = block(bytes);
    for (int p = 0; p < MAXSLOT; p++) sz[p] = block(bytes);
}

void freememory() {
    for (int p = 0; p < MAXSLOT; p++) {
        pfree(sx[p]);
        pfree(sy[p]);
        pfree(sz[p]);
        sx[p] = sy[p] = sz[p] = nullptr;
    }
}

int heldparticles() { return nump < 0 ? 0 : nump > MAXPART ? MAXPART : nump; }

static int buffersready() { return sx[MAXSLOT - 1] && sy[MAXSLOT - 1] && sz[MAXSLOT - 1]; }

void storepos() {
    // Entries lie on whole multiples of recfreq steps of absolute time.
    if (dataentry < 0 || dataentry >= numentry || !buffersready()) return;
    if (!evendiv(t / timestep, (float)recfreq)) return;
    int n = heldparticles();
    for (int p = 1; p <= n; p++) {
        sx[p][dataentry] = x[p];
        sy[p][dataentry] = y[p];
        sz[p][dataentry] = z[p];
    }
    if (dataentry == 0) firsttime = t, firststored = 1;
    pgotoxy(1, 1);
    pprintf("%d", dataentry);
    dataentry++;
}

void findpos() {
    // Past the last entry there is nothing to load.
    if (dataentry < 0 || dataentry >= numentry || !buffersready()) return;
    int e = dataentry;
    int n = heldparticles();
    for (int p = 1; p <= n; p++) {
        x[p] = sx[p][e];
        y[p] = sy[p][e];
        z[p] = sz[p][e];
        // velocities from the displacement to the next entry; the last entry
        // keeps those of the one before
        if (e + 1 < numentry) {
            vx[p] = (sx[p][e + 1] - x[p]) / recfreq / timestep;
            vy[p] = (sy[p][e + 1] - y[p]) / recfreq / timestep;
            vz[p] = (sz[p][e + 1] - z[p]) / recfreq / timestep;
        }
    }
    dataentry++;
}

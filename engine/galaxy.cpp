// The galaxy model builder: each galaxy with mass becomes one massive centre
// particle and a disk of massless test particles on circular orbits, ring by
// ring, tilted and skewed. Also the three-angle rotation shared with the
// retrotrajectory and the projection.
#include <cmath>

#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/state.h"

// Each rotation maps (a, b) to (a cos + b sin, b cos - a sin); every result is
// stored as float before the next rotation uses it.
void transform(float rxy, float rxz, float ryz) {
    float r1 = (float)((double)rxy * 0.0174532925);
    float r2 = (float)((double)rxz * 0.0174532925);
    float r3 = (float)((double)ryz * 0.0174532925);
    double c = std::cos((double)r1), s = std::sin((double)r1);
    transx1 = (float)((double)transx0 * c + (double)transy0 * s);
    transy1 = (float)((double)transy0 * c - (double)transx0 * s);
    c = std::cos((double)r2), s = std::sin((double)r2);
    transx2 = (float)((double)transx1 * c + (double)transz0 * s);
    transz1 = (float)((double)transz0 * c - (double)transx1 * s);
    c = std::cos((double)r3), s = std::sin((double)r3);
    transy2 = (float)((double)transy1 * c + (double)transz1 * s);
    transz2 = (float)((double)transz1 * c - (double)transy1 * s);
}

static void centre(int p, int g) {
    x[p] = gx[g], y[p] = gy[g], z[p] = gz[g];
    vx[p] = gvx[g], vy[p] = gvy[g], vz[p] = gvz[g];
    m[p] = gm[g];
    c[p] = 15;
    c2[p] = 8;
}

// The disk of galaxy g from particle np on; returns the next free particle.
// A table that was never checked (settings loaded straight before a run) may
// ask for more particles than there are slots: the disk is cut off there.
static int disk(int g, int np) {
    float ringspace = 0;
    if (gring[g] > 1) ringspace = (float)((double)((int32_t)grmax[g] - grmin[g]) / (double)((int32_t)gring[g] - 1));
    float ringr = grmin[g];
    int ringp = gp[g] > 0 ? gp[g] : 0;
    double tilt = gtilt[g], skew = gskew[g];
    for (int ring = 1; ring <= gring[g]; ring++) {
        float ia = 0;
        float egm = massinside(g, ringr);
        // speed of a circular orbit around the mass inside the ring
        float v = ringr > 0 ? orbitspeed(((double)egm * G) / (double)ringr) : 0.0f;
        for (int p = np; p < np + ringp; p++) {
            if (p > MAXPART) return MAXPART + 1;
            m[p] = 0;
            c[p] = gc[g];
            c2[p] = 0;
            ia = (float)((double)ia + 6.28318 / (double)ringp);
            double ca = std::cos((double)ia), sa = std::sin((double)ia);
            transx0 = (float)((double)ringr * ca);
            transy0 = (float)((double)ringr * sa);
            transz0 = 0;
            transform(0, (float)tilt, (float)skew);
            x[p] = (float)((double)gx[g] + (double)transx2);
            y[p] = (float)((double)gy[g] + (double)transy2);
            z[p] = (float)((double)gz[g] + (double)transz2);
            transx0 = (float)(-(double)v * sa);
            transy0 = (float)((double)v * ca);
            transz0 = 0;
            transform(0, (float)tilt, (float)skew);
            vx[p] = (float)((double)gvx[g] + (double)transx2);
            vy[p] = (float)((double)gvy[g] + (double)transy2);
            vz[p] = (float)((double)gvz[g] + (double)transz2);
        }
        np += ringp;
        ringr = (float)((double)ringr + (double)ringspace);
    }
    return np;
}

void initgalaxies() {
    int np = 1;
    if (gm[1] > 0) {
        centre(1, 1);
        np = 2;
    }
    if (gm[2] > 0) {
        if (np == 1) {
            // Galaxy 2's centre must be particle 2: particle 1 becomes a
            // massless, invisible companion riding on that centre.
            centre(1, 2);
            m[1] = 0;
            c[1] = 0;
            c2[1] = 0;
            np = 2;
        }
        centre(2, 2);
        np = np + 1;
    }
    kcalc();
    for (int g = 1; g <= 2; g++)
        if (gring[g] > 0 && gm[g] > 0) np = disk(g, np);
    nump = (int16_t)(np - 1);
}

// The particles in the order initgalaxies lays them out: the centres, then
// the disk of galaxy 1, then that of galaxy 2.
int galaxyof(int p) {
    int np = 1;
    if (gm[1] > 0) {
        if (p == 1) return 1;
        np = 2;
    }
    if (gm[2] > 0) {
        if (np == 1 && p == 1) return 2;  // the companion riding on galaxy 2's centre
        if (p <= 2) return 2;
        np = 3;
    }
    for (int g = 1; g <= 2; g++)
        if (gring[g] > 0 && gm[g] > 0) {
            int32_t n = (int32_t)gring[g] * (gp[g] > 0 ? gp[g] : 0);
            if (p >= np && p < np + n) return g;
            np += n;
        }
    return 0;
}

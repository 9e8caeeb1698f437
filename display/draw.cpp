// Projection and drawing of the particles. The screen is never cleared
// between frames: each particle's screen position and display colour are kept
// in rx, ry and c1, so that its old image can be painted over exactly where
// it was drawn (in black, or in the tracer colour to leave a trail).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "display/display.h"
#include "engine/engine.h"
#include "engine/state.h"
#include "platform/platform.h"

// The sines and cosines of the three view angles, computed exactly as
// transform computes them and kept while the angles stay the same, so a
// redraw does not evaluate six of them per particle.
// The angles are compared bit for bit, so -0 and 0 (whose sines differ in
// sign) are told apart.
static uint32_t cachedbits[3];
static int cachevalid;
static double ca, sa, cb, sb, cc, sc;

void viewrotate() {
    uint32_t bits[3];
    std::memcpy(&bits[0], &rota, 4);
    std::memcpy(&bits[1], &rotb, 4);
    std::memcpy(&bits[2], &rotc, 4);
    if (!cachevalid || std::memcmp(bits, cachedbits, sizeof bits) != 0) {
        float r1 = (float)((double)rota * 0.0174532925);
        float r2 = (float)((double)rotb * 0.0174532925);
        float r3 = (float)((double)rotc * 0.0174532925);
        ca = std::cos((double)r1), sa = std::sin((double)r1);
        cb = std::cos((double)r2), sb = std::sin((double)r2);
        cc = std::cos((double)r3), sc = std::sin((double)r3);
        std::memcpy(cachedbits, bits, sizeof bits);
        cachevalid = 1;
    }
    transx1 = (float)((double)transx0 * ca + (double)transy0 * sa);
    transy1 = (float)((double)transy0 * ca - (double)transx0 * sa);
    transx2 = (float)((double)transx1 * cb + (double)transz0 * sb);
    transz1 = (float)((double)transz0 * cb - (double)transx1 * sb);
    transy2 = (float)((double)transy1 * cc + (double)transz1 * sc);
    transz2 = (float)((double)transz1 * cc - (double)transy1 * sc);
}

// A screen coordinate from a projected value, truncated toward zero; a value
// that is not finite or does not fit 16 bits gives OFFSCREEN.
static int16_t screencoord(double v) {
    if (!(v > -32769.0 && v < 32768.0)) return OFFSCREEN;
    return (int16_t)v;
}

void graphiccalc(int p1) {
    transx0 = x[p1] - centx;
    transy0 = y[p1] - centy;
    transz0 = z[p1] - centz;
    viewrotate();
    int16_t col = screencoord((double)(zoom * transx2) + 320.0 + (double)offx);
    int16_t row = screencoord((double)(zoom * transy2) + 240.0 + (double)offy);
    if (col == OFFSCREEN || row == OFFSCREEN) col = row = OFFSCREEN;
    rx[p1] = col;
    ry[p1] = row;
    c1[p1] = c[p1];
    if (doppler) c1[p1] = (int16_t)dopplercolor(p1);
    if (fade) c1[p1] = (int16_t)fadecolor(p1);
}

// The ten colour bands shared by both effects, from the lowest value up;
// each test that holds overwrites the colour of the one before.
static int band(double v, const double limits[9]) {
    static const int16_t colours[9] = {12, 14, 10, 2, 3, 9, 1, 5, 13};
    int col = 4;
    for (int i = 0; i < 9; i++)
        if (v > limits[i]) col = colours[i];
    return col;
}

int dopplercolor(int p1) {
    transx0 = vx[p1], transy0 = vy[p1], transz0 = vz[p1];
    viewrotate();
    float vs = transz2 - restvel / 100.0f;
    double k = contrast;
    const double limits[9] = {-0.04 * k, -0.03 * k, -0.02 * k, -0.01 * k, 0.0, 0.01 * k, 0.02 * k, 0.03 * k, 0.04 * k};
    color = (int16_t)band(vs, limits);
    if (c[p1] == 15) color = 15;
    if (c[p1] == 0) color = 0;
    return color;
}

int fadecolor(int p1) {
    transx0 = x[p1], transy0 = y[p1], transz0 = z[p1];
    viewrotate();
    float dz = transz2 - restvel * 10.0f;
    float k = contrast;
    const double limits[9] = {-40 * k, -30 * k, -20 * k, -10 * k, 0.0f, 10 * k, 20 * k, 30 * k, 40 * k};
    color = (int16_t)band(dz, limits);
    if (c[p1] == 15) color = 15;
    if (c[p1] == 0) color = 0;
    return color;
}

void drawparticle(int p1, int pstyle, int cset) {
    switch (cset) {
    case 1: color = c1[p1]; break;
    case 2: color = c2[p1]; break;
    case 3: color = 0; break;
    default: color = 15; break;
    }
    int px = rx[p1], py = ry[p1];
    if (px == OFFSCREEN || py == OFFSCREEN) return;
    switch (pstyle) {
    case 1:
        gputpixel(px, py, color);
        gputpixel(px + 1, py, color);
        gputpixel(px - 1, py, color);
        gputpixel(px, py + 1, color);
        gputpixel(px, py - 1, color);
        break;
    case 2:
    case 3:
        gsetcolor(color);
        gsetfill(color);
        gcircle(px, py, 2);
        if (pstyle == 3) gfloodfill(px, py, color);
        break;
    default:
        gputpixel(px, py, color);
        break;
    }
}

// The shape of particle p in the current style: 0 dot, 1 cross, 2 small
// circle, 3 filled disc. Styles 3 and 4 give the nuclei the larger shape; a
// style outside 0-4 draws dots.
static int shapeof(int p) {
    int nucleus = p == pnucleus1 || p == pnucleus2;
    switch (style) {
    case 1: return 1;
    case 2: return 2;
    case 3: return nucleus ? 1 : 0;
    case 4: return nucleus ? 3 : 1;
    default: return 0;
    }
}

void drawallparticles(int cset1, int cset2) {
    int n = nump < MAXPART ? nump : MAXPART;
    for (int p = 1; p <= n; p++) {
        int shape = shapeof(p);
        if (cset1 != 0) drawparticle(p, shape, cset1);
        if (cset2 != 0) {
            graphiccalc(p);
            drawparticle(p, shape, cset2);
        }
    }
}

void tracking() {
    if (track == 1 || track == 2) {
        ptrack = track;
        centx = x[ptrack], centy = y[ptrack], centz = z[ptrack];
    } else if (track == 3) {
        // With no mass at either nucleus there is no centre of mass to
        // follow: the view centre stays where it is.
        float mass = m[1] + m[2];
        if (mass == 0) return;
        centx = (x[1] * m[1] + x[2] * m[2]) / mass;
        centy = (y[1] * m[1] + y[2] * m[2]) / mass;
        centz = (z[1] * m[1] + z[2] * m[2]) / mass;
    }
}

// A fresh program state on the headless graphics screen, with helpers to
// place particles by hand and read the picture.
#ifndef KALVORN_TESTS_SCREEN_H
#define KALVORN_TESTS_SCREEN_H

#include "testutil.h"

// GoogleTest brings in POSIX pause() from <unistd.h>; the display's pause is
// declared under another name here and reached through the space key.
#define pause displaypause
#include "display/display.h"
#undef pause

class screen : public fresh {
protected:
    void SetUp() override {
        fresh::SetUp();
        gopen();
        ptextcolor(15);
        ptextback(0);
    }
    // particle p at (px, py, pz) with its own, display and tracer colour
    static void put(int p, float px, float py, float pz, int col, int trace = 0) {
        x[p] = px, y[p] = py, z[p] = pz;
        c[p] = c1[p] = (int16_t)col;
        c2[p] = (int16_t)trace;
        if (nump < p) nump = (int16_t)p;
    }
    // nucleus 1 at the centre with tracer colour 8 and particle 2 beside it,
    // shown as dots
    static void pair() {
        style = 1;
        put(1, 0, 0, 0, 15, 8);
        pnucleus1 = 1;
        put(2, 40, 20, 0, 10);
    }
    static int lit() {
        int n = 0;
        for (int r = 0; r < GFXH; r++)
            for (int q = 0; q < GFXW; q++) n += scr.pix[r][q] != 0;
        return n;
    }
    // the program's own handling of n queued key bytes, one input() each
    static void press(const std::string& bytes, int times = 1) {
        for (int i = 0; i < times; i++) {
            pkeys(bytes.data(), bytes.size());
            for (size_t k = 0; k < bytes.size(); k++) input();
        }
    }
};

#endif

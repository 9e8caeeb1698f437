// Projection, colour effects, particle shapes, drawing order and tracking.
#include <cmath>
#include <cstring>
#include <random>

#include "engine/engine.h"
#include "screen.h"

namespace {

using draw = screen;

TEST_F(draw, viewcentrelandsonscreencentre) {
    const float zooms[] = {1.0f, 0.0077f, 37.3f, 1477.9f};
    const float angles[][3] = {{0, 0, 0}, {5, -175, 180}, {37, 90, -35}, {-0.0f, 120, 45}};
    put(1, 123.25f, -77.5f, 900, 10);
    centx = x[1], centy = y[1], centz = z[1];
    for (float zm : zooms)
        for (auto& a : angles) {
            zoom = zm, rota = a[0], rotb = a[1], rotc = a[2];
            graphiccalc(1);
            EXPECT_EQ(rx[1], 320) << zm << " " << a[0] << " " << a[1] << " " << a[2];
            EXPECT_EQ(ry[1], 240) << zm << " " << a[0] << " " << a[1] << " " << a[2];
        }
}

TEST_F(draw, screenpositiontruncatestowardzero) {
    struct {
        float pos, off;
        int want;
    } cases[] = {
        {-0.25f, 0, 319},     // just below 320
        {0.75f, 0, 320},      //
        {-320.5f, 0, 0},      // between -1 and 0
        {-321.5f, 0, -1},     //
        {0, -0.5f, 319},      // the shift counts before the cut
        {32447.5f, 0, 32767},  // largest column that fits
        {-33088.5f, 0, -32768},
    };
    for (auto& k : cases) {
        put(1, k.pos, k.pos + 80, 0, 10);  // rows centre on 240
        offx = offy = k.off;
        graphiccalc(1);
        EXPECT_EQ(rx[1], k.want) << k.pos;
        EXPECT_EQ(ry[1], k.want) << k.pos;
    }
}

TEST_F(draw, imagesbeyondsixteenbitsdrawnothing) {
    const float far[][2] = {{32448, 0}, {0, 32528}, {-33089, 0}, {NAN, 0}, {0, INFINITY}};
    for (auto& f : far) {
        gclear();
        nump = 0;
        put(1, f[0], f[1], 0, 10, 8);
        style = 4;
        pnucleus1 = 1;
        graphiccalc(1);
        EXPECT_EQ(rx[1], OFFSCREEN);
        EXPECT_EQ(ry[1], OFFSCREEN);  // both, whichever overflowed
        drawallparticles(4, 1);
        drawallparticles(2, 0);
        EXPECT_EQ(lit(), 0) << f[0] << " " << f[1];
    }
}

TEST_F(draw, nothingisdrawnwithoutparticles) {
    put(1, 0, 0, 0, 10);
    nump = 0;
    drawallparticles(4, 1);
    EXPECT_EQ(lit(), 0);
}

// A redraw projects all particles in one loop with the sines of the view
// computed once; rx, ry and c1 must come out as graphiccalc, which calls
// transform for every particle, makes them: over random particles and views,
// angles whose sines are signed zeros, huge values and every colour effect.
TEST_F(draw, redrawprojectsbitforbitasgraphiccalc) {
    const float angles[][3] = {{0, 0, 0},       {-0.0f, 0, -0.0f}, {5, -175, 180}, {180, 180, 180},
                               {37, 91, -33},   {0.001f, 1e6f, -5}, {-175, 65, 95}, {90, 90, 90}};
    const int effects[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-400, 400), mag(0, 6);
    auto pick = [&] {
        float v = u(gen) * std::pow(10.0f, mag(gen) - 3);  // 0.0004 ... 400000
        return gen() % 10 == 0 ? -0.0f : v;
    };
    nump = MAXPART;
    int16_t want[3][MAXSLOT];
    for (auto& a : angles)
        for (auto& e : effects) {
            rota = a[0], rotb = a[1], rotc = a[2];
            zoom = std::pow(1.5f, (float)(gen() % 31) - 12);
            centx = pick(), centy = pick(), centz = pick(), offx = pick() / 100, offy = pick() / 100;
            // half of the particles near the view centre, where the least
            // bit of a rotated coordinate can move an image by a pixel
            float near = 80 / zoom;
            for (int p = 1; p <= nump; p++) {
                if (p % 2) {
                    x[p] = pick(), y[p] = pick(), z[p] = pick();
                } else {
                    x[p] = centx + u(gen) * near, y[p] = centy + u(gen) * near, z[p] = centz + u(gen) * near;
                }
                vx[p] = pick() / 1000, vy[p] = pick() / 1000, vz[p] = pick() / 1000;
                c[p] = (int16_t)(gen() % 16);
            }
            contrast = (float)(gen() % 100) / 2, restvel = (float)(gen() % 41) - 20;
            doppler = (int16_t)e[0], fade = (int16_t)e[1];
            for (int p = 1; p <= nump; p++) {
                graphiccalc(p);
                want[0][p] = rx[p], want[1][p] = ry[p], want[2][p] = c1[p];
                rx[p] = ry[p] = c1[p] = 99;
            }
            // the AVX-512 and AVX2 loops where the processor has them, and the plain one
            for (int vector : {2, 1, 0}) {
                if (vector == 2 && !__builtin_cpu_supports("avx512bw")) continue;
                if (vector == 1 && !__builtin_cpu_supports("avx2")) continue;
                setprojection(vector);
                for (int p = 1; p <= nump; p++) rx[p] = ry[p] = c1[p] = 99;
                drawallparticles(0, 1);
                for (int p = 1; p <= nump; p++) {
                    ASSERT_EQ(rx[p], want[0][p]) << "particle " << p << " angles " << a[0] << " " << a[1] << " " << a[2]
                                                 << " vector " << vector;
                    ASSERT_EQ(ry[p], want[1][p]) << "particle " << p << " angles " << a[0] << " " << a[1] << " " << a[2]
                                                 << " vector " << vector;
                    ASSERT_EQ(c1[p], want[2][p]) << "particle " << p << " effects " << e[0] << " " << e[1]
                                                 << " vector " << vector;
                }
            }
        }
    setprojection(2);
}

// A redraw after a change to anything the projection depends on shows the
// change: the second redraw must project anew.
TEST_F(draw, redrawafterachangeprojectsanew) {
    struct {
        const char* what;
        void (*change)();
    } cases[] = {
        {"position", [] { x[7] += 40; }},
        {"height", [] { z[nump] += 40; }},
        {"own colour", [] { c[3] = 15; }},  // white stays white under the Doppler colours
        {"velocity with Doppler", [] { vz[5] += 1; }},
        {"view centre", [] { centy += 3; }},
        {"zoom", [] { zoom *= 1.5f; }},
        {"offset", [] { offx += 7; }},
        {"rotation", [] { rotb += 10; }},
        {"contrast", [] { contrast *= 4; }},
        {"rest velocity", [] { restvel += 50; }},
        {"effect", [] { fade = (int16_t)!fade; }},
        {"count", [] { put(13, 9, 9, 1, 4); }},  // and particle 13 was projected before
    };
    for (auto& k : cases) {
        put(13, -9, -9, 1, 6);
        nump = 12;
        for (int p = 1; p <= nump; p++) put(p, 3.0f * p - 20, 2.0f * p - 10, (float)(p % 5), (int16_t)(p % 15 + 1));
        for (int p = 1; p <= nump; p++) vx[p] = 0.01f * p, vy[p] = 0, vz[p] = 0.02f * (p % 3);
        centx = centy = centz = 0, zoom = 4, offx = offy = 0, rota = 10, rotb = 20, rotc = 30;
        doppler = 1, fade = 0, contrast = 1, restvel = 0;
        drawallparticles(0, 1);
        k.change();
        drawallparticles(0, 1);
        for (int p = 1; p <= nump; p++) {
            int16_t got[3] = {rx[p], ry[p], c1[p]};
            graphiccalc(p);
            EXPECT_EQ(got[0], rx[p]) << k.what << " particle " << p;
            EXPECT_EQ(got[1], ry[p]) << k.what << " particle " << p;
            EXPECT_EQ(got[2], c1[p]) << k.what << " particle " << p;
        }
    }
}

// The bands with thresholds that are exact: contrast 100 puts the Doppler
// limits on whole numbers, contrast 5 the fade limits on multiples of 50.
TEST_F(draw, effectbandsareclosedattheirupperend) {
    struct {
        float v;
        int want;
    } cases[] = {
        {-4.5f, 4}, {-4, 4},   {-3.99f, 12}, {-3, 12}, {-2.5f, 14}, {-2, 14}, {-1.5f, 10},
        {-1, 10},   {-0.5f, 2}, {0, 2},      {1e-6f, 3}, {1, 3},    {1.5f, 9}, {2, 9},
        {2.5f, 1},  {3, 1},    {3.5f, 5},    {4, 5},   {4.01f, 13},
    };
    put(1, 0, 0, 0, 10);
    for (auto& k : cases) {
        contrast = 100;
        vx[1] = vy[1] = 0, vz[1] = k.v;
        EXPECT_EQ(dopplercolor(1), k.want) << "doppler " << k.v;
        EXPECT_EQ(color, k.want);
        contrast = 5;
        z[1] = k.v * 50;
        EXPECT_EQ(fadecolor(1), k.want) << "fade " << k.v * 50;
    }
}

TEST_F(draw, effectsfollowrestvelocityandlineofsight) {
    put(1, 0, 0, 0, 10);
    contrast = 100;
    // restvel shifts the Doppler zero by a hundredth, the fade zero by ten
    restvel = 50;
    vz[1] = 0.5f;
    EXPECT_EQ(dopplercolor(1), 2);
    vz[1] = 0.5001f;
    EXPECT_EQ(dopplercolor(1), 3);
    contrast = 5, restvel = 2;
    z[1] = 20;
    EXPECT_EQ(fadecolor(1), 2);
    z[1] = 20.01f;
    EXPECT_EQ(fadecolor(1), 3);
    // fade uses the absolute position, Doppler the own velocity: the view
    // centre does not enter
    centz = 1000;
    EXPECT_EQ(fadecolor(1), 3);
    // turned by 90 degrees in the x-z plane, the line of sight is -x
    contrast = 100, restvel = 0, rotb = 90;
    vx[1] = -2.5f, vz[1] = 0;
    EXPECT_EQ(dopplercolor(1), 1);
    x[1] = -2.5f * 50, z[1] = 0;
    contrast = 5;
    EXPECT_EQ(fadecolor(1), 1);
}

TEST_F(draw, whiteandblackkeeptheircolourandcontrastzerosplitsintwo) {
    struct {
        int own;
        float v;
        int want;
    } cases[] = {{15, -100, 15}, {15, 100, 15}, {0, 100, 0}, {0, -100, 0}};
    for (auto& k : cases) {
        put(1, 0, 0, k.v * 50, k.own);
        vz[1] = k.v;
        EXPECT_EQ(dopplercolor(1), k.want);
        EXPECT_EQ(fadecolor(1), k.want);
    }
    contrast = 0;
    put(1, 0, 0, 0, 10);
    const float vs[][2] = {{0, 4}, {-5, 4}, {1e-6f, 13}, {7, 13}};
    for (auto& v : vs) {
        vz[1] = v[0];
        EXPECT_EQ(dopplercolor(1), (int)v[1]) << v[0];
    }
}

TEST_F(draw, projectionsetsthedisplaycolourofthechoseneffect) {
    put(1, 0, 0, -100, 10);  // fade band 14 at contrast 5
    vz[1] = 0.3f;            // Doppler band 13
    struct {
        int dop, fad, want;
    } cases[] = {{0, 0, 10}, {1, 0, 13}, {0, 1, 14}};
    for (auto& k : cases) {
        doppler = (int16_t)k.dop, fade = (int16_t)k.fad;
        graphiccalc(1);
        EXPECT_EQ(c1[1], k.want);
        EXPECT_EQ(c[1], 10);
    }
}

// What a shape looks like at (px, py): -1 nothing, 0 dot, 1 cross, 2 circle,
// 3 disc; anything outside the 5 x 5 square around it fails the test.
static int shapeat(int px, int py) {
    int any = 0;
    for (int r = py - 4; r <= py + 4; r++)
        for (int q = px - 4; q <= px + 4; q++) {
            int on = ggetpixel(q, r) > 0;
            any |= on;
            if (on && (std::abs(q - px) > 2 || std::abs(r - py) > 2)) return 99;
        }
    if (!any) return -1;
    int centre = ggetpixel(px, py) > 0, next = ggetpixel(px + 1, py) > 0;
    int ring = ggetpixel(px + 2, py) > 0, diag = ggetpixel(px + 1, py + 1) > 0;
    if (!centre) return ring ? 2 : 98;
    if (ring) return diag ? 3 : 97;
    return next ? 1 : 0;
}

TEST_F(draw, shapesandcoloursets) {
    for (int shape = 0; shape < 4; shape++) {
        gclear();
        rx[5] = 100, ry[5] = 60, c1[5] = 12, c2[5] = 8;
        drawparticle(5, shape, 1);
        EXPECT_EQ(shapeat(100, 60), shape);
        EXPECT_EQ(ggetpixel(100, 58), shape >= 2 ? 12 : 0);  // top of the circle
        if (shape >= 2) {
            EXPECT_EQ(scr.drawcolor, 12);
            EXPECT_EQ(scr.fillcolor, 12);
        }
    }
    // the cross has five pixels
    gclear();
    drawparticle(5, 1, 1);
    EXPECT_EQ(lit(), 5);
    const int sets[][2] = {{1, 12}, {2, 8}, {3, 0}, {4, 15}};
    for (auto& s : sets) {
        gclear();
        gputpixel(100, 60, 7);
        drawparticle(5, 0, s[0]);
        EXPECT_EQ(ggetpixel(100, 60), s[1]);
        EXPECT_EQ(color, s[1]);
    }
}

TEST_F(draw, shapesclipattheedges) {
    rx[5] = 0, ry[5] = 479, c1[5] = 12;
    drawparticle(5, 3, 1);
    EXPECT_EQ(ggetpixel(0, 479), 12);
    EXPECT_EQ(ggetpixel(2, 479), 12);
    EXPECT_EQ(ggetpixel(0, 477), 12);
}

TEST_F(draw, styleschoosetheshapesofnucleiandotherparticles) {
    struct {
        int style, n1, n2;
        int want[3];  // shapes of particles 1, 2 and 3
    } cases[] = {
        {0, 1, 2, {0, 0, 0}}, {1, 1, 2, {1, 1, 1}}, {2, 1, 2, {2, 2, 2}}, {3, 1, 2, {1, 1, 0}},
        {4, 1, 2, {3, 3, 1}}, {3, 0, 2, {0, 1, 0}}, {4, 1, 0, {3, 1, 1}}, {7, 1, 2, {0, 0, 0}},
        {-1, 1, 2, {0, 0, 0}},
    };
    for (auto& k : cases) {
        gclear();
        nump = 0;
        for (int p = 1; p <= 3; p++) put(p, -200.0f + 100 * p, 0, 0, 9 + p);
        style = (int16_t)k.style, pnucleus1 = (int16_t)k.n1, pnucleus2 = (int16_t)k.n2;
        drawallparticles(0, 1);
        for (int p = 1; p <= 3; p++) EXPECT_EQ(shapeat(120 + 100 * p, 240), k.want[p - 1]) << "style " << k.style << " particle " << p;
    }
}

TEST_F(draw, higherindexisdrawnontop) {
    put(1, 0, 0, 0, 10);
    put(2, 0, 0, 0, 13);
    put(3, 2, 0, 0, 14);
    style = 1;
    drawallparticles(0, 1);
    EXPECT_EQ(ggetpixel(320, 240), 13);
    EXPECT_EQ(ggetpixel(321, 240), 14);
    EXPECT_EQ(ggetpixel(319, 240), 13);
}

// Overdraw and new image alternate particle by particle: particle 2's
// overdraw cuts into particle 1's new image, which a second pass repairs.
TEST_F(draw, overdrawandnewimagealternateparticlebyparticle) {
    put(1, 0, 0, 0, 10);
    put(2, 5, 0, 0, 13);
    drawallparticles(0, 1);
    x[1] = 5, x[2] = 10;  // particle 1 moves onto particle 2's old image
    drawallparticles(3, 1);
    EXPECT_EQ(ggetpixel(320, 240), 0);
    EXPECT_EQ(ggetpixel(325, 240), 0);
    EXPECT_EQ(ggetpixel(330, 240), 13);
    drawallparticles(0, 1);
    EXPECT_EQ(ggetpixel(325, 240), 10);
}

// "sequence++" in one go leaves the picture, rx, ry, c1 and the drawing colour
// of its two passes: crowded scenes of overlapping images, some moved and
// some left in place, some across the edges, in every style and colour set.
TEST_F(draw, repairedredrawgivesthepictureofitstwopasses) {
    std::mt19937 gen(11);
    static unsigned char before[GFXH][GFXW], want[GFXH][GFXW];
    for (int round = 0; round < 48; round++) {
        style = (int16_t)(round % 6), pnucleus1 = 1, pnucleus2 = 2;
        int cset = 1 + round / 6 % 4;  // own, tracer, black, white
        doppler = (int16_t)(round / 24);
        nump = (int16_t)(round % 5 == 4 ? 1 : 1 + gen() % 300);
        zoom = 1, rota = rotb = rotc = 0, contrast = 3;
        for (int p = 1; p <= nump; p++) {
            // a screen edge or a small crowded patch
            float px = gen() % 3 ? (float)(gen() % 24) - 12 : (float)(gen() % 660) - 330;
            float py = gen() % 3 ? (float)(gen() % 24) - 12 : (float)(gen() % 500) - 250;
            put(p, px, py, 0, (int)(gen() % 16), (int)(gen() % 16));
            vz[p] = (float)(gen() % 9) * 0.01f - 0.04f;
        }
        drawallparticles(0, 1);
        for (int p = 1; p <= nump; p++)
            if (gen() % 2) x[p] += (float)(gen() % 5) - 2, y[p] += (float)(gen() % 5) - 2;
        int16_t keep[3][MAXSLOT];
        memcpy(keep[0], rx, sizeof keep[0]), memcpy(keep[1], ry, sizeof keep[1]), memcpy(keep[2], c1, sizeof keep[2]);
        memcpy(before, scr.pix, sizeof before);
        drawallparticles(cset, 1);
        drawallparticles(0, 1);
        memcpy(want, scr.pix, sizeof want);
        int16_t wantcol = color, got[3][MAXSLOT];
        memcpy(got[0], rx, sizeof got[0]), memcpy(got[1], ry, sizeof got[1]), memcpy(got[2], c1, sizeof got[2]);
        memcpy(rx, keep[0], sizeof keep[0]), memcpy(ry, keep[1], sizeof keep[1]), memcpy(c1, keep[2], sizeof keep[2]);
        memcpy(scr.pix, before, sizeof before);
        color = -1;
        redrawrepaired(cset);
        ASSERT_EQ(memcmp(scr.pix, want, sizeof want), 0) << "round " << round << " style " << style;
        EXPECT_EQ(color, wantcol) << "round " << round;
        for (int p = 1; p <= nump; p++) {
            ASSERT_EQ(rx[p], got[0][p]) << "round " << round << " particle " << p;
            ASSERT_EQ(ry[p], got[1][p]) << "round " << round << " particle " << p;
            ASSERT_EQ(c1[p], got[2][p]) << "round " << round << " particle " << p;
        }
    }
}

// One pass overdraws particle by particle: with tracers the nucleus leaves
// its shape in the tracer colour, a disk particle leaves black.
TEST_F(draw, onlynucleileavetrails) {
    style = 4, pnucleus1 = 1;
    put(1, -100, 0, 0, 15, 8);
    put(2, 100, 0, 0, 10, 0);
    drawallparticles(0, 1);
    x[1] += 20, x[2] += 20;
    drawallparticles(2, 1);
    EXPECT_EQ(shapeat(220, 240), 3);
    EXPECT_EQ(ggetpixel(220, 240), 8);
    EXPECT_EQ(ggetpixel(222, 240), 8);
    EXPECT_EQ(ggetpixel(240, 240), 15);
    EXPECT_EQ(shapeat(420, 240), -1);
    EXPECT_EQ(shapeat(440, 240), 1);
    // erasing in black removes the images but not the trail
    drawallparticles(3, 0);
    EXPECT_EQ(ggetpixel(240, 240), 0);
    EXPECT_EQ(ggetpixel(440, 240), 0);
    EXPECT_EQ(ggetpixel(220, 240), 8);
}

TEST_F(draw, trackingmovestheviewcentre) {
    put(1, 10, 20, 30, 15);
    put(2, 50, -40, 90, 15);
    m[1] = 3, m[2] = 1;
    struct {
        int track;
        float want[3];
    } cases[] = {{1, {10, 20, 30}}, {2, {50, -40, 90}}, {3, {20, 5, 45}}, {0, {7, 7, 7}}};
    for (auto& k : cases) {
        centx = centy = centz = 7;
        ptrack = 0;
        track = (int16_t)k.track;
        tracking();
        EXPECT_EQ(centx, k.want[0]) << k.track;
        EXPECT_EQ(centy, k.want[1]) << k.track;
        EXPECT_EQ(centz, k.want[2]) << k.track;
        EXPECT_EQ(ptrack, k.track == 1 || k.track == 2 ? k.track : 0);
    }
    // equal masses keep the midpoint at the screen centre, whatever the view
    m[1] = m[2] = 2;
    put(3, 30, -10, 60, 10);
    track = 3, zoom = 3.375f, rota = 40, rotb = -65, rotc = 10;
    tracking();
    graphiccalc(3);
    EXPECT_EQ(rx[3], 320);
    EXPECT_EQ(ry[3], 240);
    // two massless nuclei have no centre of mass: the centre stays
    m[1] = m[2] = 0;
    centx = centy = centz = 0;
    tracking();
    EXPECT_EQ(centx, 0.0f);
    EXPECT_EQ(centz, 0.0f);
}

}  // namespace

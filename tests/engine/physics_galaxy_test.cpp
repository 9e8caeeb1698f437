// The galaxy model builder and the three-angle rotation.
#include "physics_common.h"

namespace {

struct vec {
    double x, y, z;
};

vec rotate(vec p, float rxy, float rxz, float ryz) {
    transx0 = (float)p.x, transy0 = (float)p.y, transz0 = (float)p.z;
    transform(rxy, rxz, ryz);
    return {transx2, transy2, transz2};
}

TEST_F(physics, transformrotations) {
    struct {
        vec p;
        float rxy, rxz, ryz;
        vec want;
    } cases[] = {
        {{1, 0, 0}, 90, 0, 0, {0, -1, 0}},
        {{0, 1, 0}, 90, 0, 0, {1, 0, 0}},
        {{1, 0, 0}, 0, 90, 0, {0, 0, -1}},
        {{0, 0, 1}, 0, 90, 0, {1, 0, 0}},
        {{0, 1, 0}, 0, 0, 90, {0, 0, -1}},
        {{0, 0, 1}, 0, 0, 90, {0, 1, 0}},
        {{2, 3, 4}, 0, 0, 0, {2, 3, 4}},
        {{1, 0, 0}, -90, 0, 0, {0, 1, 0}},
        // all three in turn: (1,0,0) -> (0,-1,0) -> unchanged -> (0,0,1)
        {{1, 0, 0}, 90, 90, 90, {0, 0, 1}},
        // (0,1,0) -> (1,0,0) -> (0,0,-1) -> (0,-1,0)
        {{0, 1, 0}, 90, 90, 90, {0, -1, 0}},
    };
    for (auto& k : cases) {
        vec r = rotate(k.p, k.rxy, k.rxz, k.ryz);
        EXPECT_NEAR(r.x, k.want.x, 1e-6) << k.rxy << " " << k.rxz << " " << k.ryz;
        EXPECT_NEAR(r.y, k.want.y, 1e-6) << k.rxy << " " << k.rxz << " " << k.ryz;
        EXPECT_NEAR(r.z, k.want.z, 1e-6) << k.rxy << " " << k.rxz << " " << k.ryz;
    }
}

TEST_F(physics, transformkeepslength) {
    vec r = rotate({3, -4, 12}, 33, -71, 160);
    EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), 13, 1e-5);
}

// A disk as the builder's formulas read, written out: the result must be
// the same to the last bit, so that a model is rebuilt identically anywhere.
TEST_F(physics, diskbuiltbitforbit) {
    // rings at 3, 9.5 and 16 around a massive disk of radius 12
    setgalaxy(1, 850, 1.5f, -2.25f, 0.75f, 3, 16, 3, 7, 9, 2, 12);
    gvx[1] = 0.3f, gvy[1] = -0.1f, gvz[1] = 0.05f;
    gtilt[1] = 79, gskew[1] = -158;  // angles whose radians show the constant
    initgalaxies();
    ASSERT_EQ(nump, 1 + 3 * 7);
    float ringspace = (float)((double)(16 - 3) / (3 - 1));
    float ringr = 3;
    float kiw = (float)((2.0 - 9.0) / (12 * 3.0)), kjw = (float)(9 / 2.0), kkw = (float)((2 / 3.0 + 9 / 6.0) * (12.0 * 12.0));
    EXPECT_EQ(ki[1], kiw);
    EXPECT_EQ(kj[1], kjw);
    EXPECT_EQ(kk[1], kkw);
    int p = 2;
    for (int ring = 1; ring <= 3; ring++) {
        float egm = 850;
        if (12 > ringr) egm = (float)(850.0 * ((double)ringr * ringr) * ((double)kiw * ringr + kjw) / kkw);
        float v = (float)std::sqrt(egm * G / ringr);
        float ia = 0;
        for (int i = 0; i < 7; i++, p++) {
            ia = (float)(ia + 6.28318 / 7);
            fvec at = literalturn({(float)(ringr * std::cos((double)ia)), (float)(ringr * std::sin((double)ia)), 0}, 0,
                                  79, -158);
            fvec vel = literalturn({(float)(-v * std::sin((double)ia)), (float)(v * std::cos((double)ia)), 0}, 0, 79,
                                   -158);
            EXPECT_EQ(x[p], (float)(1.5 + at.x)) << p;
            EXPECT_EQ(y[p], (float)(-2.25 + at.y)) << p;
            EXPECT_EQ(z[p], (float)(0.75 + at.z)) << p;
            EXPECT_EQ(vx[p], (float)((double)0.3f + vel.x)) << p;
            EXPECT_EQ(vy[p], (float)((double)-0.1f + vel.y)) << p;
            EXPECT_EQ(vz[p], (float)((double)0.05f + vel.z)) << p;
        }
        ringr = (float)(ringr + ringspace);
    }
}

TEST_F(physics, layoutofparticletable) {
    struct {
        float m1, m2;
        int nump, centre1, centre2, disk1, disk2;  // particle numbers, 0 for none
    } cases[] = {
        {100, 50, 2 + 6 + 12, 1, 2, 3, 9},
        {100, 0, 1 + 6, 1, 0, 2, 0},
        {0, 50, 2 + 12, 0, 2, 0, 3},
        {0, 0, 0, 0, 0, 0, 0},
        {-5, -1, 0, 0, 0, 0, 0},
    };
    for (auto& k : cases) {
        resetstate();
        nump = 77;
        setgalaxy(1, k.m1, 1, 2, 3, 5, 10, 2, 3);
        setgalaxy(2, k.m2, -40, 0, 7, 4, 12, 3, 4);
        gvx[1] = 0.5f, gvz[2] = -0.25f;
        gc[1] = 10, gc[2] = 13;
        initgalaxies();
        ASSERT_EQ(nump, k.nump) << k.m1 << " " << k.m2;
        int centres[] = {k.centre1, k.centre2};
        for (int g = 1; g <= 2; g++) {
            int p = centres[g - 1];
            if (p == 0) continue;
            EXPECT_EQ(x[p], gx[g]);
            EXPECT_EQ(z[p], gz[g]);
            EXPECT_EQ(vx[p], gvx[g]);
            EXPECT_EQ(vz[p], gvz[g]);
            EXPECT_EQ(m[p], gm[g]);
            EXPECT_EQ(c[p], 15);
            EXPECT_EQ(c2[p], 8);
        }
        int disks[] = {k.disk1, k.disk2}, counts[] = {6, 12};
        for (int g = 1; g <= 2; g++) {
            if (disks[g - 1] == 0) continue;
            for (int p = disks[g - 1]; p < disks[g - 1] + counts[g - 1]; p++) {
                EXPECT_EQ(m[p], 0) << p;
                EXPECT_EQ(c[p], gc[g]) << p;
                EXPECT_EQ(c2[p], 0) << p;
                double r = std::hypot(std::hypot(x[p] - gx[g], y[p] - gy[g]), z[p] - gz[g]);
                EXPECT_GE(r, grmin[g] - 1e-4) << p;
                EXPECT_LE(r, grmax[g] + 1e-4) << p;
            }
        }
        if (k.m1 <= 0 && k.m2 > 0) {
            // particle 1 is a massless, invisible companion of galaxy 2's centre
            EXPECT_EQ(m[1], 0);
            EXPECT_EQ(c[1], 0);
            EXPECT_EQ(c2[1], 0);
            EXPECT_EQ(x[1], gx[2]);
            EXPECT_EQ(z[1], gz[2]);
            EXPECT_EQ(vz[1], gvz[2]);
        }
    }
}

// distance of particle p from galaxy 1's centre
double radius(int p) { return std::hypot(std::hypot(x[p] - gx[1], y[p] - gy[1]), z[p] - gz[1]); }

TEST_F(physics, ringradii) {
    struct {
        int rmin, rmax, rings;
        std::vector<double> want;
    } cases[] = {
        {10, 30, 3, {10, 20, 30}},
        {7, 99, 1, {7}},
        {2, 5, 4, {2, 3, 4, 5}},
        {3, 10, 3, {3, 6.5, 10}},
    };
    for (auto& k : cases) {
        resetstate();
        setgalaxy(1, 100, 4, -3, 2, k.rmin, k.rmax, k.rings, 5);
        initgalaxies();
        ASSERT_EQ(nump, 1 + 5 * k.rings);
        for (int ring = 0; ring < k.rings; ring++)
            for (int i = 0; i < 5; i++) EXPECT_NEAR(radius(2 + 5 * ring + i), k.want[ring], 2e-5 * k.want[ring]) << ring;
    }
}

TEST_F(physics, ringangles) {
    // every ring starts at 2 pi / gp and turns counter-clockwise
    setgalaxy(1, 100, 0, 0, 0, 8, 16, 2, 4);
    initgalaxies();
    double want[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (int ring = 0; ring < 2; ring++)
        for (int i = 0; i < 4; i++) {
            int p = 2 + 4 * ring + i;
            double r = 8 + 8 * ring;
            EXPECT_NEAR(x[p], want[i][0] * r, 1e-4 * r) << p;
            EXPECT_NEAR(y[p], want[i][1] * r, 1e-4 * r) << p;
            EXPECT_EQ(z[p], 0) << p;
            // velocity perpendicular to the radius, counter-clockwise
            EXPECT_NEAR(x[p] * vx[p] + y[p] * vy[p], 0, 1e-4 * r) << p;
            EXPECT_GT(x[p] * vy[p] - y[p] * vx[p], 0) << p;
        }
}

TEST_F(physics, circularspeeds) {
    // massive disk of radius 20: rings inside are slower than the point-mass
    // speed, the ring at the edge and those outside have it
    struct {
        int rmm;
        int r;
        int slower;
    } cases[] = {
        {20, 5, 1}, {20, 15, 1}, {20, 20, 0}, {20, 30, 0}, {0, 5, 0},
    };
    for (auto& k : cases) {
        resetstate();
        setgalaxy(1, 800, 0, 0, 0, k.r, k.r, 1, 6, k.rmm ? 6 : 0, k.rmm ? 2 : 0, k.rmm);
        gvx[1] = 3, gvy[1] = -1;
        initgalaxies();
        double point = std::sqrt(G * 800 / k.r);
        double want = point;
        if (k.slower) {
            double rr = k.rmm, d = k.r;
            double inside = (6 * d * d / 2 + (2 - 6) * d * d * d / (3 * rr)) / (6 * rr * rr / 2 + (2 - 6) * rr * rr / 3);
            want = std::sqrt(G * 800 * inside / d);
            EXPECT_LT(want, point * 0.99);
        }
        for (int p = 2; p <= nump; p++) {
            double v = std::hypot(std::hypot(vx[p] - 3.0, vy[p] + 1.0), vz[p]);
            EXPECT_NEAR(v, want, want * 1e-5) << "ring " << k.r << " in " << k.rmm;
        }
    }
}

TEST_F(physics, ringofradiuszerohasnospeed) {
    setgalaxy(1, 800, 1, 1, 1, 0, 0, 1, 3, 5, 5, 10);
    gvy[1] = 2;
    initgalaxies();
    ASSERT_EQ(nump, 4);
    for (int p = 2; p <= 4; p++) {
        EXPECT_EQ(x[p], 1) << p;
        EXPECT_EQ(vx[p], 0) << p;
        EXPECT_EQ(vy[p], 2) << p;
    }
}

TEST_F(physics, tiltandskew) {
    // tilt 90 puts the disk in the y-z plane, skew 90 in the x-z plane
    struct {
        int tilt, skew;
        float* flat;   // the coordinate that stays at the centre's value
        float* vflat;  // and the velocity component that stays 0
    } cases[] = {
        {0, 0, z, vz},
        {90, 0, x, vx},
        {0, 90, y, vy},
        {-90, 0, x, vx},
    };
    for (auto& k : cases) {
        resetstate();
        setgalaxy(1, 100, 0, 0, 0, 10, 20, 2, 7);
        gtilt[1] = (int16_t)k.tilt, gskew[1] = (int16_t)k.skew;
        initgalaxies();
        for (int p = 2; p <= nump; p++) {
            EXPECT_NEAR(k.flat[p], 0, 1e-5) << k.tilt << " " << k.skew << " particle " << p;
            EXPECT_NEAR(k.vflat[p], 0, 1e-6) << k.tilt << " " << k.skew << " particle " << p;
            EXPECT_NEAR(radius(p), p <= 8 ? 10 : 20, 1e-4) << p;
        }
    }
}

TEST_F(physics, rebuildrestorestable) {
    setgalaxy(1, 500, 0, 0, 0, 3, 9, 3, 10, 4, 1, 6);
    setgalaxy(2, 200, 25, 0, 0, 2, 6, 2, 8);
    gtilt[2] = 45;
    initgalaxies();
    columns first, again;
    first.take();
    pnucleus1 = 1, pnucleus2 = 2;
    for (int i = 0; i < 20; i++) corecalc();
    initgalaxies();
    again.take();
    // accelerations are not part of the model; compare the other columns
    for (int i = 6; i < 9; i++) again.cols[i] = first.cols[i];
    EXPECT_EQ(first.differs(again, nump), 0);
}

TEST_F(physics, overfulltablestopsatlastslot) {
    // settings loaded straight into a run are not checked: 2 + 2 * 9000
    setgalaxy(1, 500, 0, 0, 0, 3, 90, 30, 300);
    setgalaxy(2, 500, 100, 0, 0, 3, 90, 30, 300);
    m[MAXSLOT - 1] = 1;
    initgalaxies();
    EXPECT_EQ(nump, MAXPART);
    EXPECT_EQ(m[MAXPART], 0);
    EXPECT_EQ(c[MAXPART], 10);
}

}  // namespace

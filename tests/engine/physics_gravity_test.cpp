// The gravity step: bit-identity of the fast kernels with a literal reading
// of the force law, the force law itself, kcalc and evendiv.
#include <random>

#include "physics_common.h"

namespace {

int diskpairs;  // pairs the literal step treated by the massive-disk law

// The step written out as plainly as possible: every attracted particle
// visits every other particle, in increasing order.
void literalstep() {
    for (int p1 = 1; p1 <= nump; p1++) {
        ax[p1] = ay[p1] = az[p1] = 0;
        for (int p2 = 1; p2 <= nump; p2++) {
            if (p2 == p1 || m[p2] == 0) continue;
            float dx = (float)((double)x[p2] - (double)x[p1]);
            float dy = (float)((double)y[p2] - (double)y[p1]);
            float dz = (float)((double)z[p2] - (double)z[p1]);
            float d = (float)std::sqrt((double)dx * dx + (double)dy * dy + (double)dz * dz);
            if (d == 0) continue;
            int g = 0;
            if (p2 == pnucleus1) g = 1;
            if (p2 == pnucleus2) g = 2;
            float a;
            if (grmmax[g] > d && kk[g] > 0) {
                a = (float)((((double)gm[g] * G) * ((double)ki[g] * d + (double)kj[g])) / (double)kk[g]);
                diskpairs++;
            } else {
                a = (float)(((double)m[p2] * G) / ((double)d * d));
            }
            ax[p1] = (float)((double)ax[p1] + ((double)dx * a) / d);
            ay[p1] = (float)((double)ay[p1] + ((double)dy * a) / d);
            az[p1] = (float)((double)az[p1] + ((double)dz * a) / d);
        }
    }
    for (int p = 1; p <= nump; p++) {
        vx[p] = (float)((double)vx[p] + (double)ax[p] * (double)timestep);
        vy[p] = (float)((double)vy[p] + (double)ay[p] * (double)timestep);
        vz[p] = (float)((double)vz[p] + (double)az[p] * (double)timestep);
        x[p] = (float)((double)x[p] + (double)vx[p] * (double)timestep);
        y[p] = (float)((double)y[p] + (double)vy[p] * (double)timestep);
        z[p] = (float)((double)z[p] + (double)vz[p] * (double)timestep);
    }
}

// Two galaxies of 251 particles with massive disks, close enough that disk
// particles and centres pass through each other's massive radius.
void realmodel() {
    setgalaxy(1, 1000, 0, 0, 0, 2, 20, 10, 25, 8, 2, 12);
    setgalaxy(2, 600, 18, 6, 3, 2, 15, 10, 25, 3, 3, 9);
    gvx[2] = -0.6f, gvy[2] = 0.1f;
    gtilt[2] = 30, gskew[2] = -20;
    initgalaxies();
    pnucleus1 = 1, pnucleus2 = 2;
}

// 37 massive particles (an odd count, so the vector kernel has a tail), two
// pairs of them at the same spot, and massless ones among them.
void allmassive() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-20, 20), mass(0.5f, 50);
    setgalaxy(1, 400, 0, 0, 0, 0, 0, 0, 0, 5, 1, 8);
    setgalaxy(2, 300, 5, 0, 0, 0, 0, 0, 0, 0, 4, 6);
    kcalc();
    nump = 37;
    for (int p = 1; p <= nump; p++) {
        x[p] = pos(rng), y[p] = pos(rng), z[p] = pos(rng) / 4;
        vx[p] = pos(rng) / 40, vy[p] = pos(rng) / 40, vz[p] = 0;
        m[p] = p % 5 == 0 ? 0 : mass(rng);
    }
    x[6] = x[5], y[6] = y[5], z[6] = z[5];
    x[9] = x[8], y[9] = y[8], z[9] = z[8];
    m[1] = gm[1], m[2] = gm[2];
    pnucleus1 = 1, pnucleus2 = 2;
}

// Galaxy 1 massless: particle 1 rides on galaxy 2's centre at distance 0.
void placeholder() {
    setgalaxy(1, 0, 0, 0, 0, 0, 0, 0, 0);
    setgalaxy(2, 800, 3, 4, 0, 3, 18, 6, 20, 2, 6, 10);
    gvx[2] = 0.25f;
    initgalaxies();
    pnucleus1 = 0, pnucleus2 = 2;
}

struct kernel {
    const char* name;
    void (*step)();
};

TEST_F(physics, kernelsmatchliteralstepbitforbit) {
    struct {
        const char* name;
        void (*setup)();
        int steps;
        float dt;
        int wantdisk;  // the massive-disk law must have been used
    } cases[] = {
        {"real model", realmodel, 650, 1.0f, 1},
        {"real model backwards", realmodel, 200, -0.5f, 1},
        {"all massive", allmassive, 60, 0.25f, 1},
        {"placeholder on galaxy 2", placeholder, 300, 1.0f, 1},
    };
    std::vector<kernel> kernels = {{"corecalc", corecalc}, {"corescalar", corescalar}};
    if (vectorok()) kernels.push_back({"corevector", corevector});
    for (auto& k : cases) {
        resetstate();
        k.setup();
        timestep = k.dt;
        columns start, want, got;
        start.take();
        diskpairs = 0;
        for (int i = 0; i < k.steps; i++) literalstep();
        want.take();
        if (k.wantdisk) {
            EXPECT_GT(diskpairs, 0) << k.name;
        }
        for (int i = 0; i < 6; i++)
            for (int p = 1; p <= nump; p++) ASSERT_TRUE(std::isfinite(want.cols[i][p])) << k.name << " particle " << p;
        for (auto& kern : kernels) {
            start.put();
            for (int i = 0; i < k.steps; i++) kern.step();
            got.take();
            EXPECT_EQ(want.differs(got, nump), 0) << k.name << " with " << kern.name;
        }
    }
}

// The vector kernel works on blocks of four particles (eight with AVX-512),
// the last block overlapping the one before when the count is not a multiple
// of the block, and on attractors two at a time: counts around those edges,
// attractors in the overlapping lanes and an odd number of attractors above
// one, with the AVX-512 kernel where the processor has it and with AVX2.
TEST_F(physics, vectorkernelblockedgesmatchliteralstep) {
    if (!vectorok()) GTEST_SKIP() << "no AVX2";
    struct {
        int n;
        std::vector<int> massive;
    } cases[] = {
        {1, {1}},           {3, {1, 3}},        {4, {4}},           {5, {1, 5}},
        {6, {2, 5, 6}},     {7, {1, 4, 5, 7}},  {8, {}},            {9, {1, 2, 3, 8, 9}},
        {13, {12}},         {37, {1, 2, 36}},   {501, {1, 2, 499}}, {502, {1, 2, 500, 501, 502}},
        {15, {1, 8, 9, 15}}, {16, {2, 16}},     {17, {1, 2, 3, 10, 16, 17}}, {23, {7, 16}},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-30, 30), mass(1, 80);
    for (auto& k : cases) {
        resetstate();
        setgalaxy(1, 900, 0, 0, 0, 0, 0, 0, 0, 6, 2, 9);
        setgalaxy(2, 500, 0, 0, 0, 0, 0, 0, 0, 3, 3, 7);
        kcalc();
        nump = (int16_t)k.n;
        for (int p = 1; p <= nump; p++) {
            x[p] = pos(rng), y[p] = pos(rng), z[p] = pos(rng) / 5;
            vx[p] = pos(rng) / 50, vy[p] = pos(rng) / 50, vz[p] = pos(rng) / 200;
        }
        for (int p : k.massive) m[p] = mass(rng);
        // the first two massive particles are the galaxy centres, and one
        // massless particle sits on a massive one
        pnucleus1 = k.massive.size() > 0 ? k.massive[0] : 0;
        pnucleus2 = k.massive.size() > 1 ? k.massive[1] : 0;
        if (!k.massive.empty() && nump > 1) {
            int on = k.massive.back() == nump ? nump - 1 : nump;
            if (m[on] == 0) x[on] = x[k.massive.back()], y[on] = y[k.massive.back()], z[on] = z[k.massive.back()];
        }
        // slot 0 is no particle: whatever it holds pulls nothing, is pulled
        // by nothing and stays as it was
        for (int i = 0; i < 9; i++) columns::col(i)[0] = i == 3 ? NAN : 7.5f + i;
        m[0] = 40;
        timestep = 0.5f;
        columns start, want, got;
        start.take();
        for (int i = 0; i < 40; i++) literalstep();
        want.take();
        for (int wide : {1, 0}) {
            setwide(wide);
            start.put();
            for (int i = 0; i < 40; i++) corevector();
            got.take();
            EXPECT_EQ(want.differs(got, nump), 0) << k.n << " particles, AVX-512 " << wide;
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(std::memcmp(&got.cols[i][0], &start.cols[i][0], sizeof(float)), 0)
                    << k.n << " particles, AVX-512 " << wide << ", slot 0 of column " << i;
        }
        setwide(1);
    }
}

// The vector kernel keeps the list of massive particles from step to step
// and checks it against the masses: masses that appear, vanish or change
// between steps, in whole blocks, in the last block's own lanes and in its
// lanes that the block before covers, and the count that drops and comes
// back, step for step as the literal step does.
TEST_F(physics, vectorkernelfollowsmasseschangedbetweensteps) {
    if (!vectorok()) GTEST_SKIP() << "no AVX2";
    struct change {
        int step, p;
        float mass;  // with p == 0: the count becomes (int)mass
    } changes[] = {
        {3, 20, 30},  {6, 36, 15}, {9, 31, 12}, {12, 20, 0}, {15, 2, 650},
        {18, 0, 29},  {19, 33, 5}, {21, 0, 37}, {24, 33, 0}, {27, 1, 0},
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-25, 25);
    resetstate();
    setgalaxy(1, 900, 0, 0, 0, 0, 0, 0, 0, 6, 2, 9);
    setgalaxy(2, 500, 0, 0, 0, 0, 0, 0, 0, 3, 3, 7);
    kcalc();
    nump = 37;
    for (int p = 1; p <= nump; p++) {
        x[p] = pos(rng), y[p] = pos(rng), z[p] = pos(rng) / 5;
        vx[p] = pos(rng) / 50, vy[p] = pos(rng) / 50, vz[p] = 0;
    }
    m[1] = gm[1], m[2] = gm[2];
    pnucleus1 = 1, pnucleus2 = 2;
    timestep = 0.5f;
    columns start, want, got;
    start.take();
    std::vector<float> mstart(m, m + MAXSLOT);
    auto run = [&](void (*step)()) {
        start.put();
        std::copy(mstart.begin(), mstart.end(), m);
        nump = 37;
        for (int i = 0; i < 30; i++) {
            for (auto& c : changes)
                if (c.step == i) {
                    if (c.p)
                        m[c.p] = c.mass;
                    else
                        nump = (int16_t)c.mass;
                }
            step();
        }
    };
    run(literalstep);
    want.take();
    for (int wide : {1, 0}) {
        setwide(wide);
        run(corevector);
        got.take();
        EXPECT_EQ(want.differs(got, 37), 0) << "AVX-512 " << wide;
    }
    setwide(1);
}

TEST_F(physics, vectorkernelavailablehere) {
    // The benchmark figures rely on the vector kernel; this machine has AVX2.
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    EXPECT_EQ(vectorok(), 1);
    // and the tests above run the AVX-512 kernel where the processor has it
    EXPECT_EQ(widekernel(), __builtin_cpu_supports("avx512f") ? 1 : 0);
}

// One massive particle 1 at the origin (galaxy 1) and a test particle 2 at
// distance d on the x axis; returns the acceleration of particle 2.
float pullat(float d) {
    nump = 2;
    m[1] = gm[1];
    pnucleus1 = 1;
    x[2] = d;
    corecalc();
    EXPECT_EQ(ay[2], 0);
    EXPECT_EQ(az[2], 0);
    return -ax[2];
}

TEST_F(physics, massivediskpull) {
    // f(D) = D^2 (ki D + kj) / kk; the pull is G gm f(D) / D^2 inside R and
    // G gm / D^2 outside
    struct {
        int po, pmax, rm;
        float d;
    } cases[] = {
        {8, 2, 10, 0.5f}, {8, 2, 10, 5}, {8, 2, 10, 9.99f}, {8, 2, 10, 10}, {8, 2, 10, 30},
        {4, 4, 10, 3},  // uniform: f = D^2 / R^2
        {6, 0, 10, 7},  // density falling to zero at the edge
        {0, 9, 10, 4},  // density rising from zero at the centre
    };
    for (auto& k : cases) {
        resetstate();
        setgalaxy(1, 500, 0, 0, 0, 0, 0, 0, 0, k.po, k.pmax, k.rm);
        kcalc();
        double rr = k.rm, po = k.po, pmax = k.pmax, d = k.d;
        // mass fraction inside d from the density integral, in closed form
        double inside = d < rr ? (po * d * d / 2 + (pmax - po) * d * d * d / (3 * rr)) / (po * rr * rr / 2 + (pmax - po) * rr * rr / 3)
                               : 1;
        double want = G * 500 * inside / (d * d);
        EXPECT_NEAR(pullat(k.d), want, want * 2e-6) << k.po << " " << k.pmax << " " << k.rm << " at " << k.d;
    }
}

TEST_F(physics, massivediskedgeandcentre) {
    setgalaxy(1, 500, 0, 0, 0, 0, 0, 0, 0, 8, 2, 10);
    kcalc();
    // continuous at the edge: just inside equals just outside
    float in = pullat(nextafterf(10.0f, 0)), out = pullat(10.0f);
    EXPECT_NEAR(in, out, out * 1e-5);
    // finite towards the centre, tending to G gm kj / kk
    double limit = G * 500 * kj[1] / kk[1];
    EXPECT_NEAR(pullat(1e-4f), limit, limit * 1e-4);
}

TEST_F(physics, unusablediskactsaspointmass) {
    // kk <= 0: the disk law would divide by zero or push outwards
    struct {
        int po, pmax;
    } cases[] = {{10, -5}, {10, -6}, {0, 0}, {-3, -1}};
    for (auto& k : cases) {
        resetstate();
        setgalaxy(1, 500, 0, 0, 0, 0, 0, 0, 0, k.po, k.pmax, 10);
        kcalc();
        EXPECT_LE(kk[1], 0) << k.po << " " << k.pmax;
        double want = G * 500 / 16.0;
        EXPECT_NEAR(pullat(4), want, want * 1e-6) << k.po << " " << k.pmax;
        // a ring and a perigalacticon inside the radius see the whole mass
        setgalaxy(1, 500, 0, 0, 0, 4, 4, 1, 3, k.po, k.pmax, 10);
        initgalaxies();
        double ring = std::sqrt(G * 500 / 4);
        EXPECT_NEAR(std::hypot(vx[2], vy[2]), ring, ring * 1e-6) << k.po << " " << k.pmax;
        setgalaxy(2, 500, 0, 0, 0, 0, 0, 0, 0);
        igdis = 4, igecc = 0, igt0 = 0;
        retroproject();
        double peri = std::sqrt(G * 1000 / 4) / 2;
        EXPECT_NEAR(std::hypot(gvx[2], gvy[2]), peri, peri * 1e-6) << k.po << " " << k.pmax;
    }
}

TEST_F(physics, coincidentparticlesaddnothing) {
    // a test particle on a massive centre, and two massive particles at one
    // spot, with a third massive particle pulling them all
    nump = 4;
    m[1] = 100, m[2] = 100, m[4] = 50;
    x[2] = 1, y[2] = 2;
    x[3] = 1, y[3] = 2;
    x[4] = 1, y[4] = 2;
    vx[3] = 0.5f;
    corecalc();
    for (int p = 1; p <= 4; p++) {
        EXPECT_TRUE(std::isfinite(ax[p]) && std::isfinite(ay[p]) && std::isfinite(x[p]) && std::isfinite(y[p])) << p;
        EXPECT_EQ(az[p], 0) << p;
    }
    // particles 2..4 all feel only particle 1, whose pull on each is the same
    EXPECT_EQ(ax[2], ax[3]);
    EXPECT_EQ(ax[2], ax[4]);
    EXPECT_LT(ax[2], 0);
    EXPECT_EQ(vx[3], (float)(0.5 + (double)ax[3]));
}

TEST_F(physics, countbeyondtablestaysinside) {
    // a count no built model can have (the sanitizer build catches overruns)
    nump = 1000;
    m[1] = 100;
    m[MAXPART] = 100;
    x[2] = -10, x[MAXPART] = 20;
    corecalc();
    EXPECT_GT(ax[2], 0);
    EXPECT_GT(ax[1], 0);
    EXPECT_LT(ax[MAXPART], 0);
    EXPECT_TRUE(std::isfinite(x[MAXPART]));
}

TEST_F(physics, pointmassesattractmutually) {
    // two centres farther apart than their massive radii: G m / D^2 each way
    setgalaxy(1, 300, 0, 0, 0, 0, 0, 0, 0, 5, 5, 4);
    setgalaxy(2, 100, 0, 20, 0, 0, 0, 0, 0, 5, 5, 4);
    initgalaxies();
    pnucleus1 = 1, pnucleus2 = 2;
    timestep = 0.5f;
    corecalc();
    EXPECT_NEAR(ay[1], G * 100 / 400, 1e-9);
    EXPECT_NEAR(ay[2], -G * 300 / 400, 1e-9);
    EXPECT_EQ(ax[1], 0);
    EXPECT_EQ(ax[2], 0);
    // semi-implicit Euler: the new velocity moves the position
    EXPECT_EQ(vy[1], (float)((double)ay[1] * 0.5));
    EXPECT_EQ(y[1], (float)((double)vy[1] * 0.5));
}

TEST_F(physics, lonecentredriftsanddiskfalls) {
    setgalaxy(1, 1000, 1, 2, 3, 4, 12, 3, 8);
    gvx[1] = 0.5f, gvy[1] = -0.25f;
    initgalaxies();
    pnucleus1 = 1;
    columns before;
    before.take();
    corecalc();
    for (int p = 2; p <= nump; p++) {
        // acceleration points at the centre as it stood before the step
        double rx = (double)before.cols[0][1] - before.cols[0][p];
        double ry = (double)before.cols[1][1] - before.cols[1][p];
        double rz = (double)before.cols[2][1] - before.cols[2][p];
        double dot = rx * ax[p] + ry * ay[p] + rz * az[p];
        double na = std::sqrt((double)ax[p] * ax[p] + (double)ay[p] * ay[p] + (double)az[p] * az[p]);
        EXPECT_NEAR(dot / (na * std::sqrt(rx * rx + ry * ry + rz * rz)), 1, 1e-5) << p;
    }
    for (int i = 2; i <= 40; i++) corecalc();
    EXPECT_EQ(ax[1], 0);
    EXPECT_EQ(x[1], 21);
    EXPECT_EQ(y[1], -8);
    EXPECT_EQ(z[1], 3);
}

TEST_F(physics, twobodycentreofmassstaysatrest) {
    setgalaxy(1, 900, 0, 0, 0, 0, 0, 0, 0);
    setgalaxy(2, 300, 0, 0, 0, 0, 0, 0, 0);
    igdis = 10, igecc = 0.3f, iginc = 20, igarg = 40, igt0 = -150;
    retroproject();
    auto com = [](double* r) {
        double mm = (double)m[1] + m[2];
        r[0] = ((double)m[1] * x[1] + (double)m[2] * x[2]) / mm;
        r[1] = ((double)m[1] * y[1] + (double)m[2] * y[2]) / mm;
        r[2] = ((double)m[1] * z[1] + (double)m[2] * z[2]) / mm;
    };
    double before[3], after[3];
    com(before);
    for (int i = 0; i < 650; i++) corecalc();
    com(after);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(after[k], before[k], 1e-3) << k;
}

TEST_F(physics, kcalccoefficients) {
    struct {
        int po, pmax, rm;
        float ki, kj, kk;
    } cases[] = {
        {4, 4, 10, 0, 2, 200},                   // uniform
        {6, 0, 10, -0.2f, 3, 100},               // falling to zero at the edge
        {0, 9, 3, 1, 0, 27},                     // rising from zero
        {0, 0, 10, 0, 0, 0},                     // no density
        {-2, -1, 10, 0, 0, 0},                   // no positive density
        {5, 2, -4, 0, 0, 0},                     // negative radius
        {5, 2, 0, 0, 0, 0},                      // point mass, would divide by zero
    };
    for (auto& k : cases) {
        resetstate();
        gpo[2] = (int16_t)k.po, gpmax[2] = (int16_t)k.pmax, grmmax[2] = (int16_t)k.rm;
        ki[1] = kj[1] = kk[1] = 9;  // galaxy 1 has no disk: cleared as well
        kcalc();
        EXPECT_FLOAT_EQ(ki[2], k.ki) << k.po << " " << k.pmax << " " << k.rm;
        EXPECT_FLOAT_EQ(kj[2], k.kj) << k.po << " " << k.pmax << " " << k.rm;
        EXPECT_FLOAT_EQ(kk[2], k.kk) << k.po << " " << k.pmax << " " << k.rm;
        EXPECT_EQ(ki[1], 0);
        EXPECT_EQ(kj[1], 0);
        EXPECT_EQ(kk[1], 0);
        EXPECT_EQ(ki[0] + kj[0] + kk[0], 0);
    }
}

TEST_F(physics, kcalcmassfractionisoneattheedge) {
    for (int po : {0, 1, 7, 30})
        for (int pmax : {0, 1, 5, 30}) {
            if (po == 0 && pmax == 0) continue;
            gpo[1] = (int16_t)po, gpmax[1] = (int16_t)pmax, grmmax[1] = 13;
            kcalc();
            double r = 13;
            EXPECT_NEAR(r * r * (ki[1] * r + kj[1]) / kk[1], 1, 1e-6) << po << " " << pmax;
        }
}

TEST_F(physics, evendivision) {
    struct {
        float num, den;
        int want;
    } cases[] = {
        {6, 2, 1}, {5, 2, 0}, {-90, 30, 1}, {0, 7, 1}, {7.5f, 2.5f, 1}, {1, 3, 0}, {-7, 2, 0}, {1, 0, 0},
    };
    for (auto& k : cases) EXPECT_EQ(evendiv(k.num, k.den), k.want) << k.num << " / " << k.den;
}

}  // namespace

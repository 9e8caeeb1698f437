// The retrotrajectory, and whole models integrated from it.
#include "physics_common.h"

namespace {

void pointmasses(float m1, float m2) {
    setgalaxy(1, m1, 0, 0, 0, 0, 0, 0, 0);
    setgalaxy(2, m2, 0, 0, 0, 0, 0, 0, 0);
}

TEST_F(physics, retroendtimes) {
    struct {
        float t0, dt;
        int steps;
        float tend;
    } cases[] = {
        {0, 1, 0, 0}, {25, 1, 0, 0}, {-100, 1, 100, -100}, {-10.5f, 1, 11, -11}, {-3, 0.25f, 12, -3},
        {-5, 0, 0, 0},   // a step of 0 never reaches igt0
        {-5, -1, 0, 0},  // nor one of the wrong sign
    };
    for (auto& k : cases) {
        // the perigalacticon state, stepped back by hand
        resetstate();
        pointmasses(700, 300);
        igdis = 12, igecc = 0.4f, iginc = 10, igarg = 30, igt0 = 0;
        retroproject();
        timestep = -k.dt;
        for (int i = 0; i < k.steps; i++) corecalc();
        columns want;
        want.take();

        igt0 = k.t0;
        timestep = k.dt;
        retroproject();
        columns got;
        got.take();
        EXPECT_EQ(t, k.tend) << k.t0 << " by " << k.dt;
        EXPECT_EQ(timestep, k.dt) << k.t0 << " by " << k.dt;
        EXPECT_EQ(nump, 2);
        EXPECT_EQ(want.differs(got, 2), 0) << k.t0 << " by " << k.dt;
        float* centre[] = {gx, gy, gz, gvx, gvy, gvz};
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(centre[i][1], want.cols[i][1]) << i;
            EXPECT_EQ(centre[i][2], want.cols[i][2]) << i;
        }
    }
}

TEST_F(physics, retrostopswhentimestandsstill) {
    // t - 1 == t in float once |t| reaches 2^24: the loop must still end
    pointmasses(500, 500);
    igdis = 50, igecc = 0, igt0 = -1e9f;
    retroproject();
    EXPECT_EQ(t, -16777216.0f);
    EXPECT_EQ(timestep, 1);
}

struct vec {
    double x, y, z;
};

TEST_F(physics, retrogeometryandspeeds) {
    // relative speed at pericentre sqrt(G (M1 + M2) (1 + e) / q), shared in
    // inverse proportion to the masses; galaxy 2 at +S / 2, galaxy 1 at -S / 2
    struct {
        float m1, m2, ecc, inc, arg;
        vec dir, vdir;  // of galaxy 2: position and velocity
    } cases[] = {
        {500, 500, 0, 0, 0, {0, 1, 0}, {-1, 0, 0}},
        {500, 500, 1, 0, 0, {0, 1, 0}, {-1, 0, 0}},
        {900, 300, 0.5f, 0, 90, {1, 0, 0}, {0, 1, 0}},
        {200, 600, 0.2f, 90, 0, {0, 1, 0}, {0, 0, 1}},
        {200, 600, 0.2f, 0, 180, {0, -1, 0}, {1, 0, 0}},
    };
    const double q = 12;
    for (auto& k : cases) {
        resetstate();
        pointmasses(k.m1, k.m2);
        igdis = (float)q, igecc = k.ecc, iginc = k.inc, igarg = k.arg, igt0 = 0;
        retroproject();
        double vrel = std::sqrt(G * (k.m1 + k.m2) * (1 + k.ecc) / q);
        double v1 = vrel * k.m2 / (k.m1 + k.m2), v2 = vrel * k.m1 / (k.m1 + k.m2);
        double want[2][6] = {
            {-k.dir.x * q / 2, -k.dir.y * q / 2, -k.dir.z * q / 2, -k.vdir.x * v1, -k.vdir.y * v1, -k.vdir.z * v1},
            {k.dir.x * q / 2, k.dir.y * q / 2, k.dir.z * q / 2, k.vdir.x * v2, k.vdir.y * v2, k.vdir.z * v2},
        };
        float* got[] = {gx, gy, gz, gvx, gvy, gvz};
        for (int g = 1; g <= 2; g++)
            for (int i = 0; i < 6; i++)
                EXPECT_NEAR(got[i][g], want[g - 1][i], 1e-5) << "galaxy " << g << " column " << i << " arg " << k.arg;
        if (k.m1 == k.m2) {
            EXPECT_EQ(std::hypot(vx[1], vy[1]), std::hypot(vx[2], vy[2]));
        }
        EXPECT_EQ(m[1], k.m1);
        EXPECT_EQ(m[2], k.m2);
        EXPECT_EQ(pnucleus1, 1);
        EXPECT_EQ(pnucleus2, 2);
    }
}

// The perigalacticon state as its formulas read, written out, to the last
// bit: a settings file replays the same encounter anywhere.
TEST_F(physics, perigalacticonbitforbit) {
    pointmasses(600.7f, 413.3f);
    gpo[1] = 5, gpmax[1] = 1, grmmax[1] = 20;  // reaches past igdis
    gpo[2] = 2, gpmax[2] = 3, grmmax[2] = 9;   // lies inside it
    igdis = 12.3f, igecc = 0.37f, iginc = -158, igarg = 169, igt0 = 0;
    retroproject();
    float turn = 169 - 90;
    fvec s = literalturn({12.3f, 0, 0}, turn, -158, 0);
    EXPECT_EQ(gx[1], (float)(-(double)s.x / 2.0));
    EXPECT_EQ(gy[1], (float)(-(double)s.y / 2.0));
    EXPECT_EQ(gz[1], (float)(-(double)s.z / 2.0));
    EXPECT_EQ(gx[2], (float)((double)s.x / 2.0));
    EXPECT_EQ(gy[2], (float)((double)s.y / 2.0));
    EXPECT_EQ(gz[2], (float)((double)s.z / 2.0));
    double q = 12.3f;
    float egm1 = (float)(600.7f * (q * q) * ((double)ki[1] * q + kj[1]) / kk[1]), egm2 = 413.3f;
    float v1 = (float)std::sqrt((double)egm2 * G * (1.0 + 0.37f) / (((double)egm1 / egm2 + 1) * q));
    float v2 = (float)std::sqrt((double)egm1 * G * (1.0 + 0.37f) / (((double)egm2 / egm1 + 1) * q));
    fvec w1 = literalturn({0, v1, 0}, turn, -158, 0), w2 = literalturn({0, v2, 0}, turn, -158, 0);
    EXPECT_EQ(gvx[1], -w1.x);
    EXPECT_EQ(gvy[1], -w1.y);
    EXPECT_EQ(gvz[1], -w1.z);
    EXPECT_EQ(gvx[2], w2.x);
    EXPECT_EQ(gvy[2], w2.y);
    EXPECT_EQ(gvz[2], w2.z);
}

TEST_F(physics, retromassiveradiusbeyondperigalacticon) {
    // galaxy 1's disk reaches past q: only the mass inside q counts, which
    // slows galaxy 2
    pointmasses(600, 400);
    gpo[1] = 5, gpmax[1] = 1, grmmax[1] = 20;
    igdis = 12, igecc = 0.3f;
    retroproject();
    double r = 20, d = 12;
    double inside = (5 * d * d / 2 + (1 - 5) * d * d * d / (3 * r)) / (5 * r * r / 2 + (1 - 5) * r * r / 3);
    double e1 = 600 * inside, e2 = 400;
    double vrel = std::sqrt(G * (e1 + e2) * 1.3 / d);
    EXPECT_NEAR(std::hypot(gvx[2], gvy[2]), vrel * e1 / (e1 + e2), 1e-6);
    EXPECT_NEAR(std::hypot(gvx[1], gvy[1]), vrel * e2 / (e1 + e2), 1e-6);
    EXPECT_LT(std::hypot(gvx[2], gvy[2]), std::sqrt(G * 1000 * 1.3 / d) * 0.6 * 0.9);
}

// Relative position of galaxy 2 from galaxy 1 at time tau of the analytic
// two-body orbit with pericentre at t = 0 (argument 0, inclination 0).
vec kepler(double mu, double q, double e, double tau) {
    double a = q / (1 - e), n = std::sqrt(mu / (a * a * a)), mean = n * tau;
    double ea = mean;
    for (int i = 0; i < 50; i++) ea -= (ea - e * std::sin(ea) - mean) / (1 - e * std::cos(ea));
    double nu = 2 * std::atan2(std::sqrt(1 + e) * std::sin(ea / 2), std::sqrt(1 - e) * std::cos(ea / 2));
    double r = a * (1 - e * std::cos(ea));
    // pericentre on +y, motion towards -x
    return {-r * std::sin(nu), r * std::cos(nu), 0};
}

TEST_F(physics, retroagreeswithtwobodyorbit) {
    const double q = 10, e = 0.5, tau = -60;
    double mu = G * 2000;
    vec want = kepler(mu, q, e, tau);
    double errs[3];
    float steps[] = {0.25f, 0.125f, 0.0625f};
    for (int i = 0; i < 3; i++) {
        resetstate();
        pointmasses(1000, 1000);
        igdis = (float)q, igecc = (float)e, igt0 = (float)tau;
        timestep = steps[i];
        retroproject();
        ASSERT_EQ(t, (float)tau);
        double dx = (double)x[2] - x[1] - want.x, dy = (double)y[2] - y[1] - want.y, dz = (double)z[2] - z[1];
        errs[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // first order: the error halves with the step
    EXPECT_LT(errs[0], 0.1 * q) << errs[0] << " " << errs[1] << " " << errs[2];
    EXPECT_NEAR(errs[0] / errs[1], 2, 0.3);
    EXPECT_NEAR(errs[1] / errs[2], 2, 0.3);
}

// the run preparation: retrotrajectory, then the disks around the centres
void encounter(int rings, int per) {
    setgalaxy(1, 1000, 0, 0, 0, 2, 20, rings, per, 8, 2, 10);
    setgalaxy(2, 700, 0, 0, 0, 2, 16, rings, per, 4, 4, 8);
    gtilt[2] = 40, gskew[2] = 15;
    igdis = 14, igecc = 0.6f, iginc = 25, igarg = 60, igt0 = -80;
    retroproject();
    initgalaxies();
    pnucleus1 = 1, pnucleus2 = 2;
}

TEST_F(physics, testparticlesnevermovethecentres) {
    encounter(0, 0);
    ASSERT_EQ(nump, 2);
    for (int i = 0; i < 650; i++) corecalc();
    columns alone;
    alone.take();

    resetstate();
    encounter(10, 25);
    ASSERT_EQ(nump, 502);
    for (int i = 0; i < 650; i++) corecalc();
    columns crowded;
    crowded.take();
    EXPECT_EQ(alone.differs(crowded, 2), 0);
    // the centres did meet: they moved well away from where they started
    EXPECT_GT(std::hypot(x[1] - gx[1], y[1] - gy[1]), 5);
}

TEST_F(physics, fullrunstaysfinite) {
    // two 251-particle galaxies of 10 rings of 25, for 650 steps
    encounter(10, 25);
    ASSERT_EQ(nump, 502);
    ASSERT_EQ(t, -80);
    for (int i = 0; i < 650; i++) corecalc();
    float* cols[] = {x, y, z, vx, vy, vz, ax, ay, az};
    for (float* col : cols)
        for (int p = 1; p <= nump; p++) ASSERT_TRUE(std::isfinite(col[p])) << p;
}

}  // namespace

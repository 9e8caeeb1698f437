// The fit's search turns a peak's disks over and mirrors them through the
// sky plane: every variant, as the parameters it is run with, keeps both
// disks' outlines in the picture, and the sixteen are different encounters.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine/state.h"
#include "match/fit.h"
#include "testutil.h"

namespace {

const double deg = 0.017453292519943295;

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double angleof(const double* a, const double* b) {
    double c = dot(a, b) / sqrt(dot(a, a) * dot(b, b));
    return acos(c < -1 ? -1 : c > 1 ? 1 : c) / deg;
}

// The parameters' spins and line of sight in the orbit's frame.
void geometry(const double* p, double s[2][3], double d[3]) {
    spinaxes(p, s[0], s[1]);
    double axes[2][3];
    for (int k = 0; k < 2; k++) {
        transx0 = k == 0, transy0 = k == 1, transz0 = 0;
        transform((float)(p[PARG] - 90), (float)p[PINC], 0);
        axes[k][0] = transx2, axes[k][1] = transy2, axes[k][2] = transz2;
    }
    double w[3] = {axes[0][1] * axes[1][2] - axes[0][2] * axes[1][1], axes[0][2] * axes[1][0] - axes[0][0] * axes[1][2],
                   axes[0][0] * axes[1][1] - axes[0][1] * axes[1][0]};
    double v[3];
    viewof(p[PLON], p[PLAT], v);
    d[0] = dot(v, axes[0]), d[1] = dot(v, axes[1]), d[2] = dot(v, w);
}

TEST(fitsearch, everyvariantofapointkeepsbothdisksoutlinesandthesixteendiffer) {
    for (int i = 0; i < NPARAM; i++) range.lo[i] = -180, range.hi[i] = 180;
    range.lo[PTILT1] = range.hi[PTILT1] = range.lo[PSKEW1] = range.hi[PSKEW1] = 0;
    range.lo[PTILT2] = range.lo[PLAT] = -90, range.hi[PTILT2] = range.hi[PLAT] = 90;
    range.lo[PRATIO] = 0.25, range.hi[PRATIO] = 4, range.lo[PDIST] = 40, range.hi[PDIST] = 160;
    range.lo[PECC] = 0.3, range.hi[PECC] = 1.2;
    base.mass = 400;
    int dims = searchdims();
    ASSERT_GE(dims, 9);
    uint64_t state = 7;
    auto uniform = [&]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(state >> 11) / 9007199254740992.0;
    };
    for (int trial = 0; trial < 5; trial++) {
        // a point whose disks are seen neither edge-on nor face-on, so that
        // each mirror image is far from the disk and from its turning over
        std::vector<double> x((size_t)dims);
        double u0[NSEARCH], p0[NPARAM], s0[2][3], d0[3];
        do {
            for (int j = 0; j < dims; j++) x[(size_t)j] = j < dims - 9 ? uniform() : 2 * uniform() - 1;
            searchvariant(x.data(), 0, u0);
            unittoparams(u0, p0);
            geometry(p0, s0, d0);
        } while (fabs(dot(s0[0], d0)) < 0.3 || fabs(dot(s0[0], d0)) > 0.8 || fabs(dot(s0[1], d0)) < 0.3 ||
                 fabs(dot(s0[1], d0)) > 0.8);
        double spins[16][2][3];
        for (int v = 0; v < 16; v++) {
            double u[NSEARCH], p[NPARAM], s[2][3], d[3];
            searchvariant(x.data(), v, u);
            unittoparams(u, p);
            geometry(p, s, d);
            EXPECT_LT(angleof(d, d0), 0.5) << "variant " << v;
            for (int g = 0; g < 2; g++) {
                // the outline: how far the disk leans from the line of sight,
                // and its axis as the sky sees it (either way along it)
                double a = dot(s[g], d), a0 = dot(s0[g], d0);
                EXPECT_NEAR(fabs(a), fabs(a0), 0.03) << "variant " << v << " galaxy " << g + 1;
                double q[3], q0[3];
                for (int k = 0; k < 3; k++) q[k] = s[g][k] - a * d[k], q0[k] = s0[g][k] - a0 * d0[k];
                double off = angleof(q, q0);
                EXPECT_LT(off < 90 ? off : 180 - off, 2.0) << "variant " << v << " galaxy " << g + 1;
                for (int k = 0; k < 3; k++) spins[v][g][k] = s[g][k];
            }
        }
        for (int v = 0; v < 16; v++)
            for (int w = 0; w < v; w++) {
                double apart = fmax(angleof(spins[v][0], spins[w][0]), angleof(spins[v][1], spins[w][1]));
                EXPECT_GT(apart, 20.0) << "variants " << w << " and " << v;
            }
    }
}

}  // namespace

// The gravity step: semi-implicit Euler over particles 1..nump, attracted by
// every particle with mass, as point masses or, near a galaxy's nucleus, as a
// massive disk whose density falls linearly from centre to edge.
//
// Arithmetic is fixed so that a run repeats bit for bit: every formula is
// evaluated in double, left to right, and rounded to float where stored.
// Only particles with mass attract, so each step first lists them (in
// increasing order, which keeps the order of the sums) and then visits only
// those: the cost is nump times the number of massive particles.
#include <cmath>

#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KALVORN_X86 1
#endif

namespace {

// One attracting particle, with the parts of the force law that do not
// depend on the attracted one worked out once per step.
struct attractor {
    int16_t p;     // particle number
    float x, y, z;
    double mg;     // m * G, the point-mass numerator
    int16_t disk;  // 1 when the massive-disk law can apply (kk > 0)
    double rmax;   // grmmax of its galaxy
    double vrmax;  // rmax when disk is 1, else -infinity (never inside)
    double gmg;    // gm * G of its galaxy
    double ki, kj, kk;
};

attractor list[MAXSLOT];
int nlist;

// nump, kept within the table should a loaded count exceed it
inline int count() { return nump < MAXPART ? nump : MAXPART; }

void addattractor(int p) {
    attractor& a = list[nlist++];
    int g = 0;
    if (p == pnucleus1) g = 1;
    if (p == pnucleus2) g = 2;
    a.p = (int16_t)p;
    a.x = x[p], a.y = y[p], a.z = z[p];
    a.mg = (double)m[p] * G;
    a.disk = kk[g] > 0;
    a.rmax = grmmax[g];
    a.vrmax = a.disk ? a.rmax : -HUGE_VAL;
    a.gmg = (double)gm[g] * G;
    a.ki = ki[g], a.kj = kj[g], a.kk = kk[g];
}

// the particles with mass from particle `from` on, in increasing order
void listmassive(int from) {
    const int n = count();
    for (int p = from; p <= n; p++)
        if (m[p] != 0) addattractor(p);
}

// Adds the pull of attractor a to the acceleration of particle p; a pair
// at distance 0 adds nothing. Attractors are applied in list order, so
// each sum is formed in increasing order of the attracting particle.
inline void pullby(const attractor& a, int p) {
    if (a.p == p) return;
    float dx = (float)((double)a.x - (double)x[p]);
    float dy = (float)((double)a.y - (double)y[p]);
    float dz = (float)((double)a.z - (double)z[p]);
    float d = (float)std::sqrt((double)dx * dx + (double)dy * dy + (double)dz * dz);
    if (d == 0) return;
    float acc;
    if (a.disk && a.rmax > d)
        acc = (float)((a.gmg * (a.ki * d + a.kj)) / a.kk);
    else
        acc = (float)(a.mg / ((double)d * d));
    ax[p] = (float)((double)ax[p] + ((double)dx * acc) / d);
    ay[p] = (float)((double)ay[p] + ((double)dy * acc) / d);
    az[p] = (float)((double)az[p] + ((double)dz * acc) / d);
}

void clearacc() {
    const int n = count();
    for (int p = 1; p <= n; p++) ax[p] = ay[p] = az[p] = 0;
}

// semi-implicit Euler for particles from..nump
void moveall(int from) {
    double dt = timestep;
    const int n = count();
    for (int p = from; p <= n; p++) {
        vx[p] = (float)((double)vx[p] + (double)ax[p] * dt);
        vy[p] = (float)((double)vy[p] + (double)ay[p] * dt);
        vz[p] = (float)((double)vz[p] + (double)az[p] * dt);
        x[p] = (float)((double)x[p] + (double)vx[p] * dt);
        y[p] = (float)((double)y[p] + (double)vy[p] * dt);
        z[p] = (float)((double)z[p] + (double)vz[p] * dt);
    }
}

#ifdef KALVORN_X86

// The vector kernel does the operations of pullby, in the same order, for
// four attracted particles at once in double lanes: each rounding to float
// is a conversion to float and back, the two branches of the force law
// differ only in numerator and denominator of one division, and lanes that
// pullby skips keep their sum unchanged.

// Working columns of the vector kernel: per attracted particle the rounded
// differences, distance and magnitude of one pair, and whether it counts.
alignas(32) float wdx[MAXSLOT + 8], wdy[MAXSLOT + 8], wdz[MAXSLOT + 8], wd[MAXSLOT + 8], wacc[MAXSLOT + 8];
alignas(32) double wuse[MAXSLOT + 8];

// first pass for particles p..p+3: differences, distance, magnitude
__attribute__((target("avx2"), always_inline)) inline void pairs4(const attractor& a, int p, __m256d lane) {
    // A float difference is the double difference rounded to float: double
    // carries more than twice float's precision, so rounding twice is exact.
    __m128 fx = _mm_sub_ps(_mm_set1_ps(a.x), _mm_loadu_ps(&x[p]));
    __m128 fy = _mm_sub_ps(_mm_set1_ps(a.y), _mm_loadu_ps(&y[p]));
    __m128 fz = _mm_sub_ps(_mm_set1_ps(a.z), _mm_loadu_ps(&z[p]));
    __m256d dx = _mm256_cvtps_pd(fx), dy = _mm256_cvtps_pd(fy), dz = _mm256_cvtps_pd(fz);
    __m256d s = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    s = _mm256_add_pd(s, _mm256_mul_pd(dz, dz));
    __m128 fd = _mm256_cvtpd_ps(_mm256_sqrt_pd(s));
    __m256d d = _mm256_cvtps_pd(fd);
    __m256d in = _mm256_cmp_pd(_mm256_set1_pd(a.vrmax), d, _CMP_GT_OQ);
    __m256d f = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(a.ki), d), _mm256_set1_pd(a.kj));
    __m256d num = _mm256_blendv_pd(_mm256_set1_pd(a.mg), _mm256_mul_pd(_mm256_set1_pd(a.gmg), f), in);
    __m256d den = _mm256_blendv_pd(_mm256_mul_pd(d, d), _mm256_set1_pd(a.kk), in);
    __m256d use = _mm256_and_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_NEQ_UQ),
                                _mm256_cmp_pd(lane, _mm256_set1_pd(a.p), _CMP_NEQ_UQ));
    _mm_storeu_ps(&wdx[p], fx);
    _mm_storeu_ps(&wdy[p], fy);
    _mm_storeu_ps(&wdz[p], fz);
    _mm_storeu_ps(&wd[p], fd);
    _mm_storeu_ps(&wacc[p], _mm256_cvtpd_ps(_mm256_div_pd(num, den)));
    _mm256_storeu_pd(&wuse[p], use);
}

// second pass: the three components added to the sums
__attribute__((target("avx2"), always_inline)) inline void sum4(int p) {
    __m256d d = _mm256_cvtps_pd(_mm_loadu_ps(&wd[p]));
    __m256d acc = _mm256_cvtps_pd(_mm_loadu_ps(&wacc[p]));
    __m256d use = _mm256_loadu_pd(&wuse[p]);
    float* col[3] = {ax, ay, az};
    float* dif[3] = {wdx, wdy, wdz};
    for (int k = 0; k < 3; k++) {
        __m256d sum = _mm256_cvtps_pd(_mm_loadu_ps(&col[k][p]));
        __m256d q = _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(&dif[k][p])), acc), d);
        _mm_storeu_ps(&col[k][p], _mm256_cvtpd_ps(_mm256_blendv_pd(sum, _mm256_add_pd(sum, q), use)));
    }
}

// Attractor by attractor, in two passes over the particles: distances and
// magnitudes first, then the three components, so that the long chains of
// divisions of many particles overlap.
__attribute__((target("avx2"))) void pullvector() {
    clearacc();
    const int n = count();
    for (int i = 0; i < nlist; i++) {
        const attractor& a = list[i];
        // lane numbers of the particles, to leave out the attractor itself
        __m256d lane = _mm256_set_pd(4, 3, 2, 1), four = _mm256_set1_pd(4);
        int p = 1;
        for (; p + 3 <= n; p += 4) {
            pairs4(a, p, lane);
            lane = _mm256_add_pd(lane, four);
        }
        int last = p;
        for (p = 1; p < last; p += 4) sum4(p);
        for (p = last; p <= n; p++) pullby(a, p);
    }
}

// listmassive, eight masses at a time
__attribute__((target("avx2"))) void listvector() {
    nlist = 0;
    const int n = count();
    int p = 1;
    for (; p + 7 <= n; p += 8) {
        __m256 nonzero = _mm256_cmp_ps(_mm256_loadu_ps(&m[p]), _mm256_setzero_ps(), _CMP_NEQ_UQ);
        for (unsigned bits = (unsigned)_mm256_movemask_ps(nonzero); bits != 0; bits &= bits - 1)
            addattractor(p + __builtin_ctz(bits));
    }
    listmassive(p);
}

// move, four particles at a time
__attribute__((target("avx2"))) void movevector() {
    const int n = count();
    __m256d dt = _mm256_set1_pd(timestep);
    float* pos[3] = {x, y, z};
    float* vel[3] = {vx, vy, vz};
    float* acc[3] = {ax, ay, az};
    int p = 1;
    for (; p + 3 <= n; p += 4)
        for (int k = 0; k < 3; k++) {
            __m256d v = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(&vel[k][p])),
                                      _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(&acc[k][p])), dt));
            __m128 vf = _mm256_cvtpd_ps(v);
            _mm_storeu_ps(&vel[k][p], vf);
            __m256d q = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(&pos[k][p])), _mm256_mul_pd(_mm256_cvtps_pd(vf), dt));
            _mm_storeu_ps(&pos[k][p], _mm256_cvtpd_ps(q));
        }
    moveall(p);
}

#endif

}  // namespace

void corescalar() {
    nlist = 0;
    listmassive(1);
    clearacc();
    const int n = count();
    for (int i = 0; i < nlist; i++)
        for (int p = 1; p <= n; p++) pullby(list[i], p);
    moveall(1);
}

int vectorok() {
#ifdef KALVORN_X86
    static const int ok = __builtin_cpu_supports("avx2") ? 1 : 0;
    return ok;
#else
    return 0;
#endif
}

void corevector() {
#ifdef KALVORN_X86
    listvector();
    pullvector();
    movevector();
#else
    corescalar();
#endif
}

void corecalc() {
    if (vectorok())
        corevector();
    else
        corescalar();
}

void kcalc() {
    for (int g = 1; g <= 2; g++) {
        if (grmmax[g] > 0 && (gpmax[g] > 0 || gpo[g] > 0)) {
            // a radius of 0 would divide by zero: it stays a point mass
            double r = grmmax[g];
            ki[g] = (float)(((double)gpmax[g] - (double)gpo[g]) / (r * 3.0));
            kj[g] = (float)((double)gpo[g] / 2.0);
            kk[g] = (float)(((double)gpmax[g] / 3.0 + (double)gpo[g] / 6.0) * (r * r));
        } else {
            ki[g] = kj[g] = kk[g] = 0;
        }
    }
}

int evendiv(float num, float den) {
    double q = (double)num / (double)den;
    return std::isfinite(q) && q == std::floor(q) ? 1 : 0;
}

float massinside(int g, float r) {
    if (kk[g] > 0 && (double)grmmax[g] > r)
        return (float)((((double)gm[g] * ((double)r * r)) * ((double)ki[g] * r + (double)kj[g])) / (double)kk[g]);
    return gm[g];
}

float orbitspeed(double q) {
    return q > 0 && std::isfinite(q) ? (float)std::sqrt(q) : 0.0f;
}

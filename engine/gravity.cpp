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
    double gmg;    // gm * G of its galaxy
    double ki, kj, kk;
};

attractor list[MAXSLOT];
int nlist;

void listmassive() {
    nlist = 0;
    for (int p = 1; p <= nump; p++) {
        if (m[p] == 0) continue;
        attractor& a = list[nlist++];
        int g = 0;
        if (p == pnucleus1) g = 1;
        if (p == pnucleus2) g = 2;
        a.p = (int16_t)p;
        a.x = x[p], a.y = y[p], a.z = z[p];
        a.mg = (double)m[p] * G;
        a.disk = kk[g] > 0;
        a.rmax = grmmax[g];
        a.gmg = (double)gm[g] * G;
        a.ki = ki[g], a.kj = kj[g], a.kk = kk[g];
    }
}

// The acceleration of particle p by every listed attractor, in list order.
// A pair at distance 0 adds nothing.
inline void pull(int p) {
    float px = x[p], py = y[p], pz = z[p];
    float sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < nlist; i++) {
        const attractor& a = list[i];
        if (a.p == p) continue;
        float dx = (float)((double)a.x - (double)px);
        float dy = (float)((double)a.y - (double)py);
        float dz = (float)((double)a.z - (double)pz);
        float d = (float)std::sqrt((double)dx * dx + (double)dy * dy + (double)dz * dz);
        if (d == 0) continue;
        float acc;
        if (a.disk && a.rmax > d)
            acc = (float)((a.gmg * (a.ki * d + a.kj)) / a.kk);
        else
            acc = (float)(a.mg / ((double)d * d));
        sx = (float)((double)sx + ((double)dx * acc) / d);
        sy = (float)((double)sy + ((double)dy * acc) / d);
        sz = (float)((double)sz + ((double)dz * acc) / d);
    }
    ax[p] = sx, ay[p] = sy, az[p] = sz;
}

void move() {
    double dt = timestep;
    for (int p = 1; p <= nump; p++) {
        vx[p] = (float)((double)vx[p] + (double)ax[p] * dt);
        vy[p] = (float)((double)vy[p] + (double)ay[p] * dt);
        vz[p] = (float)((double)vz[p] + (double)az[p] * dt);
        x[p] = (float)((double)x[p] + (double)vx[p] * dt);
        y[p] = (float)((double)y[p] + (double)vy[p] * dt);
        z[p] = (float)((double)z[p] + (double)vz[p] * dt);
    }
}

#ifdef KALVORN_X86

// Four attracted particles p..p+3 at once, in double lanes, with exactly the
// operations of pull in the same order: each rounding to float is a
// conversion to float and back, the two branches of the force law differ
// only in numerator and denominator of one division, and lanes that pull
// skips keep their sum unchanged.
__attribute__((target("avx2"))) void pull4(int p) {
    __m256d px = _mm256_cvtps_pd(_mm_loadu_ps(&x[p]));
    __m256d py = _mm256_cvtps_pd(_mm_loadu_ps(&y[p]));
    __m256d pz = _mm256_cvtps_pd(_mm_loadu_ps(&z[p]));
    __m256d lane = _mm256_set_pd(p + 3, p + 2, p + 1, p);
    __m256d zero = _mm256_setzero_pd();
    __m256d sx = zero, sy = zero, sz = zero;
    for (int i = 0; i < nlist; i++) {
        const attractor& a = list[i];
        __m256d dx = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(_mm256_set1_pd(a.x), px)));
        __m256d dy = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(_mm256_set1_pd(a.y), py)));
        __m256d dz = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(_mm256_set1_pd(a.z), pz)));
        __m256d s = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
        s = _mm256_add_pd(s, _mm256_mul_pd(dz, dz));
        __m256d d = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sqrt_pd(s)));
        __m256d num = _mm256_set1_pd(a.mg);
        __m256d den = _mm256_mul_pd(d, d);
        if (a.disk) {
            __m256d in = _mm256_cmp_pd(_mm256_set1_pd(a.rmax), d, _CMP_GT_OQ);
            __m256d f = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(a.ki), d), _mm256_set1_pd(a.kj));
            num = _mm256_blendv_pd(num, _mm256_mul_pd(_mm256_set1_pd(a.gmg), f), in);
            den = _mm256_blendv_pd(den, _mm256_set1_pd(a.kk), in);
        }
        __m256d acc = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(num, den)));
        __m256d use = _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_NEQ_UQ),
                                    _mm256_cmp_pd(lane, _mm256_set1_pd(a.p), _CMP_NEQ_UQ));
        __m256d nx = _mm256_add_pd(sx, _mm256_div_pd(_mm256_mul_pd(dx, acc), d));
        __m256d ny = _mm256_add_pd(sy, _mm256_div_pd(_mm256_mul_pd(dy, acc), d));
        __m256d nz = _mm256_add_pd(sz, _mm256_div_pd(_mm256_mul_pd(dz, acc), d));
        sx = _mm256_blendv_pd(sx, _mm256_cvtps_pd(_mm256_cvtpd_ps(nx)), use);
        sy = _mm256_blendv_pd(sy, _mm256_cvtps_pd(_mm256_cvtpd_ps(ny)), use);
        sz = _mm256_blendv_pd(sz, _mm256_cvtps_pd(_mm256_cvtpd_ps(nz)), use);
    }
    _mm_storeu_ps(&ax[p], _mm256_cvtpd_ps(sx));
    _mm_storeu_ps(&ay[p], _mm256_cvtpd_ps(sy));
    _mm_storeu_ps(&az[p], _mm256_cvtpd_ps(sz));
}

__attribute__((target("avx2"))) void pullall4() {
    int p = 1;
    for (; p + 3 <= nump; p += 4) pull4(p);
    for (; p <= nump; p++) pull(p);
}

#endif

}  // namespace

void corescalar() {
    listmassive();
    for (int p = 1; p <= nump; p++) pull(p);
    move();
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
    listmassive();
    pullall4();
    move();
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

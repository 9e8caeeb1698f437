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
#include <cstring>

#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KALVORN_X86 1
#endif
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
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
//
// The blocks of four are of slots: 0-3, 4-7, ... and, when the slots 0..n
// are not a multiple of four, one last block of the last four particles,
// whose lanes that the block before covers are left out. Slot 0, no
// particle, is a lane left out of every sum; it lets each block start where
// its lanes share one line of the cache, as the columns begin on one
// (loads and stores across two lines made either step up to 3 % slower),
// and the step puts back what it wrote there. Attractors are taken two
// at a time, and each pair visits the blocks three times: square roots,
// then magnitudes, then the components (added to the sums in list order),
// so that the square roots and divisions of many independent blocks
// overlap instead of each waiting for the one before. The last attractors
// of the step also move the particles, each block a few blocks behind its
// components; what is left is moved after the pull.

#define NBLOCK (MAXSLOT / 4 + 4)

// Working columns, four lanes per block, for each attractor of a pair: the
// differences and distance as doubles of their float values, the rounded
// magnitude, and whether the lane counts (all bits set) or keeps its sum.
// (The AVX-512 kernel below keeps its lanes of eight in the same columns and
// whether they count in a bit mask per block.)
struct pairwork {
    alignas(64) double dx[NBLOCK * 4], dy[NBLOCK * 4], dz[NBLOCK * 4];
    alignas(64) double d[NBLOCK * 4], acc[NBLOCK * 4], use[NBLOCK * 4];
    unsigned char keep[NBLOCK];
};
pairwork work[2];
int16_t wbase[NBLOCK];  // first slot of each block
int nblock, nfull;      // blocks, and how many of them are whole
// the same for the AVX-512 kernel's blocks of eight
int16_t wbase8[NBLOCK];
int nblock8, nfull8;

// The blocks for slots 0..n (n at least 4), made again only when the
// count changes.
int blocksfor = -1;
void makeblocks(int n) {
    if (n == blocksfor) return;
    blocksfor = n;
    nfull = (n + 1) / 4;
    nblock = nfull;
    for (int b = 0; b < nfull; b++) wbase[b] = (int16_t)(4 * b);
    if ((n + 1) % 4) wbase[nblock++] = (int16_t)(n - 3);
}

// The particles with mass as the last scan of the masses found them, in
// increasing order, with the count it was made for and a copy of the
// masses it was made from. A step takes its attractors from this list and,
// in its pass of square roots over the blocks, checks that every mass is
// bit for bit the one copied; where one is not, it scans again and starts
// over before writing anything. The check's loads and integer operations
// run beside the square roots instead of in a pass of their own (the AVX2
// step about 2 % faster than with a scan every step, the AVX-512 one the
// same within 1-3 %).
int16_t massive[MAXSLOT];
int nmassive;
int massivefor = -1;  // -1: no list kept
float mlisted[MAXSLOT];

void listedattractors() {
    nlist = 0;
    for (int i = 0; i < nmassive; i++) addattractor(massive[i]);
}

// The scan's end: particles p..n one by one, the attractors, and the list
// kept when the pull goes by blocks (keep).
void endscan(int p, int n, int keep) {
    for (; p <= n; p++)
        if (m[p] != 0) massive[nmassive++] = (int16_t)p;
    listedattractors();
    massivefor = keep ? n : -1;
    if (keep) std::memcpy(mlisted, m, sizeof(float) * (n + 1));  // slot 0 too: the blocks check it
}

// differences and distance of block b from attractor a
__attribute__((target("avx2"), always_inline)) inline void roots4(const attractor& a, pairwork& w, int b, __m128 px,
                                                                  __m128 py, __m128 pz) {
    // A float difference is the double difference rounded to float: double
    // carries more than twice float's precision, so rounding twice is exact.
    __m256d dx = _mm256_cvtps_pd(_mm_sub_ps(_mm_set1_ps(a.x), px));
    __m256d dy = _mm256_cvtps_pd(_mm_sub_ps(_mm_set1_ps(a.y), py));
    __m256d dz = _mm256_cvtps_pd(_mm_sub_ps(_mm_set1_ps(a.z), pz));
    __m256d s = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    s = _mm256_add_pd(s, _mm256_mul_pd(dz, dz));
    _mm256_store_pd(&w.dx[4 * b], dx);
    _mm256_store_pd(&w.dy[4 * b], dy);
    _mm256_store_pd(&w.dz[4 * b], dz);
    _mm256_store_pd(&w.d[4 * b], _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sqrt_pd(s))));
}

// magnitude of the pull of attractor a on block b; a lane counts when its
// distance is not 0 (fixlanes then leaves out the attractor itself)
__attribute__((target("avx2"), always_inline)) inline void magnitude4(const attractor& a, pairwork& w, int b) {
    __m256d d = _mm256_load_pd(&w.d[4 * b]);
    __m256d in = _mm256_cmp_pd(_mm256_set1_pd(a.vrmax), d, _CMP_GT_OQ);
    __m256d f = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(a.ki), d), _mm256_set1_pd(a.kj));
    __m256d num = _mm256_blendv_pd(_mm256_set1_pd(a.mg), _mm256_mul_pd(_mm256_set1_pd(a.gmg), f), in);
    __m256d den = _mm256_blendv_pd(_mm256_mul_pd(d, d), _mm256_set1_pd(a.kk), in);
    _mm256_store_pd(&w.acc[4 * b], _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(num, den))));
    _mm256_store_pd(&w.use[4 * b], _mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_NEQ_UQ));
}

// Leaves out of attractor a's pull slot 0, the attractor itself (in a
// whole block and in the last block) and the last block's lanes that the
// block before covers.
void fixlanes(const attractor& a, pairwork& w) {
    w.use[0] = 0;
    if (a.p < 4 * nfull) w.use[a.p] = 0;
    if (nblock > nfull) {
        int first = wbase[nfull];
        for (int k = 0; k < 4; k++)
            if (first + k < 4 * nfull || first + k == a.p) w.use[4 * nfull + k] = 0;
    }
}

// the component of one attractor added to a sum
__attribute__((target("avx2"), always_inline)) inline __m256d add4(__m256d sum, const double* dif, const pairwork& w,
                                                                   int b) {
    __m256d d = _mm256_load_pd(&w.d[4 * b]);
    __m256d q = _mm256_div_pd(_mm256_mul_pd(_mm256_load_pd(&dif[4 * b]), _mm256_load_pd(&w.acc[4 * b])), d);
    return _mm256_blendv_pd(sum, _mm256_add_pd(sum, q), _mm256_load_pd(&w.use[4 * b]));
}

// The components of block b from one attractor (two == 0) or a pair, added
// to the sums in order, each sum rounded to float; on the first attractor
// of the step the sums start from 0.
template <int first, int two>
__attribute__((target("avx2"), always_inline)) inline void components4(int b) {
    int p = wbase[b];
    float* col[3] = {ax, ay, az};
    for (int k = 0; k < 3; k++) {
        __m256d sum = first ? _mm256_setzero_pd() : _mm256_cvtps_pd(_mm_loadu_ps(&col[k][p]));
        const double* d0 = k == 0 ? work[0].dx : k == 1 ? work[0].dy : work[0].dz;
        const double* d1 = k == 0 ? work[1].dx : k == 1 ? work[1].dy : work[1].dz;
        sum = add4(sum, d0, work[0], b);
        if (two) sum = add4(_mm256_cvtps_pd(_mm256_cvtpd_ps(sum)), d1, work[1], b);
        _mm_storeu_ps(&col[k][p], _mm256_cvtpd_ps(sum));
    }
}

// Semi-implicit Euler for particles p..p+3.
__attribute__((target("avx2"), always_inline)) inline void move4(int p) {
    __m256d dt = _mm256_set1_pd(timestep);
    float* pos[3] = {x, y, z};
    float* vel[3] = {vx, vy, vz};
    float* acc[3] = {ax, ay, az};
    for (int k = 0; k < 3; k++) {
        __m256d v = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(&vel[k][p])),
                                  _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(&acc[k][p])), dt));
        __m128 vf = _mm256_cvtpd_ps(v);
        _mm_storeu_ps(&vel[k][p], vf);
        __m256d q = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(&pos[k][p])), _mm256_mul_pd(_mm256_cvtps_pd(vf), dt));
        _mm_storeu_ps(&pos[k][p], _mm256_cvtpd_ps(q));
    }
}

// The move of particles p..p+3 in two halves: the velocities, and the
// positions from the velocities stored.
__attribute__((target("avx2"), always_inline)) inline void velocity4(int p) {
    __m256d dt = _mm256_set1_pd(timestep);
    float* vel[3] = {vx, vy, vz};
    float* acc[3] = {ax, ay, az};
    for (int k = 0; k < 3; k++) {
        __m256d v = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(&vel[k][p])),
                                  _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(&acc[k][p])), dt));
        _mm_storeu_ps(&vel[k][p], _mm256_cvtpd_ps(v));
    }
}
__attribute__((target("avx2"), always_inline)) inline void position4(int p) {
    __m256d dt = _mm256_set1_pd(timestep);
    float* pos[3] = {x, y, z};
    float* vel[3] = {vx, vy, vz};
    for (int k = 0; k < 3; k++) {
        __m256d q = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(&pos[k][p])),
                                  _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(&vel[k][p])), dt));
        _mm_storeu_ps(&pos[k][p], _mm256_cvtpd_ps(q));
    }
}

// Particles from..nump, four at a time.
__attribute__((target("avx2"))) void movevector(int from) {
    const int n = count();
    int p = from;
    for (; p + 3 <= n; p += 4) move4(p);
    moveall(p);
}

// The components of the whole blocks and, on the last attractors of the
// step, their move: the velocities VLAG blocks behind the components and
// the positions PLAG behind, the rest of the whole blocks after the loop.
// The move's conversions then run while the divider works on later blocks,
// where a loop of their own would leave it idle; a block moved right after
// its own components waits on their divisions and holds back the blocks
// after it. (The whole move 2 to 6 blocks behind measured alike; 4 and 8
// for the halves 3-4 % faster on a quiet core.)
#define VLAG 4
#define PLAG 8
template <int first, int two>
__attribute__((target("avx2"))) void wholeblocks(int last) {
    if (last) {
        for (int b = 0; b < nfull; b++) {
            components4<first, two>(b);
            if (b >= VLAG) velocity4(wbase[b - VLAG]);
            if (b >= PLAG) position4(wbase[b - PLAG]);
        }
        for (int b = nfull > VLAG ? nfull - VLAG : 0; b < nfull; b++) velocity4(wbase[b]);
        for (int b = nfull > PLAG ? nfull - PLAG : 0; b < nfull; b++) position4(wbase[b]);
    } else {
        for (int b = 0; b < nfull; b++) components4<first, two>(b);
    }
}

// The square roots of all blocks; with check, whether every block's masses
// are those the list was made from.
template <int two, int check>
__attribute__((target("avx2"), always_inline)) inline int rootsall(const attractor* a) {
    __m128i diff = _mm_setzero_si128();
    for (int b = 0; b < nblock; b++) {
        int p = wbase[b];
        __m128 px = _mm_loadu_ps(&x[p]), py = _mm_loadu_ps(&y[p]), pz = _mm_loadu_ps(&z[p]);
        roots4(a[0], work[0], b, px, py, pz);
        if (two) roots4(a[1], work[1], b, px, py, pz);
        if (check)
            diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128((const __m128i*)&m[p]),
                                                    _mm_loadu_si128((const __m128i*)&mlisted[p])));
    }
    return !check || _mm_testz_si128(diff, diff);
}

// The attractors a (one, or two when two is 1) over all blocks; with check,
// 0 and nothing written when the list of masses is out of date.
template <int two>
__attribute__((target("avx2"))) int pullpart(const attractor* a, int first, int last, int check) {
    if (check) {
        if (!rootsall<two, 1>(a)) return 0;
    } else {
        rootsall<two, 0>(a);
    }
    for (int b = 0; b < nblock; b++) {
        magnitude4(a[0], work[0], b);
        if (two) magnitude4(a[1], work[1], b);
    }
    fixlanes(a[0], work[0]);
    if (two) fixlanes(a[1], work[1]);
    if (first)
        wholeblocks<1, two>(last);
    else
        wholeblocks<0, two>(last);
    // the last block's sums always start from what is stored: its lanes of
    // the block before hold their new sums, and its own were cleared
    if (nblock > nfull) components4<0, two>(nfull);
    return 1;
}

// Attractors two at a time in list order, the last one alone when their
// number is odd; with check, 0 and nothing but the sums of the last block's
// own lanes written when the list of masses is out of date.
__attribute__((target("avx2"))) int pullvector(int check) {
    const int n = count();
    for (int p = 4 * nfull; p <= n; p++) ax[p] = ay[p] = az[p] = 0;
    int i = 0;
    for (; i + 1 < nlist; i += 2)
        if (!pullpart<1>(&list[i], i == 0, i + 2 == nlist, check && i == 0)) return 0;
    if (i < nlist && !pullpart<0>(&list[i], i == 0, 1, check && i == 0)) return 0;
    return 1;
}

// The move, eight particles at a time with AVX-512 where the processor has
// it: the same operations, and half the conversion instructions, which
// bound the move's time.
// (conversions and square roots are written with a full mask: GCC 12's
// unmasked forms warn of an uninitialised operand inside the header)
__attribute__((target("avx512f"), always_inline)) inline __m512d widen8f(__m256 v) {
    return _mm512_maskz_cvtps_pd((__mmask8)0xff, v);
}
__attribute__((target("avx512f"), always_inline)) inline __m512d widen8(const float* p) {
    return widen8f(_mm256_loadu_ps(p));
}
__attribute__((target("avx512f"), always_inline)) inline __m256 narrow8(__m512d v) {
    return _mm512_maskz_cvtpd_ps((__mmask8)0xff, v);
}

// a + b, as an add rounds it, on the multiply-add units: b * 1 + a is
// rounded once, like the sum. The add units also do the conversions
// between float and double, of which the step has many.
__attribute__((target("avx512f"), always_inline)) inline __m512d add8(__m512d a, __m512d b) {
    return _mm512_fmadd_pd(b, _mm512_set1_pd(1.0), a);
}
// the same in the lanes of k, a elsewhere
__attribute__((target("avx512f"), always_inline)) inline __m512d maskadd8(__m512d a, __mmask8 k, __m512d b) {
    return _mm512_mask3_fmadd_pd(b, _mm512_set1_pd(1.0), a, k);
}

// particles p..p+7
__attribute__((target("avx512f"), always_inline)) inline void move8(int p) {
    __m512d dt = _mm512_set1_pd(timestep);
    float* pos[3] = {x, y, z};
    float* vel[3] = {vx, vy, vz};
    float* acc[3] = {ax, ay, az};
    for (int k = 0; k < 3; k++) {
        __m256 vf = narrow8(add8(widen8(&vel[k][p]), _mm512_mul_pd(widen8(&acc[k][p]), dt)));
        _mm256_storeu_ps(&vel[k][p], vf);
        _mm256_storeu_ps(&pos[k][p], narrow8(add8(widen8(&pos[k][p]), _mm512_mul_pd(widen8f(vf), dt))));
    }
}

// Particles p..p+7, of which only the lanes in `lanes` are stored: the
// others are worked out and dropped, so particles already moved stay as
// they are.
__attribute__((target("avx512f"), always_inline)) inline void move8some(int p, __mmask16 lanes) {
    __m512d dt = _mm512_set1_pd(timestep);
    float* pos[3] = {x, y, z};
    float* vel[3] = {vx, vy, vz};
    float* acc[3] = {ax, ay, az};
    for (int k = 0; k < 3; k++) {
        __m256 vf = narrow8(add8(widen8(&vel[k][p]), _mm512_mul_pd(widen8(&acc[k][p]), dt)));
        __m256 qf = narrow8(add8(widen8(&pos[k][p]), _mm512_mul_pd(widen8f(vf), dt)));
        // (a masked store of the whole register, whose upper half no lane stores)
        _mm512_mask_storeu_ps(&vel[k][p], lanes, _mm512_castps256_ps512(vf));
        _mm512_mask_storeu_ps(&pos[k][p], lanes, _mm512_castps256_ps512(qf));
    }
}

// particles from..nump, eight at a time; the last few as the last lanes of
// the block of the last eight particles
__attribute__((target("avx512f"))) void movewide(int from) {
    const int n = count();
    int p = from;
    for (; p + 7 <= n; p += 8) move8(p);
    if (p > n) return;
    if (n >= 8)
        move8some(n - 7, (__mmask16)(0xff & (0xff << (8 - (n - p + 1)))));
    else
        movevector(p);
}

// The same pull with AVX-512, eight lanes per block: slots 0-7, 8-15, ...
// and, when the slots are not a multiple of eight, one last block of the
// last eight particles, whose lanes the block before covers are left out. The
// square-root and division units of the processors that have it take eight
// lanes in the time of four, and every other instruction does twice the
// work. Which lanes count is a mask per block, and a lane that does not
// count keeps its sum (a masked add), as in the four-lane kernel.
// the blocks of eight for slots 0..n (n at least 8)
int blocksfor8 = -1;
void makeblocks8(int n) {
    if (n == blocksfor8) return;
    blocksfor8 = n;
    nfull8 = (n + 1) / 8;
    nblock8 = nfull8;
    for (int b = 0; b < nfull8; b++) wbase8[b] = (int16_t)(8 * b);
    if ((n + 1) % 8) wbase8[nblock8++] = (int16_t)(n - 7);
}

__attribute__((target("avx512f"), always_inline)) inline __m512d round8(__m512d v) {
    return widen8f(narrow8(v));
}

__attribute__((target("avx512f"), always_inline)) inline void roots8(const attractor& a, pairwork& w, int b, __m256 px,
                                                                     __m256 py, __m256 pz) {
    __m512d dx = widen8f(_mm256_sub_ps(_mm256_set1_ps(a.x), px));
    __m512d dy = widen8f(_mm256_sub_ps(_mm256_set1_ps(a.y), py));
    __m512d dz = widen8f(_mm256_sub_ps(_mm256_set1_ps(a.z), pz));
    __m512d s = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
    s = _mm512_add_pd(s, _mm512_mul_pd(dz, dz));
    _mm512_store_pd(&w.dx[8 * b], dx);
    _mm512_store_pd(&w.dy[8 * b], dy);
    _mm512_store_pd(&w.dz[8 * b], dz);
    _mm512_store_pd(&w.d[8 * b], round8(_mm512_maskz_sqrt_pd((__mmask8)0xff, s)));
}

__attribute__((target("avx512f"), always_inline)) inline void magnitude8(const attractor& a, pairwork& w, int b) {
    __m512d d = _mm512_load_pd(&w.d[8 * b]);
    __mmask8 in = _mm512_cmp_pd_mask(_mm512_set1_pd(a.vrmax), d, _CMP_GT_OQ);
    __m512d f = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(a.ki), d), _mm512_set1_pd(a.kj));
    __m512d num = _mm512_mask_blend_pd(in, _mm512_set1_pd(a.mg), _mm512_mul_pd(_mm512_set1_pd(a.gmg), f));
    __m512d den = _mm512_mask_blend_pd(in, _mm512_mul_pd(d, d), _mm512_set1_pd(a.kk));
    _mm512_store_pd(&w.acc[8 * b], round8(_mm512_div_pd(num, den)));
    w.keep[b] = (unsigned char)_mm512_cmp_pd_mask(d, _mm512_setzero_pd(), _CMP_NEQ_UQ);
}

// leaves out slot 0, the attractor itself and the last block's lanes that
// the block before covers
void fixlanes8(const attractor& a, pairwork& w) {
    w.keep[0] &= (unsigned char)~1u;
    if (a.p < 8 * nfull8) w.keep[a.p / 8] &= (unsigned char)~(1u << (a.p % 8));
    if (nblock8 > nfull8) {
        int first = wbase8[nfull8];
        for (int k = 0; k < 8; k++)
            if (first + k < 8 * nfull8 || first + k == a.p) w.keep[nfull8] &= (unsigned char)~(1u << k);
    }
}

// (block b holds slots p..p+7; the magnitudes, distances and lanes of
// each attractor are loaded once for the three components)
template <int first, int two>
__attribute__((target("avx512f"), always_inline)) inline void components8(int b, int p) {
    float* col[3] = {ax, ay, az};
    const __m512d acc0 = _mm512_load_pd(&work[0].acc[8 * b]), d0 = _mm512_load_pd(&work[0].d[8 * b]);
    const __m512d acc1 = two ? _mm512_load_pd(&work[1].acc[8 * b]) : acc0;
    const __m512d d1 = two ? _mm512_load_pd(&work[1].d[8 * b]) : d0;
    const __mmask8 k0 = (__mmask8)work[0].keep[b], k1 = two ? (__mmask8)work[1].keep[b] : k0;
    for (int k = 0; k < 3; k++) {
        __m512d sum = first ? _mm512_setzero_pd() : widen8(&col[k][p]);
        const double* f0 = k == 0 ? work[0].dx : k == 1 ? work[0].dy : work[0].dz;
        const double* f1 = k == 0 ? work[1].dx : k == 1 ? work[1].dy : work[1].dz;
        sum = maskadd8(sum, k0, _mm512_div_pd(_mm512_mul_pd(_mm512_load_pd(&f0[8 * b]), acc0), d0));
        if (two) {
            sum = round8(sum);
            sum = maskadd8(sum, k1, _mm512_div_pd(_mm512_mul_pd(_mm512_load_pd(&f1[8 * b]), acc1), d1));
        }
        _mm256_storeu_ps(&col[k][p], narrow8(sum));
    }
}

// The move of particles p..p+7 in two halves: the velocities, and the
// positions from the velocities stored.
__attribute__((target("avx512f"), always_inline)) inline void velocity8(int p) {
    __m512d dt = _mm512_set1_pd(timestep);
    float* vel[3] = {vx, vy, vz};
    float* acc[3] = {ax, ay, az};
    for (int k = 0; k < 3; k++)
        _mm256_storeu_ps(&vel[k][p], narrow8(add8(widen8(&vel[k][p]), _mm512_mul_pd(widen8(&acc[k][p]), dt))));
}
__attribute__((target("avx512f"), always_inline)) inline void position8(int p) {
    __m512d dt = _mm512_set1_pd(timestep);
    float* pos[3] = {x, y, z};
    float* vel[3] = {vx, vy, vz};
    for (int k = 0; k < 3; k++)
        _mm256_storeu_ps(&pos[k][p], narrow8(add8(widen8(&pos[k][p]), _mm512_mul_pd(widen8(&vel[k][p]), dt))));
}

// The components of the whole blocks and, on the last attractors, their
// move: the velocities VLAG8 blocks behind the components and the positions
// PLAG8 behind, the rest of the whole blocks after the loop. Each half then
// waits on work done further back, and the two halves of different blocks
// fill the gaps between the divisions. (Built as the build does, with the
// scheduling before register allocation: velocities 2 blocks behind 1.5-2 %
// faster than 3, and the positions anywhere from 4 to 10 blocks behind
// alike; 1 block behind is slower.)
#define VLAG8 2
#define PLAG8 8
template <int first, int two>
__attribute__((target("avx512f"))) void wholeblocks8(int last) {
    if (last) {
        for (int b = 0; b < nfull8; b++) {
            components8<first, two>(b, 8 * b);
            if (b >= VLAG8) velocity8(8 * (b - VLAG8));
            if (b >= PLAG8) position8(8 * (b - PLAG8));
        }
        for (int b = nfull8 > VLAG8 ? nfull8 - VLAG8 : 0; b < nfull8; b++) velocity8(8 * b);
        for (int b = nfull8 > PLAG8 ? nfull8 - PLAG8 : 0; b < nfull8; b++) position8(8 * b);
    } else {
        for (int b = 0; b < nfull8; b++) components8<first, two>(b, 8 * b);
    }
}

template <int two, int check>
__attribute__((target("avx512f"), always_inline)) inline int rootsall8(const attractor* a) {
    __m256i diff = _mm256_setzero_si256();
    for (int b = 0; b < nblock8; b++) {
        int p = wbase8[b];
        __m256 px = _mm256_loadu_ps(&x[p]), py = _mm256_loadu_ps(&y[p]), pz = _mm256_loadu_ps(&z[p]);
        roots8(a[0], work[0], b, px, py, pz);
        if (two) roots8(a[1], work[1], b, px, py, pz);
        if (check)
            diff = _mm256_or_si256(diff, _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)&m[p]),
                                                          _mm256_loadu_si256((const __m256i*)&mlisted[p])));
    }
    return !check || _mm256_testz_si256(diff, diff);
}

template <int two>
__attribute__((target("avx512f"))) int pullpart8(const attractor* a, int first, int last, int check) {
    if (check) {
        if (!rootsall8<two, 1>(a)) return 0;
    } else {
        rootsall8<two, 0>(a);
    }
    for (int b = 0; b < nblock8; b++) {
        magnitude8(a[0], work[0], b);
        if (two) magnitude8(a[1], work[1], b);
    }
    fixlanes8(a[0], work[0]);
    if (two) fixlanes8(a[1], work[1]);
    if (first)
        wholeblocks8<1, two>(last);
    else
        wholeblocks8<0, two>(last);
    if (nblock8 > nfull8) components8<0, two>(nfull8, wbase8[nfull8]);
    return 1;
}

// the pull, and on its last attractors the move of the whole blocks (check
// as in pullvector)
__attribute__((target("avx512f"))) int pullwide(int check) {
    const int n = count();
    for (int p = 8 * nfull8; p <= n; p++) ax[p] = ay[p] = az[p] = 0;
    int i = 0;
    for (; i + 1 < nlist; i += 2)
        if (!pullpart8<1>(&list[i], i == 0, i + 2 == nlist, check && i == 0)) return 0;
    if (i < nlist && !pullpart8<0>(&list[i], i == 0, 1, check && i == 0)) return 0;
    return 1;
}

int wide = -1;  // 1 when the pull and move use AVX-512; -1 until the processor is asked

// The list of masses and the attractors made anew, eight masses at a time
// (keep as in endscan)
__attribute__((target("avx2"))) void listvector(int keep) {
    const int n = count();
    int p = 1;
    nmassive = 0;
    for (; p + 7 <= n; p += 8) {
        __m256 nonzero = _mm256_cmp_ps(_mm256_loadu_ps(&m[p]), _mm256_setzero_ps(), _CMP_NEQ_UQ);
        for (unsigned bits = (unsigned)_mm256_movemask_ps(nonzero); bits != 0; bits &= bits - 1)
            massive[nmassive++] = (int16_t)(p + __builtin_ctz(bits));
    }
    endscan(p, n, keep);
}

// The same, sixteen masses at a time. (The scan only notes where the masses
// are, and the attractors are made after it: with addattractor inside it,
// the scan's loop kept its counter and a vector on the stack on every pass.)
__attribute__((target("avx512f"))) void listwide(int keep) {
    const int n = count();
    int found = 0, p = 1;
    for (; p + 15 <= n; p += 16) {
        unsigned bits = _mm512_cmp_ps_mask(_mm512_loadu_ps(&m[p]), _mm512_setzero_ps(), _CMP_NEQ_UQ);
        for (; bits != 0; bits &= bits - 1) massive[found++] = (int16_t)(p + __builtin_ctz(bits));
    }
    nmassive = found;
    endscan(p, n, keep);
}

// the scan of the masses at the processor's width (keep as in endscan)
void scanmasses(int keep) {
    if (wide)
        listwide(keep);
    else
        listvector(keep);
}

#endif

}  // namespace

#ifdef __wasm_simd128__

// The browser's kernel, in WebAssembly SIMD: pullby's operations in the same
// order for two attracted particles at once, in double lanes, staged as the
// x86 vector kernel stages its blocks. Each rounding to float is a
// conversion to float and back (the differences of positions are taken in
// float, four at once, which gives the same bits); the two branches of the
// force law differ only in numerator and denominator of one division; a
// lane that pullby skips adds nothing to its sum.
//
// The particles go in pairs 1-2, 3-4, ...; a last odd particle goes through
// pullby. Attractors are taken two at a time, and each pair visits all the
// particle pairs three times (square roots, magnitudes, components), so that
// the square roots and divisions of many independent pairs keep the divider
// busy (taking each particle pair through all its stages at once, in
// registers, measured about twice as slow). The last attractors also move
// each pair, LAG2 pairs behind its components.
#define LAG2 4

static inline v128_t load2(const float* p) { return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(p)); }
static inline void store2(float* p, v128_t v) {
    v128_t f = wasm_f32x4_demote_f64x2_zero(v);
    __asm__("" : "+r"(f));  // as in rounded()
    wasm_v128_store64_lane(p, f, 0);
}
// To float and back. The empty asm keeps the conversions whole: the
// compiler would otherwise fuse them with what is around them and convert
// lane by lane (or compare the float to 0 and widen the mask lane by lane).
static inline v128_t rounded(v128_t v) {
    v128_t f = wasm_f32x4_demote_f64x2_zero(v);
    __asm__("" : "+r"(f));
    v = wasm_f64x2_promote_low_f32x4(f);
    __asm__("" : "+r"(v));
    return v;
}
static inline v128_t both(double v) { return wasm_f64x2_splat(v); }
static inline v128_t high(v128_t v) { return wasm_i64x2_shuffle(v, v, 1, 0); }

// Working columns for each attractor of a pair, indexed by particle - 1:
// the differences and distance as doubles of their float values, the
// rounded magnitude, and whether the lane counts (all bits set) or adds 0.
struct lanework {
    alignas(16) double dx[MAXSLOT], dy[MAXSLOT], dz[MAXSLOT];
    alignas(16) double d[MAXSLOT], acc[MAXSLOT], use[MAXSLOT];
};
static lanework lanes[2];
static int npair;  // pairs of particles, 1..2 * npair

// differences and distance of the pair at column i from attractor a, the
// pair's positions in the low lanes of px, py, pz
static inline void roots2(const attractor& a, lanework& w, int i, v128_t px, v128_t py, v128_t pz) {
    // A float difference is the double difference rounded to float: double
    // carries more than twice float's precision, so rounding twice is exact.
    v128_t dx = wasm_f64x2_promote_low_f32x4(wasm_f32x4_sub(wasm_f32x4_splat(a.x), px));
    v128_t dy = wasm_f64x2_promote_low_f32x4(wasm_f32x4_sub(wasm_f32x4_splat(a.y), py));
    v128_t dz = wasm_f64x2_promote_low_f32x4(wasm_f32x4_sub(wasm_f32x4_splat(a.z), pz));
    wasm_v128_store(&w.dx[i], dx);
    wasm_v128_store(&w.dy[i], dy);
    wasm_v128_store(&w.dz[i], dz);
    v128_t s = wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(dx, dx), wasm_f64x2_mul(dy, dy)), wasm_f64x2_mul(dz, dz));
    wasm_v128_store(&w.d[i], rounded(wasm_f64x2_sqrt(s)));
}

// magnitude of the pull of attractor a on the pair at column i; a lane
// counts when its distance is not 0 (pull2 then leaves out the attractor)
static inline void magnitude2(const attractor& a, lanework& w, int i) {
    v128_t d = wasm_v128_load(&w.d[i]);
    // a.disk && a.rmax > d, as vrmax is -infinity without a disk
    v128_t inside = wasm_f64x2_lt(d, both(a.vrmax));
    v128_t disknum = wasm_f64x2_mul(both(a.gmg), wasm_f64x2_add(wasm_f64x2_mul(both(a.ki), d), both(a.kj)));
    v128_t num = wasm_v128_bitselect(disknum, both(a.mg), inside);
    v128_t den = wasm_v128_bitselect(both(a.kk), wasm_f64x2_mul(d, d), inside);
    wasm_v128_store(&w.acc[i], rounded(wasm_f64x2_div(num, den)));
    wasm_v128_store(&w.use[i], wasm_f64x2_ne(d, both(0)));
}

// The component of one attractor added to a sum. A lane left out adds 0,
// which keeps its sum: a sum that starts at 0 is never -0.
static inline v128_t add2(v128_t sum, const double* dif, const lanework& w, int i) {
    v128_t q = wasm_f64x2_div(wasm_f64x2_mul(wasm_v128_load(&dif[i]), wasm_v128_load(&w.acc[i])), wasm_v128_load(&w.d[i]));
    return wasm_f64x2_add(sum, wasm_v128_and(q, wasm_v128_load(&w.use[i])));
}

// The components of pair j from one attractor (two == 0) or a pair, added to
// the sums in order, each sum rounded to float; on the first attractors of
// the step the sums start from 0.
template <int first, int two>
static inline void components2(int j) {
    const int p = 1 + 2 * j, i = 2 * j;
    float* col[3] = {ax, ay, az};
#pragma clang loop unroll(full)
    for (int k = 0; k < 3; k++) {
        v128_t sum = first ? both(0) : load2(&col[k][p]);
        const double* d0 = k == 0 ? lanes[0].dx : k == 1 ? lanes[0].dy : lanes[0].dz;
        const double* d1 = k == 0 ? lanes[1].dx : k == 1 ? lanes[1].dy : lanes[1].dz;
        sum = add2(sum, d0, lanes[0], i);
        if (two) sum = add2(rounded(sum), d1, lanes[1], i);
        store2(&col[k][p], sum);
    }
}

// semi-implicit Euler as moveall, for particles p and p + 1
static inline void movepair(int p, v128_t dt) {
    v128_t nvx = rounded(wasm_f64x2_add(load2(&vx[p]), wasm_f64x2_mul(load2(&ax[p]), dt)));
    v128_t nvy = rounded(wasm_f64x2_add(load2(&vy[p]), wasm_f64x2_mul(load2(&ay[p]), dt)));
    v128_t nvz = rounded(wasm_f64x2_add(load2(&vz[p]), wasm_f64x2_mul(load2(&az[p]), dt)));
    store2(&vx[p], nvx);
    store2(&vy[p], nvy);
    store2(&vz[p], nvz);
    store2(&x[p], wasm_f64x2_add(load2(&x[p]), wasm_f64x2_mul(nvx, dt)));
    store2(&y[p], wasm_f64x2_add(load2(&y[p]), wasm_f64x2_mul(nvy, dt)));
    store2(&z[p], wasm_f64x2_add(load2(&z[p]), wasm_f64x2_mul(nvz, dt)));
}

// The attractors a (one, or two when two is 1) over all pairs; on the last
// attractors of the step (last) it moves all pairs but the last LAG2.
template <int first, int two>
static void pull2(const attractor* a, int last) {
    int j = 0;
    // the roots four particles at a time, from one load of their positions
    for (; j + 1 < npair; j += 2) {
        const int p = 1 + 2 * j;
        v128_t px = wasm_v128_load(&x[p]), py = wasm_v128_load(&y[p]), pz = wasm_v128_load(&z[p]);
        roots2(a[0], lanes[0], 2 * j, px, py, pz);
        roots2(a[0], lanes[0], 2 * j + 2, high(px), high(py), high(pz));
        if (two) {
            roots2(a[1], lanes[1], 2 * j, px, py, pz);
            roots2(a[1], lanes[1], 2 * j + 2, high(px), high(py), high(pz));
        }
    }
    if (j < npair) {
        const int p = 1 + 2 * j;
        v128_t px = wasm_v128_load64_zero(&x[p]), py = wasm_v128_load64_zero(&y[p]), pz = wasm_v128_load64_zero(&z[p]);
        roots2(a[0], lanes[0], 2 * j, px, py, pz);
        if (two) roots2(a[1], lanes[1], 2 * j, px, py, pz);
    }
    for (j = 0; j < npair; j++) {
        magnitude2(a[0], lanes[0], 2 * j);
        if (two) magnitude2(a[1], lanes[1], 2 * j);
    }
    // the attractor itself adds nothing, as in pullby, even where its
    // distance is not 0 (a position that is not finite)
    if (a[0].p <= 2 * npair) lanes[0].use[a[0].p - 1] = 0;
    if (two && a[1].p <= 2 * npair) lanes[1].use[a[1].p - 1] = 0;
    if (last) {
        const v128_t dt = both(timestep);
        for (j = 0; j < npair; j++) {
            components2<first, two>(j);
            if (j >= LAG2) movepair(1 + 2 * (j - LAG2), dt);
        }
    } else {
        for (j = 0; j < npair; j++) components2<first, two>(j);
    }
}

// listmassive, four masses at a time
static void list4() {
    nlist = 0;
    const int n = count();
    int p = 1;
    for (; p + 3 <= n; p += 4) {
        int bits = wasm_i32x4_bitmask(wasm_f32x4_ne(wasm_v128_load(&m[p]), wasm_f32x4_splat(0)));
        for (; bits != 0; bits &= bits - 1) addattractor(p + __builtin_ctz(bits));
    }
    listmassive(p);
}

static void corewasm() {
    list4();
    const int n = count();
    npair = n / 2;
    int from = 1;  // the first particle the pull has not moved
    if (nlist == 0 || npair == 0) {
        clearacc();
        for (int i = 0; i < nlist; i++)
            for (int p = 1; p <= n; p++) pullby(list[i], p);
    } else {
        int i = 0;
        for (; i + 1 < nlist; i += 2) {
            if (i == 0)
                pull2<1, 1>(&list[i], i + 2 == nlist);
            else
                pull2<0, 1>(&list[i], i + 2 == nlist);
        }
        if (i < nlist) {
            if (i == 0)
                pull2<1, 0>(&list[i], 1);
            else
                pull2<0, 0>(&list[i], 1);
        }
        if (npair > LAG2) from = 1 + 2 * (npair - LAG2);
        if (n % 2) {
            ax[n] = ay[n] = az[n] = 0;
            for (i = 0; i < nlist; i++) pullby(list[i], n);
        }
    }
    const v128_t dt = both(timestep);
    int p = from;
    for (; p + 1 <= n; p += 2) movepair(p, dt);
    moveall(p);
}

#endif

// every attractor's pull, one particle at a time
static void pullscalar() {
    clearacc();
    const int n = count();
    for (int i = 0; i < nlist; i++)
        for (int p = 1; p <= n; p++) pullby(list[i], p);
}

void corescalar() {
    nlist = 0;
    listmassive(1);
    pullscalar();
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
    const int n = count();
    if (wide < 0) wide = __builtin_cpu_supports("avx512f") ? 1 : 0;
    // blocks of 8, of 4, or none for too few particles
    const int width = n < 4 ? 0 : wide && n >= 8 ? 8 : 4;
    if (width == 8) makeblocks8(n);
    if (width == 4) makeblocks(n);
    // the list of the step before, checked by the pull, or a new one
    int listed = width && massivefor == n && nmassive > 0;
    if (listed)
        listedattractors();
    else
        scanmasses(width);
    // slot 0, which the blocks work through and store as one of their lanes
    float* cols[9] = {x, y, z, vx, vy, vz, ax, ay, az};
    float slot0[9];
    for (int k = 0; k < 9; k++) slot0[k] = cols[k][0];
    // the first particle the pull has not moved (its last attractors move
    // the whole blocks)
    int from = 1;
    for (;;) {
        if (width == 0 || nlist == 0) {
            // too few particles for one block, or no pull to work out
            pullscalar();
            break;
        }
        if (width == 8 ? pullwide(listed) : pullvector(listed)) {
            from = width == 8 ? 8 * nfull8 : 4 * nfull;
            break;
        }
        // the masses have moved since the list was made
        scanmasses(width);
        listed = 0;
    }
    if (wide)
        movewide(from);
    else
        movevector(from);
    for (int k = 0; k < 9; k++) cols[k][0] = slot0[k];
#else
    corescalar();
#endif
}

void setwide(int on) {
#ifdef KALVORN_X86
    wide = on && __builtin_cpu_supports("avx512f") ? 1 : 0;
#else
    (void)on;
#endif
}

int widekernel() {
#ifdef KALVORN_X86
    if (wide < 0) wide = __builtin_cpu_supports("avx512f") ? 1 : 0;
    return vectorok() && wide;
#else
    return 0;
#endif
}

void corecalc() {
#ifdef __wasm_simd128__
    corewasm();
    return;
#endif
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

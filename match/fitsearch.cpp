// The search of a fit: CMA-ES (pagmo2's cmaes) with restarts, several
// searches side by side so that every generation gives the workers a batch
// worth sharing out. A search that converges, stalls or falls well behind
// where the best start of its kind was at the same age starts again, by
// turns over the whole space and locally from one of the best distinct
// peaks found with a disk turned over, near the end from the best's
// variants that look alike in the picture; the budget's last part refines
// the best.
//
// pagmo's cmaes evaluates its new points one by one inside evolve(). Its
// points do not depend on their scores until the generation ends, so a copy
// of the algorithm, evolved one generation on a problem that only writes
// the points down, tells which points the real one will draw; those are
// evaluated as one batch by the workers, and the real algorithm then
// evolves with a problem that looks their scores up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>

#include "match/fit.h"

#define MAXDIMS (NSEARCH + 3)

static int dims;                   // coordinates of the search space
static double xlo[MAXDIMS], xhi[MAXDIMS];
static int plain;                  // the first coordinates: one parameter each, as the unit cube has it
static int mapto[NSEARCH];         // their places among the parameters
static int around[NSEARCH];        // 1: an angle all the way round, taken modulo the circle
static int oriented;               // 1: then three directions (3 coordinates each) in the orbit's frame
static double spin1[3];            // galaxy 1's spin axis, fixed (oriented searches)
static std::vector<double> drawn;  // the points a look-ahead copy drew, dims each
static std::vector<double> known;  // points of the current batch and their scores, dims + 1 each

static const double deg = 0.017453292519943295;

static double wrap180(double a) {
    a = fmod(a + 180, 360);
    if (a < 0) a += 360;
    return a - 180;
}
static double clamp1(double v) { return v < -1 ? -1 : v > 1 ? 1 : v; }

// The disks' orientations and the view are searched as directions, not as
// angles: galaxy 1's and galaxy 2's spin axes and the line of sight, each a
// point of a cube taken as the direction from its centre, all three in the
// frame of the orbit (pericentre, motion, the orbit's spin). The encounter
// itself depends on the spins only, the picture then on the line of sight;
// there is no pole, no seam at 180 degrees, and turning a disk over is one
// change of sign. Galaxy 1's spin being fixed, its direction in the orbit's
// frame gives the orbit's inclination and argument; those turn galaxy 2's
// spin and the line of sight into tilt, skew, longitude and latitude.
static void direction(const double* x, double v[3]) {
    double n = sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    if (n < 1e-12) {
        v[0] = 0, v[1] = 0, v[2] = 1;
        return;
    }
    for (int k = 0; k < 3; k++) v[k] = x[k] / n;
}

// The turns of the program's transform(a, 0, 0) and transform(0, b, 0).
static void turnxy(double a, double v[3]) {
    double x = v[0] * cos(a) + v[1] * sin(a), y = v[1] * cos(a) - v[0] * sin(a);
    v[0] = x, v[1] = y;
}
static void turnxz(double b, double v[3]) {
    double x = v[0] * cos(b) + v[2] * sin(b), z = v[2] * cos(b) - v[0] * sin(b);
    v[0] = x, v[2] = z;
}

static void orientedtounit(const double* x, double* u) {
    double s1[3], s2[3], d[3];
    direction(x, s1), direction(x + 3, s2), direction(x + 6, d);
    // the orbit's frame is transform(argument - 90, inclination, 0) of the
    // galaxies' axes; galaxy 1's spin there must be s1
    double sx = spin1[0], sy = spin1[1], sz = spin1[2];
    double amp = hypot(sx, sz);
    double b = atan2(sx, sz) + acos(clamp1(s1[2] / amp));
    double r[3] = {sx * cos(b) - sz * sin(b), sy, sz * cos(b) + sx * sin(b)};
    double a = atan2(s1[1], s1[0]) - atan2(r[1], r[0]);
    turnxy(a, s2), turnxz(b, s2);
    turnxy(a, d), turnxz(b, d);
    u[PINC] = (wrap180(b / deg) + 180) / 360;
    u[PARG] = (wrap180(a / deg + 90) + 180) / 360;
    u[PTILT2] = (clamp1(s2[0]) + 1) / 2;
    u[PSKEW2] = (atan2(s2[1], s2[2]) / deg + 180) / 360;
    u[PLAT] = (1 - clamp1(d[1])) / 2;
    u[PLON] = (atan2(-d[0], d[2]) / deg + 180) / 360;
}

static void tounit(const double* xs, double* u) {
    for (int i = 0; i < NSEARCH; i++) u[i] = 0;
    for (int j = 0; j < plain; j++) u[mapto[j]] = around[j] ? xs[j] - floor(xs[j]) : xs[j];
    if (oriented) orientedtounit(xs + plain, u);
}

// The search space for the ranges: directions when the orientations are
// all free and galaxy 1's spin lets the orbit take any direction about it;
// otherwise one coordinate a parameter, angles round the full circle
// wrapping.
static void layout() {
    int full = range.lo[PTILT1] == range.hi[PTILT1] && range.lo[PSKEW1] == range.hi[PSKEW1];
    for (int i : {PTILT2, PLAT}) full = full && range.lo[i] == -90 && range.hi[i] == 90;
    for (int i : {PSKEW2, PINC, PARG, PLON}) full = full && range.lo[i] == -180 && range.hi[i] == 180;
    double t1 = range.lo[PTILT1] * deg, k1 = range.lo[PSKEW1] * deg;
    spin1[0] = sin(t1), spin1[1] = cos(t1) * sin(k1), spin1[2] = cos(t1) * cos(k1);
    oriented = full && hypot(spin1[0], spin1[2]) > 0.999;
    dims = plain = 0;
    for (int i = 0; i < NSEARCH; i++) {
        if (!(range.lo[i] < range.hi[i])) continue;
        if (oriented && (i == PTILT2 || i == PSKEW2 || i == PINC || i == PARG || i == PLON || i == PLAT)) continue;
        int round = (i == PSKEW1 || i == PSKEW2 || i == PINC || i == PARG || i == PLON) && range.lo[i] == -180 &&
                    range.hi[i] == 180;
        around[plain] = round;
        mapto[plain++] = i;
        xlo[dims] = round ? -0.5 : 0;
        xhi[dims++] = round ? 1.5 : 1;
    }
    if (oriented)
        for (int k = 0; k < 9; k++) xlo[dims] = -1, xhi[dims++] = 1;
}

struct drawnproblem {
    pagmo::vector_double fitness(const pagmo::vector_double& xs) const {
        drawn.insert(drawn.end(), xs.begin(), xs.end());
        return {0.0};
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(xlo, xlo + dims), pagmo::vector_double(xhi, xhi + dims)};
    }
};

struct knownproblem {
    pagmo::vector_double fitness(const pagmo::vector_double& xs) const {
        size_t w = (size_t)dims + 1;
        for (size_t i = 0; i + w <= known.size(); i += w)
            if (memcmp(&known[i], xs.data(), sizeof(double) * (size_t)dims) == 0) return {known[i + (size_t)dims]};
        return {2.0};  // cannot happen: every point was evaluated before
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const {
        return {pagmo::vector_double(xlo, xlo + dims), pagmo::vector_double(xhi, xhi + dims)};
    }
};

// A portable stream of random numbers for the starting points, from the seed.
static uint64_t rngstate;
static double uniform() {
    // splitmix64
    uint64_t z = (rngstate += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return (double)(z >> 11) * (1.0 / 9007199254740992.0);
}

// A standard normal number (Box-Muller) from the same stream.
static double normal() {
    double u1 = uniform(), u2 = uniform();
    return sqrt(-2 * log(1 - u1)) * cos(2 * M_PI * u2);
}

#define SEARCHES 4
#define LAMBDASTEPS 3     // a wide start's population: the smallest times 1, 2, 4 by turns
#define LOCALSIGMA 0.1    // a local start's step, a share of each coordinate's bounds
#define LASTSHARE 0.08    // the share of the budget that ends with local starts from the best
#define RACEGENS 30       // generations a start runs before it is compared with the leader
#define RACEMARGIN 0.02   // a start this far below the leader at the same age gives way
#define LEADMARGIN 0.005  // a start this near the best refines it: any gain counts as progress
#define SLOWGAIN 0.002    // else progress is a gain of this much
#define PEAKS 3           // the best distinct ends of starts, that local starts turn disks over from
#define VARIANTS 16       // a disk as it is, turned over, mirrored through the sky plane, or both, for each disk
#define TAILSHARE 0.12    // the share of the budget before the last one that starts from the best's variants
#define TAILSTARTS 8      // the best screened variants it starts from

struct search {
    pagmo::cmaes algo;
    pagmo::population pop;
    int lambda;
    int started;                // the population holds scored points
    std::vector<double> first;  // else the points it starts with, dims each
    int gens;                   // generations since the start
    int stale;                  // generations without progress
    double best;                // best (lowest) value so far in this start
    std::vector<double> bx;     // and its point
    int local;                  // 1: a local start
    std::vector<double> trail;  // its best after each generation
    double mark;                // the best when it last made progress
};

// Evaluates the points (dims each) as one batch; appends the results to all
// and the scores to known. -1 stopped by a signal (the finished ones kept),
// -2 failure.
static int batch(const std::vector<double>& pts, std::vector<fitresult>& all, int budget) {
    int k = (int)(pts.size() / (size_t)dims);
    if (k > budget) k = budget;
    if (k <= 0) return 0;
    std::vector<double> us((size_t)k * NSEARCH);
    for (int i = 0; i < k; i++) tounit(&pts[(size_t)i * (size_t)dims], &us[(size_t)i * NSEARCH]);
    std::vector<fitresult> rs((size_t)k);
    std::vector<char> done((size_t)k);
    double best = 0;
    for (const fitresult& r : all) best = r.score > best ? r.score : best;
    fitbatchstart((int)all.size(), best);
    int status = poolrun(us.data(), k, rs.data(), done.data());
    for (int i = 0; i < k; i++) {
        if (!done[(size_t)i]) continue;
        all.push_back(rs[(size_t)i]);
        known.insert(known.end(), pts.begin() + (ptrdiff_t)i * dims, pts.begin() + (ptrdiff_t)(i + 1) * dims);
        known.push_back(1.0 - rs[(size_t)i].score);
    }
    return status;
}

// A start of search s with population lambda: points drawn evenly over the
// space (directions evenly over their sphere), or, from a centre, that
// point and others about it, with a step to match.
static void restart(search& s, unsigned seed, int lambda, const double* centre) {
    double sigma = centre ? LOCALSIGMA : 0.3;
    s.algo = pagmo::cmaes(1, -1, -1, -1, -1, sigma, 1e-6, 1e-6, true, true, seed);
    s.pop = pagmo::population(knownproblem{}, 0u, seed);
    s.lambda = lambda;
    s.started = 0;
    s.gens = 0;
    s.local = centre != nullptr;
    s.trail.clear();
    s.stale = 0;
    s.best = s.mark = 2;
    s.bx.clear();
    s.first.clear();
    for (int i = 0; i < lambda; i++) {
        for (int j = 0; j < dims; j++) {
            double v;
            if (centre) {
                v = centre[j] + (i ? sigma * (xhi[j] - xlo[j]) * normal() : 0);
                v = v < xlo[j] ? xlo[j] : v > xhi[j] ? xhi[j] : v;
            } else
                v = j < plain ? uniform() : 0;
            s.first.push_back(v);
        }
        if (!centre && oriented)
            for (int k = 0; k < 3; k++) {
                // evenly over the sphere
                double z = 2 * uniform() - 1, a = 2 * M_PI * uniform(), r = sqrt(1 - z * z);
                double* v = &s.first[s.first.size() - 9 + 3 * k];
                v[0] = r * cos(a), v[1] = r * sin(a), v[2] = z;
            }
    }
}

// The next start of a search that converged, stalled or fell behind: by
// turns a start over the whole space (its population the smallest, twice
// or four times that, by turns) and a local start from one of the best
// distinct points starts have ended on, with galaxy 2's disk turned over,
// galaxy 1's, or both (a picture tells a disk's sense of rotation from its
// tails only, so the other sense is the likeliest other peak); each such
// turn is tried once from each point. Near the end the starts begin from
// the best's variants that scored best, while they last. In the budget's
// last part the searches near the best go on and the others start locally
// from the best as it is.
static int widestarts[SEARCHES], starts;
static std::vector<double> bestx;
static double bestf;
struct peak {
    std::vector<double> x;
    double f;
    int tried;  // bit k: turned over the k-th way (1 galaxy 2, 2 galaxy 1, 3 both)
};
static std::vector<peak> peaks;  // best first

// The trail of the start of each kind (wide, local) that reached the best
// value: a start is judged against it at the same age, so that a fresh
// start is not held to what a long one has climbed to.
static std::vector<double> leader[2];
static double leaderf[2];

// Two points of the same peak: every direction within 20 degrees, the
// other coordinates within a tenth of their bounds.
static int samepeak(const std::vector<double>& a, const std::vector<double>& b) {
    for (int j = 0; j < plain; j++)
        if (fabs(a[(size_t)j] - b[(size_t)j]) > 0.1 * (xhi[j] - xlo[j])) return 0;
    if (oriented)
        for (int k = 0; k < 3; k++) {
            double u[3], v[3];
            direction(&a[(size_t)(plain + 3 * k)], u), direction(&b[(size_t)(plain + 3 * k)], v);
            if (u[0] * v[0] + u[1] * v[1] + u[2] * v[2] < cos(20 * deg)) return 0;
        }
    return 1;
}

// The variant v of the point x: bit 0 turns galaxy 2's disk over (its spin's
// sign), bit 1 mirrors it through the sky plane (s - 2 (s.d) d, d the line of
// sight), bits 2 and 3 the same for galaxy 1. Each disk's outline in the
// picture, an ellipse, stays the same; only the tails tell them apart.
static void variant(const std::vector<double>& x, int v, std::vector<double>& c) {
    c = x;
    double d[3];
    direction(&x[(size_t)(plain + 6)], d);
    for (int g = 0; g < 2; g++) {
        double* s = &c[(size_t)(plain + 3 * (1 - g))];
        int how = v >> (2 * g) & 3;
        if (how & 2) {
            // mirrored as a unit direction, kept as long as before where the bounds allow
            double u[3], n = sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), m = 0;
            direction(s, u);
            double k = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
            for (int j = 0; j < 3; j++) u[j] -= 2 * k * d[j], m = fabs(u[j]) > m ? fabs(u[j]) : m;
            if (n * m > 1) n = 1 / m;
            for (int j = 0; j < 3; j++) s[j] = u[j] * n;
        }
        if (how & 1)
            for (int j = 0; j < 3; j++) s[j] = -s[j];
    }
}

int searchdims() {
    layout();
    return oriented ? dims : -1;
}

void searchvariant(const double* x, int v, double* u) {
    std::vector<double> c;
    variant(std::vector<double>(x, x + dims), v, c);
    tounit(c.data(), u);
}

// The best so far, from the points of a batch (dims each) whose results
// are all's from had on.
static void keepbest(const std::vector<double>& pts, const std::vector<fitresult>& all, size_t had) {
    for (size_t i = had; i < all.size(); i++)
        if (1 - all[i].score < bestf) {
            bestf = 1 - all[i].score;
            bestx.assign(pts.begin() + (ptrdiff_t)((i - had) * (size_t)dims),
                         pts.begin() + (ptrdiff_t)((i - had + 1) * (size_t)dims));
        }
}

// Near the budget's end the best's fifteen variants are scored as one
// batch and local starts begin from the best of them, in that order.
static std::vector<std::vector<double>> tail;

static int screenbest(std::vector<fitresult>& all, int evals) {
    std::vector<double> pts, c;
    for (int v = 1; v < VARIANTS; v++) variant(bestx, v, c), pts.insert(pts.end(), c.begin(), c.end());
    size_t had = all.size();
    int status = batch(pts, all, evals - (int)had);
    double f[VARIANTS];
    int order[VARIANTS - 1];
    for (int v = 1; v < VARIANTS; v++) f[v] = 2, order[v - 1] = v;
    for (size_t i = had; i < all.size(); i++) f[i - had + 1] = 1 - all[i].score;
    std::stable_sort(order, order + VARIANTS - 1, [&](int a, int b) { return f[a] < f[b]; });
    tail.clear();
    for (int k = TAILSTARTS - 1; k >= 0; k--)  // taken from the back
        tail.push_back(std::vector<double>(pts.begin() + (ptrdiff_t)((size_t)(order[k] - 1) * (size_t)dims),
                                           pts.begin() + (ptrdiff_t)((size_t)order[k] * (size_t)dims)));
    keepbest(pts, all, had);
    return status;
}

// A start's end, kept when it is among the best distinct ones.
static void addpeak(const std::vector<double>& x, double f) {
    if (x.empty()) return;
    for (size_t i = 0; i < peaks.size(); i++)
        if (samepeak(peaks[i].x, x)) {
            if (f < peaks[i].f) peaks[i].x = x, peaks[i].f = f;  // the turns tried stay tried
            std::stable_sort(peaks.begin(), peaks.end(), [](const peak& p, const peak& q) { return p.f < q.f; });
            return;
        }
    peaks.push_back(peak{x, f, 0});
    std::stable_sort(peaks.begin(), peaks.end(), [](const peak& p, const peak& q) { return p.f < q.f; });
    if (peaks.size() > PEAKS) peaks.resize(PEAKS);
}

static void nextstart(search& s, int which, unsigned seed, int lambda0, int last) {
    addpeak(s.bx, s.best);
    std::vector<double> c;
    if (last)
        c = bestx;
    else if (!tail.empty())
        c = tail.back(), tail.pop_back();
    else if (starts++ % 2 == 1)
        for (peak& p : peaks)
            for (int how = oriented ? 1 : 0; how <= (oriented ? 3 : 0) && c.empty(); how++)
                if (!(p.tried >> how & 1)) {
                    p.tried |= 1 << how;
                    if (how)
                        variant(p.x, (how & 1) | (how & 2) << 1, c);  // galaxy 2's disk, galaxy 1's or both turned over
                    else
                        c = p.x;
                }
    if (c.empty()) {
        int lambda = lambda0 << (widestarts[which]++ % LAMBDASTEPS);
        restart(s, seed, lambda, nullptr);
        return;
    }
    restart(s, seed, lambda0, c.data());
}

int fitsearch(int evals, uint64_t seed, std::vector<fitresult>& all) {
    layout();
    rngstate = seed;
    all.clear();
    all.reserve((size_t)evals);
    if (dims == 0) {
        // nothing to search: the one encounter, scored at every frame
        known.clear();
        std::vector<double> us(NSEARCH, 0.0);
        fitresult r;
        char done = 0;
        fitbatchstart(0, 0);
        int status = poolrun(us.data(), 1, &r, &done);
        if (done) all.push_back(r);
        return status;
    }
    int lambda0 = 4 + (int)(3 * log((double)dims));
    if (lambda0 < 12) lambda0 = 12;
    search ss[SEARCHES];
    unsigned nextseed = (unsigned)(seed ^ (seed >> 32));
    bestx.clear();
    bestf = 2;
    peaks.clear();
    for (int k = 0; k < 2; k++) leader[k].clear(), leaderf[k] = 2;
    starts = 0;
    int last = 0;  // the local starts that end the budget have begun
    int tailed = 0;  // the best's variants have been screened
    tail.clear();
    for (int s = 0; s < SEARCHES; s++) {
        widestarts[s] = 1;
        restart(ss[s], nextseed++, lambda0, nullptr);
    }
    while ((int)all.size() < evals) {
        if (!tailed && oriented && !bestx.empty() && (double)all.size() >= (1 - LASTSHARE - TAILSHARE) * evals) {
            tailed = 1;
            int status = screenbest(all, evals);
            if (status != 0) return status;
            // searches near the best go on; the others start from its variants
            for (int s = 0; s < SEARCHES; s++)
                if (ss[s].best > bestf + RACEMARGIN / 2) nextstart(ss[s], s, nextseed++, lambda0, 0);
        }
        if (!last && !bestx.empty() && (double)all.size() >= (1 - LASTSHARE) * evals) {
            last = 1;
            // searches near the best go on; the others refine the best
            for (int s = 0; s < SEARCHES; s++)
                if (ss[s].best > bestf + RACEMARGIN / 2) nextstart(ss[s], s, nextseed++, lambda0, 1);
        }
        // every search's next points: a fresh start's first ones, or what
        // its algorithm draws next
        drawn.clear();
        std::vector<int> from;  // how many points each search gave
        for (int s = 0; s < SEARCHES; s++) {
            size_t before = drawn.size();
            if (ss[s].started) {
                pagmo::cmaes ahead = ss[s].algo;
                pagmo::population look(drawnproblem{}, 0u, 1u);
                for (size_t i = 0; i < ss[s].pop.size(); i++)
                    look.push_back(ss[s].pop.get_x()[i], ss[s].pop.get_f()[i]);
                ahead.evolve(look);
                if (drawn.size() == before) nextstart(ss[s], s, nextseed++, lambda0, last);  // converged
            }
            if (!ss[s].started) drawn.insert(drawn.end(), ss[s].first.begin(), ss[s].first.end());
            from.push_back((int)((drawn.size() - before) / (size_t)dims));
        }
        known.clear();
        std::vector<double> pts = drawn;
        int budget = evals - (int)all.size();
        size_t had = all.size();
        int status = batch(pts, all, budget);
        if (status != 0) return status;
        keepbest(pts, all, had);
        if ((int)(pts.size() / (size_t)dims) > budget) break;  // the budget ended inside this batch
        // each search takes its scores
        size_t at = 0;
        for (int s = 0; s < SEARCHES; s++) {
            search& se = ss[s];
            int n = from[(size_t)s];
            if (!se.started) {
                for (int i = 0; i < n; i++, at++) {
                    pagmo::vector_double xv(pts.begin() + (ptrdiff_t)(at * (size_t)dims),
                                            pts.begin() + (ptrdiff_t)((at + 1) * (size_t)dims));
                    se.pop.push_back(xv, knownproblem{}.fitness(xv));
                }
                se.started = 1;
            } else {
                se.pop = se.algo.evolve(se.pop);
                at += (size_t)n;
            }
            size_t bi = se.pop.best_idx();
            double b = se.pop.get_f()[bi][0];
            if (b < se.best) se.best = b, se.bx = se.pop.get_x()[bi];
            se.gens++;
            se.trail.push_back(se.best);
            if (se.best < leaderf[se.local]) leaderf[se.local] = se.best, leader[se.local] = se.trail;
            // progress: a start near the best must better its mark by a
            // little, one behind by more
            double need = se.best <= bestf + LEADMARGIN ? 1e-4 : SLOWGAIN;
            if (se.best < se.mark - need) {
                se.mark = se.best;
                se.stale = 0;
            } else
                se.stale++;
            if (se.stale > 10 + 30 * dims / se.lambda)
                nextstart(se, s, nextseed++, lambda0, last);  // no progress
            else if (se.gens >= RACEGENS && !last) {
                const std::vector<double>& l = leader[se.local];
                double ahead = l[(size_t)(se.gens < (int)l.size() ? se.gens : (int)l.size()) - 1];
                if (se.best > ahead + RACEMARGIN) nextstart(se, s, nextseed++, lambda0, last);  // far behind
            }
        }
    }
    return 0;
}

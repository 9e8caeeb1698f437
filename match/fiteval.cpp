// One candidate encounter of a fit: its parameters from a point of the unit
// cube, set into the galaxy table, checked as the Galaxies page checks,
// started by the retrotrajectory and run by the gravity step, exactly as a
// run of the fitted settings file goes; every frame at a whole number of
// recording entries in the time range is scored from the candidate's
// direction of sight until the run is well past its best, and the best of
// them from a few more around it.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/state.h"
#include "match/fit.h"
#include "match/match.h"
#include "setup/setup.h"

const char* const paramname[NPARAM] = {"ratio",     "tilt1",       "skew1",    "tilt2",
                                       "skew2",     "distance",    "eccentricity", "inclination",
                                       "argument",  "longitude",   "latitude", "time"};

fitbase base;
fitrange range;

static const double deg = 0.017453292519943295;

void basefromstate() {
    base.mass = gm[1] + gm[2];
    base.timestep = timestep;
    base.drawfreq = drawfreq;
    base.rsum = grmax[1] + grmax[2];
    base.torb = orbittime();
}

static double outerradius() {
    int r = grmax[1] > grmax[2] ? grmax[1] : grmax[2];
    return r > 0 ? r : 50;
}

double orbittime() {
    double r = outerradius();
    return 2 * M_PI * sqrt(r * r * r / (G * (double)base.mass));
}

// Whole multiples of a step, as the settings file's "%f" keeps them exactly.
static double quant(double v, double step) { return (double)(float)(floor(v / step + 0.5) * step); }

void unittoparams(const double* u, double* p) {
    for (int i = 0; i < NSEARCH; i++) {
        double lo = range.lo[i], hi = range.hi[i], w = u[i] < 0 ? 0 : u[i] > 1 ? 1 : u[i];
        double v;
        if (lo == hi)
            v = lo;
        else if (i == PRATIO)
            v = lo * pow(hi / lo, w);  // ratios evenly in their logarithm
        else if (i == PTILT1 || i == PTILT2 || i == PLAT) {
            // spin axes and directions of sight evenly over the sphere
            double a = sin(lo * deg), b = sin(hi * deg);
            v = asin(a + w * (b - a)) / deg;
        } else
            v = lo + w * (hi - lo);
        p[i] = v;
    }
    // the masses as the files keep them; the ratio from those
    double m1 = quant(base.mass * p[PRATIO] / (1 + p[PRATIO]), 0.001);
    double m2 = quant(base.mass - m1, 0.001);
    p[PRATIO] = m1 / m2;
    for (int i : {PTILT1, PSKEW1, PTILT2, PSKEW2}) p[i] = floor(p[i] + 0.5);
    p[PDIST] = quant(p[PDIST], 0.001);
    p[PECC] = quant(p[PECC], 0.0001);
    p[PINC] = quant(p[PINC], 0.01);
    p[PARG] = quant(p[PARG], 0.01);
    p[PLON] = quant(p[PLON], 0.01);
    p[PLAT] = quant(p[PLAT], 0.01);
    p[PTIME] = 0;
}

// Time of a two-body orbit (pericentre q, eccentricity e, mu = G M) from
// separation r to pericentre; a bound orbit counts from its apocentre when r
// lies beyond it.
static double kepler(double q, double e, double mu, double r) {
    if (fabs(e - 1) < 1e-6) {
        double d = sqrt(r / q - 1);
        return sqrt(2 * q * q * q / mu) * (d + d * d * d / 3);
    }
    if (e < 1) {
        double a = q / (1 - e), n = sqrt(mu / (a * a * a));
        if (r >= a * (1 + e) || e < 1e-9) return M_PI / n;
        double ea = acos((1 - r / a) / e);
        return (ea - e * sin(ea)) / n;
    }
    double a = q / (e - 1), n = sqrt(mu / (a * a * a));
    double f = acosh((r / a + 1) / e);
    return (e * sinh(f) - f) / n;
}

int32_t startsteps(const double* p) {
    // start where the companion is still well clear of both disks: at three
    // perigalacticon distances or two disk diameters beyond it, at most two
    // time scales before
    double q = p[PDIST];
    double r = fmax(3 * q, q + 2 * base.rsum);
    double tpre = fmin(kepler(q, p[PECC], G * (double)base.mass, r), 2 * base.torb);
    double entry = FITENTRIES * (double)base.timestep;
    int32_t n = (int32_t)ceil(tpre / entry);
    if (n < 1) n = 1;
    return n * FITENTRIES;
}

int splits(const double* u) {
    // the frames the run keeps, as evaluate finds them after the start
    double p[NPARAM];
    unittoparams(u, p);
    double ts = base.timestep, entry = FITENTRIES * ts, t0 = (float)(-(double)startsteps(p) * ts);
    double first = fmax(1, ceil((range.lo[PTIME] - t0) / entry)), last = fmin(32767, floor((range.hi[PTIME] - t0) / entry));
    return last >= first && last - first + 1 <= FITMAXKEPT;
}

int32_t evalcost(const double* u) {
    // the steps of the run before perigalacticon, known before it runs
    // (after it every candidate runs the same time range, until its run is
    // past its best)
    double p[NPARAM];
    unittoparams(u, p);
    return startsteps(p);
}

int setencounter(const double* p) {
    double m1 = base.mass * p[PRATIO] / (1 + p[PRATIO]);
    gm[1] = (float)quant(m1, 0.001);
    gm[2] = (float)quant(base.mass - gm[1], 0.001);
    gtilt[1] = (int16_t)p[PTILT1], gskew[1] = (int16_t)p[PSKEW1];
    gtilt[2] = (int16_t)p[PTILT2], gskew[2] = (int16_t)p[PSKEW2];
    igdis = (float)p[PDIST];
    igecc = (float)p[PECC];
    iginc = (float)p[PINC];
    igarg = (float)p[PARG];
    igt0 = (float)(-(double)startsteps(p) * (double)base.timestep);
    // as the Galaxies page: the retrotrajectory (F4) when the encounter
    // allows one, then the galaxy check (F2) of the centres it placed
    if (checkretro() == 0) return 25;
    if (rerr != 0) return rerr;
    retroproject();
    return checkdisk();
}

void viewof(double lon, double lat, double d[3]) {
    // the line of sight of the view (0, lon, lat): what the projection maps onto its depth axis
    d[0] = -sin(lon * deg) * cos(lat * deg);
    d[1] = -sin(lat * deg);
    d[2] = cos(lon * deg) * cos(lat * deg);
}

// The views a run is scored from: the candidate's, and some a few degrees
// around it on a cone.
static void views(double lon, double lat, double vl[FITVIEWS], double vb[FITVIEWS]) {
    vl[0] = lon, vb[0] = lat;
    double d[3], e1[3], e2[3];
    viewof(lon, lat, d);
    // two directions across the line of sight
    e1[0] = cos(lon * deg), e1[1] = 0, e1[2] = sin(lon * deg);
    e2[0] = d[1] * e1[2] - d[2] * e1[1], e2[1] = d[2] * e1[0] - d[0] * e1[2], e2[2] = d[0] * e1[1] - d[1] * e1[0];
    const double cone = 6 * deg;
    for (int k = 1; k < FITVIEWS; k++) {
        double a = 2 * M_PI * (k - 1) / (FITVIEWS - 1);
        double v[3];
        for (int j = 0; j < 3; j++) v[j] = cos(cone) * d[j] + sin(cone) * (cos(a) * e1[j] + sin(a) * e2[j]);
        double b = asin(fmax(-1.0, fmin(1.0, -v[1]))) / deg;
        double l = atan2(-v[0], v[2]) / deg;
        vl[k] = quant(l, 0.01), vb[k] = quant(b, 0.01);
    }
}

static float px[MAXSLOT], py[MAXSLOT];

// The match of the particles as the view (0, lon, lat) shows them.
static double viewscore(double lon, double lat) {
    matchproject(0, (float)lon, (float)lat, px, py);
    return matchpoints(px, py, nump, pnucleus1 - 1, pnucleus2 - 1);
}

// What a run keeps of its frames to see them again from the other views
// once it is over: each frame's positions and time, and its score from
// each view (below 0 until seen from it).
static std::vector<float> keptxyz;
static std::vector<float> keptt;
static std::vector<double> seen;
static int32_t nkept;
static size_t kept3;  // floats a frame keeps: x, y and z of particles 0..nump

static double frameview(int32_t i, int v, const double* vl, const double* vb) {
    double& sc = seen[(size_t)i * FITVIEWS + (size_t)v];
    if (sc < 0) {
        const float* f = &keptxyz[(size_t)i * kept3];
        size_t n = kept3 / 3;
        memcpy(x, f, sizeof(float) * n), memcpy(y, f + n, sizeof(float) * n), memcpy(z, f + 2 * n, sizeof(float) * n);
        sc = viewscore(vl[v], vb[v]);
        if (!(sc >= 0)) sc = 0;
    }
    return sc;
}

// From the views around the candidate's, the best frame near each of the
// few frames that look best from the candidate's own: each view climbs
// from those frames to the next frame that scores better, as long as one
// does. (The views 6 degrees apart score a frame much as the candidate's
// does, so their best lies about the same peaks in time: on the first
// 1500 evaluations of four made targets' fits, seeing every frame from
// every view found a better frame in 3 to 6 % of them, by 0.0003 of the
// score on average, for three times the score's work.)
static void otherviews(const double* vl, const double* vb) {
    // the peaks in time from the candidate's view, best first, the earlier
    // among equals
    int32_t peak[FITPEAKS];
    int npeak = 0;
    for (int32_t i = 0; i < nkept; i++) {
        double sc = seen[(size_t)i * FITVIEWS];
        if ((i > 0 && seen[(size_t)(i - 1) * FITVIEWS] > sc) || (i + 1 < nkept && seen[(size_t)(i + 1) * FITVIEWS] > sc))
            continue;
        int at;
        if (npeak == FITPEAKS) {
            if (!(sc > seen[(size_t)peak[npeak - 1] * FITVIEWS])) continue;
            at = npeak - 1;
        } else
            at = npeak++;
        peak[at] = i;
        for (; at > 0 && seen[(size_t)peak[at - 1] * FITVIEWS] < sc; at--) std::swap(peak[at], peak[at - 1]);
    }
    for (int v = 1; v < FITVIEWS; v++)
        for (int k = 0; k < npeak; k++) {
            int32_t i = peak[k];
            double here = frameview(i, v, vl, vb);
            for (;;) {
                double before = i > 0 ? frameview(i - 1, v, vl, vb) : -1;
                double after = i + 1 < nkept ? frameview(i + 1, v, vl, vb) : -1;
                int32_t to = after > before ? i + 1 : i - 1;
                double there = after > before ? after : before;
                if (!(there > here)) break;
                i = to, here = there;
            }
        }
}

// A candidate made ready to run: its parameters, the galaxies started by
// the retrotrajectory, its views, and the frames at whole entries after the
// start whose time since perigalacticon lies in the time range; 0, or 1 when
// the Galaxies page's checks refuse it (r then says so).
static int ready(const double* u, fitresult* r, double* vl, double* vb, int32_t* first, int32_t* last) {
    memset(r, 0, sizeof *r);
    unittoparams(u, r->p);
    if (setencounter(r->p) != 0) {
        r->bad = 1;
        return 1;
    }
    initgalaxies();
    pnucleus1 = 1, pnucleus2 = 2;
    views(r->p[PLON], r->p[PLAT], vl, vb);
    double entry = FITENTRIES * (double)base.timestep, t0 = t;
    *first = (int32_t)ceil((range.lo[PTIME] - t0) / entry);
    *last = (int32_t)floor((range.hi[PTIME] - t0) / entry);
    if (*first < 1) *first = 1;
    if (*last > 32767) *last = 32767;  // a recording's frequency is a 16-bit number
    return 0;
}

// the run from one frame to the next
static void entrysteps() {
    double ts = base.timestep;
    for (int s = 0; s < FITENTRIES; s++) {
        corecalc();
        t = (float)((double)t + ts);
    }
}

static void keepframes(int32_t frames) {
    kept3 = 3 * ((size_t)nump + 1);
    nkept = 0;
    if (keptxyz.size() < (size_t)frames * kept3) keptxyz.resize((size_t)frames * kept3);
    keptt.resize((size_t)frames);
    seen.assign((size_t)frames * FITVIEWS, -1.0);
}

// The kept frames seen from the candidate's view, and about its peaks from
// the others: the best frame and view into r, the earliest frame, then the
// first view, among equals.
static void bestkept(fitresult* r, int32_t first, const double* vl, const double* vb) {
    for (int32_t i = 0; i < nkept; i++) frameview(i, 0, vl, vb);
    otherviews(vl, vb);
    r->score = -1;
    for (int32_t i = 0; i < nkept; i++)
        for (int v = 0; v < FITVIEWS; v++) {
            double sc = seen[(size_t)i * FITVIEWS + (size_t)v];
            if (sc > r->score) {
                r->score = sc;
                r->frame = (int16_t)(first + i);
                r->p[PTIME] = keptt[(size_t)i];
                r->p[PLON] = vl[v], r->p[PLAT] = vb[v];
            }
        }
    if (r->score < 0) r->score = 0;
}

// When a run has shown its best. The score from the candidate's view
// climbs to the frames that match and falls away after them, so a run ends
// at a frame half an orbital time past its best so far and 0.05 below it,
// from 1.25 orbital times after perigalacticon on (the frames just after
// it can score well before a deep dip and the real peak). On the per-frame
// scores of 45 600 evaluations from six made targets' fits this ends runs
// 32 % of their steps early and leaves 97 % of the evaluations as they were;
// the others score 0.06 lower on average, their best lying past the end,
// beyond a deep dip, from the candidate's view or from one around it.
// Fed each frame of the time range in order; 1 when the run ends after it.
struct runend {
    double best, tbest;
};

static int runover(runend* e, double sc, double t) {
    if (sc > e->best) e->best = sc, e->tbest = t;
    return t >= 1.25 * base.torb && t > e->tbest + 0.5 * base.torb && sc < e->best - 0.05;
}

void evaluate(const double* u, fitresult* r) {
    double vl[FITVIEWS], vb[FITVIEWS];
    int32_t first, last;
    if (ready(u, r, vl, vb, &first, &last)) return;
    if (last - first + 1 <= FITMAXKEPT) {
        // every frame kept, then seen
        keepframes(last >= first ? last - first + 1 : 0);
        runend e = {-1, 0};
        for (int32_t k = 1; k <= last; k++) {
            entrysteps();
            if (k < first) continue;
            size_t n = kept3 / 3;
            float* f = &keptxyz[(size_t)nkept * kept3];
            memcpy(f, x, sizeof(float) * n), memcpy(f + n, y, sizeof(float) * n), memcpy(f + 2 * n, z, sizeof(float) * n);
            keptt[(size_t)nkept++] = t;
            if (runover(&e, frameview(nkept - 1, 0, vl, vb), t)) break;
        }
        bestkept(r, first, vl, vb);
        return;
    }
    // a time range of very many frames: each seen from every view as it runs
    r->score = -1;
    runend e = {-1, 0};
    for (int32_t k = 1; k <= last; k++) {
        entrysteps();
        if (k < first) continue;
        double own = 0;
        for (int v = 0; v < FITVIEWS; v++) {
            double sc = viewscore(vl[v], vb[v]);
            if (v == 0) own = sc >= 0 ? sc : 0;
            if (sc > r->score) {
                r->score = sc;
                r->frame = (int16_t)k;
                r->p[PTIME] = t;
                r->p[PLON] = vl[v], r->p[PLAT] = vb[v];
            }
        }
        if (runover(&e, own, t)) break;
    }
    if (r->score < 0) r->score = 0;
}

// The test particles do not act on each other or on the nuclei, so a run
// can be shared out: each part runs the two nuclei and a share of the test
// particles, moved down to the slots after the nuclei, and gives the
// positions of those at every kept frame; put back together in their
// places, they are the frames of the whole run, bit for bit.
static int splittable(int32_t first, int32_t last) {
    if (last - first + 1 > FITMAXKEPT || last < first || nump < 3 || m[1] == 0 || m[2] == 0) return 0;
    for (int p = 3; p <= nump; p++)
        if (m[p] != 0) return 0;
    return 1;
}

static void share(int full, int part, int parts, int* a, int* b) {
    int n = full - 2;
    *a = 3 + (int)((int64_t)n * part / parts), *b = 3 + (int)((int64_t)n * (part + 1) / parts);
}

int evaluatepart(const double* u, int part, int parts, std::vector<float>& out, fitresult* r) {
    double vl[FITVIEWS], vb[FITVIEWS];
    int32_t first, last;
    if (ready(u, r, vl, vb, &first, &last)) return 1;
    if (!splittable(first, last)) {
        // every part then gives the whole evaluation
        evaluate(u, r);
        return 1;
    }
    int a, b;
    share(nump, part, parts, &a, &b);
    for (int p = a; p < b; p++) {
        int q = 3 + p - a;
        x[q] = x[p], y[q] = y[p], z[q] = z[p];
        vx[q] = vx[p], vy[q] = vy[p], vz[q] = vz[p];
        m[q] = m[p];
    }
    nump = (int16_t)(2 + b - a);
    // each kept frame: its time, then x, y and z of particles 1..nump
    size_t n = (size_t)nump, per = 1 + 3 * n;
    out.resize((size_t)(last - first + 1) * per);
    float* o = out.data();
    for (int32_t k = 1; k <= last; k++) {
        entrysteps();
        if (k < first) continue;
        o[0] = t;
        memcpy(o + 1, x + 1, sizeof(float) * n), memcpy(o + 1 + n, y + 1, sizeof(float) * n);
        memcpy(o + 1 + 2 * n, z + 1, sizeof(float) * n);
        o += per;
    }
    return 0;
}

int evaluatemerged(const double* u, int parts, const std::vector<float>* outs, fitresult* r) {
    double vl[FITVIEWS], vb[FITVIEWS];
    int32_t first, last;
    if (ready(u, r, vl, vb, &first, &last)) return 0;
    if (!splittable(first, last)) return -1;
    int full = nump;
    int32_t frames = last - first + 1;
    for (int q = 0; q < parts; q++) {
        int a, b;
        share(full, q, parts, &a, &b);
        if (outs[q].size() != (size_t)frames * (1 + 3 * (size_t)(2 + b - a))) return -1;
    }
    keepframes(frames);
    size_t w = kept3 / 3;
    for (int32_t i = 0; i < frames; i++) {
        float* f = &keptxyz[(size_t)i * kept3];
        f[0] = f[w] = f[2 * w] = 0;  // slot 0 holds no particle
        for (int q = 0; q < parts; q++) {
            int a, b;
            share(full, q, parts, &a, &b);
            size_t n = (size_t)(2 + b - a);
            const float* o = outs[q].data() + (size_t)i * (1 + 3 * n);
            if (q == 0) {
                // the nuclei, the same in every part
                keptt[(size_t)i] = o[0];
                for (int c = 0; c < 3; c++) f[c * w + 1] = o[1 + c * n], f[c * w + 2] = o[2 + c * n];
            }
            for (int c = 0; c < 3; c++) memcpy(f + c * w + a, o + 1 + c * n + 2, sizeof(float) * (size_t)(b - a));
        }
    }
    // the frames an unsplit run would have reached before it ended
    runend e = {-1, 0};
    int32_t i = 0;
    while (i < frames && !runover(&e, frameview(i, 0, vl, vb), keptt[(size_t)i])) i++;
    nkept = i < frames ? i + 1 : frames;
    bestkept(r, first, vl, vb);
    return 0;
}

void spinaxes(const double* p, double s1[3], double s2[3]) {
    double pv[3], qv[3], wv[3];
    transx0 = 1, transy0 = 0, transz0 = 0;
    transform((float)(p[PARG] - 90), (float)p[PINC], 0);
    pv[0] = transx2, pv[1] = transy2, pv[2] = transz2;
    transx0 = 0, transy0 = 1, transz0 = 0;
    transform((float)(p[PARG] - 90), (float)p[PINC], 0);
    qv[0] = transx2, qv[1] = transy2, qv[2] = transz2;
    wv[0] = pv[1] * qv[2] - pv[2] * qv[1];
    wv[1] = pv[2] * qv[0] - pv[0] * qv[2];
    wv[2] = pv[0] * qv[1] - pv[1] * qv[0];
    double* out[2] = {s1, s2};
    for (int g = 0; g < 2; g++) {
        transx0 = 0, transy0 = 0, transz0 = 1;
        transform(0, (float)p[g == 0 ? PTILT1 : PTILT2], (float)p[g == 0 ? PSKEW1 : PSKEW2]);
        double s[3] = {transx2, transy2, transz2};
        out[g][0] = s[0] * pv[0] + s[1] * pv[1] + s[2] * pv[2];
        out[g][1] = s[0] * qv[0] + s[1] * qv[1] + s[2] * qv[2];
        out[g][2] = s[0] * wv[0] + s[1] * wv[1] + s[2] * wv[2];
    }
}

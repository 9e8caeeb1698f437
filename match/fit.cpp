// kalvorn --fit NAME.TGT [--from FILE.SET] [--evals N] [--workers N]
// [--seed S] [--out NAME]: finds the encounter whose run best matches the
// target's picture and writes it as NAME.SET (a settings file that runs it),
// NAME.FIT (a catalogue block and the fitted values), NAMEFIT.PNG (target,
// model, model over target) and NAMEFIT.CSV (every evaluation). Bad
// arguments: one line on stderr, status 2, nothing written.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/state.h"
#include "files/files.h"
#include "files/safefile.h"
#include "match/fit.h"
#include "match/match.h"
#include "setup/setup.h"

volatile int fitstopped;

static void onstop(int) { fitstopped = 1; }

static int bad(const char* fmt, const char* a = "", const char* b = "") {
    fprintf(stderr, "kalvorn --fit: ");
    fprintf(stderr, fmt, a, b);
    fprintf(stderr, "\n");
    return 2;
}

// A whole decimal number within lo..hi, nothing else.
static int number(const char* s, unsigned long long lo, unsigned long long hi, unsigned long long* out) {
    if (!*s || strlen(s) > 19) return -1;
    for (const char* p = s; *p; p++)
        if (!isdigit((unsigned char)*p)) return -1;
    unsigned long long v = strtoull(s, nullptr, 10);
    if (v < lo || v > hi) return -1;
    *out = v;
    return 0;
}

// The galaxies a fit starts from without --from: two equal disks of 250
// particles, in the presets' units, laid out in 25 rings of 10 rather than
// the presets' 10 rings of 25: a disk of few rings turns its outer rings
// into arcs at a few phases only, which a fit can line up with a picture's
// at the wrong time; many rings come nearer to a smooth disk.
static void defaultgalaxies() {
    resetstate();
    strcpy(simname, "FIT");
    delay = 1600;
    redraw = 2, drawfreq = 5, style = 1, track = 3;
    for (int g = 1; g <= 2; g++) {
        gm[g] = 198.9f;
        grmin[g] = 15, grmax[g] = 54, gring[g] = 25, gp[g] = 10;
    }
}

// ---- the target's fix: and range: lines ----

static double deflo(int i) {
    switch (i) {
    case PRATIO: return 0.25;
    case PTILT1: case PTILT2: case PLAT: return -90;
    case PDIST: return 0.75 * fmax(grmax[1], grmax[2]);
    case PECC: return 0.3;
    case PTIME: return 0.25 * base.torb;
    default: return -180;
    }
}
static double defhi(int i) {
    switch (i) {
    case PRATIO: return 4;
    case PTILT1: case PTILT2: case PLAT: return 90;
    case PDIST: return 3 * fmax(grmax[1], grmax[2]);
    case PECC: return 1.2;
    case PTIME: return 3.5 * base.torb;
    default: return 180;
    }
}

// What each parameter can take at all.
static int allowed(int i, double v) {
    switch (i) {
    case PRATIO: return v >= 0.01 && v <= 100;
    case PTILT1: case PTILT2: case PLAT: return v >= -90 && v <= 90;
    case PDIST: return v > 1 && v <= 100000;
    case PECC: return v >= 0 && v <= 100;
    case PTIME: return v >= 0 && v <= 1e6;
    default: return v >= -180 && v <= 180;
    }
}

static int parseranges(const char* path) {
    for (int i = 0; i < NPARAM; i++) range.lo[i] = deflo(i), range.hi[i] = defhi(i);
    // galaxy 1's disk is the frame the orbit is laid out in: its tilt and
    // skew only turn the whole encounter, as the view does, unless a range
    // asks for them
    range.lo[PTILT1] = range.hi[PTILT1] = gtilt[1];
    range.lo[PSKEW1] = range.hi[PSKEW1] = gskew[1];
    const char* why;
    FILE* f = ropen(path, &why);
    if (!f) return bad("cannot read the target %s: %s", path, why);
    char line[512];
    int status = 0;
    while (status == 0 && fgets(line, sizeof line, f)) {
        int fix = strncmp(line, "fix:", 4) == 0, rng = strncmp(line, "range:", 6) == 0;
        if (!fix && !rng) continue;
        char name[64];
        double a, b;
        int got = sscanf(line + (fix ? 4 : 6), "%63s %lf %lf", name, &a, &b);
        int i = 0;
        while (i < NPARAM && strcmp(name, paramname[i]) != 0) i++;
        line[strcspn(line, "\r\n")] = 0;
        if (got < 1 || i == NPARAM)
            status = bad("%s: unknown parameter in \"%s\"", path, line);
        else if ((fix && got != 2) || (rng && got != 3))
            status = bad("%s: \"%s\" needs a name and %s", path, fix ? "one value" : "two values");
        else {
            if (fix) b = a;
            if (!std::isfinite(a) || !std::isfinite(b) || a > b || !allowed(i, a) || !allowed(i, b))
                status = bad("%s: \"%s\" lies outside what the encounter can take", path, line);
            range.lo[i] = a, range.hi[i] = b;
        }
    }
    fclose(f);
    if (status) return status;
    // the frames a fitted run can end on lie a whole entry's time apart
    double entry = FITENTRIES * (double)base.timestep;
    range.lo[PTIME] = floor(range.lo[PTIME] / entry + 1e-9) * entry;
    range.hi[PTIME] = ceil(range.hi[PTIME] / entry - 1e-9) * entry;
    if (range.hi[PTIME] == range.lo[PTIME]) range.hi[PTIME] += entry;
    return 0;
}

// ---- output names: claimed before the search, never replacing a file ----

#define NOUT 4
static char outs[NOUT][300];
static int claimed[NOUT];

static int claimall() {
    for (int k = 0; k < NOUT; k++) {
        if (wclaim(outs[k]) != 0) {
            int e = errno;
            for (int j = 0; j < k; j++) wunclaim(outs[j]), claimed[j] = 0;
            if (e == EEXIST) return bad("%s exists: a fit replaces no file (choose another name with --out)", outs[k]);
            return bad("cannot write %s: %s", outs[k], strerror(e));
        }
        claimed[k] = 1;
    }
    return 0;
}

static void unclaimall() {
    for (int k = 0; k < NOUT; k++)
        if (claimed[k]) wunclaim(outs[k]), claimed[k] = 0;
}

// Puts text in place of claimed output k (written beside it, then renamed).
static int putout(int k, const std::string& text) {
    char tmp[400];
    int fd = wtemp(outs[k], tmp, sizeof tmp);
    if (fd < 0) return -1;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        wdrop(tmp);
        return -1;
    }
    int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        wdrop(tmp);
        return -1;
    }
    if (wplace(tmp, outs[k]) != 0) return -1;
    claimed[k] = 0;
    return 0;
}

// ---- progress on a terminal ----

static int evaltotal, evalsdone, showbar;
static double beststart, lastshown, bestsofar;

static double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void fitbatchstart(int before, double best) {
    evalsdone = before;
    bestsofar = best;
}

static void drawbar(int done) {
    double el = now() - beststart;
    double left = done > 0 ? el * (evaltotal - done) / done : 0;
    int width = 30, full = evaltotal > 0 ? (int)((long long)width * done / evaltotal) : 0;
    char bar[64];
    for (int i = 0; i < width; i++) bar[i] = i < full ? '#' : '.';
    bar[width] = 0;
    fprintf(stderr, "\r[%s] %d/%d  best %.4f  %.0f s left  ", bar, done, evaltotal, bestsofar, left);
}

void fitprogress(int finished, double score) {
    int done = evalsdone + finished;
    if (score > bestsofar) bestsofar = score;
    if (!showbar) return;
    double t = now();
    if (t - lastshown < 0.2 && done < evaltotal) return;
    lastshown = t;
    drawbar(done);
}

// ---- outputs ----

static std::string textf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string textf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

static const char* units[NPARAM] = {"", "deg", "deg", "deg", "deg", "sdu", "", "deg", "deg", "deg", "deg", "stu"};

// The view's zoom: the particles of the fitted frame (all but the farthest
// tenth) fill most of the screen, as the presets' views do.
static float fitzoom(const fitresult& b) {
    std::vector<float> px((size_t)nump), py((size_t)nump);
    matchproject(0, (float)b.p[PLON], (float)b.p[PLAT], px.data(), py.data());
    double cx = 0, cy = 0, mt = 0;
    for (int p = 1; p <= 2; p++) cx += gm[p] * px[(size_t)p - 1], cy += gm[p] * py[(size_t)p - 1], mt += gm[p];
    cx /= mt, cy /= mt;
    std::vector<double> r;
    for (int p = 0; p < nump; p++) r.push_back(fmax(fabs(px[(size_t)p] - cx) / 300, fabs(py[(size_t)p] - cy) / 220));
    std::sort(r.begin(), r.end());
    double e = r.empty() ? 1 : r[r.size() * 9 / 10];
    if (!(e > 0)) return 1;
    return (float)(floor(1e4 / e) / 1e4);
}

static int writeoutputs(const std::vector<fitresult>& all, const char* tgt, const char* out, unsigned long long seed,
                        int stopped) {
    // the best: the highest score, the first drawn among equals
    size_t bi = 0;
    for (size_t i = 1; i < all.size(); i++)
        if (all[i].score > all[bi].score) bi = i;
    const fitresult& b = all[bi];
    // NAME.SET: the fitted encounter, run from the start the fit ran it
    // from, recorded in memory so that the run ends at the fitted frame
    setencounter(b.p);
    initgalaxies();
    pnucleus1 = 1, pnucleus2 = 2;
    for (int32_t s = 0; s < (int32_t)b.frame * FITENTRIES; s++) {
        corecalc();
        t = (float)((double)t + (double)base.timestep);
    }
    float zoomv = fitzoom(b);
    std::vector<uint8_t> png;
    if (fitpicture(b, png) != 0) return -1;
    setencounter(b.p);
    source = 0, store = 1, recfreq = b.frame, numentry = FITENTRIES;
    if (FITENTRIES % drawfreq != 0) drawfreq = 5;  // the last frame is drawn
    // the simulation name: the outputs' name as a settings file keeps one
    char name[7];
    int n = 0;
    for (const char* p = out; *p && n < 6; p++)
        if (isalnum((unsigned char)*p) || *p == '_') name[n++] = (char)toupper((unsigned char)*p);
    name[n] = 0;
    strcpy(simname, n ? name : "FIT");
    std::string ok;
    {
        char tmp[400];
        int fd = wtemp(outs[0], tmp, sizeof tmp);
        if (fd < 0) return -1;
        close(fd);
        snprintf(filelocation, sizeof filelocation, "%s", tmp);
        snprintf(filename, sizeof filename, "%.15s", outs[0]);
        savesettings();
        if (err != 0 || wplace(tmp, outs[0]) != 0) {
            wdrop(tmp);
            return -1;
        }
        claimed[0] = 0;
    }
    // NAME.FIT: a catalogue block, then what the fit found
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t c) { return all[a].score > all[c].score; });
    size_t top = all.size() / 100;
    if (top < 1) top = 1;
    std::string fit;
    fit += "# A fit by kalvorn --fit: open it from the Catalog (F5), run with F1 F1 Space\n";
    fit += textf("file: %s\n", outs[0]);
    const char* title = targettitle();
    fit += textf("title: fit of %s\n", title && *title ? title : tgt);
    fit += textf("when: t = %.0f stu (the fitted time since closest approach)\n", b.p[PTIME]);
    fit += textf("view: 0 %.2f %.2f %.4f\n", b.p[PLON], b.p[PLAT], (double)zoomv);
    fit += textf("target: %s\n", tgt);
    fit += textf("score: %.6f\n", b.score);
    fit += textf("evaluations: %zu%s\n", all.size(), stopped ? " (stopped early)" : "");
    fit += textf("seed: %llu\n", seed);
    fit += textf("# parameter: best value, spread (standard deviation) over the best %zu evaluations\n", top);
    for (int i = 0; i < NPARAM; i++) {
        double mean = 0, var = 0;
        for (size_t k = 0; k < top; k++) mean += all[order[k]].p[i];
        mean /= (double)top;
        for (size_t k = 0; k < top; k++) var += (all[order[k]].p[i] - mean) * (all[order[k]].p[i] - mean);
        double sd = sqrt(var / (double)top);
        int fixed = range.lo[i] == range.hi[i];
        fit += textf("%s: %.4f %.4f%s%s%s\n", paramname[i], b.p[i], sd, units[i][0] ? " " : "", units[i],
                     fixed ? " (fixed)" : "");
    }
    if (putout(1, fit) != 0) return -1;
    // NAMEFIT.CSV: every evaluation in the order it was drawn
    std::string csv = "evaluation";
    for (int i = 0; i < NPARAM; i++) csv += std::string(",") + paramname[i];
    csv += ",score,refused\n";
    for (size_t k = 0; k < all.size(); k++) {
        csv += textf("%zu", k + 1);
        for (int i = 0; i < NPARAM; i++) csv += textf(",%.4f", all[k].p[i]);
        csv += textf(",%.6f,%d\n", all[k].score, all[k].bad);
    }
    if (putout(3, csv) != 0) return -1;
    // NAMEFIT.PNG: the fitted frame beside the target
    if (putout(2, std::string(png.begin(), png.end())) != 0) return -1;
    return 0;
}

int fitcommand(int argc, char** argv) {
    const char *tgt = nullptr, *from = nullptr, *out = nullptr;
    unsigned long long evals = 50000, seed = 1, workers = 0;
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        int hasv = i + 1 < argc;
        if (!strcmp(a, "--from") && hasv)
            from = argv[++i];
        else if (!strcmp(a, "--out") && hasv)
            out = argv[++i];
        else if (!strcmp(a, "--evals") && hasv) {
            if (number(argv[++i], 1, 100000000, &evals) != 0)
                return bad("--evals takes a whole number from 1 to 100000000, not \"%s\"", argv[i]);
        } else if (!strcmp(a, "--workers") && hasv) {
            if (number(argv[++i], 1, 1024, &workers) != 0)
                return bad("--workers takes a whole number from 1 to 1024, not \"%s\"", argv[i]);
        } else if (!strcmp(a, "--seed") && hasv) {
            if (number(argv[++i], 0, 4294967295ULL, &seed) != 0)
                return bad("--seed takes a whole number from 0 to 4294967295, not \"%s\"", argv[i]);
        } else if (a[0] != '-' && !tgt)
            tgt = a;
        else
            return bad("unknown or incomplete argument \"%s\" (kalvorn --fit NAME.TGT [--from FILE.SET] [--evals N] "
                       "[--workers N] [--seed S] [--out NAME])",
                       a);
    }
    if (!tgt) return bad("no target: kalvorn --fit NAME.TGT [--from FILE.SET] [--evals N] [--workers N] [--seed S] [--out NAME]");
    // the outputs' name: --out, or the target's own name
    std::string stem;
    if (out) {
        stem = out;
        if (outname(out) != nullptr) return bad("--out %s: %s", out, outname(out));
        if (stem.empty() || stem[0] == '.' || stem.size() > 64 ||
            stem.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos)
            return bad("--out takes a name of letters, digits, \"_\" and \"-\" in the current folder, not \"%s\"", out);
    } else {
        const char* slash = strrchr(tgt, '/');
        stem = slash ? slash + 1 : tgt;
        size_t dot = stem.rfind('.');
        if (dot != std::string::npos && dot > 0) stem.resize(dot);
        if (stem.empty() || stem.size() > 64 ||
            stem.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos)
            return bad("the target's name \"%s\" cannot name the outputs: give one with --out", stem.c_str());
    }
    snprintf(outs[0], sizeof outs[0], "%s.SET", stem.c_str());
    snprintf(outs[1], sizeof outs[1], "%s.FIT", stem.c_str());
    snprintf(outs[2], sizeof outs[2], "%sFIT.PNG", stem.c_str());
    snprintf(outs[3], sizeof outs[3], "%sFIT.CSV", stem.c_str());
    // the galaxies
    if (from) {
        resetstate();
        err = 7;
        if (strlen(from) < sizeof filelocation) {
            snprintf(filelocation, sizeof filelocation, "%s", from);
            loadsettings(1);
        }
        if (err != 0) return bad("cannot read the settings file %s", from);
        if (!(gm[1] + gm[2] > 0)) return bad("%s: the galaxies of a fit need mass", from);
    } else
        defaultgalaxies();
    basefromstate();
    // the target
    if (loadtarget(tgt) != 0) return bad("%s", matchfault());
    if (!targetnuclei()) return bad("%s: the target does not give both nuclei", tgt);
    int st = parseranges(tgt);
    if (st) return st;
    // an encounter in the middle of the ranges must pass the checks
    {
        double u[NSEARCH], p[NPARAM];
        for (int i = 0; i < NSEARCH; i++) u[i] = 0.5;
        unittoparams(u, p);
        int code = setencounter(p);
        if (code != 0)
            return bad("no encounter in these ranges passes the Galaxies page's checks (error %s)",
                       std::to_string(code).c_str());
    }
    if (workers == 0) {
        cpu_set_t cs;
        workers = sched_getaffinity(0, sizeof cs, &cs) == 0 ? (unsigned long long)CPU_COUNT(&cs) : 1;
        if (workers < 1) workers = 1;
    }
    if (claimall() != 0) return 2;
    // Ctrl+C (and the other stopping signals) stop the search; the best so
    // far is written
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onstop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    const char* die = getenv("KALVORN_FITDIE");
    fitdieat = die ? atoi(die) : 0;
    showbar = isatty(2);
    evaltotal = (int)evals;
    beststart = now();
    if (poolstart((int)workers) != 0) {
        poolstop();
        unclaimall();
        fprintf(stderr, "kalvorn --fit: cannot start the worker processes: %s\n", strerror(errno));
        return 1;
    }
    std::vector<fitresult> all;
    int status = fitsearch((int)evals, seed, all);
    poolstop();
    if (showbar) fprintf(stderr, "\n");
    if (status == -2 || all.empty()) {
        unclaimall();
        fprintf(stderr, "kalvorn --fit: %s\n", status == -2 ? "the worker processes failed" : "stopped before any evaluation finished");
        return 1;
    }
    // the outputs are written whole, a second Ctrl+C waiting until then
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT), sigaddset(&block, SIGTERM), sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &old);
    int w = writeoutputs(all, tgt, stem.c_str(), seed, status == -1);
    if (w != 0) {
        int e = errno;
        unclaimall();
        sigprocmask(SIG_SETMASK, &old, nullptr);
        fprintf(stderr, "kalvorn --fit: cannot write the outputs: %s\n", strerror(e ? e : EIO));
        return 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    size_t bi = 0;
    for (size_t i = 1; i < all.size(); i++)
        if (all[i].score > all[bi].score) bi = i;
    const fitresult& b = all[bi];
    printf("%s: score %.4f after %zu evaluations%s in %.1f s on %llu workers: ratio %.2f, distance %.1f, "
           "eccentricity %.2f, time %.0f; %s %s %s %s\n",
           tgt, b.score, all.size(), status == -1 ? " (stopped)" : "", now() - beststart, workers, b.p[PRATIO],
           b.p[PDIST], b.p[PECC], b.p[PTIME], outs[0], outs[1], outs[2], outs[3]);
    return status == -1 ? 130 : 0;
}

// The simulation files of a recording: NAME.INT (nump, recfreq, timestep,
// numentry, igt0 and the colours), NAMEI.SET (the settings of the recorded
// run) and NAME.SIM (x, y, z of every particle at every entry, entry by
// entry). Every number is followed by one blank; there are no line breaks.
// The reader takes any white space between numbers and refuses a file the
// program cannot hold or trust.
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/state.h"
#include "files/files.h"
#include "files/numtext.h"
#include "files/safefile.h"
#include "platform/platform.h"


#define MAXENTRY 16383  // a block of numentry floats stays below 65536 bytes

// one line on stderr naming the file and the fault, a beep, status 1
[[noreturn]] static void filefail(const char* fault) {
    wdiscard();  // no file of a recording written so far replaces an older one
    fprintf(stderr, "kalvorn: %s: %s\n", filelocation, fault);
    pbeep();
    pquit(1);
}

static void locate(const char* suffix) {
    snprintf(filename, sizeof filename, "%.6s%s", simname, suffix);
    snprintf(filelocation, sizeof filelocation, "%s%s", filepath, filename);
}

// ---- writing ----

// output gathered in large pieces
static char outbuf[1 << 16];
static size_t outlen;
static FILE* outf;
static int outbad;

static void outflush() {
    if (outlen && fwrite(outbuf, 1, outlen, outf) != outlen) outbad = 1;
    outlen = 0;
}

static void outfloat(float v) {
    if (outlen > sizeof outbuf - 64) outflush();
    outlen += (size_t)fmtfloat(outbuf + outlen, v);
    outbuf[outlen++] = ' ';
}

static void outint(long v) {
    if (outlen > sizeof outbuf - 64) outflush();
    outlen += (size_t)fmtint(outbuf + outlen, v);
    outbuf[outlen++] = ' ';
}

static void outopen() {
    outf = safename(simname) ? wopen(filelocation) : nullptr;
    if (!outf) filefail("cannot be written");
    outlen = 0;
    outbad = 0;
}

static void outclose() {
    outflush();
    // a failed write leaves any older file of the name as it was
    if (wclose(outf) != 0 || outbad) filefail("cannot be written");
    outf = nullptr;
}

// The three files of a recording are put in place together once the position
// file is written, so a failure never leaves a new header beside old positions.
void storeinitial() {
    wdefer();
    locate(".INT");
    outopen();
    int n = heldparticles();
    outint(n);
    outint(recfreq);
    outfloat(timestep);
    outint(numentry);
    outfloat(entry0time());  // a playback shows entry 0 at this time
    for (int p = 1; p <= n; p++) outint(c[p]);
    outclose();
    locate("I.SET");
    savesettings();
    if (err == 7) filefail("cannot be written");
}

void storesimulation() {
    locate(".SIM");
    outopen();
    int n = heldparticles();
    for (dataentry = 0; dataentry < numentry; dataentry++)
        for (int p = 1; p <= n; p++) {
            int e = dataentry;
            outfloat(sx[p] ? sx[p][e] : 0.0f);
            outfloat(sy[p] ? sy[p][e] : 0.0f);
            outfloat(sz[p] ? sz[p][e] : 0.0f);
        }
    outclose();
    if (const char* bad = wcommit()) {
        snprintf(filelocation, sizeof filelocation, "%s", bad);
        filefail("cannot be written");
    }
}

// ---- reading ----

static tokreader in;
static char faultbuf[96];

static FILE* inopen(const char* suffix) {
    locate(suffix);
    FILE* f = safename(simname) ? fopen(filelocation, "rb") : nullptr;
    if (!f) filefail("cannot be opened");
    tokstart(&in, f);
    return f;
}

[[noreturn]] static void infail(FILE* f, const char* fault) {
    fclose(f);
    filefail(fault);
}

// the next item of the file, or the file is refused
static void readtok(FILE* f, const char* what, const char** tok, size_t* n) {
    if (!toknext(&in, tok, n)) {
        snprintf(faultbuf, sizeof faultbuf, "ends before the %s", what);
        infail(f, faultbuf);
    }
}

// the next number as an integer in lo..hi, or the file is refused
static long readint(FILE* f, const char* what, long lo, long hi) {
    const char* tok;
    size_t n;
    long v;
    readtok(f, what, &tok, &n);
    if (!parseint(tok, n, &v)) {
        snprintf(faultbuf, sizeof faultbuf, "the %s is not a whole number", what);
        infail(f, faultbuf);
    }
    if (v < lo || v > hi) {
        snprintf(faultbuf, sizeof faultbuf, "the %s %ld lies outside %ld-%ld", what, v, lo, hi);
        infail(f, faultbuf);
    }
    return v;
}

static float readfloat(FILE* f, const char* what) {
    const char* tok;
    size_t n;
    float v;
    readtok(f, what, &tok, &n);
    if (!parsefloat(tok, n, &v)) {
        snprintf(faultbuf, sizeof faultbuf, "the %s is not a number", what);
        infail(f, faultbuf);
    }
    return v;
}

void loadsimulation() {
    // The interaction file is checked whole before anything of the run changes.
    FILE* f = inopen(".INT");
    long np = readint(f, "number of particles", 1, MAXPART);
    long rf = readint(f, "record frequency", 1, INT16_MAX);
    float ts = readfloat(f, "time step");
    if (!(ts > 0) || !std::isfinite(ts)) infail(f, "the time step is not a positive number");
    long ne = readint(f, "number of entries", LONG_MIN, LONG_MAX);
    float t0 = igt0;
    if (ne == 0) {
        ne = 60;  // the older layout, without the initial time
    } else if (ne < 1 || ne > MAXENTRY) {
        snprintf(faultbuf, sizeof faultbuf, "the number of entries %ld lies outside 1-%d", ne, MAXENTRY);
        infail(f, faultbuf);
    } else {
        t0 = readfloat(f, "initial time");
    }
    int16_t col[MAXSLOT];
    for (long p = 1; p <= np; p++) col[p] = (int16_t)readint(f, "colour of a particle", 0, 15);
    fclose(f);

    nump = (int16_t)np;
    recfreq = (int16_t)rf;
    timestep = ts;
    numentry = (int16_t)ne;
    igt0 = t0;
    for (long p = 1; p <= np; p++) c[p] = col[p];
    // buffers sized by the file, whatever numentry the setup had
    initmemory();

    f = inopen(".SIM");
    for (dataentry = 0; dataentry < numentry; dataentry++)
        for (int p = 1; p <= nump; p++) {
            float* dest[3] = {&sx[p][dataentry], &sy[p][dataentry], &sz[p][dataentry]};
            for (float* d : dest) {
                const char* tok;
                size_t n;
                if (!toknext(&in, &tok, &n)) {
                    snprintf(faultbuf, sizeof faultbuf, "holds fewer than the %ld numbers of %ld entries",
                             3L * nump * numentry, (long)numentry);
                    infail(f, faultbuf);
                }
                if (!parsefloat(tok, n, d)) infail(f, "a position is not a number");
            }
        }
    fclose(f);
}

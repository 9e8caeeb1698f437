// Settings files: five lines of text holding the simulation name, the run
// settings, the unit system, both galaxies and the encounter.
//
// Reading takes the fields as items separated by any white space and stops
// at the first item that is not a number, leaving every later variable as it
// was. Values are taken as the file writes them, beyond what the pages could
// produce (the checks decide what can run); only what would be unsafe is
// guarded: a number beyond its variable's range, a float that is not finite,
// a record or draw frequency below 1 (divisors), a time step goodstep
// refuses, a unit quantity that is not a positive finite number. The name
// can never lead a file out of the current directory.
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/state.h"
#include "files/files.h"
#include "files/safefile.h"

int goodstep(double ts) {
    if (!(ts > 0) || !std::isfinite(ts)) return 0;
    char text[64];
    snprintf(text, sizeof text, "%f", ts);
    return strcmp(text, "0.000000") != 0;
}

// the file savesettings could not write, and why
static void savefail() {
    err = 7;
    fileerror("cannot write %s: %s", filename[0] ? filename : filelocation, strerror(errno ? errno : EIO));
}

void savesettings() {
    FILE* f = wopen(filelocation);
    if (f == nullptr) {
        savefail();
        return;
    }
    err = 0;
    if (simname[0] == 0) strcpy(simname, "-");
    fprintf(f, "%s\r\n", simname);
    fprintf(f, "%d %d %d %f %f %ld %d %d %d %d %d %d %d %e %e %e %e\r\n", source, store, recfreq, (double)timestep,
            (double)timestep, (long)delay, monitor, redraw, drawfreq, style, track, doppler, fade, sdu, smu, stu, G);
    for (int k = 1; k <= 2; k++)
        fprintf(f, "%f %f %f %f %f %f %f %d %d %d %d %d %d %d\r\n", (double)gx[k], (double)gy[k], (double)gz[k],
                (double)gvx[k], (double)gvy[k], (double)gvz[k], (double)gm[k], grmin[k], grmax[k], gring[k], gp[k],
                gtilt[k], gskew[k], gc[k]);
    fprintf(f, "%f %f %f %f %f %d %d %d %d %d %d %d %d %d\r\n", (double)igdis, (double)igecc, (double)iginc,
            (double)igarg, (double)igt0, gpo[1], gpmax[1], grmmax[1], gpo[2], gpmax[2], grmmax[2], 0, 0, 0);
    // a write that failed leaves the old file in place and counts as a
    // file that could not be opened
    int bad = wclose(f) != 0;
    if (simname[0] == '-') simname[0] = 0;
    if (bad) savefail();
}

// The items of an open settings file, read one at a time.
struct reader {
    FILE* f;
    int stopped;  // an item was missing or not a number: read nothing more
};

// The next item, cut to n - 1 characters (the rest of it is passed over);
// 0 at the end of the file.
static int item(reader& r, char* out, size_t n) {
    int ch;
    do ch = getc(r.f);
    while (ch != EOF && isspace(ch));
    size_t len = 0;
    while (ch != EOF && !isspace(ch)) {
        if (len + 1 < n) out[len++] = (char)ch;
        ch = getc(r.f);
    }
    out[len] = 0;
    return len > 0;
}

// An integer item (the leading digits of it); 0 when there is none.
static int readlong(reader& r, long* v) {
    char text[64], *end;
    if (r.stopped || !item(r, text, sizeof text)) return r.stopped = 1, 0;
    *v = strtol(text, &end, 10);
    if (end == text) return r.stopped = 1, 0;
    return 1;
}

// A number item (the leading number of it); 0 when there is none.
static int readdouble(reader& r, double* v) {
    char text[512], *end;
    if (r.stopped || !item(r, text, sizeof text)) return r.stopped = 1, 0;
    *v = strtod(text, &end);
    if (end == text) return r.stopped = 1, 0;
    return 1;
}

static int16_t clamp16(long v, long lo, long hi) { return (int16_t)(v < lo ? lo : v > hi ? hi : v); }

// An int setting as written, within 16 bits.
static void readint(reader& r, int16_t* var, long lo = INT16_MIN) {
    long v;
    if (readlong(r, &v)) *var = clamp16(v, lo, INT16_MAX);
}

// A float setting as written; one that is not finite as a float leaves it.
static void readfloat(reader& r, float* var) {
    double v;
    if (!readdouble(r, &v)) return;
    float f = std::isfinite(v) && std::fabs(v) <= FLT_MAX ? (float)v : 0;
    if (std::isfinite(v) && std::isfinite(f)) *var = f;
}

// A unit quantity that is not a positive finite number gets its default.
static void readunit(reader& r, double* var, double dflt) {
    double v;
    if (readdouble(r, &v)) *var = std::isfinite(v) && v > 0 ? v : dflt;
}

// Cut to six characters, upper case, only letters, digits and "_".
static void takename(const char* text) {
    char name[7];
    int n = 0;
    for (int i = 0; i < 6 && text[i] != 0; i++) {
        char ch = (char)toupper((unsigned char)text[i]);
        if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_') name[n++] = ch;
    }
    name[n] = 0;
    strcpy(simname, name);
}

void loadsettings(int loadall) {
    // a FIFO, a device or a directory named like a settings file is none
    const char* why;
    FILE* f = ropen(filelocation, &why);
    if (f == nullptr) {
        err = 7;
        return;
    }
    err = 0;
    reader r = {f, 0};
    char name[8];
    if (item(r, name, sizeof name))
        takename(name);
    else
        r.stopped = 1;

    long discard;
    double dd;
    if (loadall) {
        readint(r, &source);
        readint(r, &store);
    } else {
        readlong(r, &discard);
        readlong(r, &discard);
    }
    readint(r, &recfreq, 1);
    for (int i = 0; i < 2; i++)
        if (readdouble(r, &dd)) {
            // as a float; one a run cannot use is the time step of program start
            float ts = std::isfinite(dd) && std::fabs(dd) <= FLT_MAX ? (float)dd : 0;
            timestep = goodstep(ts) ? ts : 1.0f;
        }
    if (loadall) {
        long v;
        if (readlong(r, &v)) delay = (int32_t)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
        readint(r, &monitor);
        readint(r, &redraw);
        readint(r, &drawfreq, 1);
        readint(r, &style);
        readint(r, &track);
        readint(r, &doppler);
        readint(r, &fade);
    } else {
        for (int i = 0; i < 8; i++) readlong(r, &discard);
    }
    readunit(r, &sdu, 1e19);
    readunit(r, &smu, 1e39);
    readunit(r, &stu, 1e13);
    readunit(r, &G, 0.006673);

    // lines 3 and 4: both galaxies
    for (int k = 1; k <= 2; k++) {
        for (float* v : {&gx[k], &gy[k], &gz[k], &gvx[k], &gvy[k], &gvz[k], &gm[k]}) readfloat(r, v);
        for (int16_t* v : {&grmin[k], &grmax[k], &gring[k], &gp[k], &gtilt[k], &gskew[k], &gc[k]}) readint(r, v);
    }
    // line 5: the encounter, then both mass models
    for (float* v : {&igdis, &igecc, &iginc, &igarg, &igt0}) readfloat(r, v);
    for (int k = 1; k <= 2; k++)
        for (int16_t* v : {&gpo[k], &gpmax[k], &grmmax[k]}) readint(r, v);

    fclose(f);
    if (strcmp(simname, "-") == 0) simname[0] = 0;
    loadselflag = 1;
}

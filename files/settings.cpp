// Settings files: five lines of text holding the simulation name, the run
// settings, the unit system, both galaxies and the encounter.
//
// Reading takes the fields as items separated by any white space and stops
// at the first item that is not a number, leaving every later variable as it
// was. Whatever a file holds, the values are brought into the range the
// setup pages could have produced, so a damaged or hand-made file can never
// make a run divide by zero, hang or write past an array, and its name can
// never lead a file out of the current directory.
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/state.h"
#include "files/files.h"
#include "files/safefile.h"
#include "setup/setup.h"

void savesettings() {
    FILE* f = wopen(filelocation);
    if (f == nullptr) {
        err = 7;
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
    if (wclose(f) != 0) err = 7;
    if (simname[0] == '-') simname[0] = 0;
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

static void readint(reader& r, int16_t* var, long lo, long hi) {
    long v;
    if (readlong(r, &v)) *var = clamp16(v, lo, hi);
}

// A setting of a word list keeps any value, only within 16 bits.
static void readword(reader& r, int16_t* var) { readint(r, var, INT16_MIN, INT16_MAX); }

// A unit quantity that is not a positive finite number gets its default.
static void readunit(reader& r, double* var, double dflt) {
    double v;
    if (readdouble(r, &v)) *var = std::isfinite(v) && v > 0 ? v : dflt;
}

// Galaxies page field l, by the page's own rules.
static void readfield(reader& r, int l) {
    double v;
    if (readdouble(r, &v)) IFsetfield(l, v);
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
    FILE* f = fopen(filelocation, "r");
    // a name that opens but cannot be read (a directory) is no settings file
    if (f != nullptr && ungetc(getc(f), f) == EOF && ferror(f)) {
        fclose(f);
        f = nullptr;
    }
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
        readword(r, &source);
        readword(r, &store);
    } else {
        readlong(r, &discard);
        readlong(r, &discard);
    }
    readint(r, &recfreq, 1, 100);
    for (int i = 0; i < 2; i++)
        if (readdouble(r, &dd)) {
            // not a positive finite float: the time step of program start
            float ts = std::isfinite(dd) && std::fabs(dd) <= FLT_MAX ? (float)dd : 0;
            timestep = std::isfinite(ts) && ts > 0 ? ts : 1.0f;
        }
    if (loadall) {
        // the largest delay the keys can reach from any value below 400000
        long v;
        if (readlong(r, &v)) delay = (int32_t)(v < 0 ? 0 : v > 799998 ? 799998 : v);
        readword(r, &monitor);
        readword(r, &redraw);
        readint(r, &drawfreq, 1, 100);
        readword(r, &style);
        readword(r, &track);
        readword(r, &doppler);
        readword(r, &fade);
    } else {
        for (int i = 0; i < 8; i++) readlong(r, &discard);
    }
    readunit(r, &sdu, 1e19);
    readunit(r, &smu, 1e39);
    readunit(r, &stu, 1e13);
    readunit(r, &G, 0.006673);

    // lines 3 and 4: fields 1 to 14 and 15 to 28 of the Galaxies page
    for (int l = 1; l <= 28; l++) readfield(r, l);
    // line 5: the encounter, then both mass models
    for (int l = 29; l <= 39; l++) readfield(r, l);

    fclose(f);
    if (strcmp(simname, "-") == 0) simname[0] = 0;
    loadselflag = 1;
}

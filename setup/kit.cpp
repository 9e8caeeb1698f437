// The screen kit shared by the setup pages: the frame, the function-key bar,
// the bounded line editor, decimal rounding and the numbered error line.
#include <cmath>
#include <cstring>

#include "engine/state.h"
#include "platform/platform.h"
#include "setup/setup.h"

static void blanks(int n) {
    for (int i = 0; i < n; i++) pputch(' ');
}

// Columns from 10 that the last text of IFerrline took: the next text on
// the error line blanks them first.
static int errwidth;

void IFprintheader() {
    pgotoxy(1, 1);
    pprintf("KALVORN 3.2");
    pgotoxy(1, 2);
    for (int i = 0; i < 80; i++) pputch('-');
    pgotoxy(1, 21);
    for (int i = 0; i < 80; i++) pputch('-');
    pgotoxy(1, 22);
    pprintf("   Help:");
    pgotoxy(1, 23);
    pprintf("  Error:");
}

void IFpage(const char* name) {
    ptextcolor(7);
    ptextback(0);
    pclrscr();
    errwidth = 0;
    IFprintheader();
    pgotoxy(80 - (int)strlen(name), 1);  // the name ends in column 79
    pprintf("%s", name);
}

// One key of the bar: light grey when active, dark grey when not.
static void fkey(int col, const char* text, int active) {
    pgotoxy(col, 24);
    ptextcolor(active ? 7 : 8);
    pprintf("%s", text);
}

void printfunct(int f1, int f2, int f3, int f4, int f5) {
    static const char* const f2text[3] = {"F2 - Galaxies", "F2 - Particles", "F2 - Properties"};
    ptextback(0);
    if (f1 == 0 || f1 == 1) fkey(2, "F1 - Check", f1);
    if (f1 == 2) fkey(2, "F1 - Run  ", 1);
    if (f2 >= 0 && f2 <= 5) fkey(14, f2text[f2 % 3], f2 >= 3);
    fkey(31, "F3 - Exit", f3);
    fkey(43, "F4 - Retroproject", f4);
    fkey(63, "F5 - Catalog", f5);
    ptextcolor(7);
}

// Keys that end a line input: Esc, F1-F10, Up, Down (and Enter).
static int endkey(int k) { return k == 27 || (k >= 59 && k <= 68) || k == 72 || k == 80; }

void liminput(char* inputstring, int lim, int digok, int alpok, int buf) {
    int inx = pwherex(), iny = pwherey();
    pgotoxy(inx - 1, iny);
    blanks(lim + 1 + (buf != 0));
    int pos = (int)strlen(inputstring);
    for (;;) {
        pgotoxy(inx, iny);
        pprintf("%s", inputstring);
        if (pos < lim) {
            pgotoxy(inx + pos, iny);
            pputch('_');
        }
        int k;
        for (;;) {
            k = pgetkey();
            com = (signed char)k;
            int lower = k >= 'a' && k <= 'z';
            int digit = k >= '0' && k <= '9';
            if (alpok && (lower || digit || k == '_')) break;
            if (digok && (digit || k == 'e' || k == '.' || k == '+' || k == '-')) break;
            if (k == 8 || k == 13 || endkey(k)) break;
        }
        if (k == 8) {
            if (pos > 0) {
                // take the insertion mark (or, in an overlong text, the
                // removed character) off the screen
                if (pos < lim) {
                    pgotoxy(inx + pos, iny);
                    pputch(' ');
                } else if (pos > lim) {
                    pgotoxy(inx + pos - 1, iny);
                    pputch(' ');
                }
                inputstring[--pos] = 0;
            }
        } else if (k == 13 || endkey(k)) {
            if (k != 13) skip = 1;
            return;
        } else {
            char ch = (char)k;
            if (alpok == 1 && ch >= 'a' && ch <= 'z') ch = (char)(ch - 'a' + 'A');
            if (pos >= lim) {
                if (pos > 0) inputstring[pos - 1] = ch;
            } else {
                inputstring[pos++] = ch;
                inputstring[pos] = 0;
            }
            // a typed "h" or "p" must never read as Up or Down afterwards
            if (alpok == 1 && ch >= 'A' && ch <= 'Z') com = (signed char)(ch - 'A' + 'a');
        }
    }
}

double fix(double rnum, int ndig) {
    double scale = std::pow(10.0, ndig);
    double r = rnum * scale;
    float rem = (float)std::fmod(r, 1.0);
    if (rem > 0 && rem < 0.5f)
        r = std::floor(r);
    else if (rem > -0.5f)
        r = std::ceil(r);
    else
        r = std::floor(r);
    r /= scale;
    return r == 0 ? 0.0 : r;
}

struct errentry {
    int code;
    int field;
    const char* text;
};

static const errentry errtable[] = {
    {1, 1, "no file name"},
    {2, 3, "input and output cannot both be disk"},
    {3, 14, "cannot track nonexistent galaxy"},
    {4, 1, "file not found"},
    {5, 0, "simulation not ready: change particles"},
    {6, 16, "multiple color effects enabled"},
    {7, 4, "settings file not found"},
    {8, 7, "galaxy with disk is massless"},
    {9, 21, "galaxy with disk is massless"},
    {10, 8, "inner ring radius is zero"},
    {11, 22, "inner ring radius is zero"},
    {12, 9, "outer ring within inner ring"},
    {13, 23, "outer ring within inner ring"},
    {14, 10, "no rings"},
    {15, 24, "no rings"},
    {16, 11, "number of particles exceeds limit"},
    {17, 25, "number of particles exceeds limit"},
    {18, 1, "galaxies have same location"},
    {19, 34, "density not applicable under point-mass"},
    {20, 37, "density not applicable under point-mass"},
    {21, 34, "massive disk has zero density"},
    {22, 37, "massive disk has zero density"},
    {23, 7, "model not applicable to massless galaxy"},
    {24, 21, "model not applicable to massless galaxy"},
    {32, 30, "orbit decay:  increase velocity"},
};

// A code without a message (none is ever raised) gives the empty text and
// leaves errl alone, as code 0 does.
void errmsg(char* errorlabel) {
    errorlabel[0] = 0;
    for (const errentry& e : errtable)
        if (e.code == err) {
            strcpy(errorlabel, e.text);
            errl = (int16_t)e.field;
        }
}

void IFerrline(const char* text) {
    pgotoxy(10, 23);
    blanks(errwidth > 50 ? errwidth : 50);
    int n = (int)strlen(text);
    errwidth = n < 71 ? n : 71;  // through column 80
    pgotoxy(10, 23);
    pprintf("%.*s", errwidth, text);
}

void printerrmsg() {
    char label[48];
    pgotoxy(10, 23);
    blanks(errwidth > 50 ? errwidth : 50);
    errwidth = 0;
    errmsg(label);
    if (err != 0) {
        pgotoxy(10, 23);
        pprintf("%d: %s", err, label);
    }
}

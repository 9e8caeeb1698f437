// The Particles page: the particle table rebuilt from the galaxy settings
// and listed sixteen particles to a screen.
#include <cmath>
#include <cstdio>

#include "engine/engine.h"
#include "engine/state.h"
#include "platform/platform.h"
#include "setup/setup.h"

// Writes a value text from col, cut at column 80: a huge value must not run
// on into the next particle's row.
static void cell(int col, int row, const char* text) {
    pgotoxy(col, row);
    pprintf("%.*s", 81 - col, text);
}

// A negative value starts one column further left, so that its minus sign
// stands in front of the column and the digits line up.
static void column(int col, int row, const char* fmt, float v) {
    char text[64];
    snprintf(text, sizeof text, fmt, (double)v);
    cell(std::signbit(v) ? col - 1 : col, row, text);
}

void IFparticles() {
    int page = 0;
    nextpage = 0;
    initgalaxies();

    IFpage("Particles");
    static const struct {
        int col;
        const char* head;
    } heads[] = {{1, "#p"}, {8, "x"}, {18, "y"}, {28, "z"}, {41, "vx"}, {51, "vy"}, {61, "vz"}, {72, "m"}, {77, "c"}};
    for (const auto& h : heads) {
        pgotoxy(h.col, 3);
        pprintf("%s", h.head);
    }
    printfunct(0, 5, 1, 0, 0);

    do {
        int endp = (page + 1) * 16 < nump ? (page + 1) * 16 : nump;
        for (int row = 4; row <= 19; row++) {
            pgotoxy(1, row);
            pprintf("%80s", "");
        }
        int ypos = 4;
        for (int p1 = page * 16 + 1; p1 <= endp; p1++, ypos++) {
            pgotoxy(1, ypos);
            pprintf("%d", p1);
            column(8, ypos, "%.3f", x[p1]);
            column(18, ypos, "%.3f", y[p1]);
            column(28, ypos, "%.3f", z[p1]);
            column(41, ypos, "%.4f", vx[p1]);
            column(51, ypos, "%.4f", vy[p1]);
            column(61, ypos, "%.4f", vz[p1]);
            char mass[64];
            snprintf(mass, sizeof mass, "%.0f", (double)m[p1]);
            cell(72, ypos, mass);
            pgotoxy(77, ypos);
            pprintf("%d", c[p1]);
        }
        com = (signed char)pgetkey();
        switch ((unsigned char)com) {
        case 61: exitflag = 1; break;
        case 80: if (endp < nump) page++; break;
        case 72: if (page > 0) page--; break;
        case 60: nextpage = 1; break;
        default: break;
        }
    } while (nextpage == 0 && exitflag == 0);
}

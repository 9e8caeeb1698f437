// Screen dumps: the characters and the colours on screen (the picture is
// png.cpp's).
#include <cstdio>
#include <cstring>

#include "files/safefile.h"
#include "platform/internal.h"
#include "platform/platform.h"

extern unsigned char pshadowfg[GFXROWS][TEXTCOLS];

void prow(int row, char out[TEXTCOLS + 1]) {
    int n = scr.mode ? GFXROWS : TEXTROWS;
    for (int c = 0; c < TEXTCOLS; c++) {
        int ch = ' ';
        if (row >= 1 && row <= n) ch = scr.mode ? scr.shadow[row - 1][c] : scr.tch[row - 1][c];
        out[c] = ch ? (char)ch : ' ';
    }
    out[TEXTCOLS] = 0;
}

int ptextdump(const char* path) {
    FILE* f = wopen(path);
    if (!f) return -1;
    int n = scr.mode ? GFXROWS : TEXTROWS;
    char buf[TEXTCOLS + 1];
    for (int r = 1; r <= n; r++) {
        prow(r, buf);
        fwrite(buf, 1, TEXTCOLS, f);
        fputc('\n', f);
    }
    return wclose(f);
}

// two hex digits per cell, text colour then background; over graphics the
// cells of the shadow grid, whose background is always black
int pcolordump(const char* path) {
    FILE* f = wopen(path);
    if (!f) return -1;
    int n = scr.mode ? GFXROWS : TEXTROWS;
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < TEXTCOLS; c++) {
            if (scr.mode)
                fprintf(f, "%X0", pshadowfg[r][c] & 15);
            else
                fprintf(f, "%X%X", scr.tfg[r][c] & 15, scr.tbg[r][c] & 15);
        }
        fputc('\n', f);
    }
    return wclose(f);
}

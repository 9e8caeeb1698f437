// Stand-ins until the platform layer exists.
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

pscreen scr;
long pallocfailat, palloccount;
void (*pquithook)(int);

void ptextcolor(int c) { scr.fg = c; }
void ptextback(int c) { scr.bg = c; }
void pclrscr() {}
void pgotoxy(int col, int row) { scr.curx = col, scr.cury = row; }
int pwherex() { return scr.curx; }
int pwherey() { return scr.cury; }
int pprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    return n;
}
void pputch(int) {}
void phidecursor() {}
void ptextmode() { scr.mode = 0; }
void gopen() { scr.mode = 1; }
void gclose() { scr.mode = 0; }
void gclear() {}
void gputpixel(int, int, int) {}
int ggetpixel(int, int) { return 0; }
void gsetcolor(int c) { scr.drawcolor = c; }
void gsetfill(int c) { scr.fillcolor = c; }
void gcircle(int, int, int) {}
void gfloodfill(int, int, int) {}
void gsetbk(int c) { scr.bk = c; }
void gsetpalette(int, int) {}
int gdefaulthw(int e) { return e; }
uint32_t ghwrgb(int) { return 0; }
int pgetkey() { pquit(3); }
int pkbhit() { return 0; }
void* palloc(size_t n) { palloccount++; return malloc(n); }
void pfree(void* p) { free(p); }
void pquit(int status) {
    if (pquithook) pquithook(status);
    exit(status);
}
void pbeep() { fputc(7, stdout); }
void pwaitus(int32_t) {}
void pstart(int, char**) {}
void pheadless() {}
int pscript(const char*, const char*, char*, size_t) { return 0; }
void pkeys(const char*, size_t) {}
int pkeysleft() { return 0; }
int pshot(const char*) { return 0; }
int ptextdump(const char*) { return 0; }
int pcolordump(const char*) { return 0; }
void prow(int, char out[TEXTCOLS + 1]) { out[0] = 0; }

// The status panel: thirteen rows at the top left of the run screen, every
// value from column 11. The name and the time stay in their places, without
// labels, while the panel is hidden.
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "engine/state.h"
#include "platform/platform.h"

static void makecapsname() {
    for (int i = 0; i < 7; i++) capsname[i] = (char)toupper((unsigned char)simname[i]);
    capsname[6] = 0;
}

void displayinfo() {
    makecapsname();
    int fine = timestep < 1;  // short steps show the time with decimals
    pgotoxy(1, 1);
    pprintf(" simname: %s", capsname);
    pgotoxy(1, 2);
    pprintf(fine ? "    time: %.3f  " : "    time: %.0f  ", (double)t);
    pgotoxy(1, 3);
    pprintf("          %.1f Myr  ", (double)t * stu / 3.1557e13);
    pgotoxy(1, 4);
    pprintf(fine ? "timestep: %.3f  " : "timestep: %.0f  ", (double)timestep);
    pgotoxy(1, 5);
    pprintf("   delay: %ld  ", (long)delay);
    pgotoxy(1, 6);
    pprintf("    zoom: %.0f%% ", (double)(zoom * 100.0f));
    pgotoxy(1, 7);
    pprintf("x offset: %.2f ", (double)offx);
    pgotoxy(1, 8);
    pprintf("y offset: %.2f ", (double)offy);
    pgotoxy(1, 9);
    pprintf("a rotate: %.0f ", (double)rota);
    pgotoxy(1, 10);
    pprintf("b rotate: %.0f ", (double)rotb);
    pgotoxy(1, 11);
    pprintf("c rotate: %.0f ", (double)rotc);
    pgotoxy(1, 12);
    pprintf("contrast: %.2f ", (double)contrast);
    pgotoxy(1, 13);
    pprintf(" restvel: %.1f ", (double)restvel);
}

void clearinfo() {
    pgotoxy(1, 1);
    for (int i = 0; i < 13; i++) pprintf("                      \n");
    printtime();
}

// Drawn after every drawn step: the cells go straight to the screen, the
// time formatted as "%.0f" would.
void printtime() {
    makecapsname();
    pgotoxy(11, 1);
    for (const char* s = capsname; *s; s++) pputch((unsigned char)*s);
    pgotoxy(11, 2);
    char text[400];
#if __cpp_lib_to_chars >= 201611L
    char* end = std::to_chars(text, text + sizeof text - 2, (double)t, std::chars_format::fixed, 0).ptr;
#else
    // a standard library without to_chars for floating point (the browser
    // build's) gives the same text through printf
    char* end = text + snprintf(text, sizeof text - 2, "%.0f", (double)t);
#endif
    *end++ = ' ', *end++ = ' ';
    for (const char* s = text; s < end; s++) pputch((unsigned char)*s);
}

void topmsg(int col, const char* fmt, ...) {
    char text[96];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (col < TOPMSGCOL) col = TOPMSGCOL;
    int end = col + (int)strlen(text);  // first column after the message
    if (end > TEXTCOLS + 1) end = TEXTCOLS + 1;
    // the text an earlier message left on either side of this one
    char row[TEXTCOLS + 1];
    prow(1, row);
    for (int k = TOPMSGCOL; k <= TEXTCOLS; k++)
        if ((k < col || k >= end) && row[k - 1] != ' ') {
            pgotoxy(k, 1);
            pputch(' ');
        }
    pgotoxy(col, 1);
    pprintf("%.*s", end - col, text);
}

// Stand-ins until the display exists.
#include "display/display.h"
#include "engine/state.h"
#include "platform/platform.h"

void graphiccalc(int) {}
void drawparticle(int, int, int) {}
void drawallparticles(int, int) {}
int dopplercolor(int) { return 0; }
int fadecolor(int) { return 0; }
void tracking() {}
void input() {
    com = (signed char)pgetkey();
    exitflag = 0;
    if (com == 27) exitflag = 1, autoterminate = 0;
    else if (com == ' ' && !pauseflag) pause();
}
void pause() {
    pauseflag = 1;
    do input(); while (com != ' ' && !exitflag);
    pauseflag = 0, displayflag = 0;
}
void imagezoom(int) {}
void imageshift(int) {}
void imagerotate(int) {}
void changedelay(int) {}
void adjcolors(int) {}
void printmode() {}
void displayinfo() {}
void clearinfo() {}
void printtime() {}

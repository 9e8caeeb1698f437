// Stand-ins until the setup pages exist: F1 starts a run, F3 exits.
#include "setup/setup.h"
#include "engine/state.h"
#include "platform/platform.h"

void IFprintheader() {}
void printfunct(int, int, int, int, int) {}
void liminput(char*, int, int, int, int) {}
double fix(double rnum, int) { return rnum; }
void errmsg(char* errorlabel) { errorlabel[0] = 0; }
void printerrmsg() {}
void IFmodule() {
    ptextmode();
    runsim = 0;
    for (;;) {
        int k = pgetkey();
        if (k == 61) pquit(0);
        if (k == 59) { runsim = 1; return; }
    }
}
void IFgalaxies() {}
void IFproperties() {}
int IFinput() { return 0; }
void IFgetsellabel(char* selptr, int) { selptr[0] = 0; }
void IFchangesel(int, int) {}
void IFparticles() {}
int checkretro() { return 0; }
int checkdisk() { return 0; }
int checkprop() { return 0; }

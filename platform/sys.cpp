// Memory for the recording blocks, exit, beep and the clock.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/internal.h"
#include "platform/platform.h"

long pallocfailat, palloccount;
void (*pquithook)(int status);

void* palloc(size_t bytes) {
    palloccount++;
    if (pallocfailat > 0 && palloccount == pallocfailat) return nullptr;
    return malloc(bytes ? bytes : 1);
}

void pfree(void* p) { free(p); }

void pquit(int status) {
    fflush(stdout);
    if (pquithook) pquithook(status);
    if (pbackend == BACKWINDOW) wstop();
    exit(status);
}

int pwindowed() { return pbackend == BACKWINDOW; }

void pbeep() {
    fputc(7, stdout);
    fflush(stdout);
}

int64_t pclockus() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

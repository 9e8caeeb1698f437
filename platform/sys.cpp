// Memory for the recording blocks, exit, beep and timed waits.
#include <time.h>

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

// Sleeps for most of a long wait and spins on the steady clock for the rest,
// so short waits are as exact as the clock; the clock reads cannot be
// optimised away.
void pwaitus(int32_t us) {
    if (us <= 0) return;
    using clk = std::chrono::steady_clock;
    clk::time_point end = clk::now() + std::chrono::microseconds(us);
    if (us > 2000) {
        long sleepus = us - 1000;
        struct timespec ts = {sleepus / 1000000, (sleepus % 1000000) * 1000};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
    while (clk::now() < end) {
    }
}

int64_t pclockus() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

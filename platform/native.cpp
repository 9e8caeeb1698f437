// What the native back ends (window and headless) do their own way; the
// browser build has its own in web.cpp: timed waits on the system clock, and
// files, which are kept once written.
#include <time.h>

#include <chrono>

#include "platform/internal.h"
#include "platform/platform.h"

// Sleeps for most of a long wait and spins on the steady clock for the rest,
// so short waits are as exact as the clock; the clock reads cannot be
// optimised away. The window keeps answering during the wait.
void pwaitus(int32_t us) {
    if (us <= 0) return;
    if (pbackend == BACKWINDOW) {
        wwaitus(us);
        return;
    }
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

void pkeepfiles() {}

// What the native back ends (window and headless) do their own way; the
// browser build has its own in web.cpp: timed waits on the system clock, and
// files, which are kept once written.
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

#include "platform/internal.h"
#include "platform/platform.h"

int64_t pmonons() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Sleeps to an absolute time on the monotonic clock, so that signals do not
// add up, with a timer slack of 1 µs (the kernel's default of 50 µs would be
// added to nearly every wait).
void psleepuntil(int64_t end) {
    static int slackset;
    if (!slackset) {
        prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
        slackset = 1;
    }
    if (end <= pmonons()) return;
    struct timespec ts = {(time_t)(end / 1000000000), (long)(end % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The waits of a run follow one another with only a step between them. A
// sleep ends some tens of microseconds late, and much later when other
// programs have the cores; instead of spinning to be exact, a wait that
// ended late makes the wait that follows it that much shorter (what it owes
// is kept up to 2 ms, and forgotten after a gap of 20 ms, a pause or a key
// wait), so the run keeps the pace its delay sets. The window's presents
// between two waits are owed the same way (pwaitowe): the steps keep the
// pace they have without a window.
static const int64_t owedmax = 2000000, gapmax = 20000000;
static int64_t owed, lastend;

int64_t pwaitend(int32_t us) {
    int64_t now = pmonons();
    if (now - lastend > gapmax) owed = 0;
    int64_t want = (int64_t)us * 1000;
    int64_t cut = owed < want ? owed : want;
    owed -= cut;
    return now + want - cut;
}

void pwaitdone(int64_t end, int cut) {
    lastend = pmonons();
    owed = cut ? 0 : owed + (lastend > end ? lastend - end : 0);
    if (owed > owedmax) owed = owedmax;
}

void pwaitowe(int64_t ns) {
    owed += ns;
    if (owed > owedmax) owed = owedmax;
}

void pwaitus(int32_t us) {
    if (us <= 0) return;
    if (pbackend == BACKWINDOW) {
        wwaitus(us);
        return;
    }
    int64_t end = pwaitend(us);
    psleepuntil(end);
    pwaitdone(end, 0);
}

void pkeepfiles() {}
int pinbrowser() { return 0; }
void punsaved(int, int) {}

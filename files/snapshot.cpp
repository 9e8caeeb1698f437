// Snapshot files NAMEnn.SNP: the time and, for slots 0..nump, the screen
// position of each particle's image and its own colour, each number followed
// by one blank. Numbers count up from 0 for the life of the program, so an
// older snapshot is never replaced; from 100 on they take as many digits as
// they need.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "engine/state.h"
#include "files/files.h"
#include "files/safefile.h"
#include "platform/platform.h"

void snapshot() {
    snprintf(filelocation, sizeof filelocation, "%s", filepath);
    gclear();
    char number[8];  // fileindex stays within 0..32767
    snprintf(number, sizeof number, fileindex < 10 ? "0%u" : "%u", (unsigned)(uint16_t)fileindex);
    snprintf(filename, sizeof filename, "%.6s%.5s.SNP", simname, number);
    topmsg(40, "Snapshot image created as %s", filename);
    size_t used = strlen(filelocation);
    snprintf(filelocation + used, sizeof filelocation - used, "%s", filename);
    // a name leading out of the current directory is refused like a file
    // that cannot be made
    const char* why = nullptr;
    FILE* f = nullptr;
    if (!safename(simname))
        why = "outside the current directory";
    else if (!(f = wopen(filelocation)))
        why = strerror(errno);
    if (f) {
        int n = nump < MAXPART ? nump : MAXPART;
        fprintf(f, "%d %f ", (int)n, (double)t);
        for (int p = 0; p <= n; p++) fprintf(f, "%d %d %d ", (int)rx[p], (int)ry[p], (int)c[p]);
        if (wclose(f) != 0) why = strerror(errno);
    }
    // a failed snapshot is reported and the run goes on with the same number
    if (why)
        fileerror("cannot write %s: %s", filename, why);
    else if (fileindex < INT16_MAX)
        fileindex++;
    drawallparticles(0, 1);
}

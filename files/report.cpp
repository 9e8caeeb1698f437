// File failures that leave the program running: a snapshot, recording or
// settings file that cannot be written, or a recording that cannot be read.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "engine/state.h"
#include "files/files.h"
#include "platform/platform.h"
#include "setup/setup.h"

void fileerror(const char* fmt, ...) {
    char text[sizeof failmsg];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    pbeep();
    if (!pwindowed()) fprintf(stderr, "kalvorn: %s\n", text);
    if (scr.mode) {
        // during a run: the top line, ending in column 80 when it fits
        topmsg(TEXTCOLS + 1 - (int)strlen(text), "%s", text);
    } else {
        IFerrline(text);
    }
    // the pages are left or not on screen: the Properties page shows it
    // when it opens next
    if (scr.mode || runsim) snprintf(failmsg, sizeof failmsg, "%s", text);
}

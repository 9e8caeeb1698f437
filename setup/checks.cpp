// The consistency checks of the setup pages. Every rule is evaluated in a
// fixed order and every failing rule overwrites the code of the ones before,
// so the code reported is that of the last failing rule.
#include <cstdio>
#include <cstring>

#include "engine/state.h"
#include "files/safefile.h"
#include "setup/setup.h"

// Mass-model rules of both galaxies, codes 19 to 24; the code of the last
// failing rule, or code when none fails.
static int massmodels(int code) {
    for (int g = 1; g <= 2; g++)
        if ((gpo[g] != 0 || gpmax[g] != 0) && grmmax[g] == 0) code = 18 + g;
    for (int g = 1; g <= 2; g++)
        if (gpo[g] == 0 && gpmax[g] == 0 && grmmax[g] != 0) code = 20 + g;
    for (int g = 1; g <= 2; g++)
        if (gm[g] == 0 && (gpo[g] > 0 || gpmax[g] > 0 || grmmax[g] > 0)) code = 22 + g;
    return code;
}

int checkretro() {
    rerr = (int16_t)massmodels(0);
    return igdis > 1 && igecc >= 0 && gm[1] > 0 && gm[2] > 0;
}

int checkdisk() {
    int code = 0;
    for (int g = 1; g <= 2; g++)
        if (gm[g] == 0 && gp[g] > 0) code = 7 + g;
    for (int g = 1; g <= 2; g++)
        if (gring[g] > 0 && grmin[g] == 0) code = 9 + g;
    for (int g = 1; g <= 2; g++)
        if (grmax[g] < grmin[g] || (gring[g] > 1 && grmin[g] == grmax[g])) code = 11 + g;
    for (int g = 1; g <= 2; g++)
        if (gp[g] > 0 && gring[g] == 0) code = 13 + g;

    // Particle 1 is taken whenever either galaxy has mass: when only galaxy 2
    // has mass, particle 1 is a companion riding on its centre.
    int64_t disk1 = (int64_t)gring[1] * gp[1], disk2 = (int64_t)gring[2] * gp[2];
    int64_t count = (gm[1] > 0 || gm[2] > 0) + (gm[2] > 0) + disk1 + disk2;
    if (count > MAXPART) code = disk1 > disk2 ? 16 : 17;

    if (gm[1] > 0 && gm[2] > 0 && gx[1] == gx[2] && gy[1] == gy[2] && gz[1] == gz[2]) code = 18;
    code = massmodels(code);
    err = (int16_t)code;

    if (err == 0)
        for (int g = 1; g <= 2; g++)
            if (gp[g] == 0) grmin[g] = grmax[g] = gring[g] = gtilt[g] = gskew[g] = 0;
    return err;
}

int checkprop() {
    err = 0;
    if ((source == 1 || store == 2) && simname[0] == 0) err = 1;
    if (source != 0 && store != 0) err = 2;
    if ((track == 1 && gm[1] == 0) || (track == 2 && gm[2] == 0) || (track == 3 && (gm[1] == 0 || gm[2] == 0)))
        err = 3;
    if (source != 0 && err == 0) {
        snprintf(filename, sizeof filename, "%s.INT", simname);
        snprintf(filelocation, sizeof filelocation, "%s%s", filepath, filename);
        // only a regular file, opened without waiting on a FIFO or device
        const char* why;
        fptr = ropen(filelocation, &why);
        if (fptr == nullptr)
            err = 4;
        else
            fclose(fptr);
        fptr = nullptr;
    }
    if (nump == 0 && source == 0) err = 5;
    if (doppler != 0 && fade != 0) err = 6;
    return err;
}

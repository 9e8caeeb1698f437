#include "files/safefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#define MAXKEPT 4

static char target[MAXKEPT + 1][512];
static char temp[MAXKEPT + 1][544];
static int kept;      // finished files waiting for wcommit
static int deferring;
static FILE* current;

int safename(const char* name) { return strchr(name, '/') == nullptr; }

FILE* wopen(const char* path) {
    if (current || kept >= MAXKEPT || strlen(path) >= sizeof target[0]) return nullptr;
    strcpy(target[kept], path);
    // the temporary file lies beside the target, so the rename cannot cross file systems
    const char* slash = strrchr(path, '/');
    size_t dirlen = slash ? (size_t)(slash - path + 1) : 0;
    snprintf(temp[kept], sizeof temp[0], "%.*s.kalvorn-XXXXXX", (int)dirlen, path);
    int fd = mkstemp(temp[kept]);
    if (fd < 0) return nullptr;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(temp[kept]);
        return nullptr;
    }
    current = f;
    return f;
}

int wclose(FILE* f) {
    if (!f || f != current) return -1;
    current = nullptr;
    bool ok = fflush(f) == 0 && !ferror(f);
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        unlink(temp[kept]);
        return -1;
    }
    if (deferring) {
        kept++;
        return 0;
    }
    if (rename(temp[kept], target[kept]) == 0) return 0;
    unlink(temp[kept]);
    return -1;
}

void wdefer() {
    wdiscard();
    deferring = 1;
}

const char* wcommit() {
    static char failed[512];
    int bad = -1;
    // a target that cannot be replaced (a folder of that name) stops all of
    // them before any is renamed
    for (int i = 0; i < kept && bad < 0; i++) {
        struct stat st;
        if (stat(target[i], &st) == 0 && S_ISDIR(st.st_mode)) bad = i;
    }
    for (int i = 0; i < kept; i++)
        if (bad >= 0 || rename(temp[i], target[i]) != 0) {
            if (bad < 0) bad = i;
            unlink(temp[i]);
        }
    if (bad >= 0) strcpy(failed, target[bad]);
    kept = 0;
    deferring = 0;
    return bad >= 0 ? failed : nullptr;
}

void wdiscard() {
    for (int i = 0; i < kept; i++) unlink(temp[i]);
    kept = 0;
    deferring = 0;
}

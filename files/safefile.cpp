#include "files/safefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

static char target[512];
static char temp[544];
static FILE* current;

FILE* wopen(const char* path) {
    if (current || strlen(path) >= sizeof target) return nullptr;
    strcpy(target, path);
    // the temporary file lies beside the target, so the rename cannot cross file systems
    const char* slash = strrchr(path, '/');
    size_t dirlen = slash ? (size_t)(slash - path + 1) : 0;
    snprintf(temp, sizeof temp, "%.*s.kalvorn-XXXXXX", (int)dirlen, path);
    int fd = mkstemp(temp);
    if (fd < 0) return nullptr;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(temp);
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
    if (ok && rename(temp, target) == 0) return 0;
    unlink(temp);
    return -1;
}

// Writes that fail part-way: while a filelimit is alive, no file can grow
// beyond the given size, and a write past it fails (instead of the signal
// that would end the process).
#ifndef KALVORN_FILELIMIT_H
#define KALVORN_FILELIMIT_H

#include <sys/resource.h>

#include <csignal>

struct filelimit {
    rlimit old;
    void (*oldhandler)(int);
    explicit filelimit(rlim_t bytes) {
        oldhandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~filelimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldhandler);
    }
};

#endif

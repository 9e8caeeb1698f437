// The worker processes of a fit. The program keeps one simulation in its
// program-wide state, so evaluations run side by side in processes forked
// from the fit once it has read its target and galaxies; each worker takes
// one candidate at a time through a pipe and sends back its result. The
// results land by the candidate's number, so they do not depend on how many
// workers there are, the order they were handed out in or which one
// finished first. A worker that dies is replaced by a new fork and its
// candidate evaluated again.
//
// A batch is done when its slowest evaluation is, so the candidates go out
// longest first (their length is known before they run): the short ones
// then fill the gaps at the end, instead of a long one starting last.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "match/fit.h"

#define MAXWORKERS 1024

struct job {
    int32_t index;
    int32_t die;  // test hook: the worker ends at once
    double u[NSEARCH];
};
struct reply {
    int32_t index;
    fitresult r;
};

static pid_t pids[MAXWORKERS];
static int tofd[MAXWORKERS], fromfd[MAXWORKERS];
static int busy[MAXWORKERS];  // the candidate a worker has, or -1
static int nworkers;
static int sent;  // evaluations handed out over the whole fit, for the test hook
int fitdieat;

static int readall(int fd, void* buf, size_t n) {
    char* p = (char*)buf;
    while (n > 0) {
        ssize_t k = read(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return -1;
        p += k, n -= (size_t)k;
    }
    return 0;
}

static int writeall(int fd, const void* buf, size_t n) {
    const char* p = (const char*)buf;
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return -1;
        p += k, n -= (size_t)k;
    }
    return 0;
}

static void workerloop(int in, int out) {
    job j;
    while (readall(in, &j, sizeof j) == 0) {
        if (j.die) _exit(9);
        reply r;
        r.index = j.index;
        evaluate(j.u, &r.r);
        if (writeall(out, &r, sizeof r) != 0) break;
    }
    _exit(0);
}

static int spawn(int w) {
    int a[2], b[2];
    if (pipe2(a, O_CLOEXEC) != 0) return -1;
    if (pipe2(b, O_CLOEXEC) != 0) {
        close(a[0]), close(a[1]);
        return -1;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(a[0]), close(a[1]), close(b[0]), close(b[1]);
        return -1;
    }
    if (pid == 0) {
        // Ctrl+C stops the fit, which then ends its workers; a worker also
        // ends with the fit should that be killed
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1) _exit(0);
        for (int i = 0; i < nworkers; i++)
            if (i != w && pids[i] > 0) close(tofd[i]), close(fromfd[i]);
        close(a[1]), close(b[0]);
        workerloop(a[0], b[1]);
    }
    close(a[0]), close(b[1]);
    pids[w] = pid, tofd[w] = a[1], fromfd[w] = b[0], busy[w] = -1;
    return 0;
}

static void reap(int w) {
    if (pids[w] <= 0) return;
    close(tofd[w]), close(fromfd[w]);
    kill(pids[w], SIGKILL);
    while (waitpid(pids[w], nullptr, 0) < 0 && errno == EINTR) {
    }
    pids[w] = 0;
}

int poolstart(int n) {
    signal(SIGPIPE, SIG_IGN);
    if (n > MAXWORKERS) n = MAXWORKERS;
    nworkers = n;
    for (int w = 0; w < n; w++) pids[w] = 0;
    for (int w = 0; w < n; w++)
        if (spawn(w) != 0) return -1;
    return 0;
}

void poolstop() {
    for (int w = 0; w < nworkers; w++) reap(w);
    nworkers = 0;
}

static int give(int w, const double* us, int i) {
    job j;
    memset(&j, 0, sizeof j);
    j.index = i;
    j.die = ++sent == fitdieat;
    memcpy(j.u, us + (size_t)i * NSEARCH, sizeof j.u);
    busy[w] = i;
    return writeall(tofd[w], &j, sizeof j);
}

int poolrun(const double* us, int k, fitresult* rs, char* done) {
    memset(done, 0, (size_t)k);
    // the order the candidates go out in: longest first, equals by number
    std::vector<int> order((size_t)k);
    std::vector<int32_t> cost((size_t)k);
    for (int i = 0; i < k; i++) order[(size_t)i] = i, cost[(size_t)i] = evalcost(us + (size_t)i * NSEARCH);
    if (nworkers > 1)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cost[(size_t)a] > cost[(size_t)b]; });
    int next = 0, finished = 0;
    static struct pollfd fds[MAXWORKERS];
    for (int w = 0; w < nworkers; w++) busy[w] = -1;
    while (finished < k) {
        if (fitstopped) return -1;
        for (int w = 0; w < nworkers; w++) {
            if (busy[w] >= 0 || next >= k) continue;
            int i = order[(size_t)next++];
            if (give(w, us, i) != 0) {
                // the worker is gone: a new one gets the candidate
                reap(w);
                if (spawn(w) != 0 || give(w, us, i) != 0) return -2;
            }
        }
        int nf = 0;
        for (int w = 0; w < nworkers; w++) {
            fds[nf].fd = fromfd[w];
            fds[nf].events = POLLIN;
            fds[nf].revents = 0;
            nf++;
        }
        int got = poll(fds, (nfds_t)nf, -1);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -2;
        }
        for (int w = 0; w < nworkers; w++) {
            if (!(fds[w].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            reply r;
            if (readall(fromfd[w], &r, sizeof r) == 0 && r.index == busy[w]) {
                rs[r.index] = r.r;
                done[r.index] = 1;
                busy[w] = -1;
                finished++;
                fitprogress(finished, r.r.score);
                continue;
            }
            // died (or spoke out of turn): replace it and evaluate its candidate again
            int i = busy[w];
            reap(w);
            if (spawn(w) != 0) return -2;
            if (i >= 0 && give(w, us, i) != 0) return -2;
        }
    }
    return 0;
}

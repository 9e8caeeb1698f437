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
// longest first (their length is known before they run), and those left
// when there are fewer of them than workers are each shared out in parts
// (evaluatepart: the test particles do not act on each other), whose frames
// one more job puts back together and scores (evaluatemerged): the workers
// that finish first then share the last evaluations instead of waiting.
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
#include <deque>
#include <vector>

#include "engine/state.h"
#include "match/fit.h"

#define MAXWORKERS 1024

#define MAXPARTS 8
#define MAXFLOATS ((size_t)FITMAXKEPT * (1 + 3 * MAXSLOT))  // the most a part's frames can hold

// What a worker is given: a whole evaluation (parts 1), part `part` of
// `parts` of one, or the putting together of its parts (part -1), whose
// frames follow, sizes[q] floats of part q.
struct job {
    int32_t index;
    int32_t part, parts;
    int32_t die;  // test hook: the worker ends at once
    double u[NSEARCH];
    uint64_t sizes[MAXPARTS];
};
// What it gives back: an evaluation (frames 0), or a part's frames, which
// follow (frames floats).
struct reply {
    int32_t index, part;
    fitresult r;
    uint64_t frames;
};

static pid_t pids[MAXWORKERS];
static int tofd[MAXWORKERS], fromfd[MAXWORKERS];
// the job a worker has: its candidate (or -1) and part
static int busy[MAXWORKERS], busypart[MAXWORKERS];
static int nworkers;
static int sent;  // jobs handed out over the whole fit, for the test hook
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
    std::vector<float> frames;
    std::vector<float> parts[MAXPARTS];
    while (readall(in, &j, sizeof j) == 0) {
        if (j.die) _exit(9);
        reply r;
        memset(&r, 0, sizeof r);
        r.index = j.index, r.part = j.part;
        if (j.part < 0) {
            int ok = j.parts >= 1 && j.parts <= MAXPARTS;
            for (int q = 0; ok && q < j.parts; q++) {
                ok = j.sizes[q] <= MAXFLOATS;
                if (ok) parts[q].resize(j.sizes[q]);
                ok = ok && readall(in, parts[q].data(), sizeof(float) * j.sizes[q]) == 0;
            }
            if (!ok) break;
            // (frames that do not fit together: the evaluation again, whole)
            if (evaluatemerged(j.u, j.parts, parts, &r.r) != 0) evaluate(j.u, &r.r);
        } else if (j.parts > 1) {
            if (evaluatepart(j.u, j.part, j.parts, frames, &r.r) == 0) r.frames = frames.size();
        } else
            evaluate(j.u, &r.r);
        if (writeall(out, &r, sizeof r) != 0) break;
        if (r.frames && writeall(out, frames.data(), sizeof(float) * r.frames) != 0) break;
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
    pids[w] = pid, tofd[w] = a[1], fromfd[w] = b[0], busy[w] = -1, busypart[w] = 0;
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

// The candidates of a batch: how many parts each is shared out in (0 not
// yet started), the frames of the parts that are in, and what is left to
// hand out.
struct cand {
    int parts, got;
    std::vector<float> frames[MAXPARTS];
};
static std::vector<cand> cands;
struct unit {
    int index, part;  // part -1: the parts put together
};
static std::deque<unit> todo;  // parts and puttings together not yet handed out, next first

static int give(int w, const double* us, unit a) {
    job j;
    memset(&j, 0, sizeof j);
    j.index = a.index;
    j.part = a.part;
    j.parts = cands[(size_t)a.index].parts;
    j.die = ++sent == fitdieat;
    memcpy(j.u, us + (size_t)a.index * NSEARCH, sizeof j.u);
    const cand& c = cands[(size_t)a.index];
    if (a.part < 0)
        for (int q = 0; q < c.parts; q++) j.sizes[q] = c.frames[q].size();
    busy[w] = a.index, busypart[w] = a.part;
    if (writeall(tofd[w], &j, sizeof j) != 0) return -1;
    if (a.part < 0)
        for (int q = 0; q < c.parts; q++)
            if (writeall(tofd[w], c.frames[q].data(), sizeof(float) * c.frames[q].size()) != 0) return -1;
    return 0;
}

// a new worker in place of w, given w's job again
static int replace(int w, const double* us) {
    unit a = {busy[w], busypart[w]};
    reap(w);
    if (spawn(w) != 0) return -1;
    if (a.index >= 0 && give(w, us, a) != 0) return -1;
    return 0;
}

int poolrun(const double* us, int k, fitresult* rs, char* done) {
    memset(done, 0, (size_t)k);
    // the order the candidates go out in: longest first, equals by number
    std::vector<int> order((size_t)k);
    std::vector<int32_t> cost((size_t)k);
    for (int i = 0; i < k; i++) order[(size_t)i] = i, cost[(size_t)i] = evalcost(us + (size_t)i * NSEARCH);
    if (nworkers > 1)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cost[(size_t)a] > cost[(size_t)b]; });
    cands.assign((size_t)k, cand{0, 0, {}});
    todo.clear();
    int next = 0, finished = 0;
    static struct pollfd fds[MAXWORKERS];
    for (int w = 0; w < nworkers; w++) busy[w] = -1;
    auto finish = [&](int i, const fitresult& r) {
        rs[i] = r;
        done[i] = 1;
        finished++;
        for (auto& f : cands[(size_t)i].frames) std::vector<float>().swap(f);
        fitprogress(finished, r.score);
    };
    // (until every job handed out is back: a part still out when its
    // evaluation came whole from another part would answer the next batch)
    auto out = [&]() {
        for (int w = 0; w < nworkers; w++)
            if (busy[w] >= 0) return 1;
        return 0;
    };
    while (finished < k || out()) {
        if (fitstopped) return -1;
        for (int w = 0; w < nworkers; w++) {
            if (busy[w] >= 0 || finished == k) continue;
            unit a = {-1, 0};
            while (!todo.empty() && a.index < 0) {
                a = todo.front();
                todo.pop_front();
                if (done[a.index]) a.index = -1;  // its evaluation came whole from another part
            }
            if (a.index < 0) {
                if (next >= k) continue;
                int left = k - next;
                a.index = order[(size_t)next++];
                // fewer candidates left than workers: each shared out in
                // as many parts as there are workers to each
                int parts = left < nworkers && splits(us + (size_t)a.index * NSEARCH) ? std::min(MAXPARTS, nworkers / left) : 1;
                cands[(size_t)a.index].parts = parts;
                for (int q = 1; q < parts; q++) todo.push_back({a.index, q});
            }
            if (give(w, us, a) != 0 && replace(w, us) != 0) return -2;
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
            int i = busy[w];
            if (readall(fromfd[w], &r, sizeof r) == 0 && i >= 0 && r.index == i && r.part == busypart[w] &&
                r.frames <= MAXFLOATS && (r.frames == 0 || (r.part >= 0 && cands[(size_t)i].parts > 1))) {
                cand& c = cands[(size_t)i];
                if (r.frames > 0) {
                    std::vector<float>& f = c.frames[r.part];
                    f.resize(r.frames);
                    if (readall(fromfd[w], f.data(), sizeof(float) * r.frames) != 0) {
                        if (replace(w, us) != 0) return -2;
                        continue;
                    }
                }
                busy[w] = -1;
                if (done[i]) continue;  // a part of an evaluation that came whole from another
                if (r.frames == 0)
                    finish(i, r.r);  // a whole evaluation (or a part that gave the whole)
                else if (++c.got == c.parts)
                    todo.push_front({i, -1});  // every part in: to be put together next
                continue;
            }
            // died (or spoke out of turn): replace it and give it its job again
            if (replace(w, us) != 0) return -2;
        }
    }
    return 0;
}

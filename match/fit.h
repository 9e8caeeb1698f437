// Fitting an encounter to a target picture: kalvorn --fit. The free
// parameters, the evaluation of one candidate encounter through the real
// checks, retrotrajectory and gravity step, the worker processes, the
// search and the outputs. Shared by the match/fit*.cpp files only; the rest
// of the program calls fitcommand.
#ifndef KALVORN_FIT_H
#define KALVORN_FIT_H

#include <cstdint>
#include <vector>

int fitcommand(int argc, char** argv);  // kalvorn --fit NAME.TGT [...]; the exit status

// The catalogue block of a .FIT file (what the Catalog needs to open it);
// 0, or -1 when it cannot be read or names no settings file beside it.
struct fitblock {
    char file[64], title[64], when[128], target[256];
    int hasview;
    float rota, rotb, rotc, zoom;
};
int readfitblock(const char* path, fitblock* out);

// Free parameters, in this order. The search moves the encounter's
// parameters (ratio to argument) and the viewing direction; the time is the
// best of every scored frame of a run, never a search dimension.
enum {
    PRATIO,  // mass of galaxy 1 / mass of galaxy 2 (the total mass is kept)
    PTILT1,
    PSKEW1,
    PTILT2,
    PSKEW2,
    PDIST,   // perigalacticon distance, sdu
    PECC,
    PINC,
    PARG,
    PLON,    // viewing direction: the view's x-z rotation (rotb)
    PLAT,    // and its y-z rotation (rotc), -90..90
    PTIME,   // time since perigalacticon, stu
    NPARAM
};
#define NSEARCH PTIME  // parameters the search moves: all before the time

struct fitrange {
    double lo[NPARAM], hi[NPARAM];
};
extern const char* const paramname[NPARAM];  // as in the target's fix: and range: lines

// The galaxies the fit starts from (everything but what it fits), taken
// from the program-wide state after start-up.
struct fitbase {
    float mass;  // total mass of the two galaxies
    float timestep;
    int16_t drawfreq;
    double rsum;  // the two disks' outer radii added
    double torb;  // orbittime() of the galaxies as given
};

// One evaluated encounter: the parameters (time and view those of its best
// frame) and its score.
struct fitresult {
    double p[NPARAM];
    double score;
    int16_t frame;  // the recording entries reached at the best frame (recfreq of the run to it)
    int16_t bad;    // 1 when the Galaxies page's checks refused it (score 0)
};

// Number of views scored per run: the candidate's, at every frame, and some
// around it, about the FITPEAKS frames that score best from the candidate's
// and better than the frames beside them (time ranges of up to FITMAXKEPT
// frames; longer ones are seen from every view at every frame).
#define FITVIEWS 4
#define FITPEAKS 3
#define FITMAXKEPT 1024
#define FITENTRIES 65  // entries of a recording: a fitted run ends after a whole number of them

extern fitbase base;
extern fitrange range;

void basefromstate();                   // base from the galaxies in the program-wide state
double orbittime();  // the time scale of the fit's time range: the larger outer ring's period about the total mass
void unittoparams(const double* u, double* p);  // a point of the unit cube to parameters (rounded as the files keep them)
// galaxy table and encounter from p, the centres placed by the
// retrotrajectory; 0 when the Galaxies page's checks pass, else the error code
int setencounter(const double* p);
int32_t startsteps(const double* p);    // steps of the run before perigalacticon (a whole number of entries' worth)
void evaluate(const double* u, fitresult* r);  // one candidate: runs and scores it
// A run shared out in parts (the test particles do not act on each other):
// evaluatepart runs part `part` of `parts` of candidate u and puts its
// frames in out, 0; or 1 when the candidate cannot be shared out (refused,
// or a run of very many frames), r then holding its whole evaluation.
// evaluatemerged gives the evaluation from every part's frames, the same
// as evaluate's; -1 when they do not fit together.
int evaluatepart(const double* u, int part, int parts, std::vector<float>& out, fitresult* r);
int evaluatemerged(const double* u, int parts, const std::vector<float>* outs, fitresult* r);
int splits(const double* u);  // 1 when candidate u's run can be shared out in parts (its frames are few enough to keep)
int32_t evalcost(const double* u);  // how long candidate u's evaluation runs, in steps beyond what every candidate runs
void spinaxes(const double* p, double s1[3], double s2[3]);  // the disks' spins in the frame of the orbit
void viewof(double lon, double lat, double d[3]);  // direction of sight of a view

// Worker processes. poolstart forks n workers (after start-up, so each holds
// the program as it is now); poolrun evaluates the k points of us (NSEARCH
// each) into rs, replacing a worker that dies and repeating its evaluation;
// -1 when stopped by a signal (rs then holds only what was finished, done[i]
// 1 for those).
int poolstart(int n);
int poolrun(const double* us, int k, fitresult* rs, char* done);
void poolstop();
extern volatile int fitstopped;  // set by Ctrl+C and the other stopping signals
void fitbatchstart(int before, double best);  // a batch begins after before evaluations, best the best score so far (fit.cpp)
void fitprogress(int finished, double score);  // one more evaluation of the current batch is in, with its score (fit.cpp)
extern int fitdieat;  // test hook: the worker given job n (from 1: an evaluation, a part of one or its parts put together) dies; 0 never

// NAMEFIT.PNG of the particle table at result b's frame: the target, the
// model as light, and the model's particles over the target, labelled; 0,
// or -1 when the target's picture cannot be read again.
int fitpicture(const fitresult& b, std::vector<uint8_t>& png);

// The search: evals evaluations from the seed into all, in the order they
// were drawn; 0 done, -1 stopped by a signal (all holds what was finished),
// -2 the workers failed.
int fitsearch(int evals, uint64_t seed, std::vector<fitresult>& all);

// The search's space laid out for range: its number of coordinates when
// the orientations are searched as directions (the last nine: galaxy 1's
// and galaxy 2's spins and the line of sight, in the orbit's frame), else
// -1; and the variant v (0-15) of its point x, as a point of the unit cube:
// each disk as it is, turned over, mirrored through the sky plane or both
// (bits 0-1 galaxy 2, 2-3 galaxy 1), the same outlines in the picture.
int searchdims();
void searchvariant(const double* x, int v, double* u);

#endif

#include "engine/state.h"

#include <cstring>

// each column starts a line of the cache, where the gravity step's blocks
// of slots start
alignas(64) float x[MAXSLOT], y[MAXSLOT], z[MAXSLOT];
alignas(64) float vx[MAXSLOT], vy[MAXSLOT], vz[MAXSLOT];
alignas(64) float ax[MAXSLOT], ay[MAXSLOT], az[MAXSLOT];
alignas(64) float m[MAXSLOT];
int16_t c[MAXSLOT], c1[MAXSLOT], c2[MAXSLOT];
int16_t rx[MAXSLOT], ry[MAXSLOT];

float gx[3], gy[3], gz[3], gvx[3], gvy[3], gvz[3], gm[3];
int16_t grmin[3], grmax[3], gring[3], gp[3], gtilt[3], gskew[3];
int16_t gc[3] = {0, 10, 13};
int16_t gpo[3], gpmax[3], grmmax[3];
float ki[3], kj[3], kk[3];

float igdis, igecc, iginc, igarg, igt0;

float transx0, transy0, transz0;
float transx1, transy1, transz1;
float transx2, transy2, transz2;

float t, timestep = 1.0f, maxt;
int16_t nump, pnucleus1, pnucleus2;
int16_t numentry = 65, dataentry;
float* sx[MAXSLOT];
float* sy[MAXSLOT];
float* sz[MAXSLOT];
int16_t fileindex;
int16_t movieon;

char simname[7] = "UNTITL";
char filepath[30];
int16_t source, store, recfreq = 30;
int32_t delay;
int16_t monitor = 1, redraw = 2, drawfreq = 2, style, track, doppler, fade, tracers = 1;
float contrast = 5.0f, restvel = 0.0f;

double sdu = 1e19, smu = 1e39, stu = 1e13, G = 0.006673;
int16_t sduor = 0, stuor = 1, smuor = 2, gor = 3;

float centx, centy, centz, offx, offy, rota, rotb, rotc, zoom = 1.0f;
int16_t picshow;
int16_t ptrack;

int16_t exitflag, autoterminate, pauseflag, displayflag, pageturn, runsim;
int16_t rangeflag;
float lastt;
int16_t hintflag;
int16_t nextpage, check, loadselflag, err, errl, rerr;
int16_t catalogflag;
int16_t loadstart, catrun;
float stopat;
char stoptext[64];
char catname[7];

signed char com;
int16_t color, skip;
char capsname[7];
char filename[16];
char filelocation[4096];
char failmsg[81];
float playt0;
FILE* fptr;

template <class T, size_t N>
static void zero(T (&a)[N]) {
    memset(a, 0, sizeof a);
}

void resetstate() {
    zero(x), zero(y), zero(z), zero(vx), zero(vy), zero(vz);
    zero(ax), zero(ay), zero(az), zero(m);
    zero(c), zero(c1), zero(c2), zero(rx), zero(ry);

    zero(gx), zero(gy), zero(gz), zero(gvx), zero(gvy), zero(gvz), zero(gm);
    zero(grmin), zero(grmax), zero(gring), zero(gp), zero(gtilt), zero(gskew);
    gc[0] = 0, gc[1] = 10, gc[2] = 13;
    zero(gpo), zero(gpmax), zero(grmmax), zero(ki), zero(kj), zero(kk);

    igdis = igecc = iginc = igarg = igt0 = 0;
    transx0 = transy0 = transz0 = transx1 = transy1 = transz1 = 0;
    transx2 = transy2 = transz2 = 0;

    t = 0, timestep = 1.0f, maxt = 0;
    nump = pnucleus1 = pnucleus2 = 0;
    numentry = 65, dataentry = 0;
    zero(sx), zero(sy), zero(sz);
    fileindex = 0;
    movieon = 0;

    strcpy(simname, "UNTITL");
    zero(filepath);
    source = store = 0, recfreq = 30;
    delay = 0;
    monitor = 1, redraw = 2, drawfreq = 2, style = track = doppler = fade = 0, tracers = 1;
    contrast = 5.0f, restvel = 0.0f;

    sdu = 1e19, smu = 1e39, stu = 1e13, G = 0.006673;
    sduor = 0, stuor = 1, smuor = 2, gor = 3;

    centx = centy = centz = offx = offy = rota = rotb = rotc = 0, zoom = 1.0f;
    picshow = 0;
    ptrack = 0;

    exitflag = autoterminate = pauseflag = displayflag = pageturn = runsim = 0;
    rangeflag = 0, lastt = 0;
    hintflag = 0;
    nextpage = check = loadselflag = err = errl = rerr = 0;
    catalogflag = 0;
    loadstart = catrun = 0;
    stopat = 0;
    zero(stoptext);
    zero(catname);

    com = 0, color = 0, skip = 0;
    zero(capsname), zero(filename), zero(filelocation), zero(failmsg);
    playt0 = 0;
    fptr = nullptr;
}

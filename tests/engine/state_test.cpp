// Values of the program-wide state at program start, and resetstate
// bringing every one of them back after a run has changed them all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/state.h"

namespace {

template <class T, size_t N>
bool all(const T (&a)[N], T v) {
    for (const T& e : a)
        if (e != v) return false;
    return true;
}

template <class T, size_t N>
void fill(T (&a)[N], T v) {
    for (T& e : a) e = v;
}

// Names of the variables that depart from their value at program start;
// `checked` receives the names of all of them.
std::string departures(std::string* checked = nullptr) {
    std::string out;
    auto want = [&](bool ok, const char* name) {
        if (!ok) out += std::string(name) + " ";
        if (checked) *checked += std::string(name) + " ";
    };
    want(all(x, 0.0f) && all(y, 0.0f) && all(z, 0.0f), "x y z");
    want(all(vx, 0.0f) && all(vy, 0.0f) && all(vz, 0.0f), "vx vy vz");
    want(all(ax, 0.0f) && all(ay, 0.0f) && all(az, 0.0f), "ax ay az");
    want(all(m, 0.0f), "m");
    want(all(c, (int16_t)0) && all(c1, (int16_t)0) && all(c2, (int16_t)0), "c c1 c2");
    want(all(rx, (int16_t)0) && all(ry, (int16_t)0), "rx ry");
    want(all(gx, 0.0f) && all(gy, 0.0f) && all(gz, 0.0f), "gx gy gz");
    want(all(gvx, 0.0f) && all(gvy, 0.0f) && all(gvz, 0.0f) && all(gm, 0.0f), "gvx gvy gvz gm");
    want(all(grmin, (int16_t)0) && all(grmax, (int16_t)0) && all(gring, (int16_t)0) && all(gp, (int16_t)0),
         "grmin grmax gring gp");
    want(all(gtilt, (int16_t)0) && all(gskew, (int16_t)0), "gtilt gskew");
    want(gc[0] == 0 && gc[1] == 10 && gc[2] == 13, "gc");
    want(all(gpo, (int16_t)0) && all(gpmax, (int16_t)0) && all(grmmax, (int16_t)0), "gpo gpmax grmmax");
    want(all(ki, 0.0f) && all(kj, 0.0f) && all(kk, 0.0f), "ki kj kk");
    want(igdis == 0 && igecc == 0 && iginc == 0 && igarg == 0 && igt0 == 0, "encounter");
    want(transx0 == 0 && transy0 == 0 && transz0 == 0 && transx1 == 0 && transy1 == 0 && transz1 == 0 &&
             transx2 == 0 && transy2 == 0 && transz2 == 0,
         "rotation registers");
    want(t == 0 && timestep == 1.0f && maxt == 0, "t timestep maxt");
    want(nump == 0 && pnucleus1 == 0 && pnucleus2 == 0, "nump pnucleus1 pnucleus2");
    want(numentry == 65 && dataentry == 0 && fileindex == 0, "numentry dataentry fileindex");
    want(all(sx, (float*)nullptr) && all(sy, (float*)nullptr) && all(sz, (float*)nullptr), "sx sy sz");
    want(std::memcmp(simname, "UNTITL", 7) == 0, "simname");
    want(filepath[0] == 0, "filepath");
    want(source == 0 && store == 0 && recfreq == 30 && delay == 0, "source store recfreq delay");
    want(monitor == 1 && redraw == 2 && drawfreq == 2 && style == 0 && track == 0, "monitor redraw drawfreq style track");
    want(doppler == 0 && fade == 0 && tracers == 1 && contrast == 5.0f && restvel == 0.0f,
         "doppler fade tracers contrast restvel");
    want(sdu == 1e19 && smu == 1e39 && stu == 1e13 && G == 0.006673, "sdu smu stu G");
    want(sduor == 0 && stuor == 1 && smuor == 2 && gor == 3, "edit ages");
    want(centx == 0 && centy == 0 && centz == 0 && offx == 0 && offy == 0, "centre and shift");
    want(rota == 0 && rotb == 0 && rotc == 0 && zoom == 1.0f && ptrack == 0, "rotation zoom ptrack");
    want(exitflag == 0 && autoterminate == 0 && pauseflag == 0 && displayflag == 0 && pageturn == 0 && runsim == 0,
         "run flags");
    want(nextpage == 0 && check == 0 && loadselflag == 0 && err == 0 && errl == 0 && rerr == 0, "page flags");
    return out;
}

// taken before any test runs, so before anything called resetstate
const std::string atstart = departures();

TEST(state, programstartandresetstate) {
    EXPECT_EQ(atstart, "");

    // every variable away from its start value
    float junk = 7.5f;
    for (float* col : {x, y, z, vx, vy, vz, ax, ay, az, m})
        for (int p = 0; p < MAXSLOT; p++) col[p] = junk;
    for (int16_t* col : {c, c1, c2, rx, ry}) fill(*(int16_t(*)[MAXSLOT])col, (int16_t)3);
    for (float* col : {gx, gy, gz, gvx, gvy, gvz, gm, ki, kj, kk}) fill(*(float(*)[3])col, junk);
    for (int16_t* col : {grmin, grmax, gring, gp, gtilt, gskew, gc, gpo, gpmax, grmmax})
        fill(*(int16_t(*)[3])col, (int16_t)4);
    for (float* v : {&igdis, &igecc, &iginc, &igarg, &igt0, &transx0, &transy0, &transz0, &transx1, &transy1,
                     &transz1, &transx2, &transy2, &transz2, &t, &timestep, &maxt, &contrast, &restvel, &centx,
                     &centy, &centz, &offx, &offy, &rota, &rotb, &rotc, &zoom})
        *v = junk;
    for (int16_t* v : {&nump, &pnucleus1, &pnucleus2, &numentry, &dataentry, &fileindex, &source, &store, &recfreq,
                       &monitor, &redraw, &drawfreq, &style, &track, &doppler, &fade, &tracers, &sduor, &stuor,
                       &smuor, &gor, &ptrack, &exitflag, &autoterminate, &pauseflag, &displayflag, &pageturn,
                       &runsim, &nextpage, &check, &loadselflag, &err, &errl, &rerr})
        *v = 9;
    static float block[1];
    fill(sx, block), fill(sy, block), fill(sz, block);
    strcpy(simname, "abc"), strcpy(filepath, "dir/");
    delay = 400;
    sdu = smu = stu = G = 2;
    std::string every;
    ASSERT_EQ(departures(&every), every);

    resetstate();
    EXPECT_EQ(departures(), "");
}

}  // namespace

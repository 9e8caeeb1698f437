// The published encounters shipped as presets: the disks and the orbit the
// program builds from each preset's Tilt, Skew, Inclination and Argument have
// the paper's orientation angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/state.h"
#include "files/files.h"

namespace {

struct vec {
    double x, y, z;
};
vec sub(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec unit(vec a) {
    double n = std::sqrt(dot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}
vec scale(vec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
vec pos(int p) { return {x[p], y[p], z[p]}; }
vec vel(int p) { return {vx[p], vy[p], vz[p]}; }
const double deg = 3.14159265358979 / 180;

// Inclination and argument of pericentre of a companion's orbit (pericentre
// direction p, direction of motion there q) against a disk spinning about s:
// i from the orbit's spin to the disk's, w from the ascending node (where the
// companion passes to the spin side of the disk) to pericentre, in the sense
// of motion. A negative published i stands for the same geometry as -i with
// w + 180.
void angles(vec s, vec p, vec q, double* i, double* w) {
    vec wv = cross(p, q);
    *i = std::acos(dot(s, wv)) / deg;
    // the companion at angle th from pericentre is cos th p + sin th q; its
    // height over the disk is sin i sin(w + th)
    *w = std::atan2(dot(s, p), dot(s, q)) / deg;
}

double angdiff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return std::fabs(d);
}

struct published {
    const char* file;
    double i1, w1;
    int disk2;
    double i2, w2;
    double startsep;  // separation of the centres at the start (0: not given)
};

TEST(presets, diskspinsandorbitmatchthepublishedangles) {
    const published cases[] = {
        {"ARP295.SET", 15, 45, 0, 0, 0, 0},             // Fig. 19
        {"M51.SET", -70, -15, 1, -60, -15, 4 * 77.14},  // Fig. 21, from 4 Rmin
        {"MICE.SET", 15, -90, 1, 60, -90, 4 * 77.14},   // Fig. 22, from apocentre (1 + e) / (1 - e) Rmin
        {"ANTENN.SET", 60, -30, 1, 60, -30, 3 * 77.14},  // Fig. 23, from apocentre
    };
    for (const published& k : cases) {
        SCOPED_TRACE(k.file);
        resetstate();
        snprintf(filelocation, sizeof filelocation, "%s/examples/%s", KALVORN_SRC, k.file);
        loadsettings(1);
        ASSERT_EQ(err, 0);
        EXPECT_NEAR(igdis, 77.14, 1e-4);
        retroproject();
        if (k.startsep > 0) {
            EXPECT_NEAR(std::sqrt(dot(sub(pos(2), pos(1)), sub(pos(2), pos(1)))), k.startsep, 0.5);
        }

        // forward from the start to the closest approach of the two centres
        initgalaxies();
        int16_t all = nump;
        nump = 2;
        double best = 1e30, tbest = 0;
        vec p{}, q{};
        for (int step = 0; step < 20000; step++) {
            vec r = sub(pos(2), pos(1));
            double d = std::sqrt(dot(r, r));
            if (d < best) best = d, tbest = t, p = unit(r), q = unit(sub(vel(2), vel(1)));
            if (d > best * 1.5 && t > 0) break;
            corecalc();
            t = (float)((double)t + (double)timestep);
        }
        EXPECT_NEAR(best, 77.14, 0.5);   // the published closest approach
        EXPECT_NEAR(tbest, 0, 3);        // at the time 0 of the paper
        nump = all;

        // each disk's spin from a particle's orbit about its centre, in the
        // frame of that disk's companion (galaxy 2 sees -p, -q)
        resetstate();
        snprintf(filelocation, sizeof filelocation, "%s/examples/%s", KALVORN_SRC, k.file);
        loadsettings(1);
        retroproject();
        initgalaxies();
        for (int g = 1; g <= 1 + k.disk2; g++) {
            SCOPED_TRACE(g);
            int first = g == 1 ? 3 : 3 + gring[1] * gp[1];
            int last = g == 1 ? first + gring[1] * gp[1] - 1 : nump;
            ASSERT_LE(first, last);
            for (int part : {first, (first + last) / 2, last}) {
                vec s = unit(cross(sub(pos(part), pos(g)), sub(vel(part), vel(g))));
                double i, w;
                if (g == 1)
                    angles(s, p, q, &i, &w);
                else
                    angles(s, scale(p, -1), scale(q, -1), &i, &w);
                double pi = g == 1 ? k.i1 : k.i2, pw = g == 1 ? k.w1 : k.w2;
                if (pi < 0) pi = -pi, pw += 180;
                EXPECT_LT(angdiff(i, pi), 1.0) << "inclination " << i << " published " << pi;
                EXPECT_LT(angdiff(w, pw), 1.0) << "argument " << w << " published " << pw;
            }
        }
    }
}

// The catalogue's suggested views turn the paper's viewing direction (given
// by longitude l and latitude b against the first disk: towards the observer
// is (-sin b sin l, sin b cos l, cos b)) out of the screen, as the run's
// projection shows it: x to the right, y down, so the observer lies on -z.
TEST(presets, suggestedviewslookfromthepublisheddirection) {
    const struct {
        const char* file;
        double l, b;
    } views[] = {{"ARP295.SET", 135, 85}, {"M51.SET", 65, -20}, {"MICE.SET", 180, 85}};
    catentry e[MAXPRESET];
    int n = readcatalog(KALVORN_SRC "/examples", e, MAXPRESET);
    for (const auto& v : views) {
        SCOPED_TRACE(v.file);
        const catentry* found = nullptr;
        for (int i = 0; i < n; i++)
            if (!strcmp(e[i].file, v.file)) found = &e[i];
        ASSERT_NE(found, nullptr);
        ASSERT_TRUE(found->hasview);
        transx0 = (float)(-std::sin(v.b * deg) * std::sin(v.l * deg));
        transy0 = (float)(std::sin(v.b * deg) * std::cos(v.l * deg));
        transz0 = (float)std::cos(v.b * deg);
        transform(found->vrota, found->vrotb, found->vrotc);
        EXPECT_LT(std::acos(-transz2) / deg, 1.0);
    }
}

// An entry whose view is described as face-on to the first disk has a view,
// and that view turns the first disk's spin, (sin t, cos t sin s, cos t cos s)
// for Tilt t and Skew s, along the line of sight: the run shows what the
// Catalog's View row says, not the view a previous preset left.
TEST(presets, faceonviewslookalongthefirstdisksaxis) {
    catentry e[MAXPRESET];
    int n = readcatalog(KALVORN_SRC "/examples", e, MAXPRESET);
    int faceon = 0;
    for (int i = 0; i < n; i++) {
        if (strncmp(e[i].look, "face-on to the first disk", 25) != 0) continue;
        SCOPED_TRACE(e[i].file);
        faceon++;
        resetstate();
        snprintf(filelocation, sizeof filelocation, "%s/examples/%s", KALVORN_SRC, e[i].file);
        loadsettings(1);
        ASSERT_EQ(err, 0);
        ASSERT_TRUE(e[i].hasview);
        transx0 = (float)std::sin(gtilt[1] * deg);
        transy0 = (float)(std::cos(gtilt[1] * deg) * std::sin(gskew[1] * deg));
        transz0 = (float)(std::cos(gtilt[1] * deg) * std::cos(gskew[1] * deg));
        transform(e[i].vrota, e[i].vrotb, e[i].vrotc);
        EXPECT_LT(std::acos(std::fabs(transz2)) / deg, 1.0);
    }
    EXPECT_GE(faceon, 3);  // the Antennae and the two examples at least
}

}  // namespace

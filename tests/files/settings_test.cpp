// Settings files: the five-line format, round trips, partial loads, and
// files that were damaged or made by hand.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/engine.h"
#include "filelimit.h"
#include "files/files.h"
#include "setup/setup.h"
#include "testutil.h"

class settings : public fresh {
protected:
    static void name(const char* file) {
        snprintf(filename, sizeof filename, "%s", file);
        snprintf(filelocation, sizeof filelocation, "%s%s", filepath, filename);
    }
    static void write(const char* file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    static std::string line(const std::string& text, int n) {
        std::istringstream in(text);
        std::string l;
        for (int i = 0; i < n; i++) std::getline(in, l);
        return l;
    }
};

TEST_F(settings, initialsettingsfile) {
    name("UNTITL.SET");
    savesettings();
    EXPECT_EQ(err, 0);
    std::string text = slurp("UNTITL.SET");
    EXPECT_EQ(text,
              "UNTITL\r\n"
              "0 0 30 1.000000 1.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
              "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 10\r\n"
              "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 13\r\n"
              "0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 0 0 0\r\n");
}

// Every saved setting set to a value other than its initial one.
static void changeall() {
    strcpy(simname, "AB_12");
    source = 1, store = 2, recfreq = 45, timestep = 0.125f, delay = 3200, monitor = 0, redraw = 1, drawfreq = 7;
    style = 4, track = 3, doppler = 1, fade = 1;
    sdu = 3.5e18, smu = 2.25e40, stu = 7.125e12, G = 0.0123456;
    for (int k = 1; k <= 2; k++) {
        gx[k] = -12.5f * k, gy[k] = 3.25f * k, gz[k] = 0.015625f * k;
        gvx[k] = 1.5f * k, gvy[k] = -0.75f * k, gvz[k] = 2.0f * k, gm[k] = 100.5f * k;
        grmin[k] = (int16_t)(2 * k), grmax[k] = (int16_t)(20 * k), gring[k] = (int16_t)(5 + k), gp[k] = (int16_t)(12 + k);
        gtilt[k] = (int16_t)(-30 * k), gskew[k] = (int16_t)(45 * k), gc[k] = (int16_t)(3 + k);
        gpo[k] = (int16_t)(9 + k), gpmax[k] = (int16_t)(2 * k), grmmax[k] = (int16_t)(40 * k);
    }
    igdis = 25.5f, igecc = 0.5f, iginc = -60, igarg = 120, igt0 = -35.25f;
}

// The settings a load can change, as text, to compare two states.
static std::string settingstext() {
    char b[2048];
    int n = snprintf(b, sizeof b, "%s|%d %d %d %.9g %ld %d %d %d %d %d %d %d|%.9g %.9g %.9g %.9g|", simname, source,
                     store, recfreq, (double)timestep, (long)delay, monitor, redraw, drawfreq, style, track, doppler, fade,
                     sdu, smu, stu, G);
    for (int k = 0; k <= 2; k++)
        n += snprintf(b + n, sizeof b - n, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %d %d %d %d %d %d %d %d %d %d|",
                      (double)gx[k], (double)gy[k], (double)gz[k], (double)gvx[k], (double)gvy[k], (double)gvz[k],
                      (double)gm[k], grmin[k], grmax[k], gring[k], gp[k], gtilt[k], gskew[k], gc[k], gpo[k], gpmax[k],
                      grmmax[k]);
    snprintf(b + n, sizeof b - n, "%.9g %.9g %.9g %.9g %.9g", (double)igdis, (double)igecc, (double)iginc,
             (double)igarg, (double)igt0);
    return b;
}

TEST_F(settings, roundtrip) {
    changeall();
    std::string before = settingstext();
    name("ALL.SET");
    savesettings();
    ASSERT_EQ(err, 0);
    resetstate();
    name("ALL.SET");
    loadsettings(1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(loadselflag, 1);
    EXPECT_EQ(settingstext(), before);
}

TEST_F(settings, companionloadkeepsrunsettings) {
    changeall();
    name("RECI.SET");
    savesettings();
    std::string saved = settingstext();
    resetstate();
    source = 1;  // as on the Properties page before a playback
    name("RECI.SET");
    loadsettings(0);
    ASSERT_EQ(err, 0);
    std::string now = settingstext();
    // name, recfreq, timestep, units, galaxies, encounter from the file ...
    EXPECT_EQ(now.substr(0, 5), "AB_12");
    EXPECT_EQ(recfreq, 45);
    EXPECT_FLOAT_EQ(timestep, 0.125f);
    EXPECT_EQ(now.substr(now.find('|', now.find('|') + 1)), saved.substr(saved.find('|', saved.find('|') + 1)));
    // ... and the current input, output, delay and display settings stay
    EXPECT_EQ(source, 1);
    EXPECT_EQ(store, 0);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(monitor, 1);
    EXPECT_EQ(redraw, 2);
    EXPECT_EQ(drawfreq, 2);
    EXPECT_EQ(style | track | doppler | fade, 0);
}

TEST_F(settings, emptyname) {
    simname[0] = 0;
    name("NONAME.SET");
    savesettings();
    EXPECT_STREQ(simname, "");
    EXPECT_EQ(line(slurp("NONAME.SET"), 1), "-\r");
    strcpy(simname, "OTHER");
    loadsettings(1);
    EXPECT_STREQ(simname, "");
}

TEST_F(settings, replacesandkeepsoldfileonfailure) {
    write("OLD.SET", "junk that is replaced");
    name("OLD.SET");
    savesettings();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(line(slurp("OLD.SET"), 1), "UNTITL\r");

    // a directory that is not there cannot take the file
    name("NODIR/X.SET");
    savesettings();
    EXPECT_EQ(err, 7);
    name("MISSING.SET");
    gm[1] = 4;
    loadsettings(1);
    EXPECT_EQ(err, 7);
    EXPECT_EQ(loadselflag, 0);
    EXPECT_EQ(gm[1], 4);
}

TEST_F(settings, afailedwritekeepstheoldfile) {
    write("OLD.SET", "the settings of before");
    name("OLD.SET");
    {
        filelimit small(100);  // the file needs about 330 bytes
        savesettings();
    }
    EXPECT_EQ(err, 7);
    EXPECT_EQ(slurp("OLD.SET"), "the settings of before");
    EXPECT_STREQ(simname, "UNTITL");
    auto entries = std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

TEST_F(settings, shortfilesloadwhatisthere) {
    write("TWO.SET", "SHORT\n1 2 50 4.0 8.0 100 0 1 9 2 1 1 0 1e18 2e39 3e13 5e-3\n");
    gm[1] = 9, gring[2] = 4;
    name("TWO.SET");
    loadsettings(1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(loadselflag, 1);
    EXPECT_STREQ(simname, "SHORT");
    EXPECT_EQ(recfreq, 50);
    EXPECT_FLOAT_EQ(timestep, 8.0f);  // the second value stands
    EXPECT_EQ(drawfreq, 9);
    EXPECT_DOUBLE_EQ(G, 5e-3);
    EXPECT_EQ(gm[1], 9);
    EXPECT_EQ(gring[2], 4);

    // reading stops at an item that is not a number; any white space works
    write("TAB.SET", "TABS\t0\t0\t\t12\r\n\r\n 2.5 x 3 4\n");
    recfreq = 30, delay = 55;
    name("TAB.SET");
    loadsettings(1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(recfreq, 12);
    EXPECT_EQ(timestep, 2.5f);
    EXPECT_EQ(delay, 55);

    write("EMPTY.SET", "");
    name("EMPTY.SET");
    loadsettings(1);
    EXPECT_EQ(err, 0);
    EXPECT_STREQ(simname, "TABS");
}

TEST_F(settings, valuesastheystandunsafeonesguarded) {
    struct tcase {
        const char* what;
        const char* text;
        void (*expect)();
    };
    const tcase cases[] = {
        {"path in the name", "../../etc/passwd 0", [] { EXPECT_STREQ(simname, ""); }},
        {"long lower-case name", "abcdefghij 0", [] { EXPECT_STREQ(simname, "ABCDEF"); }},
        {"slashes dropped", "a/b.c 0", [] { EXPECT_STREQ(simname, "ABC"); }},
        {"frequencies below 1 are divisors", "N 0 0 0 1 1 0 1 2 -3 0 0 0 0 1 1 1 1",
         [] { EXPECT_EQ(recfreq, 1); EXPECT_EQ(drawfreq, 1); }},
        {"frequencies above the page's cap", "N 0 0 5000 1 1 0 1 2 700 0 0 0 0 1 1 1 1",
         [] { EXPECT_EQ(recfreq, 5000); EXPECT_EQ(drawfreq, 700); }},
        {"time step not positive", "N 0 0 30 4 -2 0", [] { EXPECT_EQ(timestep, 1.0f); }},
        {"time step NaN", "N 0 0 30 4 nan 0", [] { EXPECT_EQ(timestep, 1.0f); }},
        {"time step beyond float", "N 0 0 30 4 1e300 0", [] { EXPECT_EQ(timestep, 1.0f); }},
        {"time step written as 0.000000", "N 0 0 30 4 0.0000004 0", [] { EXPECT_EQ(timestep, 1.0f); }},
        {"smallest time step written", "N 0 0 30 4 0.0000006 0", [] { EXPECT_EQ(timestep, 0.0000006f); }},
        {"negative delay as written", "N 0 0 30 1 1 -5 1", [] { EXPECT_EQ(delay, -5); }},
        {"delay beyond 32 bits", "N 0 0 30 1 1 99999999999 1", [] { EXPECT_EQ(delay, INT32_MAX); }},
        {"word lists kept", "N 7 9 30 1 1 0 5 6 2 8 9 3 4",
         [] { EXPECT_EQ(source, 7); EXPECT_EQ(store, 9); EXPECT_EQ(style, 8); EXPECT_EQ(fade, 4); }},
        {"units not positive finite", "N 0 0 30 1 1 0 1 2 2 0 0 0 0 0 -1e39 inf nan",
         [] {
             EXPECT_EQ(sdu, 1e19); EXPECT_EQ(smu, 1e39); EXPECT_EQ(stu, 1e13); EXPECT_EQ(G, 0.006673);
         }},
        {"galaxy beyond the page's caps",
         "N 0 0 30 1 1 0 1 2 2 0 0 0 0 1 1 1 1 "
         "nan -inf 1e39 3 0 0 -5 -2000 99999 -45 400 400 -200 20 "
         "0 0 0 0 0 0 5 1 1 1 1 1 1 -3",
         [] {
             // floats that are not finite leave the value as it was
             EXPECT_EQ(gx[1], 0); EXPECT_EQ(gy[1], 0); EXPECT_EQ(gz[1], 0); EXPECT_EQ(gvx[1], 3);
             EXPECT_EQ(gm[1], -5); EXPECT_EQ(grmin[1], -2000); EXPECT_EQ(grmax[1], INT16_MAX);
             EXPECT_EQ(gring[1], -45); EXPECT_EQ(gp[1], 400); EXPECT_EQ(gtilt[1], 400);
             EXPECT_EQ(gskew[1], -200); EXPECT_EQ(gc[1], 20); EXPECT_EQ(gc[2], -3);
         }},
        {"encounter and mass models",
         "N 0 0 30 1 1 0 1 2 2 0 0 0 0 1 1 1 1 "
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
         "-20 -0.5 190 -190 5 -7 40000 5000 1 1 1",
         [] {
             EXPECT_EQ(igdis, -20); EXPECT_EQ(igecc, -0.5f); EXPECT_EQ(iginc, 190); EXPECT_EQ(igarg, -190);
             EXPECT_EQ(igt0, 5); EXPECT_EQ(gpo[1], -7); EXPECT_EQ(gpmax[1], INT16_MAX); EXPECT_EQ(grmmax[1], 5000);
         }},
    };
    for (const tcase& tc : cases) {
        resetstate();
        write("H.SET", tc.text);
        name("H.SET");
        loadsettings(1);
        SCOPED_TRACE(tc.what);
        EXPECT_EQ(err, 0);
        tc.expect();
        EXPECT_EQ(gm[0], 0);  // slot 0 of the galaxy table stays zero
        EXPECT_EQ(gring[0] | gp[0] | gc[0], 0);
    }
}

// The example settings files load and pass the galaxy check as they stand.
TEST_F(settings, examplesload) {
    for (const char* file : {"ENCNTR.SET", "MINOR.SET"}) {
        resetstate();
        std::filesystem::copy_file(std::string(KALVORN_SRC) + "/examples/" + file, file);
        name(file);
        loadsettings(1);
        EXPECT_EQ(err, 0) << file;
        EXPECT_GT(gm[1], 0) << file;
        EXPECT_GT(gring[1] * gp[1], 0) << file;
        EXPECT_EQ(checkdisk(), 0) << file;
        EXPECT_EQ(checkretro(), 1) << file;
        EXPECT_EQ(rerr, 0) << file;
    }
}

// Hand-edited files with values the pages could not produce load as they
// stand, save again byte for byte, and meet the galaxy check's codes.
TEST_F(settings, outofpagevaluessaveagainunchanged) {
    const std::string head =
        "EDIT\r\n0 2 30 1.000000 1.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n";
    struct {
        const char* what;
        const char* g1;  // line 3
        const char* g2;  // line 4
        const char* enc;  // line 5
        int code;         // checkdisk
    } cases[] = {
        {"angles above 180", "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 2 12 200 -190 10",
         "30.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 2 12 181 400 13",
         "15.000000 0.500000 200.000000 -200.000000 -100.000000 0 0 0 0 0 0 0 0 0", 0},
        {"40 rings", "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 45 40 12 0 0 10",
         "30.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 2 12 0 0 13",
         "0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 0 0 0", 16},
        {"negative mass", "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 -1.500000 5 10 2 12 0 0 10",
         "30.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 2 12 0 0 13",
         "0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 0 0 0", 0},
        {"negative mass with a mass model",
         "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 -1.500000 5 10 2 12 0 0 10",
         "30.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 2 12 0 0 13",
         "0.000000 0.000000 0.000000 0.000000 0.000000 0 5 0 0 0 0 0 0 0", 19},
        {"colour 20", "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 2 12 0 0 20",
         "30.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 2 12 0 0 -4",
         "0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 0 0 0", 0},
        {"more than 300 per ring", "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 1 400 0 0 10",
         "30.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 10 1 200 0 0 13",
         "0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 0 0 0", 16},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        resetstate();
        std::string text = head + k.g1 + "\r\n" + k.g2 + "\r\n" + k.enc + "\r\n";
        write("IN.SET", text);
        name("IN.SET");
        loadsettings(1);
        ASSERT_EQ(err, 0);
        name("OUT.SET");
        savesettings();
        ASSERT_EQ(err, 0);
        EXPECT_EQ(slurp("OUT.SET"), text);
        EXPECT_EQ(checkdisk(), k.code);
    }
}

// The disk particle k of a ring of n at radius r, tilted and skewed by the
// angles as given: the builder's formula, each step rounded to float.
static void ringparticle(double tilt, double skew, float r, int k, int n, float out[3]) {
    float ia = 0;
    for (int i = 0; i <= k; i++) ia = (float)((double)ia + 6.28318 / n);
    float x0 = (float)((double)r * std::cos((double)ia)), y0 = (float)((double)r * std::sin((double)ia));
    double a = (float)(tilt * 0.0174532925), b = (float)(skew * 0.0174532925);
    float x2 = (float)((double)x0 * std::cos(a) + 0.0 * std::sin(a));
    float z1 = (float)(0.0 * std::cos(a) - (double)x0 * std::sin(a));
    float y2 = (float)((double)y0 * std::cos(b) + (double)z1 * std::sin(b));
    float z2 = (float)((double)z1 * std::cos(b) - (double)y0 * std::sin(b));
    out[0] = x2, out[1] = y2, out[2] = z2;
}

// A hand-edited Tilt of 200 and Skew of 190 are used as they stand, not as
// the -160 and -170 the page would make of them: they round differently in
// single precision, and the recording holds the positions of 200 and 190.
TEST_F(settings, arunrecordstheanglesasthefilegivesthem) {
    write("TILT.SET",
          "TILT\r\n0 2 1 1.000000 1.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
          "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 5 9 2 5 200 190 10\r\n"
          "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 13\r\n"
          "0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 0 0 0\r\n");
    name("TILT.SET");
    loadsettings(1);
    ASSERT_EQ(checkdisk(), 0);
    EXPECT_EQ(gtilt[1], 200);
    numentry = 2;
    keys("Space wait 10 Enter");
    initmemory();
    initialize();
    simmodule();
    ASSERT_EQ(nump, 11);
    int differ = 0;
    for (int p = 2; p <= 11; p++) {
        float want[3], page[3];
        float r = p <= 6 ? 5.0f : 9.0f;
        ringparticle(200, 190, r, (p - 2) % 5, 5, want);
        ringparticle(-160, -170, r, (p - 2) % 5, 5, page);
        EXPECT_EQ(sx[p][0], want[0]) << p;
        EXPECT_EQ(sy[p][0], want[1]) << p;
        EXPECT_EQ(sz[p][0], want[2]) << p;
        differ += want[0] != page[0] || want[1] != page[1] || want[2] != page[2];
    }
    EXPECT_GT(differ, 0) << "the two angles must give other positions for the test to tell them apart";
    terminate();
    EXPECT_TRUE(std::filesystem::exists("TILT.SIM"));
    freememory();
}

// Galaxy 1's centre at perigalacticon for a distance d, Argument arg and
// Inclination inc as given: the S vector (d, 0, 0) turned by arg - 90 in the
// x-y plane and by inc in the x-z plane, each step rounded to float, halved
// and negated.
static void perigalacticon(double arg, double inc, float d, float out[3]) {
    double r1 = (float)((double)(float)(arg - 90.0) * 0.0174532925), r2 = (float)(inc * 0.0174532925);
    float x1 = (float)((double)d * std::cos(r1)), y1 = (float)(0.0 - (double)d * std::sin(r1));
    float x2 = (float)((double)x1 * std::cos(r2)), z1 = (float)(0.0 - (double)x1 * std::sin(r2));
    out[0] = (float)(-(double)x2 / 2.0), out[1] = (float)(-(double)y1 / 2.0), out[2] = (float)(-(double)z1 / 2.0);
}

// A hand-edited Argument of 200 and Inclination of 190 go into a run's own
// retrotrajectory as they stand, not as the -160 and -170 the page would
// make of them.
TEST_F(settings, aruncomputesthetrajectoryfromtheanglesasgiven) {
    write("ARG.SET",
          "ARG\r\n0 0 1 1.000000 1.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
          "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0 0 0 0 0 0 10\r\n"
          "5.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0 0 0 0 0 0 13\r\n"
          "20.000000 0.000000 190.000000 200.000000 0.000000 0 0 0 0 0 0 0 0 0\r\n");
    name("ARG.SET");
    loadsettings(1);
    ASSERT_EQ(igarg, 200);
    ASSERT_EQ(iginc, 190);
    pageturn = 0;  // straight from the file to the run
    initmemory();
    initialize();
    float want[3], page[3];
    perigalacticon(200, 190, 20, want);
    perigalacticon(-160, -170, 20, page);
    EXPECT_EQ(gx[1], want[0]);
    EXPECT_EQ(gy[1], want[1]);
    EXPECT_EQ(gz[1], want[2]);
    EXPECT_TRUE(want[0] != page[0] || want[1] != page[1] || want[2] != page[2])
        << "the two angles must give other positions for the test to tell them apart";
    gclose();
    freememory();
}

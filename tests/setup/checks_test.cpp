// The galaxy, mass-model and run-setting checks: the code of the last
// failing rule wins, and only a fully passed galaxy check clears rings.
#include <fstream>

#include "setup/setup.h"
#include "testutil.h"

class checks : public fresh {};

// Galaxy g with mass and a disk of rings x particles between radii 1 and 10.
static void galaxy(int g, float mass, int rings, int parts) {
    gm[g] = mass;
    gring[g] = (int16_t)rings;
    gp[g] = (int16_t)parts;
    grmin[g] = rings > 0 ? 1 : 0;
    grmax[g] = rings > 0 ? 10 : 0;
    gx[g] = (float)(g * 100);
}

TEST_F(checks, diskcodes) {
    struct tcase {
        const char* what;
        void (*setup)();
        int code;
    };
    const tcase cases[] = {
        {"two massless galaxies without disks", [] {}, 0},
        {"one ring with equal radii", [] { galaxy(1, 5, 1, 10), grmax[1] = 1; }, 0},
        {"two rings with equal radii, galaxy 1", [] { galaxy(1, 5, 2, 10), grmax[1] = 1; }, 12},
        {"two rings with equal radii, galaxy 2", [] { galaxy(2, 5, 2, 10), grmax[2] = 1; }, 13},
        {"no particles, no rings, Rmin 5 Rmax 0", [] { grmin[2] = 5; }, 13},
        {"massless with particles and no rings", [] { gp[1] = 10; }, 14},
        {"massless with particles and no rings, galaxy 2", [] { gp[2] = 10; }, 15},
        {"massless disk", [] { galaxy(1, 0, 2, 10), galaxy(2, 5, 2, 10); }, 8},
        {"rings without inner radius", [] { galaxy(2, 5, 2, 10), grmin[2] = 0; }, 11},
        {"502 particles pass", [] { galaxy(1, 5, 10, 25), galaxy(2, 5, 10, 25); }, 0},
        {"503, galaxy 1 larger", [] { galaxy(1, 5, 1, 251), galaxy(2, 5, 10, 25); }, 16},
        {"503, galaxy 2 larger", [] { galaxy(1, 5, 10, 25), galaxy(2, 5, 1, 251); }, 17},
        {"a tie gives 17", [] { galaxy(1, 5, 13, 20), galaxy(2, 5, 13, 20); }, 17},
        // galaxy 2 alone still takes particle 1 beside its centre
        {"501 disk particles and galaxy 2 alone", [] { galaxy(1, 0, 0, 0), galaxy(2, 5, 3, 167); }, 17},
        {"counts beyond 16 bits do not wrap", [] { galaxy(1, 5, 30000, 30000), galaxy(2, 5, 30000, 30000); }, 17},
        {"same location", [] { galaxy(1, 5, 0, 0), galaxy(2, 5, 0, 0), gx[2] = gx[1]; }, 18},
        {"same location, one massless", [] { galaxy(1, 5, 0, 0), gx[2] = gx[1]; }, 0},
        {"density under point mass, galaxy 2", [] { galaxy(2, 5, 0, 0), gpo[2] = 5; }, 20},
        {"zero density massive disk", [] { galaxy(1, 5, 0, 0), grmmax[1] = 10; }, 21},
        {"massless model overwrites point-mass code", [] { gpo[2] = 5; }, 24},
        {"every rule fails, the last one wins", [] { gp[1] = 10, gpo[2] = 5, grmin[1] = 9; }, 24},
    };
    for (const tcase& tc : cases) {
        resetstate();
        tc.setup();
        EXPECT_EQ(checkdisk(), tc.code) << tc.what;
        EXPECT_EQ(err, tc.code) << tc.what;
    }
}

TEST_F(checks, ringsclearedonlyafterpass) {
    galaxy(1, 5, 2, 10);
    gm[2] = 3, gx[2] = 50;
    grmin[2] = 3, grmax[2] = 8, gring[2] = 4, gtilt[2] = 30, gskew[2] = 10, gc[2] = 12;
    ASSERT_EQ(checkdisk(), 0);
    EXPECT_EQ(grmin[2] | grmax[2] | gring[2] | gtilt[2] | gskew[2], 0);
    EXPECT_EQ(gc[2], 12);
    EXPECT_EQ(gring[1], 2);  // a galaxy with particles keeps its rings

    resetstate();
    grmin[1] = 5, gring[1] = 0, gtilt[1] = 7;
    ASSERT_EQ(checkdisk(), 12);
    EXPECT_EQ(grmin[1], 5);
    EXPECT_EQ(gtilt[1], 7);
}

TEST_F(checks, retro) {
    struct tcase {
        float dis, ecc, m1, m2;
        int ok;
    };
    const tcase cases[] = {
        {1, 0, 5, 5, 0}, {1.5f, 0, 5, 5, 1}, {20, -0.1f, 5, 5, 0}, {20, 0, 0, 5, 0}, {20, 0, 5, 0, 0}, {20, 2, 5, 5, 1},
    };
    for (const tcase& tc : cases) {
        resetstate();
        igdis = tc.dis, igecc = tc.ecc, gm[1] = tc.m1, gm[2] = tc.m2;
        EXPECT_EQ(checkretro(), tc.ok) << tc.dis << " " << tc.ecc << " " << tc.m1 << " " << tc.m2;
        EXPECT_EQ(rerr, 0);
    }
    // the answer does not depend on the mass models, which land in rerr
    resetstate();
    igdis = 1.5f, gm[1] = gm[2] = 5, gpo[1] = 3;
    EXPECT_EQ(checkretro(), 1);
    EXPECT_EQ(rerr, 19);
    EXPECT_EQ(err, 0);
}

TEST_F(checks, prop) {
    std::ofstream("HAVE.INT") << "x";
    struct tcase {
        const char* what;
        void (*setup)();
        int code;
    };
    const tcase cases[] = {
        {"initial settings, no particles", [] {}, 5},
        {"disk output without a name", [] { nump = 3, store = 2, simname[0] = 0; }, 1},
        {"RAM output without a name", [] { nump = 3, store = 1, simname[0] = 0; }, 0},
        {"tracking the centre of mass of a massless pair", [] { nump = 3, gm[1] = 5, track = 3; }, 3},
        {"tracking galaxy 1", [] { nump = 3, gm[1] = 5, track = 1; }, 0},
        {"input file with output RAM", [] { strcpy(simname, "HAVE"), source = 1, store = 1; }, 2},
        {"input file without a name", [] { source = 1, simname[0] = 0; }, 1},
        {"input file, no name, both colour effects", [] { source = 1, simname[0] = 0, doppler = fade = 1; }, 6},
        {"disk output, no name, no particles", [] { store = 2, simname[0] = 0; }, 5},
        {"input file that exists, no particles", [] { source = 1, strcpy(simname, "HAVE"); }, 0},
        {"input file that is missing", [] { source = 1, strcpy(simname, "NONE"); }, 4},
    };
    for (const tcase& tc : cases) {
        resetstate();
        tc.setup();
        EXPECT_EQ(checkprop(), tc.code) << tc.what;
        EXPECT_EQ(err, tc.code) << tc.what;
    }
}

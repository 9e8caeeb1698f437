// The Particles page: the table rebuilt on entry, sixteen particles to a
// screen, and negative values shifted one column left.
#include "setup/setup.h"
#include "testutil.h"

// Runs the Particles page on scripted keys and reads the resulting table from screen rows 4 to 19.
// The tests describe galaxies in the globals, and the page builds the particles and nump from them
// on entry, so the galaxies must be set before run(). Cases that start anew call resetstate and
// pheadless first, then set their galaxies.
class particlespage : public fresh {
protected:
    int run(const std::string& script) {
        int status = untilquit(script, IFparticles);
        // untilquit gives -1 when the page returned by itself; 3 means the keys ran out while it
        // waited for another.
        return status == -1 ? 0 : status;
    }
    // galaxy 1 alone with n - 1 disk particles in one ring
    static void particles(int n) {
        gm[1] = 10;
        gring[1] = n > 1 ? 1 : 0;
        // The galaxy's centre is a particle too, so 17 particles need 16 in the ring. n must be at
        // least 1; the paging test skips this call for 0.
        gp[1] = (int16_t)(n - 1);
        grmin[1] = grmax[1] = 5;
    }
};

TEST_F(particlespage, layout) {
    gm[1] = 10;
    gx[1] = -1.5f, gy[1] = 1.5f, gz[1] = -0.25f, gvx[1] = 2, gvy[1] = -3, gvz[1] = 0;
    gm[2] = 4;
    gx[2] = 30;
    ASSERT_EQ(run(""), 3);
    // Two galaxies with mass and no rings give one particle each, their centres.
    EXPECT_EQ(nump, 2);
    EXPECT_EQ(row(1).substr(70), "Particles ");
    EXPECT_EQ(row(3), "#p     x         y         z            vx        vy        vz         m    c   ");
    // The minus sign takes the column before the number, so the digits of -1.500 and of 30.000
    // below both start in column 8.
    EXPECT_EQ(row(4), "1     -1.500     1.500    -0.250        2.0000   -3.0000    0.0000     10   15  ");
    EXPECT_EQ(row(5), "2      30.000    0.000     0.000        0.0000    0.0000    0.0000     4    15  ");
    EXPECT_EQ(row(6), std::string(80, ' '));
    EXPECT_EQ(row(24).substr(0, 74), " F1 - Check  F2 - Properties  F3 - Exit   F4 - Retroproject   F5 - Catalog");
    EXPECT_EQ(scr.tfg[23][1], 8);
    EXPECT_EQ(scr.tfg[23][13], 7);
}

TEST_F(particlespage, paging) {
    struct tcase {
        int n;
        const char* script;
        int first;  // particle number on row 4, 0 for none
        int rows;   // particles listed
    };
    // The 502 particles are two galaxies of 10 rings with 25 each plus a centre: 2 * 251. The last
    // screen starts at 31 * 16 + 1 = 497 and holds 6.
    const tcase cases[] = {
        {16, "Down", 1, 16}, {17, "Down", 17, 1}, {17, "\"P\" Up", 1, 16}, {17, "Up", 1, 16},
        {0, "Down", 0, 0},   {502, "Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down "
                                   "Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down",
                              497, 6},
    };
    for (const tcase& tc : cases) {
        resetstate();
        pheadless();
        if (tc.n == 502) {
            gm[1] = gm[2] = 5, gx[2] = 50;
            for (int g = 1; g <= 2; g++) gring[g] = 10, gp[g] = 25, grmin[g] = 1, grmax[g] = 9;
        } else if (tc.n > 0) {
            particles(tc.n);
        }
        ASSERT_EQ(run(tc.script), 3);
        ASSERT_EQ(nump, tc.n);
        int listed = 0;
        // Counts rows that are not blank, so going from 16 particles to a screen of one also
        // proves the other 15 rows were cleared.
        for (int r = 4; r <= 19; r++) listed += row(r) != std::string(80, ' ');
        EXPECT_EQ(listed, tc.rows) << tc.n << " " << tc.script;
        if (tc.first) {
            EXPECT_EQ(atoi(row(4).c_str()), tc.first) << tc.n << " " << tc.script;
        }
    }
}

TEST_F(particlespage, leaving) {
    ASSERT_EQ(run("F2"), 0);
    EXPECT_EQ(nextpage, 1);
    EXPECT_EQ(exitflag, 0);
    // State is not reset after the first run, so nextpage may still be 1 and just exitflag is
    // checked.
    ASSERT_EQ(run("\"=\""), 0);
    EXPECT_EQ(exitflag, 1);
}

// "P", "H" and "<" act as Down, Up and F2, whose scan codes they are.
TEST_F(particlespage, plaincharacters) {
    struct tcase {
        const char* script;
        int status;  // 0: the page returned
        int first;   // particle number on row 4
        int nextpage;
    };
    const tcase cases[] = {
        {"\"P\"", 3, 17, 0}, {"Down \"H\"", 3, 1, 0}, {"\"<\"", 0, 1, 1},
    };
    for (const tcase& tc : cases) {
        resetstate();
        pheadless();
        particles(17);
        ASSERT_EQ(run(tc.script), tc.status) << tc.script;
        // Works after F2 as well, since the table stays on the screen when the page returns.
        EXPECT_EQ(atoi(row(4).c_str()), tc.first) << tc.script;
        EXPECT_EQ(nextpage, tc.nextpage) << tc.script;
    }
}

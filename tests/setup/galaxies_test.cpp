// The Galaxies page: layout, typed values and their rules, selection, the
// galaxy check on F2, exit on F3 and the retrotrajectory on F4; and the page
// cycle.
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "setup/setup.h"
#include "testutil.h"

class galaxiespage : public fresh {
protected:
    // runs the page with the keys; 3 when it was still waiting for a key,
    // 0 when it returned
    int run(const std::string& script) {
        int status = untilquit(script, IFgalaxies);
        return status == -1 ? 0 : status;
    }
    static std::string downs(int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += "Down ";
        return s;
    }
    static int fg(int col, int row) { return scr.tfg[row - 1][col - 1]; }
    static int bg(int col, int row) { return scr.tbg[row - 1][col - 1]; }
    // two consistent galaxies with disks
    static void consistent() {
        gm[1] = gm[2] = 5;
        gx[2] = 30;
        for (int g = 1; g <= 2; g++) grmin[g] = 1, grmax[g] = 5, gring[g] = 2, gp[g] = 10;
    }
};

TEST_F(galaxiespage, adjustmentrules) {
    struct tcase {
        int field;
        double typed;
        float stored;
    };
    const tcase cases[] = {
        {1, -12.5, -12.5f}, {7, -3, 3},       {8, 1500, 1000},   {10, 45, 30},       {10, -12, 12},
        {11, 2.9, 2.9f},    {11, 301, 300},   {12, 400, 40},     {12, -200, 160},    {12, 180, 180},
        {13, 190, -170},    {13, -190, 170},  {26, -180, -180},  {26, 359, -1},      {27, 540, 180},
        {12, 45.7, 45},     {12, -45.7, -46}, {31, 0x1p33, 152}, {32, -0x1p33, -152},    {14, 20, 4},
        {28, -35.5, 3},     {33, 5, -5},      {33, -7, -7},      {33, 2e6, 0},       {33, 0, 0},
        {36, -2000, 1000},  {35, -4, 4},      {29, -2, 2},       {30, -0.5, 0.5f},   {1, 1e39, FLT_MAX},
        {4, -HUGE_VAL, -FLT_MAX},
        // the typed number is a float before any rule: these round up to the
        // next whole number, or to the limit itself
        {12, 45.9999999, 46},     {28, 15.9999999, 0},  {33, 1000000.01, -1000000},
    };
    // (2^33, a float, is 152 modulo 360)
    for (const tcase& tc : cases) EXPECT_EQ(IFadjust(tc.field, tc.typed), tc.stored) << tc.field << " " << tc.typed;
    // the angle rule of values far beyond 16 bits reduces the whole part
    // modulo 360: 1e30 = 280 (mod 360), so 280 + 179 = 459 -> 99 -> -80
    EXPECT_EQ(IFadjust(12, 1e30f), (float)(std::fmod(std::fmod((double)1e30f, 360.0) + 179, 360.0) - 179));
}

TEST_F(galaxiespage, storedintegers) {
    IFsetfield(11, 2.9);
    EXPECT_EQ(gp[1], 2);
    IFsetfield(35, 32767);
    EXPECT_EQ(gpmax[1], 0);
    IFsetfield(35, 32766.9);
    EXPECT_EQ(gpmax[1], 32766);
    IFsetfield(22, -7.8);
    EXPECT_EQ(grmin[2], 7);
}

TEST_F(galaxiespage, layout) {
    gm[1] = 1.2345678f;
    gvx[2] = -0.5f;
    gring[2] = 3;
    ASSERT_EQ(run(""), 3);
    EXPECT_EQ(row(1), "KALVORN 3.2" + std::string(60, ' ') + "Galaxies ");
    struct text {
        int row, col;
        const char* s;
    };
    const text texts[] = {
        {4, 2, "GALAXY 1 "}, {4, 26, "GALAXY 2 "}, {4, 54, "RETROTRAJECTORY "},
        {11, 54, "GALAXY 1 MODEL "}, {16, 54, "GALAXY 2 MODEL "},
        {5, 1, "         x: 0_"}, {8, 1, "        vx: 0 "}, {11, 1, "      Mass: 1.23457 "},
        {13, 1, "      Rmin: 0 "}, {16, 1, " Particles: 0 "}, {19, 1, "     Color: 10 "},
        {5, 25, "         x: 0 "}, {8, 25, "        vx: -0.5 "}, {15, 25, "     Rings: 3 "},
        {19, 25, "     Color: 13 "},
        {5, 52, "       Distance: 0 "}, {6, 52, "   Eccentricity: 0 "}, {7, 52, "    Inclination: 0 "},
        {8, 52, "       Argument: 0 "}, {9, 52, "   Initial Time: 0 "}, {12, 52, "  Cent. Density: 0 "},
        {13, 52, "   Edge Density: 0 "}, {14, 52, " Massive Radius: 0 "}, {17, 52, "  Cent. Density: 0 "},
        {19, 52, " Massive Radius: 0 "},
        {22, 1, "   Help: Initial x-coordinate of galaxy center "},
        {24, 1, " F1 - Check  F2 - Particles   F3 - Exit   F4 - Retroproject   F5 - Catalog "},
    };
    for (const text& t : texts) EXPECT_EQ(row(t.row).substr(t.col - 1, strlen(t.s)), t.s) << t.row << ":" << t.col;
    EXPECT_EQ(fg(43, 24), 8);  // no retrotrajectory possible
    // opening rounds the float fields to five decimals
    EXPECT_EQ(gm[1], (float)1.23457);
    // field 1 selected: white label, cyan input with the value text
    EXPECT_EQ(fg(2, 5), 15);
    EXPECT_EQ(fg(2, 6), 7);
    for (int col = 12; col <= 23; col++) EXPECT_EQ(bg(col, 5), 3) << col;
    EXPECT_EQ(bg(24, 5), 0);
}

TEST_F(galaxiespage, typedvalues) {
    struct tcase {
        int field;
        const char* text;
        int16_t* ivar;
        float* fvar;
        float stored;
        const char* shown;  // the value area after the edit
    };
    const tcase cases[] = {
        {10, "45", &gring[1], nullptr, 30, " 30 "},
        {25, "2.9", &gp[2], nullptr, 2, " 2 "},
        {12, "-200", &gtilt[1], nullptr, 160, " 160 "},
        {33, "5", nullptr, &igt0, -5, " -5 "},
        {7, "1e999", nullptr, &gm[1], FLT_MAX, " 3.402823e+38 "},
        {1, "", nullptr, &gx[1], 0, " 0 "},
        {21, "+", nullptr, &gm[2], 0, " 0 "},
        {3, "1.5e2xyz", nullptr, &gz[1], 150, " 150 "},
        {33, "1e-50", nullptr, &igt0, 0, " 0 "},  // 0 as a float: no minus sign
    };
    struct field {
        int row, col;  // of the value area
    };
    const field where[40] = {{0, 0},   {5, 12},  {6, 12},  {7, 12},  {8, 12},  {9, 12},  {10, 12}, {11, 12},
                             {13, 12}, {14, 12}, {15, 12}, {16, 12}, {17, 12}, {18, 12}, {19, 12}, {5, 36},
                             {6, 36},  {7, 36},  {8, 36},  {9, 36},  {10, 36}, {11, 36}, {13, 36}, {14, 36},
                             {15, 36}, {16, 36}, {17, 36}, {18, 36}, {19, 36}, {5, 68},  {6, 68},  {7, 68},
                             {8, 68},  {9, 68},  {12, 68}, {13, 68}, {14, 68}, {17, 68}, {18, 68}, {19, 68}};
    for (const tcase& tc : cases) {
        resetstate();
        pheadless();
        if (tc.ivar) *tc.ivar = 9;
        if (tc.fvar) *tc.fvar = 9;
        // clear the shown 9, type, and leave with Down
        ASSERT_EQ(run(downs(tc.field - 1) + "Backspace \"" + tc.text + "\" Down"), 3);
        EXPECT_EQ(tc.ivar ? *tc.ivar : *tc.fvar, tc.stored) << tc.field;
        const field& f = where[tc.field];
        EXPECT_EQ(row(f.row).substr(f.col - 1, strlen(tc.shown)), tc.shown) << tc.field;
    }
}

TEST_F(galaxiespage, selectionwraps) {
    ASSERT_EQ(run("Up"), 3);
    EXPECT_EQ(fg(53, 19), 15);  // "Massive Radius:" of galaxy 2
    EXPECT_EQ(row(22).substr(9, 22), "Radius of massive disk");
    pheadless();
    ASSERT_EQ(run("Up Down"), 3);
    EXPECT_EQ(fg(2, 5), 15);
    EXPECT_EQ(fg(53, 19), 7);
    // Enter and Esc keep the typed value and edit the same field again
    pheadless();
    ASSERT_EQ(run("\"7\" Enter \"1\" Esc"), 3);
    EXPECT_EQ(gx[1], 71);
    EXPECT_EQ(fg(2, 5), 15);
}

// Whatever key ends the input, the typed text is stored first; the plain
// characters act as the keys whose scan codes they are.
TEST_F(galaxiespage, everyendingkeycommits) {
    struct tcase {
        const char* key;
        int status;            // 0: the page returned
        int exitflag, nextpage;
        int selrow, selcol;    // label of the field selected afterwards
    };
    const tcase cases[] = {
        {"Up", 3, 0, 0, 19, 53},      {"\"H\"", 3, 0, 0, 19, 53}, {"\"P\"", 3, 0, 0, 6, 2},
        {"Esc", 3, 0, 0, 5, 2},       {"F1", 3, 0, 0, 5, 2},      {"F4", 3, 0, 0, 5, 2},
        {"F3", 0, 1, 0, 5, 2},        {"\"=\"", 0, 1, 0, 5, 2},  {"F2", 0, 0, -1, 5, 2},
        {"\"<\"", 0, 0, -1, 5, 2},
    };
    for (const tcase& tc : cases) {
        resetstate();
        pheadless();
        ASSERT_EQ(run(std::string("Backspace \"7\" ") + tc.key), tc.status) << tc.key;
        EXPECT_EQ(gx[1], 7) << tc.key;
        EXPECT_EQ(exitflag, tc.exitflag) << tc.key;
        EXPECT_EQ(nextpage, tc.nextpage) << tc.key;
        if (tc.status == 3) {
            EXPECT_EQ(fg(tc.selcol, tc.selrow), 15) << tc.key;
        }
    }
}

TEST_F(galaxiespage, checkonleaving) {
    consistent();
    gm[1] = 0;
    ASSERT_EQ(run("F2"), 3);  // refused: the page waits for the next key
    EXPECT_EQ(row(23).substr(0, 40), "  Error: 8: galaxy with disk is massless");
    EXPECT_EQ(fg(2, 11), 15);  // Mass of galaxy 1 selected
    EXPECT_EQ(nextpage, 0);

    resetstate();
    pheadless();
    consistent();
    gp[2] = 0;  // galaxy 2 without particles: its rings are cleared
    ASSERT_EQ(run("F2"), 0);
    EXPECT_EQ(nextpage, -1);
    EXPECT_EQ(pageturn, 1);
    EXPECT_EQ(gring[2], 0);
    EXPECT_EQ(gring[1], 2);
    EXPECT_EQ(com, 0);
}

TEST_F(galaxiespage, exitwithoutcheck) {
    gp[1] = 10;  // inconsistent
    ASSERT_EQ(run("F3"), 0);
    EXPECT_EQ(exitflag, 1);
    // the page cycle then ends the program with status 0
    resetstate();
    pheadless();
    EXPECT_EQ(untilquit("F3", IFmodule), 0);
}

TEST_F(galaxiespage, retroprojection) {
    gm[1] = gm[2] = 5;
    igdis = 1;
    ASSERT_EQ(run("F4"), 3);
    EXPECT_EQ(gx[1], 0);
    EXPECT_EQ(gx[2], 0);
    EXPECT_EQ(fg(43, 24), 8);

    resetstate();
    pheadless();
    gm[1] = gm[2] = 5;
    igdis = 20;
    igt0 = -30;
    ASSERT_EQ(run("Down Down F4"), 3);
    EXPECT_EQ(fg(43, 24), 7);
    EXPECT_EQ(fg(2, 5), 15);  // field 1 selected again
    EXPECT_NE(gx[2], 0);
    // every refreshed variable holds exactly the number shown
    float* vars[12] = {&gx[1], &gy[1], &gz[1], &gvx[1], &gvy[1], &gvz[1], &gx[2], &gy[2], &gz[2], &gvx[2], &gvy[2], &gvz[2]};
    for (int i = 0; i < 12; i++) {
        int r = 5 + i % 6, col = i < 6 ? 12 : 36;
        std::string shown = row(r).substr(col, 13);
        EXPECT_EQ(*vars[i], (float)strtod(shown.c_str(), nullptr)) << i << " '" << shown << "'";
    }

    // an inconsistent mass model is shown and selected; nothing is computed
    resetstate();
    pheadless();
    gm[1] = gm[2] = 5;
    igdis = 20;
    gpo[2] = 5;
    ASSERT_EQ(run("F4"), 3);
    EXPECT_EQ(row(23).substr(9, 43), "20: density not applicable under point-mass");
    EXPECT_EQ(fg(53, 17), 15);  // Cent. Density of galaxy 2
    EXPECT_EQ(gx[2], 0);
}

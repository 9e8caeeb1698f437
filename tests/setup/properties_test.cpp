// The Properties page and its field editing: value texts, selection, the
// check and run states, the ladders, the unit system and settings files.
#include <cmath>
#include <cstring>

#include "files/files.h"
#include "setup/setup.h"
#include "testutil.h"

class propertiespage : public fresh {
protected:
    // runs the page with the keys; 3 when it was still waiting for a key,
    // 0 when it returned
    int run(const std::string& script) {
        int status = untilquit(script, IFproperties);
        return status == -1 ? 0 : status;
    }
    static int fg(int col, int row) { return scr.tfg[row - 1][col - 1]; }
    static int bg(int col, int row) { return scr.tbg[row - 1][col - 1]; }
    static std::string at(int r, int col, size_t n) { return row(r).substr(col - 1, n); }
    // row and value column of each field
    static constexpr int rows[21] = {0, 5, 6, 7, 8, 10, 11, 15, 16, 17, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18};
    static int valuecol(int l) { return l <= 9 ? 22 : 56; }
    static int labelcol(int l) { return l <= 9 ? 5 : 39; }
};

TEST_F(propertiespage, initialpage) {
    ASSERT_EQ(run(""), 3);
    const char* values[21] = {"",         "UNTITL", "simulation", "none",     "30",       "",      "",
                              "1",        "1",      "0",          "enabled",  "sequence++", "2",   "point",
                              "none",     "disabled", "disabled", "1e+19",    "1e+39",    "1e+13", "0.006673"};
    const char* labels[21] = {"",
                              " Simulation Name:", "           Input:", "          Output:", "Record Frequency:",
                              "   Load Settings:", "   Save Settings:", " Coarse Timestep:", "   Fine Timestep:",
                              "           Delay:", "      Monitoring:", "   Redraw Method:", "  Draw Frequency:",
                              "  Particle Style:", "        Tracking:", " Doppler Mimicry:", "     Z-Axis Fade:",
                              "            SDU =", "            SMU =", "            STU =", "              G ="};
    for (int l = 1; l <= 20; l++) {
        std::string v = std::string(" ") + values[l] + " ";
        EXPECT_EQ(at(rows[l], labelcol(l), 17), labels[l]) << l;
        EXPECT_EQ(at(rows[l], valuecol(l), v.size()), v) << l;
    }
    EXPECT_EQ(row(1), "KALVORN 3.2" + std::string(58, ' ') + "Properties ");
    EXPECT_EQ(at(4, 1, 44), " FILE                              GRAPHICS ");
    EXPECT_EQ(at(14, 1, 43), " TIME                              SCALING ");
    EXPECT_EQ(row(22), "   Help: Simulation title, max 6 characters" + std::string(37, ' '));
    EXPECT_EQ(at(24, 1, 74), " F1 - Check  F2 - Galaxies    F3 - Exit   F4 - Retroproject   F5 - Catalog");
    EXPECT_EQ(fg(2, 24), 7);
    EXPECT_EQ(fg(14, 24), 7);
    // field 1 selected: white label and white value, both on black
    EXPECT_EQ(fg(5, 5), 15);
    EXPECT_EQ(fg(23, 5), 15);
    EXPECT_EQ(bg(23, 5), 0);
    EXPECT_EQ(fg(5, 6), 7);
}

TEST_F(propertiespage, selectioncoloursandwrap) {
    struct tcase {
        const char* script;
        int field;    // selected afterwards
        int valuebg;  // background of its value
    };
    const tcase cases[] = {
        {"Down", 2, 3}, {"\"P\"", 2, 3}, {"Up", 20, 0}, {"Up Down", 1, 0}, {"Up Up Up \"H\"", 17, 0},
        {"Up Up Up Up Up", 16, 3},
    };
    for (const tcase& tc : cases) {
        resetstate();
        pheadless();
        ASSERT_EQ(run(tc.script), 3);
        for (int l = 1; l <= 20; l++)
            EXPECT_EQ(fg(labelcol(l), rows[l]), l == tc.field ? 15 : 7) << tc.script << " field " << l;
        EXPECT_EQ(bg(valuecol(tc.field) + 1, rows[tc.field]), tc.valuebg) << tc.script;
        EXPECT_EQ(fg(valuecol(tc.field) + 1, rows[tc.field]), 15) << tc.script;
    }
}

TEST_F(propertiespage, pageendings) {
    ASSERT_EQ(run("\"=\""), 0);
    EXPECT_EQ(exitflag, 1);
    resetstate();
    pheadless();
    ASSERT_EQ(run("F2"), 0);
    EXPECT_EQ(nextpage, -1);
    // input from file: F2 is refused and shown grey
    resetstate();
    pheadless();
    source = 1;
    ASSERT_EQ(run("F2 \"<\""), 3);
    EXPECT_EQ(nextpage, 0);
    EXPECT_EQ(fg(14, 24), 8);
}

TEST_F(propertiespage, checkthenrun) {
    // no particles: error 5, the selection stays
    ASSERT_EQ(run("Down Down F1"), 3);
    EXPECT_EQ(at(23, 1, 50), "  Error: 5: simulation not ready: change particles");
    EXPECT_EQ(fg(labelcol(3), rows[3]), 15);
    EXPECT_EQ(at(24, 2, 10), "F1 - Check");

    resetstate();
    pheadless();
    nump = 3;
    ASSERT_EQ(run("F1"), 3);
    EXPECT_EQ(check, 1);
    EXPECT_EQ(at(24, 2, 10), "F1 - Run  ");
    EXPECT_EQ(at(23, 10, 20), std::string(20, ' '));

    // moving keeps the passed check, a change turns it back
    resetstate();
    pheadless();
    nump = 3;
    ASSERT_EQ(run("\";\" Down Down Right"), 3);
    EXPECT_EQ(check, 0);
    EXPECT_EQ(store, 1);
    EXPECT_EQ(at(24, 2, 10), "F1 - Check");

    resetstate();
    pheadless();
    nump = 3;
    ASSERT_EQ(run("F1 Down F1"), 0);
    EXPECT_EQ(runsim, 1);

    // a failed check selects the field concerned
    resetstate();
    pheadless();
    nump = 3;
    doppler = fade = 1;
    ASSERT_EQ(run("F1"), 3);
    EXPECT_EQ(at(23, 10, 33), "6: multiple color effects enabled");
    EXPECT_EQ(fg(labelcol(16), rows[16]), 15);
}

// The plain characters act as the function keys whose scan codes they are,
// and a passed check outlasts a move to another field.
TEST_F(propertiespage, plaincharactersandthepassedcheck) {
    struct tcase {
        const char* script;
        int status;  // 0: the page returned
        int nextpage, check, runsim;
        const char* bar;  // the start of the function-key bar
    };
    const tcase cases[] = {
        {"\"<\"", 0, -1, 0, 0, "F1 - Check"},
        {"\";\"", 3, 0, 1, 0, "F1 - Run  "},
        {"\";\" Down Down", 3, 0, 1, 0, "F1 - Run  "},
        {"\";\" \"P\" \";\"", 0, 0, 1, 1, "F1 - Run  "},
        {"F1 \"H\" F1", 0, 0, 1, 1, "F1 - Run  "},
    };
    for (const tcase& tc : cases) {
        resetstate();
        pheadless();
        nump = 3;
        ASSERT_EQ(run(tc.script), tc.status) << tc.script;
        EXPECT_EQ(nextpage, tc.nextpage) << tc.script;
        EXPECT_EQ(check, tc.check) << tc.script;
        EXPECT_EQ(runsim, tc.runsim) << tc.script;
        EXPECT_EQ(at(24, 2, 10), tc.bar) << tc.script;
    }
}

// A key other than Enter that ends a line input is then acted on by the page
// too: Down both ends the input and selects the next field.
TEST_F(propertiespage, inputendingkeysactonthepage) {
    const std::string name = "Right Backspace Backspace Backspace Backspace Backspace Backspace \"ab\" ";
    const std::string sdu = "Up Up Up Up Right Backspace Backspace Backspace Backspace Backspace \"1e18\" ";
    struct tcase {
        std::string script;
        int status;    // 0: the page returned
        int selected;  // field selected afterwards
        int check, exitflag;
        const char* simname;
        double G;
    };
    const tcase cases[] = {
        {name + "Down", 3, 2, 0, 0, "AB", 0.006673},
        {name + "Up", 3, 20, 0, 0, "AB", 0.006673},
        {sdu + "Down", 3, 18, 0, 0, "UNTITL", 6.673},
        {sdu + "F1", 3, 17, 1, 0, "UNTITL", 6.673},
        {sdu + "\"=\"", 0, 17, 0, 1, "UNTITL", 6.673},
    };
    for (const tcase& tc : cases) {
        resetstate();
        pheadless();
        nump = 3;
        ASSERT_EQ(run(tc.script), tc.status) << tc.script;
        EXPECT_STREQ(simname, tc.simname) << tc.script;
        EXPECT_DOUBLE_EQ(G, tc.G) << tc.script;
        EXPECT_EQ(check, tc.check) << tc.script;
        EXPECT_EQ(exitflag, tc.exitflag) << tc.script;
        if (tc.status == 3) {
            for (int l = 1; l <= 20; l++)
                EXPECT_EQ(fg(labelcol(l), rows[l]), l == tc.selected ? 15 : 7) << tc.script << " field " << l;
        }
    }
}

// Word-list settings outside their lists (from a hand-made settings file)
// show no word.
TEST_F(propertiespage, valuesoutsidetheirlistsshowempty) {
    source = 2, store = -1, redraw = 3, style = 5, track = 4, fade = 2;
    ASSERT_EQ(run(""), 3);
    for (int l : {2, 3, 11, 13, 14, 16}) EXPECT_EQ(at(rows[l], valuecol(l), 12), std::string(12, ' ')) << l;
    EXPECT_EQ(at(rows[10], valuecol(10), 9), " enabled ");
}

TEST_F(propertiespage, playbackcheckreadscompanion) {
    std::ofstream("REC.INT") << "x";
    strcpy(simname, "REC");
    source = 1;
    ASSERT_EQ(run("Down Down F1"), 3);
    EXPECT_EQ(at(23, 10, 26), "7: settings file not found");
    EXPECT_EQ(fg(labelcol(1), rows[1]), 15);
    EXPECT_EQ(check, 0);

    // with the companion file the check passes and its values are shown
    resetstate();
    pheadless();
    strcpy(simname, "REC");
    recfreq = 45;
    gm[1] = 5;
    snprintf(filelocation, sizeof filelocation, "RECI.SET");
    savesettings();
    resetstate();
    pheadless();
    strcpy(simname, "REC");
    source = 1;
    ASSERT_EQ(run("F1"), 3);
    EXPECT_EQ(check, 1);
    EXPECT_EQ(recfreq, 45);
    EXPECT_EQ(gm[1], 5);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(at(rows[4], 22, 4), " 45 ");
}

TEST_F(propertiespage, linkedvaluesredrawn) {
    // field 7 changes field 8 too, and the reverse
    ASSERT_EQ(run("Up Up Up Up Up Up Up Up Up Up Up Up Up Up Right"), 3);
    EXPECT_EQ(at(rows[7], 22, 5), " 2   ");
    EXPECT_EQ(at(rows[8], 22, 5), " 2   ");
    resetstate();
    pheadless();
    ASSERT_EQ(run("Up Up Up Up Up Up Up Up Up Up Up Up Up Left"), 3);
    EXPECT_EQ(at(rows[7], 22, 5), " 0.5 ");
    EXPECT_EQ(at(rows[8], 22, 5), " 0.5 ");
    // a new SDU derives G, and all four units are shown again
    resetstate();
    pheadless();
    ASSERT_EQ(run("Up Up Up Up Right Backspace Backspace Backspace Backspace Backspace \"1e18\" Enter"), 3);
    EXPECT_DOUBLE_EQ(G, 6.673);
    EXPECT_EQ(at(rows[20], 56, 7), " 6.673 ");
    EXPECT_EQ(at(rows[17], 56, 7), " 1e+18 ");
}

TEST_F(propertiespage, settingsfilesbyname) {
    // save under a typed name, ".SET" shown behind the field
    gm[2] = 7;
    ASSERT_EQ(run("Down Down Down Down Down Right \"mine\""), 3);
    EXPECT_EQ(at(rows[6], 23, 11), " MINE_ .SET");
    pheadless();
    ASSERT_EQ(run("F1 Down Down Down Down Down Right \"mine\" Enter"), 3);
    EXPECT_EQ(slurp("MINE.SET").substr(0, 8), "UNTITL\r\n");
    // confirmed on the error line in the page's grey on black, over a
    // longer message that stood there before
    EXPECT_EQ(at(23, 10, 50), "settings saved as MINE.SET" + std::string(24, ' '));
    for (int col = 10; col < 36; col++) {
        EXPECT_EQ(scr.tfg[22][col - 1], 7) << col;
        EXPECT_EQ(scr.tbg[22][col - 1], 0) << col;
    }

    // load it back: every value is redrawn
    resetstate();
    pheadless();
    strcpy(simname, "OTHER");
    ASSERT_EQ(run("Down Down Down Down Right \"mine\" Enter"), 3);
    EXPECT_EQ(gm[2], 7);
    EXPECT_STREQ(simname, "UNTITL");
    EXPECT_EQ(at(rows[1], 22, 8), " UNTITL ");

    // a missing file is error 7; Esc or an empty name touch nothing
    pheadless();
    ASSERT_EQ(run("Down Down Down Down Right \"none\" Enter"), 3);
    EXPECT_EQ(at(23, 10, 26), "7: settings file not found");
    pheadless();
    ASSERT_EQ(run("Down Down Down Down Down Right \"esc\" Esc Right Enter"), 3);
    EXPECT_FALSE(std::filesystem::exists("ESC.SET"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

class changesel : public fresh {};

TEST_F(changesel, cyclesandladders) {
    struct tcase {
        int field, dir;
        float before, after;
    };
    int16_t* ints[21] = {nullptr, nullptr, &source, &store, &recfreq, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &monitor, &redraw, &drawfreq, &style, &track, &doppler, &fade};
    const tcase cases[] = {
        {2, 3, 0, 1}, {2, 4, 1, 0}, {2, 4, 5, 0},       // toggles
        {3, 4, 2, 0}, {3, 3, 0, 2}, {3, 4, 7, 8},       // cycles wrap one step past the ends only
        {11, 3, 0, 2}, {13, 4, 4, 0}, {14, 3, 0, 3}, {14, 4, 3, 0}, {10, 3, 1, 0}, {16, 4, 0, 1},
        {4, 4, 25, 30}, {4, 3, 30, 25}, {4, 4, 24, 25}, {4, 4, 100, 100}, {4, 3, 1, 1},
        {12, 3, 26, 21}, {12, 4, 99, 104}, {12, 3, 2, 1},
        {7, 3, 1, 0.5f}, {8, 4, 0.5f, 1}, {7, 4, 10, 15}, {8, 3, 10, 9}, {7, 3, 0.0625f, 0.0625f},
        {7, 4, 200, 200}, {7, 3, 12, 7}, {8, 3, 1.5f, 0.5f}, {7, 4, 199, 203}, {7, 4, 9, 10}, {8, 3, 15, 10},
    };
    for (const tcase& tc : cases) {
        resetstate();
        check = 1;
        if (tc.field == 7 || tc.field == 8)
            timestep = tc.before;
        else
            *ints[tc.field] = (int16_t)tc.before;
        IFchangesel(tc.dir, tc.field);
        float now = tc.field == 7 || tc.field == 8 ? timestep : *ints[tc.field];
        EXPECT_EQ(now, tc.after) << "field " << tc.field << " dir " << tc.dir << " from " << tc.before;
        EXPECT_EQ(check, 0);
    }
}

TEST_F(changesel, delaysteps) {
    IFchangesel(4, 9);
    EXPECT_EQ(delay, 100);
    IFchangesel(4, 9);
    EXPECT_EQ(delay, 200);
    IFchangesel(3, 9);
    IFchangesel(3, 9);
    EXPECT_EQ(delay, 0);
}

TEST_F(changesel, leftonnamefieldsonlyresetscheck) {
    for (int l : {1, 5, 6}) {
        check = 1;
        IFchangesel(3, l);
        EXPECT_EQ(check, 0);
        EXPECT_STREQ(simname, "UNTITL");
        EXPECT_EQ(pkeysleft(), 0);
    }
}

TEST_F(changesel, units) {
    struct tcase {
        const char* what;
        int field;
        const char* script;
        double sdu, smu, stu, G;
    };
    const tcase cases[] = {
        {"SDU derives G", 17, "Backspace Backspace Backspace Backspace Backspace \"1e18\" Enter", 1e18, 1e39, 1e13, 6.673},
        {"G derives SMU", 20, "Backspace Backspace Backspace Backspace Backspace Backspace Backspace Backspace "
                              "\"6.673\" Enter", 1e19, 1e42, 1e13, 6.673},
        {"zero gives the default", 19, "Backspace Backspace Backspace Backspace Backspace \"0\" Enter",
         1e19, 1e39, 1e13, 0.006673},
        {"text without a number", 18, "Backspace Backspace Backspace Backspace Backspace \"e\" Down",
         1e19, 1e39, 1e13, 0.006673},
        {"a negative value counts by its magnitude", 17,
         "Backspace Backspace Backspace Backspace Backspace \"-1e18\" Enter", 1e18, 1e39, 1e13, 6.673},
        {"beyond the double range counts as no number", 17,
         "Backspace Backspace Backspace Backspace Backspace \"1e999\" Enter", 1e19, 1e39, 1e13, 0.006673},
    };
    for (const tcase& tc : cases) {
        resetstate();
        pheadless();
        keys(tc.script);
        pgotoxy(57, 15);
        IFchangesel(4, tc.field);
        EXPECT_DOUBLE_EQ(sdu, tc.sdu) << tc.what;
        EXPECT_DOUBLE_EQ(smu, tc.smu) << tc.what;
        EXPECT_DOUBLE_EQ(stu, tc.stu) << tc.what;
        EXPECT_DOUBLE_EQ(G, tc.G) << tc.what;
        EXPECT_NEAR(G, 6.673e-11 * smu * stu * stu / (sdu * sdu * sdu), G * 1e-12) << tc.what;
    }
}

TEST_F(changesel, untouchedunitrederives) {
    // Enter without typing re-reads the shown value and derives the oldest
    G = 0.00667349;  // shown as 0.006673
    keys("Enter");
    pgotoxy(57, 18);
    IFchangesel(4, 20);
    EXPECT_DOUBLE_EQ(G, 0.006673);
    EXPECT_EQ(gor, 0);
    // the ages were 0 1 2 3 (sdu stu smu G): now smu is the oldest and derived
    EXPECT_EQ(smuor, 3);
    EXPECT_DOUBLE_EQ(smu, std::pow(1e19, 3) * (0.006673 / 6.673e-11) / std::pow(1e13, 2));
    // a second edit, of SDU, derives STU (then the oldest)
    keys("Backspace Backspace Backspace Backspace Backspace \"2e19\" Enter");
    pgotoxy(57, 15);
    IFchangesel(4, 17);
    EXPECT_DOUBLE_EQ(stu, std::pow(std::pow(2e19, 3) * (G / 6.673e-11) / smu, 0.5));
}

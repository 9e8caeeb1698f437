// Single steps in a pause ("f") against steps of the running loop, and the
// hint lines of the opening pause and of the finish.
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "files/files.h"
#include "testutil.h"
// the display's pause() under another name beside POSIX pause()
#define pause displaypause
#include "display/display.h"
#undef pause

namespace {

class steptest : public fresh {
protected:
    // two galaxies with small disks, recorded every 10 steps, tracked by
    // their centre of mass
    void SetUp() override {
        fresh::SetUp();
        gm[1] = 500, gm[2] = 300;
        gx[1] = -25, gx[2] = 25, gvy[1] = 0.1f, gvy[2] = -0.1f;
        grmin[1] = grmin[2] = 4, grmax[1] = grmax[2] = 8, gring[1] = gring[2] = 2, gp[1] = gp[2] = 3;
        gc[1] = 10, gc[2] = 13;
        igdis = 0;  // no retrotrajectory: the run starts at t = 0
        timestep = 0.5f;
        store = 2, recfreq = 10, numentry = 65;
        track = 3;
    }
    // a run to the end of its loop, the recording buffers still held
    void loop(const std::string& script) {
        keys(script);
        initmemory();
        initialize();
        simmodule();
    }
    struct state {
        std::vector<float> table, recorded;
        float t, centx, centy;
        int dataentry;
        std::vector<unsigned char> picture;  // below the text rows of the panel
    };
    static state now() {
        state s;
        s.picture.assign(&scr.pix[13 * 16][0], &scr.pix[GFXH - 1][GFXW - 1] + 1);
        for (float* a : {x, y, z, vx, vy, vz}) s.table.insert(s.table.end(), a, a + MAXSLOT);
        for (int p = 1; p <= nump; p++)
            for (float** b : {sx, sy, sz}) s.recorded.insert(s.recorded.end(), b[p], b[p] + numentry);
        s.t = t, s.centx = centx, s.centy = centy, s.dataentry = dataentry;
        return s;
    }
};

TEST_F(steptest, onefadvancesonestepandstayspaused) {
    loop("\"f\" text one.txt Esc");
    EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(dataentry, 1);  // the entry due at t = 0 was recorded
    EXPECT_EQ(autoterminate, 0);  // still paused until Esc
    std::string shown = slurp("one.txt");
    EXPECT_NE(shown.find("    time: 0.500"), std::string::npos) << shown;  // the panel shows the step
    EXPECT_NE(shown.find(OPENINGHINT), std::string::npos) << shown;
    freememory();
}

// 100 presses of "f" give the state of 100 steps of the running loop, bit for
// bit: particles, clock, view centre, every recorded entry, and the picture
// (each press redraws, as the loop does at every step).
TEST_F(steptest, hundredstepsbyhandequalhundredrunning) {
    std::string presses;
    for (int i = 0; i < 100; i++) presses += "f";
    loop("\"" + presses + "\" Esc");
    state byhand = now();
    freememory();
    gclose();
    loop("Space wait 99 Esc");  // the key test after step 100 finds Esc
    state running = now();
    freememory();
    EXPECT_EQ(byhand.t, 50.0f);
    EXPECT_EQ(running.t, 50.0f);
    EXPECT_EQ(byhand.dataentry, 10);
    EXPECT_EQ(byhand.dataentry, running.dataentry);
    EXPECT_TRUE(byhand.table == running.table);
    EXPECT_TRUE(byhand.recorded == running.recorded);
    EXPECT_EQ(byhand.centx, running.centx);
    EXPECT_EQ(byhand.centy, running.centy);
    EXPECT_NE(byhand.centx, 0.0f);  // the tracking did follow
    EXPECT_TRUE(byhand.picture == running.picture);
}

// While the run goes, "f" is no command; a step by hand that reaches the end
// of a recording ends the run as the loop's own step would.
TEST_F(steptest, fonlyinapauseandtheendtimeholds) {
    loop("Space \"f\" wait 3 Esc");
    EXPECT_EQ(t, 2.5f);  // five loop steps, none by hand
    freememory();
    gclose();
    numentry = 2, recfreq = 1;
    loop("\"ff\" text end.txt Enter");
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(exitflag, 1);
    EXPECT_EQ(autoterminate, 1);
    EXPECT_EQ(dataentry, 2);
    terminate();
    EXPECT_EQ(pkeysleft(), 0);
    EXPECT_EQ(slurp("end.txt").find("simulation saved as UNTITL.SIM at 1"), 33u);
    EXPECT_TRUE(std::filesystem::exists("UNTITL.SIM"));
}

// In playback "f" shows the next entry at its time.
TEST_F(steptest, fshowsthenextrecordedentry) {
    std::ofstream("PLAY.INT") << "2 3 1.000000 3 -6.000000 15 12 ";
    std::ofstream("PLAY.SIM") << "1 2 3 4 5 6  10 20 30 40 50 60  100 200 300 400 500 600 ";
    strcpy(simname, "PLAY");
    source = 1, store = 0, track = 0;
    loop("\"f\" text a.txt \"f\"");
    EXPECT_EQ(x[1], 100.0f);
    EXPECT_EQ(z[2], 600.0f);
    EXPECT_EQ(t, 0.0f);  // -6 + 2 entries of 3 steps
    EXPECT_EQ(autoterminate, 1);  // the last entry ends the playback
    EXPECT_NE(slurp("a.txt").find("    time: -3"), std::string::npos);
    freememory();
}

// The opening pause shows its hint on the bottom row while it waits; the
// running loop and the finish step show none of it, and the finish shows its
// own.
TEST_F(steptest, hintlinesoftheopeningpauseandthefinish) {
    store = 0;
    keys("text open.txt Space wait 2 text run.txt Esc text end.txt Enter");
    initmemory();
    initialize();
    simmodule();
    terminate();
    auto row30 = [](const char* f) { return dumprow(f, 30).substr(0, 80); };
    std::string open = OPENINGHINT, end = FINISHHINT;
    EXPECT_EQ(row30("open.txt"), open + std::string(80 - open.size(), ' '));
    EXPECT_EQ(row30("run.txt"), std::string(80, ' '));
    EXPECT_EQ(row30("end.txt"), end + std::string(80 - end.size(), ' '));
    EXPECT_EQ(slurp("end.txt").find("simulation terminated by user at"), 37u);  // row 1 as before
}

}  // namespace

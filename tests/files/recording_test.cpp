// The recording buffers: allocation and its failure, storing entries on
// whole multiples of recfreq steps, and loading entries with velocities.
#include <cstring>

#include "engine/engine.h"
#include "files/files.h"
#include "testutil.h"

namespace {

class recordingtest : public fresh {
protected:
    void TearDown() override {
        freememory();
        fresh::TearDown();
    }
    // a run of massless particles moving in straight lines, from memory
    // allocation up to the end of the loop
    void record(const std::string& script) {
        pageturn = 1;  // the particle table stands as set here
        nump = 2;
        x[1] = 0, vx[1] = 1;
        y[2] = 5, vy[2] = -0.5f;
        c[1] = 15, c[2] = 10;
        keys(script);
        initmemory();
        initialize();
        simmodule();
    }
};

TEST_F(recordingtest, blocksarezerofilledandfreed) {
    numentry = 7;
    initmemory();
    EXPECT_EQ(palloccount, 3 * MAXSLOT);
    for (int p = 0; p < MAXSLOT; p++)
        for (float* b : {sx[p], sy[p], sz[p]}) {
            ASSERT_NE(b, nullptr);
            for (int e = 0; e < 7; e++) b[e] = 99;
        }
    // freed blocks come back from the allocator dirty; they must be cleared
    freememory();
    for (int p = 0; p < MAXSLOT; p++) ASSERT_TRUE(!sx[p] && !sy[p] && !sz[p]);
    initmemory();
    for (int p = 0; p < MAXSLOT; p++)
        for (float* b : {sx[p], sy[p], sz[p]})
            for (int e = 0; e < 7; e++) ASSERT_EQ(b[e], 0.0f) << p << " " << e;
    // a new allocation releases blocks still held instead of losing them
    initmemory();
    EXPECT_EQ(palloccount, 9L * MAXSLOT);
}

TEST_F(recordingtest, outofmemoryendstheprogramafterakey) {
    // x blocks in slot order, then y, then z: the n-th allocation tells
    // which block failed
    for (long n : {1L, 504L, 1006L, 1509L}) {
        resetstate();
        pheadless();
        pallocfailat = n;
        pgotoxy(20, 5);
        numentry = 65;
        testing::internal::CaptureStderr();
        EXPECT_EQ(untilquit("Enter", initmemory), 1) << n;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "kalvorn: out of memory for the recording (260 bytes a block, 1509 blocks)\n");
        EXPECT_EQ(pkeysleft(), 0) << n;  // the key wait took the key
        EXPECT_EQ(palloccount, n);       // nothing allocated after the failure
        EXPECT_EQ(row(5).substr(19, 14), "Out of Memory ") << n;
        float** sets[] = {sx, sy, sz};
        for (long i = 0; i < 3 * MAXSLOT; i++) EXPECT_EQ(sets[i / MAXSLOT][i % MAXSLOT] != nullptr, i < n - 1) << n << " " << i;
        freememory();
    }
}

TEST_F(recordingtest, entriesfallonwholemultiplesofrecfreqsteps) {
    struct {
        float t, timestep;
        int recfreq, entry, numentry;
        bool stored;
    } cases[] = {
        {0, 1, 10, 0, 65, true},       {5, 1, 10, 0, 65, false},    {20, 1, 10, 3, 65, true},
        {-30, 1, 30, 0, 65, true},     {-15, 1, 30, 0, 65, false},  {15, 0.5f, 30, 0, 65, true},
        {15, 0.5f, 20, 0, 65, false},  {640, 1, 10, 64, 65, true},  {650, 1, 10, 65, 65, false},
        {0.9f, 0.3f, 3, 0, 65, false},  // 0.9 / 0.3 is not a whole number in single precision
    };
    for (auto& k : cases) {
        resetstate();
        pheadless();
        numentry = (int16_t)k.numentry;
        initmemory();
        nump = 2;
        x[1] = 1.5f, y[1] = -2, z[1] = 3;
        x[2] = 7, y[2] = 8, z[2] = 9;
        t = k.t, timestep = k.timestep, recfreq = (int16_t)k.recfreq;
        dataentry = (int16_t)k.entry;
        storepos();
        int e = k.entry;
        EXPECT_EQ(dataentry, k.stored ? e + 1 : e) << k.t;
        if (k.stored) {
            EXPECT_EQ(sx[1][e], 1.5f);
            EXPECT_EQ(sy[1][e], -2.0f);
            EXPECT_EQ(sz[2][e], 9.0f);
            std::string counter = std::to_string(e);
            EXPECT_EQ(row(1).substr(0, counter.size() + 1), counter + " ");
        } else if (e < numentry) {
            EXPECT_EQ(sx[1][e], 0.0f);
        }
        freememory();
    }
}

TEST_F(recordingtest, arecordingrunfillsitsentriesandwritesitsfiles) {
    struct {
        float igt0;
        const char* script;
        bool full;
    } cases[] = {
        {0, "Space wait 1000 Enter", true},
        {-200, "Space wait 1000 Enter", true},  // a start at 0 still records fully
        {0, "Space wait 300 Esc Enter", false},
    };
    int i = 0;
    for (auto& k : cases) {
        resetstate();
        pheadless();
        std::filesystem::path sub = dir / std::to_string(i++);
        std::filesystem::create_directories(sub);
        std::filesystem::current_path(sub);
        store = 2, recfreq = 10, timestep = 1, numentry = 65, igt0 = k.igt0, t = 0;
        strcpy(simname, "GAL1");
        record(k.script);
        if (k.full) {
            EXPECT_EQ(t, 650.0f);
            EXPECT_EQ(dataentry, 65);
            EXPECT_EQ(autoterminate, 1);
            EXPECT_EQ(row(1).substr(0, 3), "64 ");
            for (int e = 0; e < 65; e++) {
                ASSERT_EQ(sx[1][e], 10.0f * e) << e;
                ASSERT_EQ(sy[2][e], 5 - 5.0f * e) << e;
            }
        } else {
            EXPECT_LT(dataentry, 65);
            EXPECT_EQ(autoterminate, 0);
        }
        terminate();
        for (const char* f : {"GAL1.INT", "GAL1I.SET", "GAL1.SIM"})
            EXPECT_EQ(std::filesystem::exists(f), k.full) << f << " " << k.igt0;
        EXPECT_EQ(sx[0], nullptr);  // the finish step freed the blocks
    }
}

TEST_F(recordingtest, playbackderivesvelocitiesfromthenextentry) {
    numentry = 3;
    initmemory();
    nump = 1;
    recfreq = 30;
    timestep = 0.5f;
    const float xs[] = {0, 30, 45}, ys[] = {1, 1, -14}, zs[] = {2, -13, -13};
    for (int e = 0; e < 3; e++) sx[1][e] = xs[e], sy[1][e] = ys[e], sz[1][e] = zs[e];
    struct {
        float x, vx, vy, vz;
    } want[] = {
        {0, 2, 0, -1},
        {30, 1, -1, 0},
        {45, 1, -1, 0},  // the last entry keeps the velocities of the one before
    };
    dataentry = 0;
    for (int e = 0; e < 3; e++) {
        findpos();
        EXPECT_EQ(dataentry, e + 1);
        EXPECT_EQ(x[1], want[e].x);
        EXPECT_EQ(y[1], ys[e]);
        EXPECT_EQ(z[1], zs[e]);
        EXPECT_EQ(vx[1], want[e].vx) << e;
        EXPECT_EQ(vy[1], want[e].vy) << e;
        EXPECT_EQ(vz[1], want[e].vz) << e;
    }
    // there is no entry 3 to load
    x[1] = -7;
    findpos();
    EXPECT_EQ(dataentry, 3);
    EXPECT_EQ(x[1], -7.0f);
    // with recfreq 30 and timestep 1, entries 30 apart give a velocity of 1
    timestep = 1;
    dataentry = 0;
    findpos();
    EXPECT_EQ(vx[1], 1.0f);
}

}  // namespace

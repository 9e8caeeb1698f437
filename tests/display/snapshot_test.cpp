// Snapshot files: name, numbering, bytes, announcement and failures.
#include <cstdlib>

#include "engine/engine.h"
#include "files/files.h"
#include "screen.h"

namespace {

using snapshottest = screen;

TEST_F(snapshottest, bytesofathreeparticlesnapshot) {
    put(1, 0, 0, 0, 15);
    put(2, 10, 10, 0, 15);
    put(3, -5, 0, 0, 13);
    // the images on screen, not a new projection
    rx[1] = 320, ry[1] = 240, rx[2] = -3, ry[2] = 500, rx[3] = 12, ry[3] = 7;
    doppler = 1;
    c1[3] = 4;  // the Doppler display colour is not written
    t = 120;
    snapshot();
    EXPECT_EQ(slurp("UNTITL00.SNP"), "3 120.000000 0 0 0 320 240 15 -3 500 15 12 7 13 ");
    EXPECT_EQ(fileindex, 1);
    // the screen was cleared, announced and drawn again
    EXPECT_EQ(row(1).substr(39), "Snapshot image created as UNTITL00.SNP" + std::string(80 - 39 - 38, ' '));
    EXPECT_EQ(rx[3], 315);
    EXPECT_EQ(ggetpixel(315, 240), c1[3]);
}

TEST_F(snapshottest, numbersrunonacrossrunsandnames) {
    struct {
        int index;
        const char* name;
        const char* file;
    } cases[] = {
        {0, "UNTITL", "UNTITL00.SNP"}, {7, "UNTITL", "UNTITL07.SNP"}, {10, "gal", "gal10.SNP"},
        {42, "a", "a42.SNP"},          {99, "UNTITL", "UNTITL99.SNP"}, {100, "UNTITL", "UNTITL100.SNP"},
        {32766, "abcdef", "abcdef32766.SNP"},
    };
    for (auto& k : cases) {
        fileindex = (int16_t)k.index;
        strcpy(simname, k.name);
        snapshot();
        EXPECT_TRUE(std::filesystem::exists(k.file)) << k.file;
        EXPECT_EQ(strcmp(filename, k.file), 0);
        EXPECT_EQ(fileindex, k.index + 1);
    }
}

// The number keeps counting from one run to the next: the second run's
// snapshot does not replace the first run's.
TEST_F(snapshottest, numberingrunsonacrossruns) {
    pageturn = 1;  // the particle table stands as it is
    put(1, 0, 0, 0, 15);
    for (const char* start : {"0", "5"}) {
        t = (float)atof(start);
        keys("\"s\" Esc Enter");
        initmemory();
        initialize();
        simmodule();
        terminate();
    }
    EXPECT_EQ(slurp("UNTITL00.SNP"), "1 0.000000 0 0 0 320 240 15 ");
    EXPECT_EQ(slurp("UNTITL01.SNP"), "1 5.000000 0 0 0 320 240 15 ");
    EXPECT_EQ(fileindex, 2);
}

TEST_F(snapshottest, afilethatcannotbewrittenendstheprogram) {
    put(1, 0, 0, 0, 15);
    std::filesystem::create_directory("UNTITL00.SNP");
    std::filesystem::create_directory("sub");
    const char* names[] = {"UNTITL", "sub/x", "../x"};
    for (const char* name : names) {
        fileindex = 0;
        strcpy(simname, name);
        EXPECT_EQ(untilquit("", snapshot), 1) << name;
        EXPECT_EQ(fileindex, 0);
    }
    EXPECT_TRUE(std::filesystem::is_directory("UNTITL00.SNP"));
    EXPECT_TRUE(std::filesystem::is_empty("sub"));
    EXPECT_FALSE(std::filesystem::exists("../x00.SNP"));
    EXPECT_EQ(row(1).substr(39, 35), "Snapshot image created as ../x00.SN");
}

}  // namespace

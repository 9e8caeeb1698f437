// A catalogue entry's target line: the program copied into a folder of its
// own with a presets folder beside it, whose catalogue names a target for
// one entry and a missing one for another.
#include "decode.h"

#include "e2e.h"
#include "export/export.h"

namespace {

TEST_F(e2e, acatalogueentrystargetshowsbeneathitsrunsandamissingonesaysso) {
    std::filesystem::create_directories(dir / "bin/presets");
    std::filesystem::copy_file(KALVORN_BIN, dir / "bin/kalvorn");
    std::filesystem::permissions(dir / "bin/kalvorn", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(KALVORN_SRC "/examples/MICE.SET", dir / "bin/presets/MICE.SET");
    // a sky of one grey the screen's 16 colours do not have, with two
    // bright squares on the nuclei
    const int w = 200, h = 150;
    std::vector<unsigned char> rows((size_t)w * h * 3, 100), png;
    for (int y = 70; y < 80; y++)
        for (int x = 85; x < 115; x++)
            if (x < 95 || x >= 105)
                for (int k = 0; k < 3; k++) rows[((size_t)y * w + x) * 3 + k] = 240;
    ASSERT_EQ(pngimage(&png, w, h, 8, nullptr, 0, rows.data()), 0);
    put("bin/presets/PAIR.PNG", std::string(png.begin(), png.end()));
    put("bin/presets/PAIR.TGT", "image: PAIR.PNG\nnucleus1: 90 75\nnucleus2: 110 75\n");
    put("bin/presets/catalog.txt",
        "file: MICE.SET\ntitle: with its pair\nview: 117 -79 117 0.45\ntarget: PAIR.TGT\n\n"
        "file: MICE.SET\ntitle: with a missing pair\ntarget: NONE.TGT\n");
    put("keys.txt",
        "F5 Enter text loaded.txt F1 F1 text open.txt view open.png Esc Enter "
        "F5 Down Enter text missing.txt F3\n");
    std::string cmd = "cd '" + dir.string() + "' && bin/kalvorn --headless --keys keys.txt >stdout.txt 2>stderr.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << get("stderr.txt");
    EXPECT_EQ(line("loaded.txt", 23).substr(0, 38), "  Error: settings loaded from MICE.SET");
    // the run: the score at the right end of row 30, the picture's grey beneath
    EXPECT_EQ(line("open.txt", 30).substr(68, 9), "match: 0.") << line("open.txt", 30);
    std::vector<uint32_t> px = readrgb((dir / "open.png").string());
    ASSERT_FALSE(px.empty());
    long grey = 0;
    for (uint32_t c : px) grey += c == 0x646464;
    EXPECT_GT(grey, 10000);
    // the entry whose target is missing: its settings load, the error line
    // says why, without the presets' folder
    EXPECT_EQ(line("missing.txt", 23).substr(0, 50), "  Error: cannot read NONE.TGT: No such file or dir")
        << line("missing.txt", 23);
    EXPECT_NE(line("missing.txt", 5).find("MICE"), std::string::npos) << line("missing.txt", 5);
}

}  // namespace

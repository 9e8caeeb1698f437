// The key help and the hint lines: shown while a key is awaited, gone bit for
// bit afterwards; and the mouse through the keys it stands for.
#include <cstring>

#include "engine/engine.h"
#include "screen.h"

namespace {

class helptest : public screen {
protected:
    void SetUp() override {
        screen::SetUp();
        pair();
        put(3, -200, -150, 0, 12);  // under the help's rows
        drawallparticles(0, 1);
        displayinfo();
    }
    // every part of the screen model a picture or a dump is made from
    static bool same(const pscreen& a, const pscreen& b) {
        return !memcmp(a.pix, b.pix, sizeof a.pix) && !memcmp(a.shadow, b.shadow, sizeof a.shadow) &&
               !memcmp(a.pal, b.pal, sizeof a.pal) && a.mode == b.mode && a.bk == b.bk && a.drawcolor == b.drawcolor &&
               a.fillcolor == b.fillcolor && a.curx == b.curx && a.cury == b.cury && a.fg == b.fg && a.bg == b.bg;
    }
};

TEST_F(helptest, keyhelpcomesoffbitforbit) {
    static pscreen before;
    before = scr;
    pcolordump("before.txt");
    keys("\"?\" text shown.txt \"?\"");
    input();
    EXPECT_EQ(pkeysleft(), 0);
    // shown over the panel while the key was awaited
    EXPECT_EQ(dumprow("shown.txt", 4).substr(0, 32), "        f: one step while paused");
    EXPECT_EQ(dumprow("shown.txt", 9).substr(0, 45), "     ,  .: a rotate +5, -5 (drag right, left)");
    // and nothing of it stays: pixels, characters, text colours, cursor
    EXPECT_TRUE(same(scr, before));
    pcolordump("after.txt");
    EXPECT_EQ(slurp("after.txt"), slurp("before.txt"));
    EXPECT_EQ(exitflag, 0);
}

// The key that closes the help is carried out, except Esc and "?" (F5's
// scan code), which only close it.
TEST_F(helptest, closingkeyactsexceptescandquestionmark) {
    struct {
        const char* script;
        int inputs;
        float zoom;
        bool unchanged;
    } cases[] = {
        {"\"?\" \"i\"", 1, 1.5f, false},
        {"\"?\" Esc", 1, 1, true},
        {"\"?\" \"?\"", 1, 1, true},
        {"F5 F5", 2, 1, true},  // the whole extended key closes it
        {"F5 Right", 2, 1, false},
    };
    static pscreen before;
    for (auto& k : cases) {
        zoom = 1, offx = offy = 0, exitflag = 0;
        drawallparticles(0, 1);
        displayinfo();
        before = scr;
        keys(k.script);
        for (int i = 0; i < k.inputs; i++) input();
        EXPECT_EQ(pkeysleft(), 0) << k.script;
        EXPECT_EQ(zoom, k.zoom) << k.script;
        EXPECT_EQ(exitflag, 0) << k.script;
        if (k.unchanged) {
            EXPECT_TRUE(same(scr, before)) << k.script;
        }
    }
    // Right closed the help and then acted as "M": the image moved right
    EXPECT_EQ(offx, 1.5f);
}

// A snapshot asked for while the help is shown is made of the picture
// without it, as one made without the help.
TEST_F(helptest, snapshotwiththehelpshownholdsnoneofit) {
    keys("\"s\"");
    input();
    static pscreen plain;
    plain = scr;
    keys("\"?\" \"s\"");
    input();
    std::string a = slurp("UNTITL00.SNP"), b = slurp("UNTITL01.SNP");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // the same picture below the top row, where only the numbers differ
    EXPECT_EQ(memcmp(scr.pix[16], plain.pix[16], sizeof scr.pix[0] * (GFXH - 16)), 0);
    EXPECT_EQ(row(1).substr(33), "Snapshot image created as UNTITL01.SNP and .PNG");
    for (int r = 2; r <= 20; r++) EXPECT_EQ(row(r).find(':'), std::string::npos) << r;
}

// Mouse actions in the opening pause act through the keys they stand for:
// the same view, the same panel, the same picture.
TEST_F(helptest, mouseactsasitskeys) {
    static pscreen bykeys;
    std::string panel[2];
    const char* scripts[] = {"drag 42 -17 wheel 1 drag -3 8 wheel -2 Esc", "\",,,,,;;il\" \"oo\" Esc"};
    for (int s = 0; s < 2; s++) {
        resetstate();
        pheadless();
        pageturn = 1;
        style = 1;
        put(1, 0, 0, 0, 15, 8);
        put(2, 40, 20, 10, 10);
        put(3, -30, 5, -20, 12);
        keys(scripts[s]);
        initialize();
        simmodule();
        displayinfo();
        ptextdump("panel.txt");
        panel[s] = slurp("panel.txt");
        if (s == 0) bykeys = scr;
    }
    EXPECT_EQ(panel[0], panel[1]);
    EXPECT_NE(panel[0].find("a rotate: 25"), std::string::npos) << panel[0];
    EXPECT_NE(panel[0].find("b rotate: -5"), std::string::npos) << panel[0];
    EXPECT_NE(panel[0].find("zoom: 67%"), std::string::npos) << panel[0];
    EXPECT_TRUE(same(bykeys, scr));
}

}  // namespace

// The screen model: circles, flood fill, clipping, palette, text over
// graphics and the console's line breaks.
#include "decode.h"

#include <climits>
#include <cmath>
#include <set>
#include <utility>

#include "platform/internal.h"
#include "testutil.h"

namespace {

class gfx : public fresh {
protected:
    void SetUp() override {
        fresh::SetUp();
        gopen();
    }
    static std::set<std::pair<int, int>> litpixels() {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < GFXH; y++)
            for (int x = 0; x < GFXW; x++)
                if (scr.pix[y][x]) s.insert({x, y});
        return s;
    }
};

TEST_F(gfx, circleofradius3isthemidpointoutline) {
    gsetcolor(12);
    gcircle(100, 50, 3);
    std::set<std::pair<int, int>> want;
    for (auto [a, b] : {std::pair{3, 0}, {3, 1}, {2, 2}})
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                want.insert({100 + sx * a, 50 + sy * b});
                want.insert({100 + sx * b, 50 + sy * a});
            }
    EXPECT_EQ(litpixels(), want);
    EXPECT_EQ(ggetpixel(103, 50), 12);
    EXPECT_EQ(ggetpixel(100, 50), 0);
}

TEST_F(gfx, circlesaresymmetricandlieontheradius) {
    gsetcolor(15);
    for (int r : {0, 1, 2, 5, 17, 100, 239}) {
        gclear();
        gcircle(320, 240, r);
        auto lit = litpixels();
        ASSERT_FALSE(lit.empty()) << r;
        for (auto [x, y] : lit) {
            int dx = x - 320, dy = y - 240;
            EXPECT_LT(std::fabs(std::hypot(dx, dy) - r), 0.75) << r << ": " << dx << "," << dy;
            for (auto [mx, my] : {std::pair{-dx, dy}, {dx, -dy}, {dy, dx}, {-dy, -dx}})
                EXPECT_EQ(ggetpixel(320 + mx, 240 + my), 15) << r << ": mirror of " << dx << "," << dy;
        }
    }
    gclear();
    gcircle(320, 240, 0);
    EXPECT_EQ(litpixels(), (std::set<std::pair<int, int>>{{320, 240}}));
}

TEST_F(gfx, floodfillstaysinsidetheborder) {
    gsetcolor(4);
    gcircle(200, 200, 10);
    gputpixel(203, 201, 9);  // other colours inside are filled over
    gsetfill(2);
    gfloodfill(200, 200, 4);
    EXPECT_EQ(ggetpixel(200, 200), 2);
    EXPECT_EQ(ggetpixel(203, 201), 2);
    EXPECT_EQ(ggetpixel(209, 200), 2);
    EXPECT_EQ(ggetpixel(210, 200), 4);
    EXPECT_EQ(ggetpixel(211, 200), 0);
    EXPECT_EQ(ggetpixel(200, 211), 0);
    EXPECT_EQ(ggetpixel(194, 194), 2);  // inside, near the diagonal
    EXPECT_EQ(ggetpixel(191, 191), 0);  // outside, near the diagonal
    // everything lit is the border or the inside of the circle
    for (auto [x, y] : litpixels()) EXPECT_LE(std::hypot(x - 200, y - 200), 10.5) << x << "," << y;

    // a seed on the border, or off the screen, fills nothing
    auto before = litpixels();
    gsetfill(7);
    gfloodfill(210, 200, 4);
    gfloodfill(-5, 200, 4);
    gfloodfill(INT_MAX, INT_MIN, 4);
    EXPECT_EQ(litpixels(), before);
}

TEST_F(gfx, floodfillofthewholescreenandamaze) {
    // a fill in the border colour itself and a serpentine region: an explicit
    // stack, no deep recursion, and every pixel reached
    for (int x = 10; x < GFXW; x += 20)
        for (int y = 0; y < GFXH - 1; y++) gputpixel(x, (x / 20) % 2 ? y + 1 : y, 6);
    gsetfill(6);
    gfloodfill(0, 0, 6);
    for (int y = 0; y < GFXH; y++)
        for (int x = 0; x < GFXW; x++) ASSERT_EQ(scr.pix[y][x], 6) << x << "," << y;
    gclear();
    gsetfill(3);
    gfloodfill(639, 479, 1);
    EXPECT_EQ(litpixels().size(), (size_t)GFXW * GFXH);
}

TEST_F(gfx, farcoordinatesclip) {
    gsetcolor(15);
    for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 480}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}}) {
        gputpixel(x, y, 15);
        EXPECT_EQ(ggetpixel(x, y), -1);
    }
    gcircle(INT_MAX, INT_MIN, INT_MAX);
    gcircle(INT_MIN, INT_MAX, 5);
    gcircle(320, 240, -4);
    gcircle(320, 240, 32767);  // all outside the screen
    EXPECT_TRUE(litpixels().empty());
    gcircle(0, 0, 5);  // a quarter shows
    EXPECT_EQ(ggetpixel(5, 0), 15);
    EXPECT_EQ(ggetpixel(0, 5), 15);
    EXPECT_EQ(litpixels().size(), 8u);  // the quarter of the outline inside the screen
    gputpixel(1, 1, 255);               // colours wrap into 0-15
    EXPECT_EQ(ggetpixel(1, 1), 15);
}

TEST_F(gfx, paletteandbackground) {
    const int hw[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(scr.pal[i], hw[i]);
        EXPECT_EQ(gdefaulthw(i), hw[i]);
    }
    EXPECT_EQ(ghwrgb(0), 0x000000u);
    EXPECT_EQ(ghwrgb(1), 0x0000AAu);
    EXPECT_EQ(ghwrgb(20), 0xAA5500u);
    EXPECT_EQ(ghwrgb(7), 0xAAAAAAu);
    EXPECT_EQ(ghwrgb(56), 0x555555u);
    EXPECT_EQ(ghwrgb(60), 0xFF5555u);
    EXPECT_EQ(ghwrgb(63), 0xFFFFFFu);

    gsetbk(15);
    EXPECT_EQ(scr.bk, 15);
    EXPECT_EQ(scr.pal[0], 63);  // black pixels show white
    gsetbk(6);
    EXPECT_EQ(scr.pal[0], 20);
    gsetpalette(3, 63);
    gsetpalette(16, 9);
    gsetpalette(-1, 9);
    for (int i = 1; i < 16; i++) EXPECT_EQ(scr.pal[i], i == 3 ? 63 : hw[i]) << i;
    gopen();  // a new graphics screen starts from the defaults
    EXPECT_EQ(scr.pal[0], 0);
    EXPECT_EQ(scr.pal[3], 3);
    EXPECT_EQ(scr.bk, 0);
}

TEST_F(gfx, shotshowsthetruepalettecolours) {
    gsetbk(15);
    gputpixel(10, 20, 6);
    gsetpalette(9, 4);
    gputpixel(11, 20, 9);
    ASSERT_EQ(pshot("g.png"), 0);
    int w = 0, h = 0;
    auto px = readrgb("g.png", &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(px[0], 0xFFFFFFu);
    EXPECT_EQ(px[20 * 640 + 10], 0xAA5500u);
    EXPECT_EQ(px[20 * 640 + 11], 0xAA0000u);

    gclose();
    ptextcolor(14);
    ptextback(1);
    pclrscr();
    pputch('#');
    ASSERT_EQ(pshot("t.png"), 0);
    px = readrgb("t.png", &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    std::set<uint32_t> cell, rest;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++) cell.insert(px[y * 640 + x]);
    EXPECT_EQ(cell, (std::set<uint32_t>{0xFFFF55u, 0x0000AAu}));  // yellow glyph on blue
    EXPECT_EQ(px[399 * 640 + 639], 0x0000AAu);
}

TEST_F(gfx, textovergraphicspaintscellswhole) {
    for (int y = 16; y < 32; y++)
        for (int x = 16; x < 24; x++) gputpixel(x, y, 5);
    ptextcolor(14);
    ptextback(1);  // the background plays no part over graphics
    pgotoxy(3, 2);
    scr.dirty = 0;
    pprintf("A");
    EXPECT_TRUE(scr.dirty);
    int ink = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++) {
            int want = (pfont['A'][y] & (0x80 >> x)) ? 14 : 0;
            ink += want != 0;
            ASSERT_EQ(ggetpixel(16 + x, 16 + y), want) << x << "," << y;
        }
    EXPECT_GT(ink, 10);  // the font is really there
    EXPECT_EQ(pwherex(), 4);
    EXPECT_EQ(row(2).substr(0, 4), "  A ");
    pgotoxy(3, 2);
    pputch(' ');  // a blank erases
    for (int y = 16; y < 32; y++)
        for (int x = 16; x < 24; x++) ASSERT_EQ(ggetpixel(x, y), 0);

    pgotoxy(1, 30);
    pprintf("bottom");
    EXPECT_EQ(row(30).substr(0, 6), "bottom");
    EXPECT_EQ(ggetpixel(0, 479), 0);
    gputpixel(600, 10, 9);
    pclrscr();  // clears picture and shadow, homes the cursor
    EXPECT_EQ(ggetpixel(600, 10), 0);
    EXPECT_EQ(row(30), std::string(80, ' '));
    EXPECT_EQ(pwherex(), 1);
    EXPECT_EQ(pwherey(), 1);
}

TEST_F(fresh, linebreakswrapandscroll) {
    ptextcolor(15);
    ptextback(3);
    pclrscr();
    EXPECT_EQ(scr.tfg[24][79], 15);
    EXPECT_EQ(scr.tbg[24][79], 3);
    pgotoxy(79, 1);
    pprintf("abc");
    EXPECT_EQ(row(1).substr(78), "ab");
    EXPECT_EQ(row(2).substr(0, 2), "c ");
    EXPECT_EQ(pwherex(), 2);
    EXPECT_EQ(pwherey(), 2);
    pprintf("d\ne");
    EXPECT_EQ(row(3).substr(0, 2), "e ");
    EXPECT_EQ(pwherey(), 3);
    // positions outside the screen are ignored
    pgotoxy(0, 5);
    pgotoxy(81, 5);
    pgotoxy(5, 26);
    EXPECT_EQ(pwherex(), 2);
    EXPECT_EQ(pwherey(), 3);
    // formatted output of every kind, longer than any small buffer
    std::string longtext(700, 'x');
    pgotoxy(1, 5);
    EXPECT_EQ(pprintf("%d %ld %5.2f %e %s %.3g", -7, 123456L, 3.14159, 0.5, "ok", 2.0 / 3), 37);
    EXPECT_EQ(row(5).substr(0, 38), "-7 123456  3.14 5.000000e-01 ok 0.667 ");
    pgotoxy(1, 10);
    EXPECT_EQ(pprintf("%s", longtext.c_str()), 700);
    EXPECT_EQ(row(18).substr(0, 60), std::string(60, 'x'));
    EXPECT_EQ(pwherey(), 18);
    // the last row scrolls in text mode
    pgotoxy(1, 25);
    pprintf("last");
    pputch('\n');
    EXPECT_EQ(row(24).substr(0, 4), "last");
    EXPECT_EQ(row(25), std::string(80, ' '));
    EXPECT_EQ(pwherey(), 25);
    EXPECT_EQ(row(2).substr(0, 2), "e ");  // every row moved up one
}

TEST_F(fresh, lastrowovergraphicsstaysput) {
    gopen();
    pgotoxy(1, 29);
    pprintf("above");
    pgotoxy(1, 30);
    pprintf("one\ntwo");
    EXPECT_EQ(pwherey(), 30);
    EXPECT_EQ(row(29).substr(0, 5), "above");
    EXPECT_EQ(row(30).substr(0, 3), "two");
    pgotoxy(78, 30);
    pprintf("wxyz");  // wraps onto the same last row
    EXPECT_EQ(row(30).substr(0, 3), "zwo");
    gclose();
    EXPECT_EQ(scr.mode, 0);
    EXPECT_EQ(row(1), std::string(80, ' '));
    ptextmode();
    EXPECT_EQ(scr.fg, 7);
    EXPECT_EQ(scr.bg, 0);
}

}  // namespace

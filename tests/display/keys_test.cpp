// The keys of a running simulation, pauses, tracers, print view and the
// status panel.
#include <pthread.h>

#include <cmath>

#include "engine/engine.h"
#include "screen.h"

namespace {

class keystest : public screen {
protected:
    void SetUp() override {
        screen::SetUp();
        pair();
        drawallparticles(0, 1);
    }
    // a pixel no particle touches: gone when the screen was cleared
    static void mark() { gputpixel(600, 400, 7); }
    static bool cleared() { return ggetpixel(600, 400) == 0; }
};

TEST_F(keystest, zoomstopsat18stepsinand12out) {
    offx = 2, offy = -4;
    press("i", 17);
    EXPECT_LT(zoom, 1000.0f);
    EXPECT_GT(zoom, 985.0f);
    press("i");
    float top = zoom;
    EXPECT_NEAR(top, std::pow(1.5, 18), 0.01);
    EXPECT_NEAR(offx, 2 * std::pow(1.5, 18), 0.05);  // the offsets scale alike
    EXPECT_NEAR(offy, -4 * std::pow(1.5, 18), 0.05);
    // a refused step still clears and redraws the screen
    offx = offy = 0;
    mark();
    press("i", 2);
    EXPECT_EQ(zoom, top);
    EXPECT_TRUE(cleared());
    EXPECT_EQ(ggetpixel(320, 240), 15);
    EXPECT_EQ(row(1).substr(10, 6), "UNTITL");  // printtime after the clearing

    zoom = 1, offx = offy = 0;
    press("o", 11);
    EXPECT_GT(zoom, 0.01f);
    press("o");
    float bottom = zoom;
    EXPECT_NEAR(bottom, std::pow(1.5, -12), 1e-7);
    press("o", 2);
    EXPECT_EQ(zoom, bottom);
    displayinfo();
    EXPECT_EQ(row(6).substr(0, 13), "    zoom: 1% ");
}

TEST_F(keystest, delayladder) {
    struct {
        int32_t from;
        char key;
        int32_t to;
    } cases[] = {
        {0, '=', 100},       {100, '=', 200},      {204800, '=', 409600}, {409600, '=', 409600},
        {399999, '=', 799998}, {50, '=', 100},     {100, '-', 0},         {200, '-', 100},
        {0, '-', 0},         {50, '-', 50},        {409600, '-', 204800}, {-5, '=', -5},
    };
    for (auto& k : cases) {
        delay = k.from;
        press(std::string(1, k.key));
        EXPECT_EQ(delay, k.to) << k.from << " " << k.key;
    }
    delay = 0;
    press("=", 13);
    EXPECT_EQ(delay, 409600);
    press("=");
    EXPECT_EQ(delay, 409600);
    press("-", 13);
    EXPECT_EQ(delay, 0);
}

TEST_F(keystest, rotationkeysturnoneangleandwrap) {
    struct {
        std::string key;
        float *angle, step;
    } cases[] = {
        {",", &rota, 5}, {".", &rota, -5}, {"l", &rotb, 5}, {";", &rotb, -5},
        {"p", &rotc, 5}, {"[", &rotc, -5}, {std::string("\0;", 2), &rotb, -5},  // F1
    };
    for (auto& k : cases) {
        rota = rotb = rotc = 0;
        press(k.key);
        EXPECT_EQ(*k.angle, k.step) << k.key;
        EXPECT_EQ(rota + rotb + rotc, k.step) << k.key;  // the others stay
    }
    rota = 0;
    press(",", 36);
    EXPECT_EQ(rota, 180.0f);
    press(",");
    EXPECT_EQ(rota, -175.0f);
    press(".");
    EXPECT_EQ(rota, 180.0f);
    press(",", 72);  // a full turn
    EXPECT_EQ(rota, 180.0f);
}

TEST_F(keystest, contrastandrestvelocitysteps) {
    struct {
        float from;
        char key;
        float to;
    } cases[] = {
        {6, 'm', 5},     {7, 'm', 6},  {5, 'm', 4.5f},  {2.5f, 'm', 2}, {2, 'm', 2},   {1, 'm', 1},
        {4.5f, 'n', 5},  {5, 'n', 6},  {49, 'n', 50},   {50, 'n', 50},  {2, 'n', 2.5f},
    };
    for (auto& k : cases) {
        contrast = k.from;
        press(std::string(1, k.key));
        EXPECT_EQ(contrast, k.to) << k.from << " " << k.key;
    }
    contrast = 5;
    press("m", 10);
    EXPECT_EQ(contrast, 2.0f);
    press("n", 60);
    EXPECT_EQ(contrast, 50.0f);
    press("k", 25);
    EXPECT_EQ(restvel, 20.0f);
    press("j", 45);
    EXPECT_EQ(restvel, -20.0f);
}

TEST_F(keystest, colourstepsredrawinthenewcolours) {
    doppler = 1;
    vz[2] = 0.12f;  // blue (1) at contrast 5, light magenta (13) at 2
    graphiccalc(2);
    EXPECT_EQ(c1[2], 1);
    press("m", 6);
    EXPECT_EQ(c1[2], 13);
    EXPECT_EQ(ggetpixel(360, 260), 13);
}

TEST_F(keystest, arrowsandlettersshifttheimage) {
    struct {
        const char* script;
        float dx, dy;
    } cases[] = {
        {"Up", 0, -1.5f}, {"\"H\"", 0, -1.5f}, {"Left", -1.5f, 0}, {"\"K\"", -1.5f, 0},
        {"Right", 1.5f, 0}, {"\"M\"", 1.5f, 0}, {"Down", 0, 1.5f}, {"\"P\"", 0, 1.5f},
    };
    for (auto& k : cases) {
        offx = 3, offy = 3;
        keys(k.script);
        while (pkeysleft() > 0) input();
        EXPECT_EQ(offx, 3 + k.dx) << k.script;
        EXPECT_EQ(offy, 3 + k.dy) << k.script;
    }
    press("r");
    EXPECT_EQ(offx, 0.0f);
    EXPECT_EQ(offy, 0.0f);
    // the image follows: the nucleus at the view centre moves one pixel up
    press("P");
    EXPECT_EQ(ggetpixel(320, 241), 15);
    EXPECT_EQ(ry[1], 241);
}

TEST_F(keystest, otherbytesonlyresetexitflag) {
    const char bytes[] = {'x', 'I', 'S', '\t', 13, 0, (char)200};
    for (char b : bytes) {
        exitflag = 1;
        float before = zoom + offx + offy + rota + rotb + rotc + contrast + restvel;
        pkeys(&b, 1);
        input();
        EXPECT_EQ(exitflag, 0) << (int)b;
        EXPECT_EQ(zoom + offx + offy + rota + rotb + rotc + contrast + restvel, before);
        EXPECT_EQ(tracers, 1);
        EXPECT_EQ(delay, 0);
    }
    press("\x1b");
    EXPECT_EQ(exitflag, 1);
    EXPECT_EQ(autoterminate, 0);
}

TEST_F(keystest, clearkeyclearsanddrawsagain) {
    mark();
    displayflag = 1;
    press("c");
    EXPECT_TRUE(cleared());
    EXPECT_EQ(displayflag, 0);
    EXPECT_EQ(ggetpixel(360, 260), 10);
}

// The tracer states: view changes clear the trails once, until a shift while
// running or the end of a pause sets them back to 1.
TEST_F(keystest, tracerstatemachine) {
    struct {
        int from, paused;
        const char* key;
        int to;
        bool clears;
    } cases[] = {
        {1, 0, "M", 1, true},  {1, 1, "M", 2, true},   {2, 1, "M", 2, false}, {2, 0, "M", 1, false},
        {1, 0, ",", 2, true},  {2, 0, ",", 2, false},  {1, 1, "[", 2, true},  {0, 0, "M", 0, false},
        {0, 0, ",", 0, false}, {0, 0, "t", 1, false},  {1, 0, "t", 0, false}, {2, 0, "t", 0, false},
        {2, 0, "i", 2, true},  {1, 0, "c", 1, true},
    };
    for (auto& k : cases) {
        tracers = (int16_t)k.from, pauseflag = (int16_t)k.paused;
        mark();
        press(k.key);
        EXPECT_EQ(tracers, k.to) << k.from << " " << k.paused << " " << k.key;
        EXPECT_EQ(cleared(), k.clears) << k.from << " " << k.paused << " " << k.key;
    }
    pauseflag = 0;
    // the end of a pause sets 2 back to 1
    tracers = 1, rota = 0;
    keys("Space \",\" Space");
    input();
    EXPECT_EQ(tracers, 1);
    EXPECT_EQ(rota, 5.0f);
    // clearing reprints the name and time
    t = 42;
    tracers = 1;
    press("H");
    EXPECT_EQ(row(2).substr(10, 4), "42  ");
}

TEST_F(keystest, shiftwithtrailsoverdrawsinblack) {
    tracers = 0;
    press("M");
    EXPECT_EQ(ggetpixel(319, 240), 0);  // left arm of the old cross
    EXPECT_EQ(ggetpixel(322, 240), 15);
}

// Panel rows are checked over a screen full of X, so that the blanks each
// row ends with must be there.
class paneltest : public keystest {
protected:
    static void fill() {
        for (int r = 1; r <= 14; r++) {
            pgotoxy(1, r);
            pprintf("%s", std::string(30, 'X').c_str());
        }
    }
    static std::string head(int r, size_t n = 30) { return row(r).substr(0, n); }
};

TEST_F(paneltest, thirteenrows) {
    strcpy(simname, "gal1");
    t = 120, timestep = 1, delay = 400, zoom = 1.5f, offx = -1.5f, offy = 3;
    rota = -175, rotb = 5, rotc = 180, contrast = 4.5f, restvel = -3;
    fill();
    displayinfo();
    const std::string want[] = {
        " simname: GAL1XXXXXXXXXXXXXXXX", "    time: 120  XXXXXXXXXXXXXXX", "          38.0 Myr  XXXXXXXXXX",
        "timestep: 1  XXXXXXXXXXXXXXXXX",  "   delay: 400  XXXXXXXXXXXXXXX", "    zoom: 150% XXXXXXXXXXXXXXX",
        "x offset: -1.50 XXXXXXXXXXXXXX", "y offset: 3.00 XXXXXXXXXXXXXXX", "a rotate: -175 XXXXXXXXXXXXXXX",
        "b rotate: 5 XXXXXXXXXXXXXXXXXX",  "c rotate: 180 XXXXXXXXXXXXXXXX", "contrast: 4.50 XXXXXXXXXXXXXXX",
        " restvel: -3.0 XXXXXXXXXXXXXXX",  std::string(30, 'X'),
    };
    for (int r = 1; r <= 14; r++) EXPECT_EQ(head(r), want[r - 1]) << "row " << r;
    EXPECT_EQ(strcmp(capsname, "GAL1"), 0);
}

TEST_F(paneltest, shortstepsshowdecimalsinthepanelonly) {
    t = 120.25f, timestep = 0.5f;
    fill();
    displayinfo();
    EXPECT_EQ(head(2), "    time: 120.250  XXXXXXXXXXX");
    EXPECT_EQ(head(4), "timestep: 0.500  XXXXXXXXXXXXX");
    fill();
    printtime();
    EXPECT_EQ(head(1), "XXXXXXXXXXUNTITLXXXXXXXXXXXXXX");
    EXPECT_EQ(head(2), "XXXXXXXXXX120  XXXXXXXXXXXXXXX");
}

TEST_F(paneltest, clearingblankstwentytwocolumnsandkeepsnameandtime) {
    t = 7;
    fill();
    displayinfo();
    clearinfo();
    EXPECT_EQ(head(1), "          UNTITL      XXXXXXXX");
    EXPECT_EQ(head(2), "          7           XXXXXXXX");
    for (int r = 3; r <= 13; r++) EXPECT_EQ(head(r), "                      XXXXXXXX") << "row " << r;
    EXPECT_EQ(head(14), std::string(30, 'X'));
}

// Pauses: observed while the program waits for a key the script does not
// have (the wait ends the program with status 3).
TEST_F(paneltest, slashswitchesthepanelwithinapause) {
    struct {
        const char* script;
        bool shown;
    } cases[] = {
        {"Space", false}, {"Space \"/\"", true}, {"\"/\"", true}, {"\"/\" \"/\"", false}, {"\"/\" \"/\" \"/\"", true},
    };
    for (auto& k : cases) {
        pclrscr();
        displayflag = pauseflag = 0;
        EXPECT_EQ(untilquit(k.script, [] { input(); }), 3) << k.script;
        EXPECT_EQ(head(4, 9) == "timestep:", k.shown) << k.script;
        EXPECT_EQ(pauseflag, 1);
    }
}

TEST_F(paneltest, onespaceleaveseverylevel) {
    struct {
        const char* script;
        int exit;
    } cases[] = {
        {"\"/\" Space", 0}, {"\"/\" \"/\" \"/\" Space", 0}, {"Space \"/\" \"i\" Space", 0},
        {"\"/\" \"/\" Esc", 1}, {"Space \"/\" Esc", 1}, {"Space Esc", 1},
    };
    for (auto& k : cases) {
        pclrscr();
        displayflag = pauseflag = 0;
        exitflag = 0, autoterminate = 1;
        keys(k.script);
        input();
        EXPECT_EQ(pkeysleft(), 0) << k.script;
        EXPECT_EQ(exitflag, k.exit) << k.script;
        EXPECT_EQ(autoterminate, 1 - k.exit) << k.script;
        EXPECT_EQ(pauseflag, 0);
        EXPECT_EQ(displayflag, 0);
        if (k.exit == 0) {
            EXPECT_EQ(head(4, 9), "         ") << k.script;  // the panel is blanked
        }
    }
}

// A held "/" or a long script switches the panel many thousand times in one
// pause; run on a small stack, this fails if every switch nests a level.
TEST_F(paneltest, manypanelswitchesinapausekeepthestackflat) {
    std::string script(20001, '/');
    script += ' ';
    pkeys(script.data(), script.size());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 17);
    pthread_t run;
    ASSERT_EQ(pthread_create(&run, &attr, [](void*) -> void* { input(); return nullptr; }, nullptr), 0);
    pthread_join(run, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(pkeysleft(), 0);
    EXPECT_EQ(pauseflag, 0);
    EXPECT_EQ(displayflag, 0);
    EXPECT_EQ(head(4, 9), "         ");  // shown at the space, blanked as the pause ends
}

TEST_F(paneltest, snapshotinapauseisfollowedbythepanel) {
    displayflag = 0;
    EXPECT_EQ(untilquit("\"/\" \"s\"", [] { input(); }), 3);
    EXPECT_EQ(head(4, 9), "timestep:");
    EXPECT_EQ(row(1).substr(33), "Snapshot image created as UNTITL00.SNP and .PNG");
}

// A whole run: Esc in a nested pause ends it before the next step.
TEST_F(paneltest, escinanestedpauseendstherun) {
    pageturn = 1;
    timestep = 1;
    keys("Space \"/\" \"/\" Esc");
    initialize();
    simmodule();
    EXPECT_EQ(t, 1.0f);  // the one step that had begun
    EXPECT_EQ(exitflag, 1);
    EXPECT_EQ(autoterminate, 0);
}

TEST_F(keystest, printmodeisblackonwhileuntilakey) {
    put(3, -100, 0, 0, 13);
    drawallparticles(0, 1);
    gputpixel(500, 100, 8);  // a piece of trail
    EXPECT_EQ(untilquit("", [] { press("a"); }), 3);
    EXPECT_EQ(scr.pal[15], 0);  // white shows black
    EXPECT_EQ(scr.pal[8], 7);   // dark grey shows light grey
    EXPECT_EQ(scr.pal[0], gdefaulthw(15));  // the background is white
    EXPECT_EQ(scr.drawcolor, 15);
    EXPECT_EQ(ggetpixel(320, 240), 15);
    EXPECT_EQ(ggetpixel(220, 240), 15);
    EXPECT_EQ(ggetpixel(500, 100), 8);

    keys("\"a\" \"i\"");  // the key that ends it does nothing else
    input();
    EXPECT_EQ(pkeysleft(), 0);
    EXPECT_EQ(zoom, 1.0f);
    for (int e = 0; e < 16; e++) EXPECT_EQ(scr.pal[e], gdefaulthw(e)) << e;
    EXPECT_EQ(ggetpixel(320, 240), 15);
    EXPECT_EQ(ggetpixel(220, 240), 13);
    EXPECT_EQ(ggetpixel(360, 260), 10);
}

}  // namespace

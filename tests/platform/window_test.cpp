// The window back end: SDL key events become key bytes (SDL's dummy video
// driver, events injected), and the real program idles in a window under a
// virtual X server.
#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "decode.h"
#include "engine/engine.h"
#include "files/files.h"
#include "platform/internal.h"
#include "testutil.h"

extern char** environ;

namespace {

class window : public fresh {
protected:
    void SetUp() override {
        fresh::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        char prog[] = "kalvorn";
        char* argv[] = {prog, nullptr};
        pstart(1, argv);
        ASSERT_EQ(pbackend, BACKWINDOW);
    }
    void TearDown() override {
        wstop();
        pheadless();
        unsetenv("SDL_VIDEODRIVER");
        fresh::TearDown();
    }
    static void text(const char* s) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, s, sizeof e.text.text);
        SDL_PushEvent(&e);
    }
    // a key press as X11 delivers it: key down, its text (if any), key up
    static void key(SDL_Keycode sym, Uint16 mod = 0, const char* typed = nullptr) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
        if (typed) text(typed);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        SDL_PushEvent(&e);
    }
};

TEST_F(window, keyeventsbecomekeybytes) {
    text("aZ;");
    key(SDLK_a);  // a printable key gives its byte through text input only
    key(SDLK_RETURN);
    key(SDLK_KP_ENTER);
    key(SDLK_ESCAPE);
    key(SDLK_BACKSPACE);
    key(SDLK_TAB);
    text(" ");
    key(SDLK_F1);
    key(SDLK_F10);
    key(SDLK_UP);
    key(SDLK_LEFT);
    key(SDLK_RIGHT);
    key(SDLK_DOWN);
    key(SDLK_HOME);
    key(SDLK_END);
    key(SDLK_PAGEUP);
    key(SDLK_PAGEDOWN);
    key(SDLK_INSERT);
    key(SDLK_DELETE);
    key(SDLK_KP_8);            // keypad without Num Lock: Up
    key(SDLK_KP_8, KMOD_NUM);  // with it the digit comes as text input
    text("\xc3\xa9!");         // characters outside ASCII are dropped
    std::vector<int> want = {'a', 'Z', ';', 13, 13, 27, 8, 9, ' ', 0, 59, 0, 68, 0, 72, 0, 75, 0, 77,
                             0, 80, 0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83, 0, 72, '!'};
    std::vector<int> got;
    for (size_t i = 0; i < want.size(); i++) got.push_back(pgetkey());
    EXPECT_EQ(got, want);
    EXPECT_EQ(pkbhit(), 0);  // nothing more, and the test does not block
}

TEST_F(window, presentsclearthechangeandclosingquits) {
    pprintf("setup page");
    EXPECT_TRUE(scr.dirty);
    EXPECT_EQ(pkbhit(), 0);
    EXPECT_FALSE(scr.dirty);  // shown
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    int status = -1;
    try {
        pgetkey();
    } catch (quitexit& q) {
        status = q.status;
    }
    EXPECT_EQ(status, 0);
}

// Alt with a letter gives the letter key's scan code, with a digit, "-" or
// "=" the codes 120-131, with F1-F10 the codes 104-113, each after a zero
// byte; the character the keyboard also types for it is not delivered. Other
// keys with Alt give their usual bytes.
TEST_F(window, altcombinationsbecomezeroandscancode) {
    struct {
        SDL_Keycode sym;
        const char* typed;
        std::vector<int> bytes;
    } cases[] = {
        {SDLK_d, "d", {0, 32}},  {SDLK_q, "q", {0, 16}},   {SDLK_m, "m", {0, 50}},   {SDLK_p, "p", {0, 25}},
        {SDLK_a, "a", {0, 30}},  {SDLK_z, "z", {0, 44}},   {SDLK_l, "l", {0, 38}},   {SDLK_1, "1", {0, 120}},
        {SDLK_0, "0", {0, 129}}, {SDLK_MINUS, "-", {0, 130}}, {SDLK_EQUALS, "=", {0, 131}}, {SDLK_F1, nullptr, {0, 104}},
        {SDLK_F10, nullptr, {0, 113}}, {SDLK_UP, nullptr, {0, 72}}, {SDLK_RETURN, nullptr, {13}}, {SDLK_COMMA, ",", {','}},
    };
    for (auto& k : cases) {
        key(k.sym, KMOD_LALT, k.typed);
        std::vector<int> got;
        for (size_t i = 0; i < k.bytes.size(); i++) got.push_back(pgetkey());
        EXPECT_EQ(got, k.bytes) << SDL_GetKeyName(k.sym);
        EXPECT_EQ(pkbhit(), 0) << SDL_GetKeyName(k.sym);
    }
    key(SDLK_d, KMOD_RALT, "d");  // either Alt key
    key(SDLK_d, 0, "d");          // and without Alt the letter again
    std::vector<int> got;
    for (int i = 0; i < 3; i++) got.push_back(pgetkey());
    EXPECT_EQ(got, (std::vector<int>{0, 32, 'd'}));
}

// What the window shows is the screen model's picture scaled into it (by
// whole pixels, or nearest where the window is not a whole multiple), 4:3
// between black bars, after every kind of change: a text page, a graphics
// screen, a few pixels of it, its palette, and text mode again.
TEST_F(window, thewindowshowsthescreenspicture) {
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; id < 1000 && !w; id++) w = SDL_GetWindowFromID(id);
    ASSERT_NE(w, nullptr);
    phidecursor();
    auto show = [] {
        scr.dirty = 1;
        long p0 = wpresents;
        for (int i = 0; i < 1000 && wpresents == p0; i++) {
            pkbhit();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(wpresents, p0);
    };
    static uint32_t want[GFXW * GFXH];
    auto check = [&](const char* what, int ww, int wh) {
        show();
        int pw, ph;
        prenderbare(want, &pw, &ph, 0);
        int top = (GFXH - ph) / 2;
        SDL_Surface* sf = SDL_GetWindowSurface(w);
        ASSERT_NE(sf, nullptr);
        ASSERT_EQ(sf->w, ww);
        ASSERT_EQ(sf->h, wh);
        double f = std::min((double)ww / GFXW, (double)wh / GFXH);
        int aw = (int)(GFXW * f), ah = (int)(GFXH * f), ax = (ww - aw) / 2, ay = (wh - ah) / 2;
        auto at = [&](int x, int y) { return ((uint32_t*)((char*)sf->pixels + y * sf->pitch))[x] & 0xffffff; };
        int bad = 0;
        for (int y = 0; y < GFXH; y++)
            for (int x = 0; x < GFXW; x++) {
                uint32_t c = y >= top && y < top + ph ? want[(y - top) * GFXW + x] : 0;
                int X = ax + (int)((x + 0.5) * aw / GFXW), Y = ay + (int)((y + 0.5) * ah / GFXH);
                if (at(X, Y) != c && bad++ < 3) ADD_FAILURE() << what << " " << ww << "x" << wh << ": pixel " << x << "," << y;
            }
        // the bars, and with a whole scale every window pixel
        for (int Y = 0; Y < wh; Y += 7)
            for (int X = 0; X < ww; X += 3) {
                int in = X >= ax && X < ax + aw && Y >= ay && Y < ay + ah;
                if (!in && at(X, Y) != 0 && bad++ < 3) ADD_FAILURE() << what << ": bar at " << X << "," << Y;
                if (in && aw % GFXW == 0) {
                    int x = (X - ax) / (aw / GFXW), y = (Y - ay) / (aw / GFXW);
                    uint32_t c = y >= top && y < top + ph ? want[(y - top) * GFXW + x] : 0;
                    if (at(X, Y) != c && bad++ < 3) ADD_FAILURE() << what << ": " << X << "," << Y;
                }
            }
    };
    for (auto size : {std::pair{1280, 960}, std::pair{1600, 960}, std::pair{1000, 750}, std::pair{700, 600}}) {
        SDL_SetWindowSize(w, size.first, size.second);
        ptextmode();
        phidecursor();
        pgotoxy(3, 2);
        pprintf("a setup page");
        check("text", size.first, size.second);
        gopen();
        for (int y = 0; y < GFXH; y++)
            for (int x = 0; x < GFXW; x++) gputpixel(x, y, (x / 7 + y / 5) % 16);
        check("graphics", size.first, size.second);
        for (int x = 0; x < 40; x++) gputpixel(300 + x, 123, 15), gputpixel(5, 400 + x, 0);
        check("pixels changed", size.first, size.second);
        gsetpalette(3, 0x3f);
        check("palette changed", size.first, size.second);
        ptextmode();
        phidecursor();
        pprintf("text again");
        check("text again", size.first, size.second);
    }
}

// A run of a small model that draws every step, once in the window with every
// present made slow on purpose and once headless: the window run takes about
// the headless time, because presents that are not due are skipped and
// presenting never takes more than a tenth of the time. A window that
// waited for each present would need steps x 40 ms.
TEST_F(window, thesteploopdoesnotwaitforpresents) {
    const int steps = 20000;
    auto run = [&]() {
        resetstate();
        gm[1] = 1000, gm[2] = 700;
        gx[1] = -30, gx[2] = 30;
        grmin[1] = grmin[2] = 5, grmax[1] = grmax[2] = 15, gring[1] = gring[2] = 4, gp[1] = gp[2] = 10;
        drawfreq = 1;
        keys("Space wait " + std::to_string(steps) + " Esc Enter");
        initmemory();
        initialize();
        simmodule();
        terminate();
    };
    wpresenthook = [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
    long p0 = wpresents;
    double inwindow = seconds(run);
    long presents = wpresents - p0;
    wpresenthook = nullptr;
    EXPECT_GE(presents, 1);
    EXPECT_LE(presents * 0.040, inwindow / 10 + 0.080) << presents << " presents in " << inwindow << " s";
    pbackend = BACKHEADLESS;
    double headless = seconds(run);
    pbackend = BACKWINDOW;
    // (waiting for each present would take 800 s; the margin only absorbs a
    // loaded machine, where the two runs can meet different loads)
    EXPECT_LT(inwindow, 3 * headless + 1.0) << "window " << inwindow << " s, headless " << headless << " s";
}

// Drawing as fast as it can, a run shows its picture while it runs, at most
// once per display refresh (the dummy display reports 60 Hz or none).
TEST_F(window, arunshowsatmostoneframeperrefresh) {
    gopen();
    static long p0;
    p0 = wpresents;
    // at least 300 ms, and on a loaded machine on until three pictures came
    // (or 10 s went by without them)
    double took = seconds([] {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0;; i++) {
            gputpixel(i % GFXW, 0, 1 + i % 15);  // a step that drew
            pkbhit();
            auto gone = std::chrono::steady_clock::now() - start;
            if (gone >= std::chrono::milliseconds(300) && (wpresents - p0 >= 3 || gone >= std::chrono::seconds(10)))
                break;
        }
    });
    long presents = wpresents - p0;
    EXPECT_GE(presents, 3);
    EXPECT_LE(presents, took * 60 + 2);
}

// A long wait of the step loop serves the window: keys typed during it are
// queued for the run's key test, an Esc ends it at once, and closing the
// window ends the program as closing always does.
TEST_F(window, longwaitskeepthewindowanswering) {
    text("x");
    double took = seconds([] { pwaitus(60000); });
    EXPECT_GE(took, 0.060);  // the wait itself is kept
    ASSERT_EQ(pkbhit(), 1);
    EXPECT_EQ(pgetkey(), 'x');
    key(SDLK_ESCAPE);
    took = seconds([] { pwaitus(30 * 1000000); });
    EXPECT_LT(took, 5);
    ASSERT_EQ(pkbhit(), 1);
    EXPECT_EQ(pgetkey(), 27);
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    int status = -1;
    took = seconds([&] {
        try {
            pwaitus(30 * 1000000);
        } catch (quitexit& q) {
            status = q.status;
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, 5);
}

// The starting scale: the largest whole one whose window, with the window
// manager's frame, fits the usable area (a screen less a 32-pixel panel,
// frames of 2 x 30 pixels); a --scale that does not fit is cut to it.
TEST(windowscale, largestwholescalethatfits) {
    struct {
        int w, h, framew, frameh, want, scale;
    } cases[] = {
        {1920, 1080 - 32, 2, 30, 0, 2},   {1366, 768 - 32, 2, 30, 0, 1}, {3840, 2160 - 32, 2, 30, 0, 4},
        {800, 600 - 32, 2, 30, 0, 1},     {1920, 1080 - 32, 2, 30, 3, 2}, {1920, 1080 - 32, 2, 30, 1, 1},
        {3840, 2160 - 32, 2, 30, 4, 4},   {3840, 2160 - 32, 2, 30, 2, 2}, {800, 600 - 32, 2, 30, 2, 1},
        {1280, 960, 0, 0, 0, 2},          {1280, 960, 2, 30, 0, 1},      {640, 480, 2, 30, 0, 1},
        {320, 200, 0, 0, 0, 1},           {20000, 20000, 0, 0, 0, 16},
    };
    for (auto& k : cases)
        EXPECT_EQ(wfitscale(k.w, k.h, k.framew, k.frameh, k.want), k.scale)
            << k.w << " x " << k.h << " frame " << k.framew << " x " << k.frameh << " want " << k.want;
}

// A movie captured in the window keeps each picture as long as it was shown:
// steps come 16 ms apart (the delay), closer than 2/100 s, so frames are
// merged (unmerged, delays of 1/100 s would appear); every delay is 2/100 s
// or more, and they add up to the time the capture took.
TEST_F(window, acapturedmovietakesthedelaysofrealtime) {
    pageturn = 1;
    drawfreq = 1;
    delay = 16000;
    for (int p = 1; p <= 10; p++) {
        x[p] = (float)(p * 9 - 50), y[p] = 0, z[p] = 0;
        vx[p] = 1, vy[p] = 0.5f, vz[p] = 0;
        c[p] = c1[p] = 10;
    }
    nump = 10;
    char msg[128];
    ASSERT_EQ(pscript("Space \"v\" wait 60 \"v\" Esc Enter", "test", msg, sizeof msg), 0) << msg;
    initmemory();
    initialize();
    double secs = seconds(simmodule);
    terminate();
    movie m = readgif("UNTITL00.GIF");
    ASSERT_TRUE(m.ok);
    int total = 0;
    for (auto& f : m.frames) {
        EXPECT_GE(f.delay, 2);
        total += f.delay;
    }
    EXPECT_GT(m.frames.size(), 10u);
    EXPECT_NEAR(total / 100.0, secs, 0.1 + secs * 0.1);
}

// CPU seconds used so far by process pid
double cputime(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t p = s.rfind(')');
    if (p == std::string::npos) return -1;
    std::istringstream in(s.substr(p + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return double(utime + stime) / sysconf(_SC_CLK_TCK);
}

// A 502-particle encounter loaded from SPEED.SET on the Properties page and
// started: the keys leave the program in the opening pause of the run.
const char* speedset =
    "SPEED\r\n"
    "0 0 30 1.000000 1.000000 0 1 2 2 1 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 2 20 10 25 0 0 10\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 700.000000 2 16 10 25 40 15 13\r\n"
    "14.000000 0.600000 25.000000 60.000000 -80.000000 0 0 0 0 0 0 0 0 0\r\n";
const char* startspeed = "Down Down Down Down Right \"speed\" Enter F2 F4 F2 F2 F1 F1\n";

int havex() { return system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0; }

// Idle in a window on a virtual X server, the program uses less than 2 % of
// one core: on a setup page, in the opening pause of a run and in the key
// wait after a run (the keys preloaded with --keys take it there; the text
// dump at their end shows that the program has got there and asks for a key).
TEST_F(fresh, idlesinthewindowwithintwopercent) {
    if (!havex()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    std::ofstream("SPEED.SET", std::ios::binary) << speedset;
    struct {
        const char* what;
        std::string keys;
    } cases[] = {
        {"setup page", ""},
        {"opening pause", startspeed},
        {"wait after the run", std::string(startspeed) + "Space wait 50 Esc\n"},
    };
    for (auto& k : cases) {
        std::ofstream("keys.txt") << k.keys << " text ready.txt\n";
        std::remove("pid.txt");
        std::remove("ready.txt");
        std::string cmd = std::string("unset SDL_VIDEODRIVER; ") + KALVORN_BIN + " --keys keys.txt 2>err.txt & echo $! >pid.txt; wait";
        const char* argv[] = {KALVORN_SRC "/scripts/xrun", "sh", "-c", cmd.c_str(), nullptr};
        pid_t xvfb;
        ASSERT_EQ(posix_spawn(&xvfb, argv[0], nullptr, nullptr, (char**)argv, environ), 0);
        int pid = 0;
        for (int i = 0; i < 400 && !pid; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream("pid.txt") >> pid;
        }
        ASSERT_GT(pid, 0) << k.what;
        // window up and keys typed (however loaded the machine), then the
        // picture shown
        for (int i = 0; i < 600 && !std::filesystem::exists("ready.txt"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(std::filesystem::exists("ready.txt")) << k.what << ": the keys did not get there";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double c0 = cputime(pid);
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        double c1 = cputime(pid);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        kill(pid, SIGTERM);
        int st;
        waitpid(xvfb, &st, 0);
        ASSERT_GE(c0, 0) << k.what << ": the program ended early: " << slurp("err.txt");
        ASSERT_GE(c1, 0) << k.what << ": the program ended early: " << slurp("err.txt");
        EXPECT_LT((c1 - c0) / wall, 0.02) << k.what << ": " << (c1 - c0) << " s of CPU in " << wall << " s";
        EXPECT_EQ(slurp("err.txt"), "") << k.what;  // the window opened without complaint
    }
}

// Runs a shell script under a virtual X server with a screen of the given
// size. The script has "start ARGS" (the program in the background, its
// window in $W), "k KEY..." (xdotool keys into the window) and "finish" (the
// program's status into status.txt, its stderr in err.txt).
void underx(const std::string& screen, const std::string& body) {
    std::ofstream("x.sh") << "unset SDL_VIDEODRIVER\n"
                             // (the X11 libraries that SDL loads at run time leak
                             // where no suppression can name them)
                             // (env: a background job of the shell would ignore SIGINT)
                             "start() { ASAN_OPTIONS=detect_leaks=0 env --default-signal=INT " << KALVORN_BIN << " \"$@\" 2>err.txt & P=$!\n"
                             // (a search fails outright when a window it meets
                             // goes meanwhile, as a window manager's may)
                             "  W=; for i in $(seq 100); do\n"
                             "    W=$(xdotool search --onlyvisible --name Kalvorn 2>/dev/null | head -1)\n"
                             "    [ -n \"$W\" ] && break; sleep 0.1; done; sleep 0.5; }\n"
                             "k() { for a in \"$@\"; do xdotool key --window $W \"$a\"; sleep 0.2; done; }\n"
                             "finish() { wait $P; echo $? >status.txt; }\n"
                          << body << "\n";
    system(("timeout 60 " KALVORN_SRC "/scripts/xrun -s '-screen 0 " + screen + "x24' sh x.sh >x.txt 2>&1").c_str());
}

// In a run going as fast as it can in the real window, the keys typed act at
// once: Esc ends the run (which never ends by itself), Enter returns to the
// setup pages and F3 leaves the program.
TEST_F(fresh, escendsafastrunintherealwindow) {
    if (!havex()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    std::ofstream("SPEED.SET", std::ios::binary) << speedset;
    std::ofstream("keys.txt") << startspeed << "Space\n";
    underx("1280x1024", "start --keys keys.txt; sleep 1; k Escape Return F3; finish");
    EXPECT_EQ(slurp("status.txt"), "0\n") << slurp("err.txt") << slurp("x.txt");
    EXPECT_EQ(slurp("err.txt"), "");
}

// The window opens at the largest whole scale that fits the screen; a
// --scale that does not fit is cut to it with one line on stderr. A window
// destroyed under the program (not closed through a window manager), on a
// setup page or while a run waits out its longest delay, ends it as closing
// does: status 0 and nothing on stderr. Under a window manager the scale
// leaves room for its frame.
TEST_F(fresh, windowsizeandawindowdestroyedunderit) {
    if (!havex()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    std::ofstream("SPEED.SET", std::ios::binary) << speedset;
    std::ofstream("delay.txt") << startspeed << "\"=============\" Space text ready.txt\n";
    std::ofstream("ready.keys") << "text ready.txt\n";
    struct {
        const char* screen;
        const char* args;
        const char* size;
        const char* err;
    } cases[] = {
        {"1920x1080", "", "1280x960", ""},
        {"800x600", "", "640x480", ""},
        {"3840x2160", "", "2560x1920", ""},
        {"1920x1080", "--scale 3", "1280x960",
         "kalvorn: --scale 3 does not fit the display's usable area of 1920 x 1080; using 2\n"},
        {"1920x1080", "--scale 1", "640x480", ""},
        {"1280x1024", "--keys delay.txt", "1280x960", ""},
        // a window manager's frame of 2 x 25 pixels round 1280 x 960 does
        // not fit 980 rows
        {"1280x980", "", "1280x960", ""},
        {"1280x980", "wm", "640x480", ""},
        {"1280x980", "wm --scale 2", "640x480",
         "kalvorn: --scale 2 does not fit the display's usable area of 1280 x 980; using 1\n"},
    };
    int havewm = system("command -v openbox >/dev/null 2>&1") == 0;
    for (auto& k : cases) {
        std::string args = k.args, wm;
        if (args.rfind("wm", 0) == 0) {
            if (!havewm) continue;  // (openbox is in scripts/deps)
            // (the manager is up once it tells the number of desktops)
            args = args.substr(2), wm = "openbox >/dev/null 2>&1 & for i in $(seq 100); do"
                                        " xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.1; done; ";
        }
        std::remove("status.txt");
        // the size is read once the program has sized its window and asks
        // for a key, which the text dump at the end of its keys shows; a busy
        // window manager may set its frame later still, and the window is
        // sized again then, so the size is read until it holds the one
        // expected for 0.3 s
        std::remove("ready.txt");
        if (args.find("--keys") == std::string::npos) args = " --keys ready.keys " + args;
        std::string read = "xdotool getwindowgeometry $W >geometry.txt; grep -q 'Geometry: " + std::string(k.size) +
                           "$' geometry.txt";
        underx(k.screen, wm + "start " + args + "; for i in $(seq 100); do [ -e ready.txt ] && break; sleep 0.1; done\n" +
                             "for i in $(seq 30); do " + read + " && { sleep 0.3; " + read + " && break; }; sleep 0.2; done\n" +
                             "xdotool windowclose $W; finish");
        std::string what = std::string(k.screen) + " " + k.args;
        EXPECT_EQ(slurp("status.txt"), "0\n") << what << ": " << slurp("x.txt");
        EXPECT_EQ(slurp("err.txt"), k.err) << what;
        EXPECT_NE(slurp("geometry.txt").find(std::string("Geometry: ") + k.size), std::string::npos)
            << what << ": " << slurp("geometry.txt");
    }
}

// A window manager too busy to set its frame within the program's wait (as
// on a loaded machine), or one started after the program: the window is
// sized without the frame first, and again once the frame comes. A stand-in
// manager (setprop.py) announces itself on the root window (or not yet) and
// sets the frame of 2 x 25 pixels when the test says; 1280 x 960 with it
// does not fit 980 rows.
TEST_F(fresh, awindowmanagersframethatcomeslateresizesthewindow) {
    if (!havex()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // setprop.py WINDOW|root NAME TYPE VALUE...: sets a 32-bit property, then
    // holds its connection until its input ends (so that the server does not
    // reset and drop the property)
    std::ofstream("setprop.py") <<
    "import ctypes, sys\n"
    "x = ctypes.CDLL(\"libX11.so.6\")\n"
    "x.XOpenDisplay.restype = ctypes.c_void_p\n"
    "x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
    "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
    "x.XInternAtom.restype = ctypes.c_ulong\n"
    "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
    "x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]\n"
    "d = x.XOpenDisplay(None)\n"
    "root = x.XDefaultRootWindow(d)\n"
    "w = root if sys.argv[1] == \"root\" else int(sys.argv[1], 0)\n"
    "vals = [root if v == \"root\" else int(v, 0) for v in sys.argv[4:]]\n"
    "data = (ctypes.c_long * len(vals))(*vals)\n"
    "x.XChangeProperty(d, w, x.XInternAtom(d, sys.argv[2].encode(), 0), {\"WINDOW\": 33, \"CARDINAL\": 6}[sys.argv[3]], 32, 0, data, len(vals))\n"
    "x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
    "x.XSync(d, 0)\n"
    "print(\"set\", flush=True)\n"
    "sys.stdin.read()  # holds the connection, so the server does not reset and drop the property\n";
    std::ofstream("ready.keys") << "text ready.txt\n";
    struct {
        const char* args;
        const char* announce;  // a root property the stand-in sets before the program starts
        const char* err;
    } cases[] = {
        {"", "_NET_SUPPORTING_WM_CHECK WINDOW root", ""},
        {"--scale 2", "_NET_SUPPORTING_WM_CHECK WINDOW root",
         "kalvorn: --scale 2 does not fit the display's usable area of 1280 x 980; using 1\n"},
        {"", "KALVORN_NOTHING CARDINAL 0", ""},
    };
    for (auto& k : cases) {
        for (const char* f : {"status.txt", "ready.txt", "set.txt", "hold", "before.txt", "geometry.txt"}) std::remove(f);
        underx("1280x980", std::string("mkfifo hold; python3 setprop.py root ") + k.announce + " <hold >set.txt &"
                                       " exec 9>hold; for i in $(seq 200); do [ -s set.txt ] && break; sleep 0.05; done\n"
                                       "start --keys ready.keys " +
                                k.args +
                                "; for i in $(seq 100); do [ -e ready.txt ] && break; sleep 0.1; done\n"
                                "xdotool getwindowgeometry $W >before.txt\n"
                                "python3 setprop.py $W _NET_FRAME_EXTENTS CARDINAL 1 1 20 5 </dev/null >/dev/null\n"
                                "for i in $(seq 100); do xdotool getwindowgeometry $W >geometry.txt;"
                                " grep -q 'Geometry: 640x480' geometry.txt && break; sleep 0.1; done\n"
                                "xdotool windowclose $W; finish; exec 9>&-");
        EXPECT_EQ(slurp("set.txt"), "set\n") << k.args << ": " << slurp("x.txt");
        EXPECT_NE(slurp("before.txt").find("Geometry: 1280x960"), std::string::npos) << k.args << k.announce << ": " << slurp("before.txt");
        EXPECT_NE(slurp("geometry.txt").find("Geometry: 640x480"), std::string::npos) << k.args << k.announce << ": " << slurp("geometry.txt");
        EXPECT_EQ(slurp("status.txt"), "0\n") << k.args << ": " << slurp("x.txt");
        EXPECT_EQ(slurp("err.txt"), k.err) << k.args;
    }
}

// A movie being captured when the window goes is written as on closing,
// whether the window is destroyed or its connection to the X server is cut
// (xkill, xdotool windowkill), and so is one whose program is stopped by
// SIGINT (Ctrl+C in its terminal), SIGTERM or SIGHUP (the session ending),
// which then ends as the signal ends it: the GIF is there, no temporary or
// claim's marker is left.
TEST_F(fresh, amoviebeingcapturedsurvivesthewindowgoing) {
    if (!havex()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    std::ofstream("SPEED.SET", std::ios::binary) << speedset;
    std::ofstream("movie.txt") << startspeed << "\"=======\" Space \"v\"\n";
    const struct {
        const char* how;
        const char* status;
    } cases[] = {
        {"xdotool windowclose $W", "0\n"},
        {"xdotool windowkill $W", "0\n"},
        {"kill -INT $P", "130\n"},
        {"kill -TERM $P", "143\n"},
        {"kill -HUP $P", "129\n"},
    };
    for (auto& k : cases) {
        for (auto& f : std::filesystem::directory_iterator(".")) {
            std::string n = f.path().filename().string();
            if (n.rfind(".kalvorn-", 0) == 0 || n.find(".GIF") != std::string::npos) std::filesystem::remove(f.path());
        }
        std::remove("status.txt");
        underx("1280x1024", std::string("start --keys movie.txt; sleep 1; ") + k.how + "; finish");
        EXPECT_EQ(slurp("status.txt"), k.status) << k.how << ": " << slurp("x.txt");
        EXPECT_EQ(slurp("err.txt"), "") << k.how;
        movie m = readgif("SPEED00.GIF");
        EXPECT_TRUE(m.ok) << k.how;
        EXPECT_GE(m.frames.size(), 2u) << k.how;
        for (auto& f : std::filesystem::directory_iterator("."))
            EXPECT_NE(f.path().filename().string().rfind(".kalvorn-", 0), 0u) << k.how << ": " << f.path();
    }
}

// Keys typed into the real window on a virtual X server, as a user types
// them: a number on the Galaxies page, a settings-file name on the Properties
// page, Enter, arrows and function keys; the saved file shows what arrived.
// Alt+1 and Alt+W come as a zero byte and a scan code, which neither field
// takes; the "1" and "w" of those keys do not arrive.
TEST_F(fresh, keystypedintoarealwindowreachtheprogram) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    // (under the sanitizers the X11 libraries that SDL loads at run time
    // leak where no suppression can name them, so leak checking is off here)
    std::ofstream("type.sh") << "unset SDL_VIDEODRIVER\n"
                             << "ASAN_OPTIONS=detect_leaks=0 " << KALVORN_BIN << " 2>err.txt & P=$!\n"
                                "W=$(timeout 10 xdotool search --sync --onlyvisible --name Kalvorn | head -1)\n"
                                "k() { for a in \"$@\"; do xdotool key --window $W \"$a\"; sleep 0.1; done; }\n"
                                "t() { xdotool type --window $W --delay 60 \"$1\"; sleep 0.1; }\n"
                                "sleep 0.5\n"
                                "k F2 Down BackSpace; t 12.5; k alt+1 Return F2 F2\n"  // y of galaxy 1, then back round
                                "k Down Down Down Down Down Right; t xw; k alt+w; t in; k Return F3\n"
                                "wait $P; echo $? >status.txt\n";
    int st = system("timeout 60 " KALVORN_SRC "/scripts/xrun sh type.sh >/dev/null 2>&1");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(slurp("status.txt"), "0\n") << slurp("err.txt");
    std::string saved = slurp("XWIN.SET");
    EXPECT_EQ(saved.substr(0, 8), "UNTITL\r\n") << saved;
    EXPECT_NE(saved.find("\r\n0.000000 12.500000 0.000000"), std::string::npos) << saved;
}

// A left-button drag and a wheel notch in the real window turn and zoom the
// view as the keys they stand for: the snapshot equals one made headless
// with those keys.
TEST_F(fresh, mouseinarealwindowactsastheviewkeys) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    std::ofstream("MS.SET", std::ios::binary)
        << "MS\r\n"
           "0 0 30 1.000000 1.000000 0 1 2 1 1 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
           "-28.590950 21.728781 28.590950 0.096480 -0.233040 -0.096480 1000.000000 4 20 2 5 0 0 10\r\n"
           "28.590950 -21.728781 -28.590950 -0.096480 0.233040 0.096480 1000.000000 4 20 2 5 45 30 13\r\n"
           "25.000000 1.000000 45.000000 0.000000 -150.000000 0 0 0 0 0 0 0 0 0\r\n";
    // 8 motions of (5, -2) at scale 1: 40 pixels right, 16 up
    std::ofstream("mouse.sh") << "unset SDL_VIDEODRIVER\n"
                              << "ASAN_OPTIONS=detect_leaks=0 " << KALVORN_BIN << " --scale 1 2>err.txt & P=$!\n"
                                 "W=$(timeout 10 xdotool search --sync --onlyvisible --name Kalvorn | head -1)\n"
                                 "k() { for a in \"$@\"; do xdotool key --window $W \"$a\"; sleep 0.1; done; }\n"
                                 "sleep 0.5\n"
                                 "k Down Down Down Down Right m s Return F2 F2 F2 F1 F1; sleep 0.3\n"
                                 "xdotool mousemove --window $W 300 300 mousedown 1; sleep 0.1\n"
                                 "for i in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative 5 -2; sleep 0.05; done\n"
                                 "xdotool mouseup 1; sleep 0.1; xdotool click 4; sleep 0.3\n"
                                 "k s; for i in $(seq 100); do [ -e MS00.SNP ] && [ -e MS00.PNG ] && break; sleep 0.1; done\n"
                                 "mv MS00.SNP window.snp; rm MS00.PNG; k Escape Return F3\n"
                                 "wait $P; echo $? >status.txt\n";
    int st = system("timeout 60 " KALVORN_SRC "/scripts/xrun -s '-screen 0 1024x768x24' sh mouse.sh >/dev/null 2>&1");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(slurp("status.txt"), "0\n") << slurp("err.txt");
    std::ofstream("keys.txt") << "Down Down Down Down Right \"ms\" Enter F2 F2 F2 F1 F1 \",,,,,;;i\" \"s\" Esc Enter F3\n";
    std::string cmd = std::string(KALVORN_BIN) + " --headless --keys keys.txt >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string bykeys = slurp("MS00.SNP");
    EXPECT_EQ(bykeys.substr(0, 3), "22 ");
    EXPECT_EQ(slurp("window.snp"), bykeys);
}

TEST_F(fresh, withoutadisplaythewindowrefusestostart) {
    std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 ") + KALVORN_BIN +
                      " 2>err.txt >out.txt";
    int st = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    std::string err = slurp("err.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
}

}  // namespace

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
    static void key(SDL_Keycode sym, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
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

TEST_F(window, adrawingrunispacedbythedisplay) {
    gopen();
    EXPECT_EQ(pkbhit(), 0);  // the first picture is shown at once
    using clk = std::chrono::steady_clock;
    auto t0 = clk::now();
    for (int i = 0; i < 6; i++) {
        gputpixel(i, 0, 15);  // a step that drew
        pkbhit();
    }
    double drawing = std::chrono::duration<double>(clk::now() - t0).count();
    EXPECT_GT(drawing, 5 * 0.014);  // one shown frame each, at 60 Hz or slower
    t0 = clk::now();
    for (int i = 0; i < 1000; i++) pkbhit();  // steps that drew nothing wait for nothing
    EXPECT_LT(std::chrono::duration<double>(clk::now() - t0).count(), 0.5);  // a frame each would take 16 s
}

// A movie captured in the window keeps each picture as long as it was shown:
// frames come at the display's pace (60 Hz here), closer than 2/100 s, so
// they are merged; every delay is 2/100 s or more, and they add up to the
// time the capture took.
TEST_F(window, acapturedmovietakesthedelaysofrealtime) {
    pageturn = 1;
    drawfreq = 1;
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
    auto t0 = std::chrono::steady_clock::now();
    simmodule();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    terminate();
    movie m = readgif("UNTITL00.GIF");
    ASSERT_TRUE(m.ok);
    int total = 0;
    for (auto& f : m.frames) {
        EXPECT_GE(f.delay, 2);
        total += f.delay;
    }
    EXPECT_LT(m.frames.size(), 50u) << "frames 1/60 s apart are merged";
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

TEST_F(fresh, idlesonasetuppagewithintwopercent) {
    if (system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // the real program in a window on a virtual X server, waiting for a key
    std::string cmd = std::string("unset SDL_VIDEODRIVER; ") + KALVORN_BIN + " 2>err.txt & echo $! >pid.txt; wait";
    const char* argv[] = {"xvfb-run", "-a", "sh", "-c", cmd.c_str(), nullptr};
    pid_t xvfb;
    ASSERT_EQ(posix_spawnp(&xvfb, "xvfb-run", nullptr, nullptr, (char**)argv, environ), 0);
    int pid = 0;
    for (int i = 0; i < 100 && !pid; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream("pid.txt") >> pid;
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // window up, first page drawn
    double c0 = cputime(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double c1 = cputime(pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(pid, SIGTERM);
    int st;
    waitpid(xvfb, &st, 0);
    ASSERT_GE(c0, 0) << "the program ended early: " << slurp("err.txt");
    ASSERT_GE(c1, 0) << "the program ended early: " << slurp("err.txt");
    EXPECT_LT((c1 - c0) / wall, 0.02) << (c1 - c0) << " s of CPU in " << wall << " s";
    EXPECT_EQ(slurp("err.txt"), "");  // the window opened without complaint
}

// Keys typed into the real window on a virtual X server, as a user types
// them: a number on the Galaxies page, a settings-file name on the Properties
// page, Enter, arrows and function keys; the saved file shows what arrived.
TEST_F(fresh, keystypedintoarealwindowreachtheprogram) {
    if (system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    // (under the sanitizers the X11 libraries that SDL loads at run time
    // leak where no suppression can name them, so leak checking is off here)
    std::ofstream("type.sh") << "unset SDL_VIDEODRIVER\n"
                             << "ASAN_OPTIONS=detect_leaks=0 " << KALVORN_BIN << " 2>err.txt & P=$!\n"
                                "W=$(timeout 10 xdotool search --sync --onlyvisible --name Kalvorn | head -1)\n"
                                "k() { for a in \"$@\"; do xdotool key --window $W \"$a\"; sleep 0.1; done; }\n"
                                "t() { xdotool type --window $W --delay 60 \"$1\"; sleep 0.1; }\n"
                                "sleep 0.5\n"
                                "k F2 Down BackSpace; t 12.5; k Return F2 F2\n"  // y of galaxy 1, then back round
                                "k Down Down Down Down Down Right; t xwin; k Return F3\n"
                                "wait $P; echo $? >status.txt\n";
    int st = system("timeout 60 xvfb-run -a sh type.sh >/dev/null 2>&1");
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
    if (system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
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
                                 "k s; sleep 0.2; mv MS00.SNP window.snp; rm MS00.PNG; k Escape Return F3\n"
                                 "wait $P; echo $? >status.txt\n";
    int st = system("timeout 60 xvfb-run -a -s '-screen 0 1024x768x24' sh mouse.sh >/dev/null 2>&1");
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

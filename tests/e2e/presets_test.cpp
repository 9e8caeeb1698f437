// The presets through the real program: picked on the Catalog page or named
// on the command line, each passes the check, runs to the time at which it
// resembles the real pair, and shows both disks there. Also the command line
// for a settings file, the home folder of menu runs, and a program without
// presets.
#include "decode.h"
#include <unistd.h>

#include "e2e.h"

namespace {

// pixels of colour rgb in a PNG
long countrgb(const std::string& path, uint32_t rgb) {
    std::vector<uint32_t> px = readrgb(path);
    if (px.empty()) return -1;
    long n = 0;
    for (uint32_t c : px) n += c == rgb;
    return n;
}

struct preset {
    const char* file;
    int index;  // row on the Catalog page
    int t0, when;
    int disk2;
    const char* stop;  // the line of the pause at its time
};
const preset presets[] = {
    {"ARP295.SET", 0, -1600, 1262, 0, "t = 1262: Arp 295 as published; Space to go on"},
    {"M51.SET", 1, -1580, 757, 1, "t = 757: M51 and NGC 5195 as published; Space to go on"},
    {"MICE.SET", 2, -1950, 1921, 1, "t = 1921: the Mice as published; Space to go on"},
    {"ANTENN.SET", 3, -2000, 3000, 1, "t = 3000: the Antennae's orbit with point masses; Space to go on"},
};

TEST_F(e2e, eachpresetrunstoitstimeandshowsbothdisks) {
    for (const preset& p : presets) {
        for (int bycatalog = 0; bycatalog <= 1; bycatalog++) {
            SCOPED_TRACE(std::string(p.file) + (bycatalog ? " from the Catalog" : " on the command line"));
            std::string keys = bycatalog ? "F5 " : "";
            for (int i = 0; i < p.index; i++) keys += "Down ";
            if (bycatalog) keys += "Enter ";
            // the presets run with a delay to be watched in the window; five
            // "-" take it down to 0, each at a step of its own. Picked in the
            // Catalog or named on the command line, the run pauses at the
            // preset's time (the long wait ends there).
            keys += "F1 text check.txt F1 text start.txt Space \"-----\" wait 100000"
                    " shot run.png text run.txt Esc Enter F3\n";
            put("keys.txt", keys);
            std::string args = "--headless --keys keys.txt";
            if (!bycatalog) args += std::string(" '" KALVORN_SRC "/examples/") + p.file + "'";
            ASSERT_EQ(kalvorn(args), 0) << errout;
            EXPECT_EQ(line("check.txt", 24).substr(0, 11), " F1 - Run  ");
            EXPECT_EQ(line("start.txt", 2).substr(0, 16), "    time: " + std::to_string(p.t0) + std::string(6 - std::to_string(p.t0).size(), ' '));
            // the clock shown at the picture: the preset's time
            int shown = atoi(line("run.txt", 2).c_str());
            std::string bottom = line("run.txt", 30);
            EXPECT_EQ(shown, p.when);
            EXPECT_EQ(bottom.substr(0, strlen(p.stop) + 1), std::string(p.stop) + " ");
            EXPECT_GT(countrgb((dir / "run.png").string(), 0x55FF55), 50);  // galaxy 1's disk, light green
            if (p.disk2) {
                EXPECT_GT(countrgb((dir / "run.png").string(), 0xFF55FF), 50);  // galaxy 2's, light magenta
            }
        }
    }
}

// A file named on the command line is a preset when it is a copy of one (or
// listed in a catalog.txt beside it): a copy pauses at the preset's time from
// its view; an edited copy is a file of its own, from the program start's
// view, and runs on.
TEST_F(e2e, acopyofapresetonthecommandlineisthepreset) {
    std::filesystem::copy_file(KALVORN_SRC "/examples/MICE.SET", dir / "MICE.SET");
    std::string edited = get("MICE.SET");
    edited.replace(edited.find("-1950.000000"), 12, "-1940.000000");
    put("OWN.SET", edited);
    put("keys.txt", "F1 F1 Space \"-----\" wait 5000 text run.txt Esc Enter F3\n");
    ASSERT_EQ(kalvorn("--headless --keys keys.txt MICE.SET"), 0) << errout;
    EXPECT_EQ(line("run.txt", 2).substr(0, 14), "          1921");
    EXPECT_EQ(line("run.txt", 30).substr(0, 32), "t = 1921: the Mice as published;");
    ASSERT_EQ(kalvorn("--headless --keys keys.txt OWN.SET"), 0) << errout;
    EXPECT_GT(atoi(line("run.txt", 2).c_str()), 3000);  // ran on past 1921
    EXPECT_EQ(line("run.txt", 30), std::string(80, ' '));
}

// A preset's view is its recordings' too: after the Catalog load, playing
// back the preset's own recording shows it from the preset's view; playing
// back a recording of another name is a run of another file, from the view
// of program start.
TEST_F(e2e, aplaybackkeepsapresetsviewonlyforitsownrecording) {
    put("OWN.SET", "OWN\r\n0 2 2 1.000000 1.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
                   "-28.590950 21.728781 28.590950 0.096480 -0.233040 -0.096480 1000.000000 4 20 2 5 0 0 10\r\n"
                   "28.590950 -21.728781 -28.590950 -0.096480 0.233040 0.096480 1000.000000 4 20 2 5 45 30 13\r\n"
                   "25.000000 1.000000 45.000000 0.000000 -150.000000 0 0 0 0 0 0 0 0 0\r\n");
    put("keys.txt", "F1 F1 Space wait 1000 Enter F3\n");
    ASSERT_EQ(kalvorn("--headless --keys keys.txt OWN.SET"), 0) << errout;
    put("keys.txt", "F5 Down Down Enter Down Down Right Right F1 F1 Space \"-----\" wait 100000 Enter F3\n");
    ASSERT_EQ(kalvorn("--headless --keys keys.txt"), 0) << errout;
    ASSERT_TRUE(has("OWN.SIM") && has("MICE.SIM"));
    const struct {
        const char* name;
        const char* zoom;
    } cases[] = {{"mice", "    zoom: 45% "}, {"own", "    zoom: 100% "}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Input file, then the recording's name in the Simulation Name's box
        put("keys.txt", std::string("F5 Down Down Enter Down Right Up Right Backspace Backspace Backspace Backspace \"") +
                            k.name + "\" Enter F1 F1 text start.txt Esc Enter F3\n");
        ASSERT_EQ(kalvorn("--headless --keys keys.txt"), 0) << errout;
        EXPECT_EQ(line("start.txt", 6).substr(0, strlen(k.zoom)), k.zoom);
    }
}

// A Catalog or command-line load counts as F4 for the runs' start: paging
// through the Galaxies and Particles pages keeps the preset's Initial Time;
// an edited Galaxies value brings back the pages' rule (no F4 since: the
// clock starts at 0), and F4 gives the start again.
TEST_F(e2e, aloadstartsattheinitialtimeuntilagalaxyvalueisedited) {
    const struct {
        const char* pages;
        const char* shown;
    } cases[] = {
        {"F2 F2 F2", "    time: -1950 "},
        {"F2 Backspace \"0\" Enter F2 F2", "    time: 0 "},
        {"F2 Backspace \"0\" Enter F4 F2 F2", "    time: -1950 "},
        {"F2 Enter F2 F2", "    time: -1950 "},  // a value left as it was is no edit
    };
    for (int cmdline = 0; cmdline <= 1; cmdline++)
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.pages) + (cmdline ? " after the command line" : " after the Catalog"));
            put("keys.txt", std::string(cmdline ? "" : "F5 Down Down Enter ") + k.pages +
                                " F1 F1 text start.txt Esc Enter F3\n");
            std::string args = "--headless --keys keys.txt";
            if (cmdline) args += " '" KALVORN_SRC "/examples/MICE.SET'";
            ASSERT_EQ(kalvorn(args), 0) << errout;
            EXPECT_EQ(line("start.txt", 2).substr(0, strlen(k.shown)), k.shown);
        }
}

TEST_F(e2e, asettingsfileonthecommandline) {
    put("OWN.SET", "OWN\r\n0 1 30 2.000000 2.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n");
    put("keys.txt", "text p.txt F3\n");
    for (const char* name : {"OWN.SET", "./OWN.SET"}) {
        ASSERT_EQ(kalvorn(std::string("--headless --keys keys.txt ") + name), 0) << errout;
        EXPECT_EQ(line("p.txt", 5).substr(20, 7), ": OWN  ") << name;
        EXPECT_EQ(line("p.txt", 7).substr(20, 7), ": RAM  ") << name;
        EXPECT_EQ(line("p.txt", 15).substr(20, 5), ": 2  ") << name;
    }
    // a file that cannot be read: one line, status 2, before any window (no
    // display here, so a window would fail differently)
    std::filesystem::create_directory(dir / "DIR.SET");
    for (const char* name : {"missing.SET", "DIR.SET", "lower.set"}) {
        EXPECT_EQ(kalvorn(std::string("DISPLAY= ") + name), 2) << name;
        EXPECT_EQ(errout, std::string("kalvorn: cannot read the settings file ") + name + "\n");
    }
    EXPECT_EQ(kalvorn("--help"), 0);
    EXPECT_NE(out.find("FILE.SET"), std::string::npos) << out;
    EXPECT_NE(out.find("--home"), std::string::npos) << out;
}

TEST_F(e2e, homeoptionworksinthekalvornfolderofthehomefolder) {
    std::filesystem::create_directory(dir / "home");
    // Save Settings as X; the key script is named from the starting folder
    put("keys.txt", "Down Down Down Down Down Right \"x\" Enter F3\n");
    std::string home = "HOME='" + (dir / "home").string() + "'";
    ASSERT_EQ(kalvorn("--home --headless --keys keys.txt", home), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "home/Kalvorn/X.SET"));
    EXPECT_FALSE(has("X.SET"));
    // a second start finds the folder there, and removes what a killed
    // program left there (a temporary of a process no longer running); a
    // home folder that cannot hold it is refused with status 2
    put("home/Kalvorn/.kalvorn-999999999-abcdef", "half");
    ASSERT_EQ(kalvorn("--home --headless --keys keys.txt", home), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "home/Kalvorn/.kalvorn-999999999-abcdef"));
    put("home/file", "");
    EXPECT_EQ(kalvorn("--home --headless --keys keys.txt", "HOME='" + (dir / "home/file").string() + "'"), 2);
}

TEST_F(e2e, aprogramwithoutpresetslistsonlythedirectory) {
    std::filesystem::copy_file(KALVORN_BIN, dir / "alone");
    put("keys.txt", "F5 text empty.txt Enter Up Down text still.txt Esc text p.txt F3\n");
    ASSERT_EQ(kalvorn("--version"), 0);
    std::string cmd = "cd '" + dir.string() + "' && ./alone --headless --keys keys.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(line("empty.txt", 6).substr(0, 63), "    no presets found and no .SET files in the current directory");
    EXPECT_EQ(line("empty.txt", 22), "   Help:" + std::string(72, ' '));
    EXPECT_EQ(line("still.txt", 1), line("empty.txt", 1));
    EXPECT_EQ(line("p.txt", 1).substr(69, 10), "Properties");
}

}  // namespace

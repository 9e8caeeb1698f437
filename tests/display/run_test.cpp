// A whole run of the real program, headless: settings loaded on the
// Properties page, view keys in the opening pause, the panel's text dump and
// a snapshot file byte for byte.
#include "e2e/e2e.h"

namespace {

using headlessrun = e2e;

// Galaxy 1 alone: its nucleus and one ring of 4 particles at radius 10;
// time step 0.5, cross style, tracking galaxy 1, Doppler colours.
const char* settings =
    "E2E\r\n"
    "0 0 30 0.500000 0.500000 0 1 2 2 1 1 1 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 10 10 1 4 0 0 10\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 13\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 0 0 0\r\n";

std::string pad(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST_F(headlessrun, panelandsnapshotoftheopeningpause) {
    put("E2E.SET", settings);
    ASSERT_EQ(script("Down Down Down Down Right \"e2e\" Enter F2 F2 F2 F1 F1\n"
                     "\"i\" \"=\" \",\" \"k\" text panel.txt\n"
                     "\"s\" text snap.txt\n"
                     "Space wait 3 Esc text end.txt Enter F3\n"),
              0)
        << errout;
    const char* rows[] = {
        " simname: E2E",    "    time: 0.000", "          0.0 Myr", "timestep: 0.500", "   delay: 100",
        "    zoom: 150%",   "x offset: 0.00",  "y offset: 0.00",    "a rotate: 5",     "b rotate: 0",
        "c rotate: 0",      "contrast: 5.00",  " restvel: 1.0",
    };
    for (int r = 1; r <= 13; r++) EXPECT_EQ(line("panel.txt", r), pad(rows[r - 1])) << "row " << r;
    EXPECT_EQ(line("panel.txt", 14), pad(""));
    // the snapshot cleared the screen, announced itself, and the pause showed
    // the panel again
    EXPECT_EQ(line("snap.txt", 1), pad(" simname: E2E                       Snapshot image created as E2E00.SNP and .PNG"));
    EXPECT_EQ(line("snap.txt", 13), pad(rows[12]));
    // Images at zoom 1.5 turned by 5 degrees: the nucleus at the centre, the
    // ring at (+-1.31, +-14.94) about it, cut toward zero; own colours,
    // although the screen shows Doppler colours.
    EXPECT_EQ(get("E2E00.SNP"), "5 0.000000 0 0 0 320 240 15 321 254 10 305 241 10 318 225 10 334 238 10 ");
    // four steps of 0.5 later the name and time stand without labels
    EXPECT_EQ(line("end.txt", 2), pad("          2"));
}

}  // namespace

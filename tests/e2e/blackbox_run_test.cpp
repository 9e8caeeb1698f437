// Runs, recordings and playbacks through the real program, seen as a user
// sees them: the end messages and the files written.
#include "e2e.h"

namespace {

// Two galaxies of ten particles each (plus the nuclei) on an encounter;
// output "disk", record frequency 2, drawn every step. The initial time of
// line 5 is filled in by the test.
std::string settings(const std::string& igt0) {
    return "GAL1\r\n"
           "0 2 2 1.000000 1.000000 0 1 2 1 1 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
           "-28.590950 21.728781 28.590950 0.096480 -0.233040 -0.096480 1000.000000 4 20 2 5 0 0 10\r\n"
           "28.590950 -21.728781 -28.590950 -0.096480 0.233040 0.096480 1000.000000 4 20 2 5 45 30 13\r\n"
           "25.000000 1.000000 45.000000 0.000000 " + igt0 + " 0 0 0 0 0 0 0 0 0\r\n";
}

// A long drag ends the finish's key wait with its first key; the rest were
// typed for the run screen and reach no setup page (";" there acts as F1,
// and two of them would check and start a new run).
TEST_F(e2e, dragendingthefinishtypesnothingintothepages) {
    put("ENC.SET", encounter);
    ASSERT_EQ(script(std::string(loadenc) + "F1 F1 Esc drag 0 -80 text pages.txt F3\n"), 0) << errout;
    EXPECT_EQ(line("pages.txt", 1).substr(69), "Properties ");
    EXPECT_EQ(line("pages.txt", 23), "  Error:" + std::string(72, ' '));
}

// A recording that does not start on the initial time (the Galaxies page
// passed without its retrotrajectory, or a start between two entry times)
// carries in its interaction file the time at which its first entry was
// taken, so that its playback shows every entry at the time it was recorded.
TEST_F(e2e, playbackshowsentriesatthetimestheywererecorded) {
    struct {
        const char* igt0;
        const char* galaxies;  // keys from the Properties page back to it
        const char* first;     // field 5 of the interaction file
        const char* saved;     // end of the recording run
        const char* played;    // end of its playback
    } cases[] = {
        {"-150.000000", "F2 F4 F2 F2", "-150.000000", "at -20", "at -22"},
        {"-150.000000", "F2 F2 F2", "0.000000", "at 130", "at 128"},   // starts at 0
        {"-145.000000", "F2 F4 F2 F2", "-144.000000", "at -15", "at -16"},  // entries at even times
    };
    for (auto& k : cases) {
        std::filesystem::remove(dir / "GAL1.INT");
        put("TST.SET", settings(k.igt0));
        std::string keys = std::string("Down Down Down Down Right \"tst\" Enter ") + k.galaxies +
                           "\nF1 F1 Space wait 100000 text end.txt Enter\n"
                           "Down Right Down Left Left\n"  // input "file", output "none"
                           "F1 F1 Space wait 100000 text play.txt Enter F3\n";
        ASSERT_EQ(script(keys), 0) << errout;
        std::string l = line("end.txt", 1);
        EXPECT_EQ(l.find(std::string("simulation saved as GAL1.SIM ") + k.saved), 33u) << l;
        std::istringstream in(get("GAL1.INT"));
        std::string nump, recfreq, timestep, numentry, first;
        in >> nump >> recfreq >> timestep >> numentry >> first;
        EXPECT_EQ(numentry + " " + first, std::string("65 ") + k.first) << k.igt0 << " " << k.galaxies;
        l = line("play.txt", 1);
        EXPECT_EQ(l.find(std::string("simulation terminated at end of data ") + k.played), 30u) << l;
    }
}

}  // namespace

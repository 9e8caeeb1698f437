// The round trip through the real program: a run with output "disk" writes
// its three files, and input "file" with that name plays them back to the
// last entry.
#include "e2e/e2e.h"

namespace {

// Two small galaxies on the encounter of a retrotrajectory from t = -150;
// output "disk", record frequency 10.
const char* settings =
    "TRIP\r\n"
    "0 2 10 1.000000 1.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
    "-28.590950 21.728781 28.590950 0.096480 -0.233040 -0.096480 1000.000000 4 20 2 5 0 0 10\r\n"
    "28.590950 -21.728781 -28.590950 -0.096480 0.233040 0.096480 1000.000000 4 20 2 5 45 30 13\r\n"
    "25.000000 1.000000 45.000000 0.000000 -150.000000 0 0 0 0 0 0 0 0 0\r\n";

TEST_F(e2e, recordingplaysbacktoitslastentry) {
    put("TRIP.SET", settings);
    std::string record =
        "Down Down Down Down Right \"trip\" Enter\n"  // Load Settings TRIP
        "F2 F4 F2 F2\n"                              // retrotrajectory, particles
        "F1 F1 Space wait 100000 text end.txt Enter F3\n";
    ASSERT_EQ(script(record), 0) << errout;
    std::string l = line("end.txt", 1);
    EXPECT_EQ(l.find("simulation saved as TRIP.SIM at 500"), 33u) << l;
    std::istringstream in(get("TRIP.INT"));
    int nump = 0, recfreq = 0, numentry = 0;
    std::string timestep, igt0;
    in >> nump >> recfreq >> timestep >> numentry >> igt0;
    EXPECT_EQ(nump, 22);
    EXPECT_EQ(recfreq, 10);
    EXPECT_EQ(timestep, "1.000000");
    EXPECT_EQ(numentry, 65);
    EXPECT_EQ(igt0, "-150.000000");
    EXPECT_EQ(get("TRIPI.SET").substr(0, 6), "TRIP\r\n");
    std::istringstream sim(get("TRIP.SIM"));
    std::string n;
    size_t count = 0;
    while (sim >> n) count++;
    EXPECT_EQ(count, 3u * 22 * 65);

    std::string play =
        "Right Backspace Backspace Backspace Backspace Backspace Backspace \"trip\" Enter\n"  // name
        "Down Right\n"  // Input: file
        "F1 F1 Space wait 100000 text end.txt Enter F3\n";
    ASSERT_EQ(script(play), 0) << errout;
    l = line("end.txt", 1);
    EXPECT_EQ(l.find("simulation terminated at end of data at 490"), 30u) << l;  // -150 + 64 x 10
}

}  // namespace

// Whole runs of the real binary: setup pages, run, finish, back to setup.
#include "e2e.h"

namespace {

// From the Properties page: give galaxy 1 a mass on the Galaxies page, pass
// the Particles page (which builds the one-particle model), back to
// Properties. Field 7 of the Galaxies page is the mass of galaxy 1.
const char* onegalaxy =
    "F2\n"
    "Down Down Down Down Down Down Backspace \"10\" Enter\n"
    "F2 F2\n";

TEST_F(e2e, escinopeningpauseendstherun) {
    std::string keys = std::string(onegalaxy) +
                       "F1 F1\n"          // check, then run
                       "text run.txt\n"   // the paused opening with the status panel
                       "Esc text end.txt Enter\n"
                       "text back.txt F3\n";
    ASSERT_EQ(script(keys), 0) << errout;
    EXPECT_EQ(line("run.txt", 1).substr(0, 17), " simname: UNTITL ");
    std::string l = line("end.txt", 1);
    EXPECT_EQ(l.find("simulation terminated by user at 0"), 37u) << l;
    EXPECT_EQ(line("back.txt", 1).substr(0, 11), "KALVORN 3.2");
    EXPECT_EQ(line("back.txt", 1).substr(69, 10), "Properties");
}

TEST_F(e2e, abortedrecordingrunsaysaborted) {
    std::string keys = std::string(onegalaxy) +
                       "Down Down Right Right\n"  // Output: disk
                       "F1 F1 Space wait 5 Esc text end.txt Enter F3\n";
    ASSERT_EQ(script(keys), 0) << errout;
    std::string l = line("end.txt", 1);
    EXPECT_EQ(l.find("simulation aborted by user at "), 40u) << l;
    EXPECT_FALSE(has("UNTITL.SIM"));  // an incomplete recording writes nothing
}

}  // namespace

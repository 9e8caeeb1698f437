// The Properties page used through the real binary: unit edits at the ends
// of the double range, and settings files that are not files.
#include "e2e.h"

namespace {

const char* clear10 =
    "Backspace Backspace Backspace Backspace Backspace Backspace Backspace Backspace Backspace Backspace ";

TEST_F(e2e, derivedunitbeyondthedoublerangegetsitsdefault) {
    struct tcase {
        const char* what;
        const char* go;    // from field 1 to the unit field
        const char* back;  // from there to field 6, Save Settings
        const char* typed;
        const char* shown[4];    // SDU, SMU, STU, G on the page
        const char* line2units;  // the four units as the saved file holds them
    };
    const tcase cases[] = {
        {"G overflows", "Up Up Up Up", "Up Up Up Up Up Up Up Up Up Up Up", "1e-200",
         {"1e-200", "1e+39", "1e+13", "0.006673"}, "1.000000e-200 1.000000e+39 1.000000e+13 6.673000e-03"},
        {"G underflows to zero", "Up Up Up Up", "Up Up Up Up Up Up Up Up Up Up Up", "1e200",
         {"1e+200", "1e+39", "1e+13", "0.006673"}, "1.000000e+200 1.000000e+39 1.000000e+13 6.673000e-03"},
        {"SMU overflows", "Up", "Down Down Down Down Down Down", "1e308",
         {"1e+19", "1e+39", "1e+13", "1e+308"}, "1.000000e+19 1.000000e+39 1.000000e+13 1.000000e+308"},
    };
    for (const tcase& tc : cases) {
        std::string keys = std::string(tc.go) + " Right " + clear10 + "\"" + tc.typed + "\" Enter text u.txt " +
                           tc.back + " Right \"units\" Enter F3\n";
        ASSERT_EQ(script(keys), 0) << tc.what << errout;
        for (int r = 0; r < 4; r++) {
            std::string l = line("u.txt", 15 + r);
            EXPECT_EQ(l.substr(56, l.find(' ', 56) - 56), tc.shown[r]) << tc.what << ": " << l;
        }
        std::string l2 = line("UNITS.SET", 2);
        EXPECT_NE(l2.find(tc.line2units), std::string::npos) << tc.what << ": " << l2;
    }
}

TEST_F(e2e, directorynamedlikeasettingsfileisnotloaded) {
    std::filesystem::create_directory(dir / "DIR.SET");
    ASSERT_EQ(script("Down Down Down Down Right \"dir\" Enter text e.txt F3\n"), 0) << errout;
    EXPECT_EQ(line("e.txt", 23).substr(0, 35), "  Error: 7: settings file not found");
    EXPECT_EQ(line("e.txt", 5).substr(0, 28), "     Simulation Name: UNTITL");
}

}  // namespace

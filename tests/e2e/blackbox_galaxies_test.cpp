// The Galaxies and Particles pages through the real binary: what a value
// leaves on screen when a shorter one replaces it, and values too long for
// their columns.
#include "e2e.h"

namespace {

// The keys that select field `to` from field `from` and type `text` over
// the value there.
std::string type(int from, int to, const std::string& text) {
    std::string s;
    for (; from != to; from = from % 39 + 1) s += "Down ";
    for (int i = 0; i < 14; i++) s += "Backspace ";
    return s + "\"" + text + "\" ";
}

// A negative position with seven digits and an exponent is the longest value
// text, 13 characters; the value that replaces it must not leave its last
// character, nor the cyan of the input field, behind.
TEST_F(e2e, longvaluetextleavesnothingbehind) {
    struct tcase {
        const char* what;
        std::string keys;  // from field 1 of the Galaxies page, ending on field 2
        int row;
        const char* shown;  // columns 1 to 50 of the row
    };
    const tcase cases[] = {
        // F4 refreshes both centres with shorter texts
        {"retroprojection",
         type(1, 1, "-123456789") + type(1, 7, "1") + type(7, 15, "-123456789") + type(15, 21, "1") +
             type(21, 29, "20") + "F4 Down",
         5, "         x: 0                    x: 0                   "},
        // a typed value shorter than the one it replaces
        {"typed value",
         type(1, 1, "-123456789") + "Enter " + type(1, 1, "5") + "Down", 5,
         "         x: 5                    x: 0                   "},
    };
    for (const tcase& tc : cases) {
        ASSERT_EQ(script("F2 " + tc.keys + " text t.txt colors c.txt F3"), 0) << tc.what << errout;
        EXPECT_EQ(line("t.txt", tc.row).substr(0, 56), tc.shown) << tc.what;
        // every cell of both galaxy columns in light grey on black
        std::string colors = line("c.txt", tc.row);
        for (int col = 1; col <= 50; col++) {
            if ((col >= 2 && col <= 11) || (col >= 26 && col <= 35)) continue;  // labels
            EXPECT_EQ(colors.substr(2 * (col - 1), 2), "70") << tc.what << " column " << col;
        }
    }
}

// A mass near the float limit prints 39 digits from column 72: the text
// stops at column 80 instead of running on into the next particle's row
// (the colour at column 77 is written over it, as over any mass of more
// than five digits).
TEST_F(e2e, longparticlevaluesstayontheirrow) {
    std::string keys = "F2 " + type(1, 7, "1e999") + type(7, 15, "40") + type(15, 21, "1e30") + "F2 text t.txt F3";
    ASSERT_EQ(script(keys), 0) << errout;
    EXPECT_EQ(line("t.txt", 4), "1      0.000     0.000     0.000        0.0000    0.0000    0.0000     340281546");
    EXPECT_EQ(line("t.txt", 5), "2      40.000    0.000     0.000        0.0000    0.0000    0.0000     100001501");
    EXPECT_EQ(line("t.txt", 6), std::string(80, ' '));
}

}  // namespace

// kalvorn --csv: a recording made by the program, read back from the table
// with a reader of our own; and every refusal writes nothing.
#include "e2e.h"

namespace {

class csv : public e2e {
protected:
    // Two galaxies of ten particles each (plus the nuclei), recorded every
    // 2 steps of 1 from -150 (or as run says: input, output, record
    // frequency, both time steps): GAL1.INT, GAL1I.SET, GAL1.SIM.
    void record(const std::string& run = "0 2 2 1.000000 1.000000") {
        put("TST.SET",
            "GAL1\r\n" + run +
            " 0 1 2 1 1 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
            "-28.590950 21.728781 28.590950 0.096480 -0.233040 -0.096480 1000.000000 4 20 2 5 0 0 10\r\n"
            "28.590950 -21.728781 -28.590950 -0.096480 0.233040 0.096480 1000.000000 4 20 2 5 45 30 13\r\n"
            "25.000000 1.000000 45.000000 0.000000 -150.000000 0 0 0 0 0 0 0 0 0\r\n");
        ASSERT_EQ(script("Down Down Down Down Right \"tst\" Enter F2 F4 F2 F2 F1 F1 Space wait 100000 Enter F3\n"), 0)
            << errout;
        ASSERT_TRUE(has("GAL1.SIM"));
    }
    static std::vector<std::string> split(const std::string& s, const std::string& sep) {
        std::vector<std::string> out;
        size_t at = 0, next;
        while ((next = s.find(sep, at)) != std::string::npos) {
            out.push_back(s.substr(at, next - at));
            at = next + sep.size();
        }
        if (at < s.size()) out.push_back(s.substr(at));
        return out;
    }
};

TEST_F(csv, tableholdsthepositionsofthepositionfile) {
    record();
    ASSERT_EQ(kalvorn("--csv GAL1"), 0) << errout;
    EXPECT_EQ(errout, "");
    std::vector<std::string> lines = split(get("GAL1.CSV"), "\r\n");
    std::vector<std::string> sim = split(get("GAL1.SIM"), " ");
    std::vector<std::string> head = split(get("GAL1.INT"), " ");  // nump recfreq timestep numentry t0 colours
    const int n = 22, entries = 65;
    ASSERT_EQ(head[0], "22");
    ASSERT_EQ(sim.size(), (size_t)(entries * n * 3));
    ASSERT_EQ(lines.size(), (size_t)(1 + entries * n));
    EXPECT_EQ(lines[0], "entry,time,particle,galaxy,x,y,z,colour");
    for (int e = 0; e < entries; e++)
        for (int p = 1; p <= n; p++) {
            std::vector<std::string> f = split(lines[1 + e * n + p - 1], ",");
            ASSERT_EQ(f.size(), 8u) << e << " " << p;
            EXPECT_EQ(f[0], std::to_string(e));
            EXPECT_EQ(f[1], std::to_string(-150 + 2 * e));  // as the playback shows the entry
            EXPECT_EQ(f[2], std::to_string(p));
            // the nuclei, then the ten of galaxy 1, then the ten of galaxy 2
            EXPECT_EQ(f[3], p == 1 || (p >= 3 && p <= 12) ? "1" : "2") << p;
            for (int k = 0; k < 3; k++) {
                const std::string& want = sim[(size_t)((e * n + p - 1) * 3 + k)];
                EXPECT_EQ(f[4 + k], want) << e << " " << p << " " << k;
                EXPECT_EQ(std::stof(f[4 + k]), std::stof(want));
            }
            EXPECT_EQ(f[7], head[5 + p - 1]);
        }
    EXPECT_NE(out.find("GAL1.CSV: 65 entries of 22 particles"), std::string::npos) << out;
    // --out names the table; a table of that name before is replaced
    put("tab.csv", "old");
    ASSERT_EQ(kalvorn("--csv GAL1 --out tab.csv"), 0) << errout;
    EXPECT_EQ(get("tab.csv"), get("GAL1.CSV"));
}

// With a time step below 1 the times have the three decimals the playback's
// panel shows them with.
TEST_F(csv, timesbelowonestepshowthreedecimals) {
    record("0 2 3 0.500000 0.500000");
    ASSERT_EQ(kalvorn("--csv GAL1"), 0) << errout;
    std::vector<std::string> lines = split(get("GAL1.CSV"), "\r\n");
    const int n = 22;
    ASSERT_EQ(lines.size(), (size_t)(1 + 65 * n));
    // entry e at -150 + e * 3 steps of 0.5
    struct {
        int entry;
        const char* time;
    } cases[] = {{0, "-150.000"}, {1, "-148.500"}, {64, "-54.000"}};
    for (auto& k : cases)
        for (int p = 1; p <= n; p++) EXPECT_EQ(split(lines[1 + k.entry * n + p - 1], ",")[1], k.time) << k.entry << " " << p;
}

// A bad command or a recording that playback refuses: one line on stderr, a
// non-zero status, and the directory as it was.
TEST_F(csv, refusalswritenothing) {
    record();
    std::string ints = get("GAL1.INT"), sims = get("GAL1.SIM"), sets = get("GAL1I.SET");
    put("NOSET.INT", ints), put("NOSET.SIM", sims);
    put("NOSIM.INT", ints), put("NOSIMI.SET", sets);
    put("SHORT.INT", ints), put("SHORTI.SET", sets), put("SHORT.SIM", sims.substr(0, sims.size() / 2));
    put("BADINT.INT", "0 2 1.000000 65 -150.000000 "), put("BADINTI.SET", sets), put("BADINT.SIM", sims);
    put("NAN.INT", ints), put("NANI.SET", sets), put("NAN.SIM", "x" + sims);
    std::filesystem::create_directory(dir / "DIR.csv");
    refuses("", {
        {"--csv", 2, "--csv"},
        {"--csv TOOLONG", 2, "TOOLONG"},
        {"--csv a/b", 2, "a/b"},
        {"--csv GAL1 --out", 2, "--out"},
        {"--csv GAL1 --out ../x.csv", 2, "../x.csv"},
        {"--csv GAL1 --out sub/x.csv", 2, "sub/x.csv"},
        {"--csv GAL1 --out GAL1.SIM", 2, "GAL1.SIM"},
        {"--csv GAL1 --out .csv", 2, ".csv"},
        {"--csv GAL1 --bogus", 2, "--bogus"},
        {"--csv NONE", 1, "NONE.INT"},
        {"--csv NOSET", 1, "NOSETI.SET"},
        {"--csv NOSIM", 1, "NOSIM.SIM"},
        {"--csv SHORT", 1, "SHORT.SIM"},
        {"--csv BADINT", 1, "BADINT.INT"},
        {"--csv NAN", 1, "NAN.SIM"},
        {"--csv GAL1 --out DIR.csv", 1, "DIR.csv"},  // cannot replace a folder
    });
    EXPECT_TRUE(std::filesystem::is_directory(dir / "DIR.csv"));
}

}  // namespace

// Bad input never crashes: random key scripts, damaged settings files and
// damaged recordings, run through the real binary (under the sanitizers in
// the sanitizer build, where any memory fault also fails the test).
#include <random>

#include "e2e.h"

namespace {


std::string randomscript(std::mt19937& r) {
    static const char* named[] = {"F1",  "F2",    "F4",        "F5",   "Up",   "Down", "Left", "Right", "Enter",
                                  "Esc", "Space", "Backspace", "Home", "PgUp", "PgDn", "Del",  "Tab"};
    static const char typed[] = "0123456789e.+-abcxyzPHKM<;/ siomrtackjnl,[p";
    std::string s = loadenc;
    int n = 50 + (int)(r() % 400);
    for (int i = 0; i < n; i++) {
        switch (r() % 10) {
        case 0: case 1: case 2: case 3: s += named[r() % (sizeof named / sizeof *named)]; break;
        case 4: case 5: {
            int b = (int)(r() % 256);
            s += "byte " + std::to_string(b == 61 ? 0 : b);  // "=" would end the program on a page
            break;
        }
        case 6: case 7: {
            s += '"';
            for (int k = 1 + (int)(r() % 6); k > 0; k--) s += typed[r() % (sizeof typed - 1)];
            s += '"';
            break;
        }
        case 8: s += "wait " + std::to_string(r() % 200); break;
        default: s += "F1 F1 Space"; break;
        }
        s += ' ';
    }
    return s + "\n";
}

// a few bytes of a file changed, inserted or removed
std::string damage(std::string d, std::mt19937& r) {
    static const char* inserts[] = {"99999", "-", "1e30", "nan", "inf", "32767", "-32768", " ", "\n", "1e400", "0"};
    static const char bytes[] = "0123456789-.e+ \r\n/x";
    for (int k = 1 + (int)(r() % 8); k > 0 && !d.empty(); k--) {
        size_t i = r() % d.size();
        switch (r() % 3) {
        case 0: d[i] = bytes[r() % (sizeof bytes - 1)]; break;
        case 1: d.insert(i, inserts[r() % (sizeof inserts / sizeof *inserts)]); break;
        default: d.erase(i, 1 + r() % 4); break;
        }
    }
    return d;
}

bool faulted(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos;
}

TEST_F(e2e, randomkeyscriptsnevercrash) {
    std::mt19937 r(20261222);
    for (int i = 0; i < 40; i++) {
        put("ENC.SET", encounter);
        std::string keys = randomscript(r);
        int st = script(keys);
        EXPECT_TRUE(st == 0 || st == 3) << "status " << st << "\n" << errout << "\n" << keys;
        EXPECT_FALSE(faulted(errout)) << errout << "\n" << keys;
    }
}

TEST_F(e2e, damagedsettingsfilesloadsafely) {
    std::mt19937 r(7);
    for (int i = 0; i < 40; i++) {
        std::string file = damage(encounter, r);
        put("ENC.SET", file);
        int st = script(std::string(loadenc) + "F1 F1 Space wait 40 Esc Enter F3\n");
        EXPECT_TRUE(st == 0 || st == 3) << "status " << st << "\n" << errout << "\n" << file;
        EXPECT_FALSE(faulted(errout)) << errout << "\n" << file;
    }
}

TEST_F(e2e, damagedrecordingsareplayedorrefused) {
    // record a short run of the encounter with output "disk"
    put("ENC.SET", encounter);
    ASSERT_EQ(script(std::string(loadenc) + "Down Down Left F1 F1 Space wait 200 Enter F3\n"), 0)
        << errout;
    std::string intfile = get("ENC.INT"), simfile = get("ENC.SIM");
    ASSERT_FALSE(intfile.empty());
    ASSERT_FALSE(simfile.empty());
    std::mt19937 r(11);
    int played = 0, refused = 0;
    for (int i = 0; i < 40; i++) {
        bool headerdamaged = i % 2 == 0;
        put("ENC.INT", headerdamaged ? damage(intfile, r) : intfile);
        put("ENC.SIM", headerdamaged ? simfile : damage(simfile, r));
        // Input "file", output "none", check (loads ENCI.SET), play
        int st = script(std::string(loadenc) + "Down Right F1 F1 Space wait 100 text end.txt Enter F3\n");
        // a refused recording is reported and the pages come back; F3 ends there
        EXPECT_EQ(st, 0) << errout;
        if (errout.find("kalvorn: cannot read ENC.") == 0) {
            refused++;
            EXPECT_EQ(std::count(errout.begin(), errout.end(), '\n'), 1) << errout;
        } else {
            played++;
            EXPECT_NE(line("end.txt", 1).find("simulation terminated at end of data"), std::string::npos);
        }
        EXPECT_FALSE(faulted(errout)) << errout;
    }
    EXPECT_GT(played, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace

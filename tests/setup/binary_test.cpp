// The whole path of a new user through the real binary, headless: lay out
// an encounter, retroproject, pass the Particles page, run with output disk,
// save the settings, quit, start again and load them.
#include "e2e/e2e.h"

TEST_F(e2e, encounterfromsetuptoreload) {
    const std::string rings = "Backspace \"1000\" Down Backspace \"4\" Down Backspace \"20\" Down "
                              "Backspace \"10\" Down Backspace \"25\" Down ";
    ASSERT_EQ(script("F2 Down Down Down Down Down Down " + rings +
                     "Down Down Down Down Down Down Down Down Down " + rings +
                     "Backspace \"45\" Down Backspace \"30\" Down Down "
                     "Backspace \"25\" Down Backspace \"1\" Down Backspace \"45\" Down Down Backspace \"150\" Down "
                     "F4 text gal.txt F2 text part.txt F2 Down Down Right Right colors propc.txt "
                     "F1 text prop.txt F1 Space wait 3000 text end.txt Enter "
                     "Down Down Down Down Down Right \"enc\" Enter text saved.txt F3"),
              0)
        << errout;
    // the retrotrajectory filled both centres; the encounter fields are adjusted
    EXPECT_EQ(line("gal.txt", 5), "         x: -28.59095_           x: 28.59095              Distance: 25          ");
    EXPECT_EQ(line("gal.txt", 9), "        vy: -0.23304            vy: 0.23304           Initial Time: -150        ");
    EXPECT_EQ(line("gal.txt", 17), "      Tilt: 0                 Tilt: 45               Cent. Density: 0           ");
    EXPECT_EQ(line("gal.txt", 24), " F1 - Check  F2 - Particles   F3 - Exit   F4 - Retroproject   F5 - Catalog      ");
    EXPECT_EQ(line("part.txt", 3), "#p     x         y         z            vx        vy        vz         m    c   ");
    EXPECT_EQ(line("part.txt", 5), "2      28.591   -21.729   -28.591      -0.0965    0.2330    0.0965     1000 15  ");
    // Output selected: white label, white on cyan " disk "
    EXPECT_EQ(line("propc.txt", 7).substr(0, 2 * 28),
              "70707070" + std::string("F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0") + "F3F3F3F3F3F3" + "70");
    EXPECT_EQ(line("prop.txt", 7).substr(0, 28), "              Output: disk  ");
    EXPECT_EQ(line("prop.txt", 24).substr(0, 14), " F1 - Run    F");
    EXPECT_NE(line("end.txt", 1).find("simulation saved as UNTITL.SIM"), std::string::npos);
    EXPECT_EQ(line("saved.txt", 23), "  Error: settings saved as ENC.SET" + std::string(46, ' '));
    EXPECT_TRUE(has("UNTITLI.SET"));
    EXPECT_EQ(get("ENC.SET"),
              "UNTITL\r\n"
              "0 2 30 1.000000 1.000000 0 1 2 2 0 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
              "-28.590950 21.728781 28.590950 0.096480 -0.233040 -0.096480 1000.000000 4 20 10 25 0 0 10\r\n"
              "28.590950 -21.728781 -28.590950 -0.096480 0.233040 0.096480 1000.000000 4 20 10 25 45 30 13\r\n"
              "25.000000 1.000000 45.000000 0.000000 -150.000000 0 0 0 0 0 0 0 0 0\r\n");

    // a fresh start loads them back
    ASSERT_EQ(script("Down Down Down Down Right \"enc\" Enter text loaded.txt F2 text gal2.txt F3"), 0) << errout;
    EXPECT_EQ(line("loaded.txt", 7).substr(0, 28), "              Output: disk  ");
    EXPECT_EQ(line("gal2.txt", 5), line("gal.txt", 5));
    EXPECT_EQ(line("gal2.txt", 17), line("gal.txt", 17));
}

TEST_F(e2e, missingsettingsfileandexit) {
    ASSERT_EQ(script("Down Down Down Down Right \"nofile\" Enter text err.txt \"=\""), 0) << errout;
    EXPECT_EQ(line("err.txt", 23), "  Error: 7: settings file not found" + std::string(45, ' '));
}

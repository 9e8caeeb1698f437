// Recordings and settings through the real binary: playback keeps the
// Initial Time setting, and a recording that cannot be written or read
// brings the setup pages back with every setting as it was.
#include "e2e.h"

namespace {

// ENC.SET with an Initial Time of -31: with a record frequency of 2 the
// recording's first entry is stored at -30
std::string offgrid() {
    std::string s = encounter;
    size_t at = s.find("-30.000000");
    return s.replace(at, 10, "-31.000000");
}

// from field 1 of the Properties page
const char* record = "Down Down Left F1 F1 Space wait 200 ";             // output "disk", run
const char* playback = "Down Right Down Right F1 F1 ";                  // input "file", output "none", run
const char* savesettings = "Down Down Down Down Down Right \"%s\" Enter Up Up Up Up Up ";

std::string saveas(const char* name) {
    char buf[128];
    snprintf(buf, sizeof buf, savesettings, name);
    return buf;
}

TEST_F(e2e, playbackkeepstheinitialtimesetting) {
    put("ENC.SET", offgrid());
    std::string keys = std::string(loadenc) + record + "Enter " + playback + "text play.txt Space wait 1000 Enter " +
                       "Down Left F1 F1 text second.txt Esc Enter " + saveas("after") + "F2 text gal.txt F3\n";
    ASSERT_EQ(script(keys), 0) << errout;
    EXPECT_EQ(get("ENC.INT").substr(0, 24), "102 2 1.000000 65 -30.00");
    EXPECT_EQ(line("play.txt", 2).substr(0, 14), "    time: -30 ") << "the playback clock starts at entry 0";
    EXPECT_EQ(line("second.txt", 2).substr(0, 14), "    time: -31 ") << "the next run starts at the setting";
    EXPECT_EQ(line("gal.txt", 9).substr(54, 20), "Initial Time: -31   ");
    EXPECT_EQ(line("AFTER.SET", 5), "25.000000 1.000000 45.000000 0.000000 -31.000000 0 0 0 0 0 0 0 0 0\r");
}

// The recording's files cannot be put in place (a folder holds the position
// file's name): the run screen says so, the pages come back, the settings
// are those of before the run.
TEST_F(e2e, afailedrecordingkeepsthesettings) {
    put("ENC.SET", encounter);
    std::filesystem::create_directory(dir / "ENC.SIM");
    std::string keys = std::string(loadenc) + "Down Down Left Up Up " + saveas("before") +
                       "F1 F1 Space wait 200 text end.txt Enter text back.txt " + saveas("after") + "F3\n";
    ASSERT_EQ(script(keys), 0) << errout;
    EXPECT_EQ(errout, "kalvorn: cannot write ENC.SIM: Is a directory\n");
    EXPECT_EQ(out, "\a");
    EXPECT_EQ(line("end.txt", 1).substr(80 - 36), "cannot write ENC.SIM: Is a directory");
    EXPECT_EQ(line("back.txt", 23).substr(9, 37), "cannot write ENC.SIM: Is a directory ");
    EXPECT_EQ(get("AFTER.SET").substr(3), get("BEFORE.SET").substr(3));  // all but the typed name
    EXPECT_FALSE(has("ENC.INT"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "ENC.SIM"));
}

// A recording whose position file is damaged is refused at the start of
// its playback; the pages come back with every setting as the check left it.
TEST_F(e2e, arecordingthatcannotbereadkeepsthesettings) {
    put("ENC.SET", encounter);
    ASSERT_EQ(script(std::string(loadenc) + record + "Enter F3\n"), 0) << errout;
    std::string sim = get("ENC.SIM");
    put("ENC.SIM", sim.substr(0, sim.size() / 2));
    std::string keys = std::string(loadenc) + "Down Right Up " + saveas("before") + "F1 F1 text back.txt " +
                       saveas("after") + "F3\n";
    ASSERT_EQ(script(keys), 0) << errout;
    EXPECT_EQ(errout.substr(0, 35), "kalvorn: cannot read ENC.SIM: holds") << errout;
    EXPECT_EQ(line("back.txt", 1).substr(69), "Properties ");
    EXPECT_EQ(line("back.txt", 23).substr(9, 26), "cannot read ENC.SIM: holds");
    EXPECT_EQ(get("AFTER.SET").substr(3), get("BEFORE.SET").substr(3));
}

// Save Settings to a name a folder holds: the error line says why, the
// folder stays, and a save under another name then works.
TEST_F(e2e, afailedsaveissaidontheerrorline) {
    std::filesystem::create_directory(dir / "HELD.SET");
    ASSERT_EQ(script(saveas("held") + "text fail.txt " + saveas("other") + "text ok.txt F3\n"), 0) << errout;
    EXPECT_EQ(errout, "kalvorn: cannot write HELD.SET: Is a directory\n");
    EXPECT_EQ(out, "\a");
    EXPECT_EQ(line("fail.txt", 23).substr(9, 38), "cannot write HELD.SET: Is a directory ");
    EXPECT_EQ(line("ok.txt", 23).substr(9, 40), "settings saved as OTHER.SET" + std::string(13, ' '));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "HELD.SET"));
    EXPECT_TRUE(has("OTHER.SET"));
}

}  // namespace

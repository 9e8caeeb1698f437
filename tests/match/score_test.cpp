// The match score: a target made from a preset scores near 1 at the time
// and view it was made at, and less at other times and views.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/state.h"
#include "files/files.h"
#include "match/match.h"
#include "setup/setup.h"
#include "testutil.h"

namespace {

class score : public fresh {
protected:
    void TearDown() override {
        droptarget();
        fresh::TearDown();
    }
    int make(const std::string& args) {
        std::string cmd = std::string(KALVORN_BIN) + " --make-target " + args + " >/dev/null 2>&1";
        return std::system(cmd.c_str());
    }
    // the settings run in this process to time at, as --make-target runs them
    void runto(const std::string& set, double at) {
        pbatch();
        resetstate();
        snprintf(filelocation, sizeof filelocation, "%s", set.c_str());
        loadsettings(1);
        ASSERT_EQ(err, 0);
        IFopened();
        source = store = track = 0;
        initmemory();
        initialize();
        while ((double)t + (double)timestep / 2 < at) singlestep();
        freememory();
    }
    double scoreat(float a, float b, float c) {
        std::vector<float> px(nump), py(nump);
        matchproject(a, b, c, px.data(), py.data());
        return matchpoints(px.data(), py.data(), nump, 0, 1);
    }
};

std::string preset(const char* name) { return std::string(KALVORN_SRC) + "/examples/" + name; }

TEST_F(score, atargetmadefromapresetscoresnearoneatitstimeandviewandlesselsewhere) {
    struct row {
        const char* set;
        double at;
        float a, b, c, zoom;
    };
    const row rows[] = {{"MICE.SET", 1921, 0, 0, -95, 0.666667f}, {"ARP295.SET", 1262, 0, -97, -45, 0.666667f},
                        {"M51.SET", 757, 0, 162, -8, 0.666667f}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.set);
        char args[256];
        snprintf(args, sizeof args, "%s --at %g --view %g,%g,%g,%g --out T", preset(r.set).c_str(), r.at, r.a, r.b, r.c,
                 r.zoom);
        ASSERT_EQ(make(args), 0);
        ASSERT_EQ(loadtarget("T.TGT"), 0) << matchfault();
        runto(preset(r.set), r.at);
        double truth = scoreat(r.a, r.b, r.c);
        EXPECT_GE(truth, 0.93);
        EXPECT_LE(truth, 1.0);
        // other views and other times
        EXPECT_LT(scoreat(r.a + 30, r.b, r.c), truth - 0.02);
        EXPECT_LT(scoreat(r.a, r.b + 25, r.c), truth - 0.02);
        EXPECT_LT(scoreat(r.a, r.b, r.c + 25), truth - 0.02);
        runto(preset(r.set), r.at * 0.8);
        EXPECT_LT(scoreat(r.a, r.b, r.c), truth - 0.02);
        runto(preset(r.set), r.at * 1.2);
        EXPECT_LT(scoreat(r.a, r.b, r.c), truth - 0.02);
        std::remove("T.TGT"), std::remove("T.PNG");
    }
}

}  // namespace

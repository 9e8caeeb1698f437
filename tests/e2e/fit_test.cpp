// kalvorn --fit: refusals that write nothing, outputs that do not depend on
// the number of workers (nor on a worker dying), Ctrl+C, GNU parallel, a
// fit opened from the Catalog, and what the score and the search find on
// targets made from known encounters.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "e2e.h"
#include "decode.h"

#include "export/export.h"

namespace {

// Small galaxies (two disks of 10 rings of 25 within radius 20) that run
// quickly, no delay; a quarter step, so that a fitted run can end every
// 16.25 time units.
const char* small =
    "SMALL\r\n"
    "0 0 30 0.250000 0.250000 0 1 2 5 1 3 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 4 20 10 25 0 0 10\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 4 20 10 25 0 0 13\r\n"
    "25.000000 1.000000 0.000000 0.000000 0.000000 0 0 0 0 0 0 0 0 0\r\n";

class fit : public e2e {
protected:
    // A picture of two soft blobs and a tail, and its target file.
    void blobs(const std::string& name) {
        const int w = 160, h = 120;
        std::vector<unsigned char> rows((size_t)w * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                double v = 200 * exp(-((x - 60) * (x - 60) + (y - 60) * (y - 60)) / 120.0) +
                           150 * exp(-((x - 100) * (x - 100) + (y - 50) * (y - 50)) / 60.0) +
                           60 * exp(-pow((y - 80) - 0.02 * (x - 60) * (x - 60), 2) / 20.0) * (x > 60);
                unsigned char c = (unsigned char)(v > 255 ? 255 : v);
                for (int k = 0; k < 3; k++) rows[((size_t)y * w + x) * 3 + k] = c;
            }
        std::vector<unsigned char> png;
        ASSERT_EQ(pngimage(&png, w, h, 8, nullptr, 0, rows.data()), 0);
        put(name + ".PNG", std::string(png.begin(), png.end()));
        put(name + ".TGT", "image: " + name + ".PNG\nnucleus1: 60 60\nnucleus2: 100 50\nsky: 0\n");
    }
    // every output of a fit named name, as one string
    std::string outputs(const std::string& name) {
        return get(name + ".SET") + "|" + get(name + ".FIT") + "|" + get(name + "FIT.PNG") + "|" + get(name + "FIT.CSV");
    }
    bool temporaries() {
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind(".kalvorn", 0) == 0) return true;
        return false;
    }
};

TEST_F(fit, badinputisonelinestatus2andnothingwritten) {
    blobs("T");
    put("SMALL.SET", small);
    // three disks' worth of particles: no encounter passes the galaxy check
    std::string big = small;
    big.replace(big.find("4 20 10 25 0 0 13"), 17, "4 20 30 16 0 0 13");
    put("BIG.SET", big);
    put("NOIMG.TGT", "image: GONE.PNG\nnucleus1: 1 1\nnucleus2: 5 5\n");
    put("BADRANGE.TGT", get("T.TGT") + "range: eccentricity 2 1\n");
    put("BADNAME.TGT", get("T.TGT") + "fix: spin 3\n");
    put("TAKEN.FIT", "x");
    refuses("--fit ", {
                          {"", 2, "no target"},
                          {"MISSING.TGT", 2, "MISSING.TGT"},
                          {"NOIMG.TGT", 2, "GONE.PNG"},
                          {"T.TGT --evals 0", 2, "--evals"},
                          {"T.TGT --evals many", 2, "--evals"},
                          {"T.TGT --workers 0", 2, "--workers"},
                          {"T.TGT --workers 100000", 2, "--workers"},
                          {"T.TGT --seed -1", 2, "--seed"},
                          {"T.TGT --seed 99999999999", 2, "--seed"},
                          {"T.TGT --from NONE.SET", 2, "NONE.SET"},
                          {"T.TGT --from BIG.SET", 2, "Galaxies page's checks"},
                          {"BADRANGE.TGT", 2, "eccentricity"},
                          {"BADNAME.TGT", 2, "spin"},
                          {"T.TGT --out ../up", 2, "--out"},
                          {"T.TGT --out TAKEN", 2, "TAKEN.FIT exists"},
                          {"T.TGT --frobnicate", 2, "--frobnicate"},
                      });
}

TEST_F(fit, outputsarethesameforanynumberofworkersandadeadworker) {
    blobs("T");
    put("SMALL.SET", small);
    // each run in a folder of its own, the outputs under the same names
    auto runin = [&](const std::string& sub, const std::string& args, const std::string& env = "") {
        std::filesystem::create_directory(dir / sub);
        for (const char* f : {"T.TGT", "T.PNG", "SMALL.SET"}) std::filesystem::copy_file(dir / f, dir / sub / f);
        int st = kalvorn("--fit T.TGT --from SMALL.SET --evals 150 --seed 7 " + args, "cd " + sub + " && " + env);
        out = get(sub + "/stdout.txt");
        return st;
    };
    ASSERT_EQ(runin("w1", "--workers 1"), 0) << errout;
    EXPECT_NE(out.find("after 150 evaluations"), std::string::npos) << out;
    std::string one = outputs("w1/T");
    ASSERT_EQ(runin("w2", "--workers 2"), 0);
    EXPECT_TRUE(outputs("w2/T") == one);
    ASSERT_EQ(runin("w4", "--workers 4"), 0);
    EXPECT_TRUE(outputs("w4/T") == one);
    // a worker that dies on evaluation 20 is replaced and the evaluation repeated
    ASSERT_EQ(runin("dead", "--workers 3", "KALVORN_FITDIE=20 "), 0);
    EXPECT_TRUE(outputs("dead/T") == one);
    // and one given a part of an evaluation shared out at the end of the
    // first batch (its 48 candidates on 4 workers: the 47th and 48th in parts)
    ASSERT_EQ(runin("deadpart", "--workers 4", "KALVORN_FITDIE=50 "), 0);
    EXPECT_TRUE(outputs("deadpart/T") == one);
    // the CSV has every evaluation, the FIT its count and seed
    std::string csv = get("w1/TFIT.CSV");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 151);
    EXPECT_NE(get("w1/T.FIT").find("evaluations: 150\nseed: 7\n"), std::string::npos);
    for (const char* sub : {"w1", "w2", "w4", "dead", "deadpart"})
        for (const auto& e : std::filesystem::directory_iterator(dir / sub))
            EXPECT_NE(e.path().filename().string().rfind(".kalvorn", 0), 0u) << e.path();
}

TEST_F(fit, asearchthatstartsagaingivesthesameforanynumberofworkers) {
    // a budget past the searches' first starts (those that fall behind after
    // 30 generations of 48 points give way) and into the last part's
    // refinement: the restarts depend on the scores only
    blobs("T");
    put("SMALL.SET", small);
    for (const char* sub : {"w2", "w4"}) {
        std::filesystem::create_directory(dir / sub);
        for (const char* f : {"T.TGT", "T.PNG", "SMALL.SET"}) std::filesystem::copy_file(dir / f, dir / sub / f);
        std::string workers = sub + 1;
        ASSERT_EQ(kalvorn("--fit T.TGT --from SMALL.SET --evals 1700 --seed 3 --workers " + workers,
                          std::string("cd ") + sub + " && "),
                  0)
            << get(std::string(sub) + "/stderr.txt");
    }
    EXPECT_TRUE(outputs("w4/T") == outputs("w2/T"));
}

TEST_F(fit, thefittedencounterscoresaswellagainwitheveryvaluefixed) {
    // a run's frames are seen from the other views once it is over: the
    // frame, time and view the fit reports must be those that scored
    blobs("T");
    put("SMALL.SET", small);
    ASSERT_EQ(kalvorn("--fit T.TGT --from SMALL.SET --evals 96 --workers 2"), 0) << errout;
    std::string f = get("T.FIT");
    auto value = [&](const std::string& text, const char* name) {
        return atof(text.c_str() + text.find(std::string("\n") + name + ": ") + strlen(name) + 3);
    };
    std::string fixes;
    for (const char* name : {"ratio", "tilt1", "skew1", "tilt2", "skew2", "distance", "eccentricity", "inclination",
                             "argument", "longitude", "latitude", "time"}) {
        char l[128];
        snprintf(l, sizeof l, "fix: %s %.4f\n", name, value(f, name));
        fixes += l;
    }
    put("AGAIN.TGT", get("T.TGT") + fixes);
    ASSERT_EQ(kalvorn("--fit AGAIN.TGT --from SMALL.SET --evals 1 --workers 1"), 0) << errout;
    std::string again = get("AGAIN.FIT");
    // the same frame seen again from the same view (and three more around
    // it, which may only do better)
    EXPECT_GE(value(again, "score"), value(f, "score") - 1e-6) << f << again;
}

TEST_F(fit, arunendsoncepastitsbestandthesamesharedoutinparts) {
    // an encounter that looks best just after perigalacticon, then worse
    // for over half an orbital time, and better still at t = 406: its run
    // ends after the dip, so the fit keeps the early frame, whole or shared
    // out in parts; a time range from t = 350 on finds the later one
    blobs("T");
    put("SMALL.SET", small);
    std::string fixes = "fix: ratio 0.25\nfix: tilt2 -3\nfix: skew2 -8\nfix: distance 28.177\n"
                        "fix: eccentricity 0.8896\nfix: inclination 102.30\nfix: argument -26.74\n"
                        "fix: longitude -20.43\nfix: latitude 61.35\n";
    put("E.TGT", get("T.TGT") + fixes);
    put("L.TGT", get("T.TGT") + fixes + "range: time 350 540\n");
    auto value = [&](const std::string& text, const char* name) {
        size_t at = text.find(std::string("\n") + name + ": ");
        return at == std::string::npos ? -1.0 : atof(text.c_str() + at + strlen(name) + 3);
    };
    ASSERT_EQ(kalvorn("--fit E.TGT --from SMALL.SET --evals 1 --workers 1"), 0) << errout;
    std::string whole = outputs("E");
    ASSERT_EQ(kalvorn("--fit L.TGT --from SMALL.SET --evals 1 --workers 1"), 0) << errout;
    std::string late = get("L.FIT");
    EXPECT_LT(value(whole, "time"), 100) << whole;
    EXPECT_GT(value(late, "time"), 350) << late;
    EXPECT_GT(value(late, "score"), value(whole, "score") + 0.05) << whole << late;
    // the one candidate on four workers: shared out in four parts
    std::filesystem::create_directory(dir / "w4");
    for (const char* f : {"E.TGT", "T.PNG", "SMALL.SET"}) std::filesystem::copy_file(dir / f, dir / "w4" / f);
    ASSERT_EQ(kalvorn("--fit E.TGT --from SMALL.SET --evals 1 --workers 4", "cd w4 && "), 0);
    EXPECT_TRUE(outputs("w4/E") == whole);
}

TEST_F(fit, ctrlcwritesthebestsofarandleavesnotemporaries) {
    blobs("T");
    put("SMALL.SET", small);
    std::string cmd = "cd '" + dir.string() + "' && exec '" KALVORN_BIN
                      "' --fit T.TGT --from SMALL.SET --evals 10000000 --workers 2 >stdout.txt 2>stderr.txt";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    setpgid(pid, pid);
    // the fit has claimed its outputs' names and started its workers; some
    // evaluations finish, then Ctrl+C reaches the whole process group
    for (int i = 0; i < 200 && !has("T.FIT"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    kill(-pid, SIGINT);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 130) << get("stderr.txt");
    EXPECT_NE(get("T.FIT").find("(stopped early)"), std::string::npos) << get("T.FIT");
    for (const char* f : {"T.SET", "TFIT.PNG", "TFIT.CSV"}) EXPECT_GT(get(f).size(), 100u) << f;
    EXPECT_NE(get("stdout.txt").find("(stopped)"), std::string::npos);
    EXPECT_FALSE(temporaries());
}

TEST_F(fit, gnuparallelgivesthesameasonebyone) {
    if (std::system("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is not installed";
    blobs("A");
    blobs("B");
    put("B.TGT", get("B.TGT") + "range: eccentricity 0.5 1\n");
    put("SMALL.SET", small);
    ASSERT_EQ(kalvorn("--fit A.TGT --from SMALL.SET --evals 80 --workers 2"), 0) << errout;
    ASSERT_EQ(kalvorn("--fit B.TGT --from SMALL.SET --evals 80 --workers 2"), 0) << errout;
    std::string a = outputs("A"), b = outputs("B");
    std::filesystem::create_directory(dir / "p");
    for (const char* f : {"A.TGT", "A.PNG", "B.TGT", "B.PNG", "SMALL.SET"})
        std::filesystem::copy_file(dir / f, dir / "p" / f);
    std::string cmd = "cd '" + (dir / "p").string() + "' && parallel -S : --joblog fits.log '" KALVORN_BIN
                      "' --fit {} --from SMALL.SET --evals 80 --workers 2 ::: A.TGT B.TGT >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(outputs("p/A") == a);
    EXPECT_TRUE(outputs("p/B") == b);
}

TEST_F(fit, afitopensfromthecatalogandrunstoitstimewiththetargetbehind) {
    blobs("T");
    put("SMALL.SET", small);
    ASSERT_EQ(kalvorn("--fit T.TGT --from SMALL.SET --evals 60 --workers 2"), 0) << errout;
    std::filesystem::remove(dir / "SMALL.SET");
    std::filesystem::remove(dir / "TFIT.CSV");
    std::string fitfile = get("T.FIT");
    double when = atof(fitfile.c_str() + fitfile.find("time: ") + 6);
    // the six presets, T.SET, then T.FIT
    ASSERT_EQ(script("F5 Down Down Down Down Down Down Down text cat.txt Enter F1 F1 Space wait 100000 text end.txt "
                     "view end.png Enter F3\n"),
              0)
        << errout;
    EXPECT_EQ(line("cat.txt", 13).substr(4, 20), "T.FIT         fit of");
    char at[64];
    snprintf(at, sizeof at, "simulation saved as T.SIM at %.0f", when);
    EXPECT_NE(line("end.txt", 1).find(at), std::string::npos) << line("end.txt", 1);
    // the view shows the target's picture behind the particles: greys that
    // the 16 colours of the screen do not have
    std::vector<uint32_t> px = readrgb((dir / "end.png").string());
    ASSERT_FALSE(px.empty());
    long greys = 0;
    for (uint32_t c : px) {
        uint32_t v = c & 0xFF;
        greys += c == v * 0x010101 && v != 0 && v != 0x55 && v != 0xAA && v != 0xFF;
    }
    EXPECT_GT(greys, 1000);
    // with its target gone, the fit's settings still load and the error line says why
    std::filesystem::remove(dir / "T.TGT");
    ASSERT_EQ(script("F5 Down Down Down Down Down Down Down Enter text gone.txt F3\n"), 0) << errout;
    EXPECT_NE(line("gone.txt", 23).find("Error: cannot read T.TGT"), std::string::npos) << line("gone.txt", 23);
}

// A target made by --make-target from a known encounter: the settings of a
// fit with every parameter fixed (of any picture), made into a picture at
// the fitted time and view with another ring layout than the fitter's.
class madefit : public fit {
protected:
    std::string fixes, truthfit;
    double truth(const char* name) {
        return atof(truthfit.c_str() + truthfit.find(std::string("\n") + name + ": ") + strlen(name) + 3);
    }
    void make(const std::string& truth) {
        blobs("ANY");
        put("ANY.TGT", get("ANY.TGT") + truth);
        // the truth as settings, its disks laid out in 12 rings of 20
        std::string layout = small;
        for (size_t at; (at = layout.find("4 20 10 25")) != std::string::npos;) layout.replace(at, 10, "4 20 12 20");
        put("LAYOUT.SET", layout);
        ASSERT_EQ(kalvorn("--fit ANY.TGT --from LAYOUT.SET --evals 1 --workers 1 --out TRUTH"), 0) << errout;
        std::string f = get("TRUTH.FIT");
        auto value = [&](const char* name) { return atof(f.c_str() + f.find(std::string("\n") + name + ": ") + strlen(name) + 3); };
        char view[128];
        snprintf(view, sizeof view, "--view 0,%g,%g", value("longitude"), value("latitude"));
        ASSERT_EQ(kalvorn("--make-target TRUTH.SET --at " + std::to_string(value("time")) + " " + view + " --out MADE"), 0)
            << errout;
        fixes = truth;
        truthfit = f;
        put("SMALL.SET", small);
    }
    double score(const std::string& file) {
        std::string f = get(file);
        return atof(f.c_str() + f.find("score: ") + 7);
    }
};

TEST_F(madefit, thetruthbeatsrandomencounters) {
    make("fix: ratio 2\nfix: tilt2 40\nfix: skew2 -20\nfix: distance 30\nfix: eccentricity 0.8\n"
         "fix: inclination 20\nfix: argument 60\nfix: longitude 30\nfix: latitude 40\nfix: time 250\n");
    put("TRUE.TGT", get("MADE.TGT") + fixes.substr(0, fixes.find("fix: time")) + "fix: time " + std::to_string(truth("time")) + "\n");
    ASSERT_EQ(kalvorn("--fit TRUE.TGT --from SMALL.SET --evals 1 --workers 1"), 0) << errout;
    double truth = score("TRUE.FIT");
    // a fit's first 48 evaluations are encounters drawn at random from the ranges
    ASSERT_EQ(kalvorn("--fit MADE.TGT --from SMALL.SET --evals 48 --workers 4"), 0) << errout;
    std::istringstream csv(get("MADEFIT.CSV"));
    std::string l;
    std::getline(csv, l);
    int n = 0;
    while (std::getline(csv, l)) {
        double s = atof(l.c_str() + l.rfind(',', l.rfind(',') - 1) + 1);
        EXPECT_LT(s, truth) << l;
        n++;
    }
    EXPECT_EQ(n, 48);
}

TEST_F(madefit, aneasyfaceontargetisrecoveredwithasmallbudget) {
    make("fix: ratio 1\nfix: tilt2 0\nfix: skew2 0\nfix: distance 30\nfix: eccentricity 1\n"
         "fix: inclination 0\nfix: argument 0\nfix: longitude 0\nfix: latitude 0\nfix: time 65\n");
    // seen face-on, the disks in the plane of the orbit, early while the
    // nuclei are well apart: the search looks for the mass ratio, the
    // distance and the time (and the argument, which seen face-on only turns
    // the picture about the line of sight)
    put("EASY.TGT", get("MADE.TGT") + "fix: tilt2 0\nfix: skew2 0\nfix: eccentricity 1\nfix: inclination 0\n"
                                     "fix: longitude 0\nfix: latitude 0\n");
    ASSERT_EQ(kalvorn("--fit EASY.TGT --from SMALL.SET --evals 600 --workers 4"), 0) << errout;
    std::string f = get("EASY.FIT");
    auto value = [&](const char* name) { return atof(f.c_str() + f.find(std::string("\n") + name + ": ") + strlen(name) + 3); };
    EXPECT_NEAR(value("distance"), 30, 30 * 0.25) << f;
    EXPECT_NEAR(value("time"), truth("time"), truth("time") * 0.2) << f;
    EXPECT_LT(std::max(value("ratio"), 1 / value("ratio")), 1.5) << f;
}

}  // namespace

// Runs the real binary headless in a scratch directory.
#ifndef KALVORN_E2E_H
#define KALVORN_E2E_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// A small encounter as a settings file ENC.SET.
inline const char* encounter =
    "ENC\r\n"
    "0 0 2 1.000000 1.000000 0 1 2 2 1 0 0 0 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 4 20 5 10 0 0 10\r\n"
    "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000 1000.000000 4 20 5 10 45 30 13\r\n"
    "25.000000 1.000000 45.000000 0.000000 -30.000000 0 0 0 0 0 0 0 0 0\r\n";

// Load ENC.SET on the Properties page, through the Galaxies page (F4) and
// the Particles page back to Properties, where field 1 is selected.
inline const char* loadenc = "Down Down Down Down Right \"enc\" Enter F2 F4 F2 F2 ";

class e2e : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string out, errout;
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("kalvorn-e2e-" + std::string(info->name()) + "-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void put(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string get(const std::string& name) {
        std::ifstream f(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    bool has(const std::string& name) { return std::filesystem::exists(dir / name); }
    // the 1-based row of a text dump
    std::string line(const std::string& name, int row) {
        std::istringstream in(get(name));
        std::string l;
        for (int i = 0; i < row && std::getline(in, l); i++) {
        }
        return l;
    }

    // runs kalvorn with the arguments in dir, after the shell commands of
    // before (a limit, a timeout); returns its exit status
    int kalvorn(const std::string& args, const std::string& before = "") {
        std::string cmd = "cd '" + dir.string() + "' && " + before + " '" KALVORN_BIN "' " + args +
                          " >stdout.txt 2>stderr.txt </dev/null";
        int rc = std::system(cmd.c_str());
        out = get("stdout.txt");
        errout = get("stderr.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    }
    int script(const std::string& keys) {
        put("keys.txt", keys);
        return kalvorn("--headless --keys keys.txt");
    }
    // the names in dir, but for the output of the last run
    std::set<std::string> listing() {
        std::set<std::string> s;
        for (const auto& e : std::filesystem::directory_iterator(dir)) s.insert(e.path().filename().string());
        s.erase("stdout.txt");
        s.erase("stderr.txt");
        return s;
    }
    // a command line the program refuses: its exit status and a piece of the
    // one line it writes on stderr
    struct refusal {
        const char* args;
        int status;
        const char* says;
    };
    // runs kalvorn with prefix + args of each refusal: its status, one line on
    // stderr holding says, and no file written or removed
    void refuses(const std::string& prefix, const std::vector<refusal>& cases) {
        std::set<std::string> before = listing();
        for (auto& k : cases) {
            EXPECT_EQ(kalvorn(prefix + k.args), k.status) << k.args;
            EXPECT_NE(errout.find(k.says), std::string::npos) << k.args << ": " << errout;
            EXPECT_EQ(std::count(errout.begin(), errout.end(), '\n'), 1) << k.args << ": " << errout;
            EXPECT_EQ(listing(), before) << k.args;
        }
    }
};

#endif

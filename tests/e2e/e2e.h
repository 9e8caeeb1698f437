// Runs the real binary headless in a scratch directory.
#ifndef KALVORN_E2E_H
#define KALVORN_E2E_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

    // runs kalvorn with the arguments in dir; returns its exit status
    int kalvorn(const std::string& args) {
        std::string cmd = "cd '" + dir.string() + "' && '" KALVORN_BIN "' " + args + " >stdout.txt 2>stderr.txt </dev/null";
        int rc = std::system(cmd.c_str());
        out = get("stdout.txt");
        errout = get("stderr.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    }
    int script(const std::string& keys) {
        put("keys.txt", keys);
        return kalvorn("--headless --keys keys.txt");
    }
};

#endif

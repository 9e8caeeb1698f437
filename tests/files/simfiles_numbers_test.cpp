// The number text of the simulation files against the C library: the
// formatter must write exactly what printf "%f" writes, the parser read
// exactly what strtof reads, for every value.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/numtext.h"

namespace {

float frombits(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
}

uint32_t bitsof(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// formats v both ways; returns an empty string when they agree
std::string fmtdiff(float v) {
    char mine[64], ref[64];
    int n = fmtfloat(mine, v);
    snprintf(ref, sizeof ref, "%f", (double)v);
    if ((size_t)n == strlen(ref) && strcmp(mine, ref) == 0) return "";
    return std::string("bits ") + std::to_string(bitsof(v)) + ": " + mine + " != " + ref;
}

// parses s both ways; returns an empty string when they agree on whether
// it converts and on the bits of the value
std::string parsediff(const std::string& s) {
    float mine = 12345.0f;
    int ok = parsefloat(s.data(), s.size(), &mine);
    char* end;
    float ref = strtof(s.c_str(), &end);
    int refok = !s.empty() && end == s.c_str() + s.size();
    if (ok != refok) return "\"" + s + "\": accepted " + std::to_string(ok) + " vs " + std::to_string(refok);
    if (ok && bitsof(mine) != bitsof(ref) && !(std::isnan(mine) && std::isnan(ref)))
        return "\"" + s + "\": " + std::to_string(bitsof(mine)) + " != " + std::to_string(bitsof(ref));
    return "";
}

TEST(numtext, formatterwriteswhatprintfwrites) {
    int bad = 0;
    auto check = [&](float v) {
        std::string d = fmtdiff(v);
        if (!d.empty() && bad++ < 10) ADD_FAILURE() << d;
    };
    const float special[] = {0.0f, -0.0f, 1.0f, -50.0f, 0.5f, 0.0000005f, -0.0000005f, 0.0000015f, 0.0078125f,
                             0.0234375f, 1e-7f, -1e-9f, FLT_MIN, -FLT_MIN, FLT_TRUE_MIN, FLT_MAX, -FLT_MAX,
                             8388607.5f, 16777216.0f, 1e12f, 8.7960930e12f, 1e13f, 3e30f, INFINITY, -INFINITY, NAN};
    for (float v : special) check(v);
    // values whose seventh decimal is exactly 5: ties between two outputs,
    // and their neighbours
    for (uint32_t k = 1; k < 200000; k += 7) {
        float tie = (float)k / 128.0f;
        check(tie);
        check(-tie);
        check(std::nextafter(tie, 0.0f));
        check(std::nextafter(tie, INFINITY));
        check(std::ldexp((float)(2 * k + 1), -8));
        check(std::ldexp((float)(2 * k + 1), -20));
    }
    // every binade, and random bit patterns over all floats
    for (int e = -149; e < 128; e++)
        for (uint32_t m : {1u, 3u, 0x7fffffu, 0xffffffu, 0x800001u, 0xabcdefu}) check(std::ldexp((float)m, e - 23));
    std::mt19937 rng(7);
    for (int i = 0; i < 3000000; i++) check(frombits(rng()));
    // ordinary positions of a run, up to a few thousand units
    std::uniform_real_distribution<float> pos(-5000.0f, 5000.0f);
    for (int i = 0; i < 2000000; i++) check(pos(rng));
    EXPECT_EQ(bad, 0);
}

TEST(numtext, integersarewrittenasprintfdoes) {
    const long cases[] = {0, 7, -7, 10, 65, -32768, 32767, 1000000, LONG_MAX, LONG_MIN};
    for (long v : cases) {
        char mine[32], ref[32];
        fmtint(mine, v);
        snprintf(ref, sizeof ref, "%ld", v);
        EXPECT_STREQ(mine, ref);
    }
}

TEST(numtext, parserreadswhatstrtofreads) {
    int bad = 0;
    auto check = [&](const std::string& s) {
        std::string d = parsediff(s);
        if (!d.empty() && bad++ < 10) ADD_FAILURE() << d;
    };
    const char* forms[] = {"0",        "-0",          "+0",       "0.000000",  "-0.000000", "1.000000",  "-50.000000",
                           "1.",       ".5",          "-.5",      "+.5",       "00012.50",  "1e3",       "1.5E-3",
                           "0x1p3",    "inf",         "-INF",     "nan",       "infinity",  "1e60",      "-1e60",
                           "1e-50",    "1.17549435e-38", "3.4028235e38", "3.4028236e38", "340282356779733661637539395458142568448",
                           "0.00000000000000000000000001", "12345678901234567890123", "9007199254740993",
                           "",         "-",           "+",        ".",         "-.",        "1.5x",      "--1",
                           "1e",       "e5",          "0x",       "1..2",      "1.2.3",     "abc",       "1,5",
                           "+-1",      " 1",          "1 "};
    for (const char* s : forms) check(s);
    // what the writer writes, and what other writers might
    std::mt19937 rng(11);
    char buf[128];
    for (int i = 0; i < 1000000; i++) {
        float v = frombits(rng());
        if (std::isnan(v)) continue;
        snprintf(buf, sizeof buf, "%f", (double)v);
        check(buf);
        snprintf(buf, sizeof buf, "%.9g", (double)v);
        check(buf);
    }
    // decimals on and right beside the midpoint between two floats, where
    // rounding through double could go wrong
    for (int i = 0; i < 300000; i++) {
        float a = frombits(rng() & 0x7fffffffu);
        if (!std::isfinite(a)) continue;
        float b = std::nextafter(a, INFINITY);
        if (!std::isfinite(b)) continue;
        double mid = ((double)a + (double)b) / 2;
        for (int digits : {6, 9, 17, 25}) {
            snprintf(buf, sizeof buf, "%.*f", digits, mid);
            check(buf);
            snprintf(buf, sizeof buf, "%.*e", digits, mid);
            check(buf);
        }
        snprintf(buf, sizeof buf, "%.*e", 8, std::nextafter(mid, 0.0));
        check(buf);
    }
    for (int i = 0; i < 1000000; i++) {
        snprintf(buf, sizeof buf, "%s%u.%06u", rng() & 1 ? "-" : "", (unsigned)(rng() % 100000),
                 (unsigned)(rng() % 1000000));
        check(buf);
    }
    EXPECT_EQ(bad, 0);
}

TEST(numtext, integertokens) {
    struct {
        const char* s;
        int ok;
        long v;
    } cases[] = {
        {"0", 1, 0},           {"65", 1, 65},     {"-50", 1, -50}, {"+3", 1, 3}, {"007", 1, 7},
        {"9223372036854775807", 1, LONG_MAX}, {"-9223372036854775808", 1, LONG_MIN},
        {"9223372036854775808", 0, 0},        {"", 0, 0},      {"-", 0, 0},  {"1.000000", 0, 0},
        {"3x", 0, 0},          {"1e3", 0, 0},     {"0x10", 0, 0},
    };
    for (auto& k : cases) {
        long v = -1;
        EXPECT_EQ(parseint(k.s, strlen(k.s), &v), k.ok) << k.s;
        if (k.ok) {
            EXPECT_EQ(v, k.v) << k.s;
        }
    }
}

// tokens split across the reader's buffer and separated by any white space
TEST(numtext, tokensacrossbufferborders) {
    std::string text;
    std::vector<std::string> want;
    std::mt19937 rng(3);
    const char* gaps[] = {" ", "\n", "\r\n", "\t ", "   \f\v"};
    while (text.size() < 3 * TOKBUF) {
        std::string tok = std::to_string(rng() % 1000000) + "." + std::to_string(rng() % 1000);
        want.push_back(tok);
        text += tok;
        text += gaps[rng() % 5];
    }
    want.push_back("last");
    text += "last";  // no blank at the very end
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    static tokreader r;
    tokstart(&r, f);
    const char* tok;
    size_t n;
    size_t i = 0;
    while (toknext(&r, &tok, &n)) {
        ASSERT_LT(i, want.size());
        ASSERT_EQ(std::string(tok, n), want[i]) << i;
        i++;
    }
    EXPECT_EQ(i, want.size());
    fclose(f);
}

// A number longer than the reader's buffer is one token that does not
// convert, even when its first part alone would, and what follows it is
// read as usual.
TEST(numtext, overlongtokendoesnotconvert) {
    for (const char* lead : {"0", "7"}) {
        std::string text = "1 " + std::string(TOKBUF + 10, lead[0]) + "1 5 ";
        FILE* f = tmpfile();
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        static tokreader r;
        tokstart(&r, f);
        const char* tok;
        size_t n;
        float v;
        std::vector<int> converts;
        std::vector<float> values;
        while (toknext(&r, &tok, &n)) {
            converts.push_back(parsefloat(tok, n, &v));
            values.push_back(converts.back() ? v : -1);
        }
        EXPECT_EQ(converts, (std::vector<int>{1, 0, 1})) << lead;
        EXPECT_EQ(values.back(), 5.0f) << lead;
        fclose(f);
    }
}

}  // namespace

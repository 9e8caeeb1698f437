// Field stars in a real picture: compact points far from the nuclei are
// filled with the light about them before the score reads the picture; the
// galaxies, a tail and a star beside a nucleus are left, and a picture made
// from a model is read as it is.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "match/match.h"
#include "testutil.h"

namespace {

#define W 256
#define H 256
#define SKY 10.0

struct spot {
    double x, y, sigma, peak;
};
// two soft galaxies at (90, 128) and (150, 128), a tail from the second up
// to the top right, two star-like points far off and one beside nucleus 1,
// on a faint deterministic noise
const spot galaxies[] = {{90, 128, 9, 120}, {150, 128, 7, 100}};
const spot stars[] = {{40, 40, 1.3, 150}, {205, 215, 1.8, 90}};
const spot nearstar = {98, 122, 1.3, 150};
double taildist(double x, double y) {  // distance to the segment (150, 128) - (210, 30)
    double ax = 150, ay = 128, bx = 210, by = 30;
    double t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
    t = std::min(1.0, std::max(0.0, t));
    return std::hypot(x - ax - t * (bx - ax), y - ay - t * (by - ay));
}
std::vector<float> picture() {
    std::vector<float> lum((size_t)W * H);
    unsigned seed = 12345;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            seed = seed * 1103515245u + 12345u;
            double v = SKY + ((seed >> 16) % 5) - 2.0;
            double px = x + 0.5, py = y + 0.5;
            for (const spot& s : galaxies) v += s.peak * std::exp(-(std::pow(px - s.x, 2) + std::pow(py - s.y, 2)) / (2 * s.sigma * s.sigma));
            for (const spot& s : stars) v += s.peak * std::exp(-(std::pow(px - s.x, 2) + std::pow(py - s.y, 2)) / (2 * s.sigma * s.sigma));
            v += nearstar.peak * std::exp(-(std::pow(px - nearstar.x, 2) + std::pow(py - nearstar.y, 2)) / (2 * nearstar.sigma * nearstar.sigma));
            v += 30 * std::exp(-std::pow(taildist(px, py), 2) / (2 * 5.0 * 5.0));
            lum[(size_t)y * W + x] = (float)v;
        }
    return lum;
}
float at(const std::vector<float>& lum, double x, double y) { return lum[(size_t)y * W + (size_t)x]; }

TEST(starmask, thestarsfarfromthenucleiarefilledandthegalaxiesandthetailarenot) {
    std::vector<float> before = picture(), lum = before;
    EXPECT_EQ(maskstars(lum, W, H, SKY, 90, 128, 150, 128), 2);
    for (const spot& s : stars) {
        SCOPED_TRACE(s.x);
        EXPECT_GT(at(before, s.x, s.y), SKY + 60);
        EXPECT_LT(at(lum, s.x, s.y), SKY + 4);  // down to the background
    }
    // the galaxies, the star beside nucleus 1 and every pixel of the tail
    // away from the stars as they were
    size_t changed = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            size_t i = (size_t)y * W + x;
            if (lum[i] == before[i]) continue;
            changed++;
            double near = 1e9;
            for (const spot& s : stars) near = std::min(near, std::hypot(x + 0.5 - s.x, y + 0.5 - s.y));
            EXPECT_LT(near, 12) << x << " " << y;
        }
    EXPECT_GT(changed, 0u);
    EXPECT_EQ(at(lum, nearstar.x, nearstar.y), at(before, nearstar.x, nearstar.y));
    // the same picture with nucleus 2 on the first star: that star is
    // left, and the small galaxy that is no longer a nucleus is filled
    lum = before;
    EXPECT_EQ(maskstars(lum, W, H, SKY, 90, 128, 45, 45), 2);
    EXPECT_EQ(at(lum, 40, 40), at(before, 40, 40));
    EXPECT_LT(at(lum, 150, 128), at(before, 150, 128) - 50);
}

// Through a target file: particles on the two stars score less once they
// are filled, unless the picture says it was made from a model.
TEST(starmask, arealtargetsscorereadsitwithoutthestarsamadeoneasitis) {
    std::vector<float> lum = picture();
    std::vector<unsigned char> rgb((size_t)W * H * 3), png;
    for (size_t i = 0; i < lum.size(); i++) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = (unsigned char)std::min(255.0f, lum[i]);
    ASSERT_EQ(pngimage(&png, W, H, 8, nullptr, 0, rgb.data()), 0);
    std::ofstream("S.PNG", std::ios::binary).write((const char*)png.data(), (long)png.size());
    // the nuclei, a few particles about each, and the rest on the stars
    std::vector<float> px, py;
    px = {90, 150}, py = {128, 128};
    for (int k = 0; k < 40; k++) {
        double a = k * 0.7;
        px.push_back((float)(90 + 6 * std::cos(a))), py.push_back((float)(128 + 6 * std::sin(a)));
        px.push_back((float)(150 + 5 * std::cos(a))), py.push_back((float)(128 + 5 * std::sin(a)));
        const spot& s = stars[k % 2];
        px.push_back((float)(s.x + std::cos(a))), py.push_back((float)(s.y + std::sin(a)));
    }
    double score[2];
    const char* sources[2] = {"SDSS", "made by kalvorn --make-target"};
    for (int k = 0; k < 2; k++) {
        std::ofstream("S.TGT") << "image: S.PNG\nnucleus1: 90 128\nnucleus2: 150 128\nsource: " << sources[k] << "\nsky: 10\n";
        ASSERT_EQ(loadtarget("S.TGT"), 0) << matchfault();
        score[k] = matchpoints(px.data(), py.data(), (int)px.size(), 0, 1);
    }
    EXPECT_LT(score[0], score[1] - 0.02);
    droptarget();
    std::remove("S.TGT"), std::remove("S.PNG");
}

}  // namespace

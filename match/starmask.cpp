// Field stars and other small unrelated sources in a real picture: compact
// peaks far from the two nuclei, found by how fast their light falls off,
// and filled with the light about them, so that the score does not draw
// tails onto them. A picture made from a model has none and is not touched.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#define PEAKSIGMA 5.0   // a peak stands this many times the noise above the light about it
#define MAXHALF 24      // largest half-light radius of a compact source, pixels
#define FALLOFF 0.35    // the ring at twice the half-light radius keeps at most this share of the peak
#define RINGTOP 0.95    // a ring's light is taken at this quantile, so a tail crossing it shows
#define NEARSHARE 0.25  // sources nearer than this share of the nuclei's distance to either are kept

namespace {

// the value below which a share q of v lies (v is reordered)
float quantile(std::vector<float>& v, double q) {
    size_t k = std::min(v.size() - 1, (size_t)(q * (double)(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + (long)k, v.end());
    return v[k];
}

}  // namespace

// Fills the compact sources of lum (w x h, sky its background level) that
// lie far from the nuclei n1 and n2 (picture pixels) with the median light
// of the ring about each at three times its half-light radius; the sources
// are found and measured on the picture as given, so the order they are
// met in does not matter. Returns how many were filled.
int maskstars(std::vector<float>& lum, int w, int h, double sky, double n1x, double n1y, double n2x, double n2y) {
    size_t npx = (size_t)w * h;
    if (w < 5 || h < 5 || lum.size() != npx) return 0;
    const std::vector<float> src = lum;
    // peaks are looked for in the picture smoothed over 3 x 3 pixels, so
    // the noise on a flat top makes no more of them
    std::vector<float> box(npx, 0.0f);
    for (int y = 1; y < h - 1; y++)
        for (int x = 1; x < w - 1; x++) {
            float s = 0;
            for (int j = -1; j <= 1; j++)
                for (int i = -1; i <= 1; i++) s += src[(size_t)(y + j) * w + x + i];
            box[(size_t)y * w + x] = s / 9;
        }
    // the background's noise, as the score estimates it
    std::vector<float> dev;
    size_t step = std::max<size_t>(1, npx / 1000000);
    for (size_t i = 0; i < npx; i += step) dev.push_back(std::fabs(src[i] - (float)sky));
    std::nth_element(dev.begin(), dev.begin() + (long)(dev.size() / 2), dev.end());
    double sigma = 1.4826 * dev[dev.size() / 2];
    if (!(sigma > 0)) sigma = 1e-6;
    double d = std::hypot(n2x - n1x, n2y - n1y);
    double nearr = NEARSHARE * d;
    // on a small picture only sources small beside the pair's size count
    int maxhalf = std::min(MAXHALF, (int)(d / 10));
    if (maxhalf < 1) return 0;
    int reach = 3 * maxhalf + 1;
    std::vector<std::vector<float>> ring((size_t)reach + 1);
    int filled = 0;
    for (int y = 2; y < h - 2; y++)
        for (int x = 2; x < w - 2; x++) {
            float v0 = box[(size_t)y * w + x];
            if (v0 - sky < PEAKSIGMA * sigma) continue;
            if (std::hypot(x + 0.5 - n1x, y + 0.5 - n1y) < nearr || std::hypot(x + 0.5 - n2x, y + 0.5 - n2y) < nearr)
                continue;
            // a peak: above the pixels before it and not below those after
            // it in a 5 x 5 square, so a flat top has one peak
            int peak = 1;
            for (int j = -2; j <= 2 && peak; j++)
                for (int i = -2; i <= 2; i++) {
                    if (!i && !j) continue;
                    float u = box[(size_t)(y + j) * w + x + i];
                    if (j < 0 || (j == 0 && i < 0) ? u >= v0 : u > v0) {
                        peak = 0;
                        break;
                    }
                }
            if (!peak) continue;
            // its centre: the light above half the peak's, within 3 pixels
            double sx = 0, sy = 0, sw = 0;
            for (int j = -3; j <= 3; j++)
                for (int i = -3; i <= 3; i++) {
                    int xx = x + i, yy = y + j;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    double wt = src[(size_t)yy * w + xx] - sky - (v0 - sky) / 2;
                    if (wt > 0) sx += wt * (xx + 0.5), sy += wt * (yy + 0.5), sw += wt;
                }
            double cx = sw > 0 ? sx / sw : x + 0.5, cy = sw > 0 ? sy / sw : y + 0.5;
            // rings one pixel wide about the centre
            for (auto& r : ring) r.clear();
            int xa = std::max(0, (int)(cx - reach - 1)), xb = std::min(w, (int)(cx + reach + 2));
            int ya = std::max(0, (int)(cy - reach - 1)), yb = std::min(h, (int)(cy + reach + 2));
            for (int yy = ya; yy < yb; yy++)
                for (int xx = xa; xx < xb; xx++) {
                    int r = (int)std::lround(std::hypot(xx + 0.5 - cx, yy + 0.5 - cy));
                    if (r <= reach) ring[(size_t)r].push_back(src[(size_t)yy * w + xx]);
                }
            // the half-light radius: the first ring whose mean is no more
            // than halfway between the peak and the ring at three times it
            int half = 0;
            double around = 0;
            for (int r = 1; r <= maxhalf; r++) {
                std::vector<float>& outer = ring[(size_t)(3 * r)];
                if (outer.size() < 6 || ring[(size_t)r].empty()) break;
                double b = quantile(outer, 0.5), mean = 0;
                for (float u : ring[(size_t)r]) mean += u;
                mean /= (double)ring[(size_t)r].size();
                if (v0 - b >= PEAKSIGMA * sigma && mean - b <= (v0 - b) / 2) {
                    half = r, around = b;
                    break;
                }
            }
            if (!half) continue;  // extended, or not above what is about it
            // compact: the ring at twice the half-light radius is dark all
            // round (a tail or an arm through it keeps part of it bright)
            std::vector<float>& mid = ring[(size_t)(2 * half)];
            if (mid.size() < 6 || quantile(mid, RINGTOP) - around > FALLOFF * (v0 - around)) continue;
            int fill = 3 * half;
            for (int yy = ya; yy < yb; yy++)
                for (int xx = xa; xx < xb; xx++)
                    if (std::hypot(xx + 0.5 - cx, yy + 0.5 - cy) < fill + 0.5)
                        lum[(size_t)yy * w + xx] = std::min(lum[(size_t)yy * w + xx], (float)around);
            filled++;
        }
    return filled;
}

// The match score: particles brought into the picture's frame by the
// similarity transform on the two nuclei, binned on grids, smoothed, and
// compared with the picture's light above its sky: one window over the
// pair's whole region at three resolutions, and one around each nucleus at
// two finer ones, so the outline and the arcs of each disk are seen as well
// as the tails and bridges between them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/state.h"
#include "match/match.h"

#define G0 64    // cells a side of the whole region's finest grid
#define GL 32    // cells a side of a nucleus's window's finest grid
#define PAD 2    // cells kept around a finest grid for the smoothing
#define GP (G0 + 2 * PAD)
#define MAXLEV 3
#define NWIN 3       // the whole region, the window of nucleus 1, that of nucleus 2
#define EASE 0.5     // eps of a level: this fraction of an even share of a cell
#define NEARLIGHT 0.9  // a nucleus's window holds this share of the light nearer to it, and a fifth more
#define NEARWEIGHT 1   // weight of each level of a nucleus's window against one of the whole region's (heavier ones made the search miss more)
#define MINCELL 3.0  // smallest cell, in picture pixels: a picture's own blur stays well inside a cell

// the grid loops built for the wider vector units too, chosen at start by
// the processor; each lane's sums keep their order, so every build gives
// the same score
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__) && !defined(__clang__)
#define WIDE __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define WIDE
#endif

namespace {

// eight floats side by side, and eight read from any float array
typedef float lanes __attribute__((vector_size(32)));
typedef float lanesu __attribute__((vector_size(32), aligned(4), may_alias));
#define lanesat(p) (*(const lanesu*)(p))

// One window of the target: a square of g x g cells on the picture, and
// for each of its levels the picture's smoothed light, eased and raised to
// the power 1/4, as shares.
struct window {
    int levels;              // 0: the window has no light and is not scored
    int g;                   // cells a side of its finest grid
    double x0, y0, cell;     // top left corner and cell size, picture pixels
    float weight;            // of each of its levels in the score
    float a[MAXLEV][G0 * G0];
    float eps[MAXLEV];
};
struct grids {
    int ok = 0;
    double n1x, n1y, n2x, n2y;  // nuclei in picture pixels
    window win[NWIN];
};
grids tg;

// 1 4 6 4 1 smoothing of a g x g grid in place, zero beyond its edges
WIDE void smooth(float* v, int g) {
    alignas(64) static float pad[(G0 + 4) * (G0 + 4)], tmp[(G0 + 4) * G0];
    int gp = g + 4;
    memset(pad, 0, sizeof(float) * gp * gp);
    for (int y = 0; y < g; y++) memcpy(pad + (y + 2) * gp + 2, v + y * g, sizeof(float) * g);
    for (int y = 0; y < gp; y++) {
        const float* r = pad + y * gp + 2;
        float* o = tmp + y * g;
        for (int x = 0; x < g; x++) o[x] = r[x - 2] + 4 * r[x - 1] + 6 * r[x] + 4 * r[x + 1] + r[x + 2];
    }
    for (int y = 0; y < g; y++) {
        const float* r = tmp + (y + 2) * g;
        float* o = v + y * g;
        for (int x = 0; x < g; x++) o[x] = (r[x - 2 * g] + 4 * r[x - g] + 6 * r[x] + 4 * r[x + g] + r[x + 2 * g]) * (1.0f / 256);
    }
}

// next coarser level: sums of 2 x 2 cells
WIDE void halve(const float* v, int g, float* out) {
    int h = g / 2;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < h; x++)
            out[y * h + x] = v[2 * y * g + 2 * x] + v[2 * y * g + 2 * x + 1] + v[(2 * y + 1) * g + 2 * x] +
                             v[(2 * y + 1) * g + 2 * x + 1];
}

// The finest grid of a window for the particles, twice over ((g + 2 PAD)
// cells a side each with the padding; even particles in the first, odd in
// the second, so that neighbours along a ring do not wait on each other's
// sums): each particle's weight shared among the four nearest cell
// centres. Returns the number of particles that fall outside the window.
WIDE int deposit(const float* px, const float* py, int n, int nuc1, int nuc2, const window& wn, float* grid) {
    // picture point of a particle: a1 + s (q - q1), s = (a2 - a1) / (q2 - q1)
    // as complex numbers; then into cell units
    double qx = (double)px[nuc2] - px[nuc1], qy = (double)py[nuc2] - py[nuc1];
    double ax = tg.n2x - tg.n1x, ay = tg.n2y - tg.n1y;
    double q2 = qx * qx + qy * qy;
    double sr = (ax * qx + ay * qy) / q2, si = (ay * qx - ax * qy) / q2;
    double inv = 1.0 / wn.cell;
    float cr = (float)(sr * inv), ci = (float)(si * inv);
    float ox = (float)((tg.n1x - wn.x0) * inv - 0.5 + PAD), oy = (float)((tg.n1y - wn.y0) * inv - 0.5 + PAD);
    float bx = px[nuc1], by = py[nuc1];
    float lo = PAD - 0.5f, hi = (float)(PAD + wn.g) - 0.5f;
    int gp = wn.g + 2 * PAD;
    int out = 0;
    const int chunk = 256;
    alignas(64) float us[chunk], vs[chunk];
    for (int c = 0; c < n; c += chunk) {
        int m = std::min(chunk, n - c);
        for (int i = 0; i < m; i++) {
            float dx = px[c + i] - bx, dy = py[c + i] - by;
            us[i] = ox + cr * dx - ci * dy, vs[i] = oy + ci * dx + cr * dy;
        }
        for (int i = 0; i < m; i++) {
            float u = us[i], v = vs[i];
            // cell centres PAD .. PAD + g - 1 lie inside; a particle within
            // half a cell of the window's edge is inside
            if (!(u >= lo && u < hi && v >= lo && v < hi)) {
                out++;
                continue;
            }
            int iu = (int)u, iv = (int)v;
            float fu = u - (float)iu, fv = v - (float)iv;
            float* c0 = grid + ((c + i) & 1) * gp * gp + iv * gp + iu;
            c0[0] += (1 - fu) * (1 - fv);
            c0[1] += fu * (1 - fv);
            c0[gp] += (1 - fu) * fv;
            c0[gp + 1] += fu * fv;
        }
    }
    return out;
}

// The radius about (cx, cy) within which a share frac of the light above
// floor lies, counting only the pixels for which keep(x, y) holds.
template <class F>
double lightradius(const float* lum, int w, int h, double floor, double cx, double cy, double frac, F keep) {
    int maxr = (int)std::ceil(std::hypot(std::max(cx, w - cx), std::max(cy, h - cy))) + 1;
    std::vector<double> ring((size_t)maxr + 1, 0.0);
    double total = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double v = lum[(size_t)y * w + x] - floor;
            if (v <= 0 || !keep(x + 0.5, y + 0.5)) continue;
            int r = (int)std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            ring[(size_t)std::min(r, maxr)] += v;
            total += v;
        }
    if (!(total > 0)) return 0;
    double acc = 0;
    for (int r = 0; r <= maxr; r++) {
        acc += ring[(size_t)r];
        if (acc >= frac * total) return r + 1;
    }
    return maxr;
}

// A window of the target: g x g cells of the square of half-side half
// about (cx, cy). Each pixel's light above sky is shared among the four
// nearest cell centres, as a particle's weight is, so that a lone particle
// and its glow in the picture fill the same cells; the light of a cell is
// that sum over the cell's area, less twice the noise such a sum still
// has, and not below 0; each coarser level sums 2 x 2 cells of the one
// before. 0, or -1 when the window holds no light (it is then not scored).
int buildwindow(window& wn, const float* lum, int w, int h, double sky, double sigma, double cx, double cy,
                double half, int g, int levels, float weight) {
    wn.levels = 0, wn.g = g, wn.weight = weight;
    wn.x0 = cx - half, wn.y0 = cy - half, wn.cell = 2 * half / g;
    static float sum[G0 * G0], var[G0 * G0];
    memset(sum, 0, sizeof sum), memset(var, 0, sizeof var);
    if (wn.cell >= 1) {
        // pixels whose centres lie within a cell of the window's edge reach
        // its outer cells
        double inv = 1 / wn.cell;
        int xa = std::max(0, (int)std::floor(wn.x0 - wn.cell)), xb = std::min(w, (int)std::ceil(wn.x0 + 2 * half + wn.cell));
        int ya = std::max(0, (int)std::floor(wn.y0 - wn.cell)), yb = std::min(h, (int)std::ceil(wn.y0 + 2 * half + wn.cell));
        for (int y = ya; y < yb; y++) {
            double v = (y + 0.5 - wn.y0) * inv - 0.5;  // in cells, 0 at the first cell's centre
            int iv = (int)std::floor(v);
            if (iv < -1 || iv >= g) continue;
            double fv = v - iv;
            for (int x = xa; x < xb; x++) {
                double u = (x + 0.5 - wn.x0) * inv - 0.5;
                int iu = (int)std::floor(u);
                if (iu < -1 || iu >= g) continue;
                double fu = u - iu, l = lum[(size_t)y * w + x] - sky;
                for (int j = 0; j < 4; j++) {
                    int cu = iu + (j & 1), cv = iv + (j >> 1);
                    if (cu < 0 || cu >= g || cv < 0 || cv >= g) continue;
                    double wt = ((j & 1) ? fu : 1 - fu) * ((j >> 1) ? fv : 1 - fv);
                    sum[cv * g + cu] += (float)(wt * l);
                    var[cv * g + cu] += (float)(wt * wt);  // the sum's noise is sigma times the root of this
                }
            }
        }
        double area = wn.cell * wn.cell;
        for (int i = 0; i < g * g; i++) {
            double mean = sum[i] / area;  // pixels beyond the picture count as sky
            double noise = 2 * sigma * std::sqrt((double)var[i]) / area;
            sum[i] = (float)std::max(0.0, mean - noise);
        }
    } else {
        // cells smaller than a pixel: the light at each cell's centre
        for (int j = 0; j < g; j++)
            for (int i = 0; i < g; i++) {
                int x = (int)std::floor(wn.x0 + (i + 0.5) * wn.cell), y = (int)std::floor(wn.y0 + (j + 0.5) * wn.cell);
                double v = x >= 0 && x < w && y >= 0 && y < h ? lum[(size_t)y * w + x] - sky - 2 * sigma : 0;
                sum[j * g + i] = (float)std::max(0.0, v);
            }
    }
    static float lev[G0 * G0];
    memcpy(lev, sum, sizeof(float) * g * g);
    for (int l = 0; l < levels; l++) {
        if (l > 0) {
            static float nxt[G0 * G0];
            halve(lev, g, nxt);
            g /= 2;
            memcpy(lev, nxt, sizeof(float) * g * g);
        }
        smooth(lev, g);
        // shares of the light, eased by eps and raised to the power 1/4,
        // then as shares of their sum
        double tot = 0;
        for (int i = 0; i < g * g; i++) tot += std::max(0.0f, lev[i]);
        if (!(tot > 0)) return -1;
        float eps = (float)(EASE / (g * g)), e4 = std::sqrt(std::sqrt(eps));
        wn.eps[l] = eps;
        double ss = 0;
        for (int i = 0; i < g * g; i++) {
            float v = std::max(0.0f, lev[i]) / (float)tot;
            wn.a[l][i] = std::sqrt(std::sqrt(v + eps)) - e4;
            ss += wn.a[l][i];
        }
        for (int i = 0; i < g * g; i++) wn.a[l][i] = (float)(wn.a[l][i] / ss);
    }
    wn.levels = levels;
    return 0;
}

// The score of one window: the sum over its levels of each level's
// sum of the smaller share over the sum of the larger one, and in *out the
// particles that fall outside it.
WIDE double windowscore(const window& wn, const float* px, const float* py, int n, int nuc1, int nuc2, int* out) {
    alignas(64) static float grid[2 * GP * GP];
    int g = wn.g, gp = g + 2 * PAD;
    memset(grid, 0, sizeof(float) * 2 * gp * gp);
    *out = deposit(px, py, n, nuc1, nuc2, wn, grid);
    if (*out >= n) return 0;
    for (int i = 0; i < gp * gp; i++) grid[i] += grid[gp * gp + i];
    alignas(64) static float lev[G0 * G0];
    // the inner g x g cells, with the padding's share smoothed in; the
    // particles' weight as shares of what the window holds
    {
        alignas(64) static float tmp[GP * G0];
        for (int y = 0; y < gp; y++) {
            const float* r = grid + y * gp + PAD;
            float* o = tmp + y * g;
            for (int x = 0; x < g; x++) o[x] = r[x - 2] + 4 * r[x - 1] + 6 * r[x] + 4 * r[x + 1] + r[x + 2];
        }
        float k = 1.0f / (256 * (float)(n - *out));
        for (int y = 0; y < g; y++) {
            const float* r = tmp + (y + PAD) * g;
            float* o = lev + y * g;
            for (int x = 0; x < g; x++) o[x] = (r[x - 2 * g] + 4 * r[x - g] + 6 * r[x] + 4 * r[x + g] + r[x + 2 * g]) * k;
        }
    }
    double total = 0;
    for (int l = 0; l < wn.levels; l++) {
        if (l > 0) {
            alignas(64) static float nxt[G0 * G0];
            halve(lev, g, nxt);
            g /= 2;
            memcpy(lev, nxt, sizeof(float) * g * g);
            smooth(lev, g);
        }
        // shares of the particles, through the same transform as the light
        const float* a = wn.a[l];
        float eps = wn.eps[l], e4 = std::sqrt(std::sqrt(eps));
        // sums in eight lanes (g * g is a multiple of 8), so that they run
        // side by side in a fixed order
        alignas(64) static float bv[G0 * G0];
        for (int i = 0; i < g * g; i++) bv[i] = std::sqrt(std::sqrt(lev[i] + eps)) - e4;
        lanes ls = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < g * g; i += 8) ls += lanesat(bv + i);
        float bs = ((ls[0] + ls[1]) + (ls[2] + ls[3])) + ((ls[4] + ls[5]) + (ls[6] + ls[7]));
        if (!(bs > 0)) continue;
        float kb = 1 / bs;
        lanes lmn = {0, 0, 0, 0, 0, 0, 0, 0}, lmx = lmn;
        for (int i = 0; i < g * g; i += 8) {
            lanes av = lanesat(a + i), b = lanesat(bv + i) * kb;
            lmn += b < av ? b : av, lmx += av < b ? b : av;
        }
        float mn = ((lmn[0] + lmn[1]) + (lmn[2] + lmn[3])) + ((lmn[4] + lmn[5]) + (lmn[6] + lmn[7]));
        float mx = ((lmx[0] + lmx[1]) + (lmx[2] + lmx[3])) + ((lmx[4] + lmx[5]) + (lmx[6] + lmx[7]));
        if (mx > 0) total += (double)mn / mx;
    }
    return total;
}

}  // namespace

int buildgrids(const float* lum, int w, int h, double sky, double n1x, double n1y, double n2x, double n2y);

// The target side. The whole region is a square around the midpoint of
// the nuclei, large enough to hold 99 % of the light well above the
// background (and at least 1.5 times the nuclei's distance each way); a
// nucleus's window is a square about it a fifth larger than the radius
// holding 90 % of the light nearer to it than to the other nucleus.
int buildgrids(const float* lum, int w, int h, double sky, double n1x, double n1y, double n2x, double n2y) {
    tg.ok = 0;
    double d = std::hypot(n2x - n1x, n2y - n1y);
    if (!(d >= 1) || w <= 0 || h <= 0) return -1;
    size_t npx = (size_t)w * h;
    // the background's noise: the spread of the pixels about the sky
    std::vector<float> dev;
    size_t step = std::max<size_t>(1, npx / 1000000);
    for (size_t i = 0; i < npx; i += step) dev.push_back(std::fabs(lum[i] - (float)sky));
    std::nth_element(dev.begin(), dev.begin() + (long)(dev.size() / 2), dev.end());
    double sigma = 1.4826 * dev[dev.size() / 2];
    double floor3 = sky + 3 * sigma;
    double cx = (n1x + n2x) / 2, cy = (n1y + n2y) / 2;
    double r99 = lightradius(lum, w, h, floor3, cx, cy, 0.99, [](double, double) { return true; });
    double half = std::max(std::max(1.5 * d, 1.1 * r99), MINCELL * G0 / 2);
    tg.n1x = n1x, tg.n1y = n1y, tg.n2x = n2x, tg.n2y = n2y;
    if (buildwindow(tg.win[0], lum, w, h, sky, sigma, cx, cy, half, G0, 3, 1) != 0)
        return -1;  // no light above the sky in the region
    const double nx[2] = {n1x, n2x}, ny[2] = {n1y, n2y};
    for (int k = 0; k < 2; k++) {
        double ox = nx[1 - k], oy = ny[1 - k];
        double rk = lightradius(lum, w, h, floor3, nx[k], ny[k], NEARLIGHT, [&](double x, double y) {
            return (x - nx[k]) * (x - nx[k]) + (y - ny[k]) * (y - ny[k]) <= (x - ox) * (x - ox) + (y - oy) * (y - oy);
        });
        double hk = std::min(half, std::max(1.2 * rk, MINCELL * GL / 2));
        buildwindow(tg.win[1 + k], lum, w, h, sky, sigma, nx[k], ny[k], hk, GL, 2, NEARWEIGHT);
    }
    tg.ok = 1;
    return 0;
}

void dropgrids() { tg.ok = 0; }

double matchpoints(const float* px, const float* py, int n, int nuc1, int nuc2) {
    if (!tg.ok || n < 2 || nuc1 < 0 || nuc2 < 0 || nuc1 >= n || nuc2 >= n || nuc1 == nuc2) return 0;
    double qx = (double)px[nuc2] - px[nuc1], qy = (double)py[nuc2] - py[nuc1];
    if (!(qx * qx + qy * qy > 1e-20) || !std::isfinite(qx * qx + qy * qy)) return 0;
    double total = 0, weights = 0, outside = 0;
    for (int k = 0; k < NWIN; k++) {
        const window& wn = tg.win[k];
        if (wn.levels == 0) continue;
        int out;
        total += wn.weight * windowscore(wn, px, py, n, nuc1, nuc2, &out);
        weights += wn.weight * wn.levels;
        if (k == 0) outside = (double)out / n;
    }
    double s = (1 - outside) * total / weights;
    return s < 0 ? 0 : s > 1 ? 1 : s;
}

void matchproject(float a, float b, float c, float* px, float* py) {
    // the rotation of transform, as one matrix: x-y plane by a, x-z by b,
    // y-z by c
    double ra = (double)(float)((double)a * 0.0174532925), rb = (double)(float)((double)b * 0.0174532925);
    double rc = (double)(float)((double)c * 0.0174532925);
    double ca = std::cos(ra), sa = std::sin(ra), cb = std::cos(rb), sb = std::sin(rb), cc = std::cos(rc),
           sc = std::sin(rc);
    // x1 = x ca + y sa; y1 = y ca - x sa; x2 = x1 cb + z sb; z1 = z cb - x1 sb;
    // y2 = y1 cc + z1 sc
    float m00 = (float)(ca * cb), m01 = (float)(sa * cb), m02 = (float)sb;
    float m10 = (float)(-sa * cc - ca * sb * sc), m11 = (float)(ca * cc - sa * sb * sc), m12 = (float)(cb * sc);
    for (int p = 1; p <= nump; p++) {
        px[p - 1] = m00 * x[p] + m01 * y[p] + m02 * z[p];
        py[p - 1] = m10 * x[p] + m11 * y[p] + m12 * z[p];
    }
}

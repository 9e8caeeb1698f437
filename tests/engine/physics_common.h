// Helpers for the physics tests: a fresh program state and galaxies set up
// in one call.
#ifndef KALVORN_PHYSICS_COMMON_H
#define KALVORN_PHYSICS_COMMON_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/state.h"

class physics : public ::testing::Test {
protected:
    void SetUp() override { resetstate(); }
};

// A galaxy at rest at (px, py, pz); density and massive radius default to a
// point mass.
inline void setgalaxy(int g, float mass, float px, float py, float pz, int rmin, int rmax, int rings, int per,
                      int po = 0, int pmax = 0, int rm = 0) {
    gm[g] = mass;
    gx[g] = px, gy[g] = py, gz[g] = pz;
    gvx[g] = gvy[g] = gvz[g] = 0;
    grmin[g] = (int16_t)rmin, grmax[g] = (int16_t)rmax, gring[g] = (int16_t)rings, gp[g] = (int16_t)per;
    gpo[g] = (int16_t)po, gpmax[g] = (int16_t)pmax, grmmax[g] = (int16_t)rm;
}

// The particle columns that the gravity step changes, slots 0..502.
struct columns {
    std::vector<float> cols[9];
    static float* col(int i) {
        float* all[9] = {x, y, z, vx, vy, vz, ax, ay, az};
        return all[i];
    }
    void take() {
        for (int i = 0; i < 9; i++) cols[i].assign(col(i), col(i) + MAXSLOT);
    }
    void put() const {
        for (int i = 0; i < 9; i++) std::memcpy(col(i), cols[i].data(), sizeof(float) * MAXSLOT);
    }
    // first particle of 1..n whose bits differ in any column, or 0
    int differs(const columns& o, int n) const {
        for (int p = 1; p <= n; p++)
            for (int i = 0; i < 9; i++)
                if (std::memcmp(&cols[i][p], &o.cols[i][p], sizeof(float)) != 0) return p;
        return 0;
    }
};

// The three-angle rotation written out from its definition: radians and
// every intermediate rotation stored as float, each formula in double.
struct fvec {
    float x, y, z;
};
inline fvec literalturn(fvec p, float rxy, float rxz, float ryz) {
    float a = (float)(rxy * 0.0174532925), b = (float)(rxz * 0.0174532925), c = (float)(ryz * 0.0174532925);
    float x1 = (float)(p.x * std::cos((double)a) + p.y * std::sin((double)a));
    float y1 = (float)(p.y * std::cos((double)a) - p.x * std::sin((double)a));
    float x2 = (float)(x1 * std::cos((double)b) + p.z * std::sin((double)b));
    float z1 = (float)(p.z * std::cos((double)b) - x1 * std::sin((double)b));
    float y2 = (float)(y1 * std::cos((double)c) + z1 * std::sin((double)c));
    float z2 = (float)(z1 * std::cos((double)c) - y1 * std::sin((double)c));
    return {x2, y2, z2};
}

#endif

// Stand-ins until the gravity step, the galaxy builder and the
// retrotrajectory exist.
#include "engine/engine.h"
#include "engine/state.h"

void corecalc() {}
void kcalc() {}
int evendiv(float num, float den) {
    double q = (double)num / (double)den;
    return q == (double)(long long)q;
}
void transform(float, float, float) { transx2 = transx0, transy2 = transy0, transz2 = transz0; }
void initgalaxies() { nump = 0; }
void retroproject() { t = 0; }

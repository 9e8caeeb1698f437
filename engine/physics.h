// Internals shared by the gravity step, the galaxy builder and the
// retrotrajectory, and exposed to the tests and the benchmark. The program
// itself calls only what engine/engine.h declares.
#ifndef KALVORN_PHYSICS_H
#define KALVORN_PHYSICS_H

#include <cstdint>

// Mass of galaxy g inside radius r: gm * f(r) inside a massive disk whose kk
// is above 0, else the whole gm. Uses the current ki, kj, kk.
float massinside(int g, float r);

// Circular speed sqrt(q) for q = mass * G / radius; 0 when q is not a finite
// positive number (radius 0, or no net mass inside).
float orbitspeed(double q);

// The two kernels behind corecalc. Both give bit-identical results;
// corevector may be called only when vectorok() is 1.
void corescalar();
void corevector();
int vectorok();
// corevector works eight lanes at a time with AVX-512 where the processor
// has it (on 1, the default) or four with AVX2 (0); both give the same bits.
// widekernel() is 1 when corevector uses AVX-512.
void setwide(int on);
int widekernel();

#endif

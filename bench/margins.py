#!/usr/bin/env python3
"""How well the match score tells the true encounter from its neighbours.

For some of bench-fit's random targets (the same seeded encounters, built
with 12 rings of 20 particles), the true encounter and perturbed copies of
it are scored against the target with the fitter's layout (25 rings of 10),
each through `kalvorn --fit` with every parameter fixed and one evaluation,
as bench-fit scores the truth. Perturbations: each disk's spin axis turned
by 30, 60 and 150 degrees (about the axis across it in the orbit's plane),
the mass ratio times and over 1.5, the time since closest approach 20 %
earlier and later, the perigalacticon distance 25 % farther, and, when FITS
names a folder of earlier fits of the same targets (NAME.FIT), the
encounter fitted there. Prints the truth's score and truth - perturbed per
target (a better score widens every margin; a margin at or below 0 is a
neighbour the score cannot tell from the truth).

Environment: KALVORN (the program), PICK (targets, default
R01,R08,R13,R20,R21,R22,R03,R09,R15,R27), FITS (folder of earlier fits),
OUT (folder, default bench-margins), SEED (default 1), JOBS (parallel
scorings, default 6).
"""
import math
import os
import random
import re
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fit  # noqa: E402  (bench-fit's targets and helpers)

PICK = os.environ.get("PICK", "R01,R08,R13,R20,R21,R22,R03,R09,R15,R27").split(",")
FITS = os.environ.get("FITS", "")
OUT = os.path.abspath(os.environ.get("OUT", "bench-margins"))
SEED = int(os.environ.get("SEED", "1"))
JOBS = int(os.environ.get("JOBS", "6"))


def norm(v):
    n = math.sqrt(fit.dot(v, v))
    return tuple(a / n for a in v)


def rotate(v, axis, ang):
    """v turned by ang degrees about the unit axis (Rodrigues)."""
    c, s = math.cos(math.radians(ang)), math.sin(math.radians(ang))
    k = axis
    kv = fit.cross(k, v)
    kd = fit.dot(k, v)
    return tuple(v[i] * c + kv[i] * s + k[i] * kd * (1 - c) for i in range(3))


def turned(p, g, ang):
    """p with disk g's spin axis turned by ang degrees, tilting it against the orbit's plane."""
    s = fit.transform((0, 0, 1), 0, p["tilt%d" % g], p["skew%d" % g])
    P = fit.transform((1, 0, 0), p["argument"] - 90, p["inclination"], 0)
    Q = fit.transform((0, 1, 0), p["argument"] - 90, p["inclination"], 0)
    W = fit.cross(P, Q)
    a = fit.cross(s, W)
    if fit.dot(a, a) < 1e-6:
        a = fit.cross(s, P)
    n = rotate(s, norm(a), ang)
    # transform((0,0,1), 0, tilt, skew) = (sin tilt, cos tilt sin skew, cos tilt cos skew)
    q = dict(p)
    q["tilt%d" % g] = round(math.degrees(math.asin(max(-1.0, min(1.0, n[0])))))
    q["skew%d" % g] = round(math.degrees(math.atan2(n[1], n[2])))
    return q


def perturbations(p):
    out = []
    for g in (1, 2):
        for ang in (30, 60, 150):
            out.append(("g%d %d°" % (g, ang), turned(p, g, ang)))
    for name, key, f in (("ratio×1.5", "ratio", 1.5), ("ratio÷1.5", "ratio", 1 / 1.5),
                         ("time−20%", "time", 0.8), ("time+20%", "time", 1.2),
                         ("dist+25%", "distance", 1.25)):
        q = dict(p)
        q[key] = p[key] * f
        out.append((name, q))
    return out


def score(name, tag, p):
    base = "%s_%s" % (name, tag)
    for ext in (".TGT", ".SET", ".FIT", "FIT.PNG", "FIT.CSV"):
        f = os.path.join(OUT, base + ext)
        if os.path.exists(f):
            os.remove(f)
    tgt = open(os.path.join(OUT, name + ".TGT")).read()
    open(os.path.join(OUT, base + ".TGT"), "w").write(tgt + fit.fixlines(p))
    r, _ = fit.run(["--fit", base + ".TGT", "--evals", "1", "--workers", "1"], OUT)
    if r.returncode != 0:
        return float("nan")
    return fit.fitvalues(os.path.join(OUT, base + ".FIT"))["score"]


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(SEED)
    truths, i, tries = {}, 1, 0
    want = max(int(n[1:]) for n in PICK)
    while i <= want and tries < 4 * want:
        tries += 1
        c, why = fit.randomcase(rng, i, OUT)
        if c:
            truths[c["name"]] = c["truth"]
            i += 1
        elif "closer" not in why:
            sys.exit("margins: --make-target failed: " + why)
    jobs = []
    for name in PICK:
        p = truths[name]
        cases = [("truth", p)] + perturbations(p)
        if FITS and os.path.exists(os.path.join(FITS, name + ".FIT")):
            v = fit.fitvalues(os.path.join(FITS, name + ".FIT"))
            cases.append(("old fit", {k: v[k] for k in p}))
        for k, (tag, q) in enumerate(cases):
            jobs.append((name, k, tag, q))
    with ThreadPoolExecutor(JOBS) as ex:
        scores = list(ex.map(lambda j: score(j[0], "p%02d" % j[1], j[3]), jobs))
    tags = []
    for _, _, tag, _ in jobs:
        if tag not in tags:
            tags.append(tag)
    res = {}
    for (name, k, tag, _), s in zip(jobs, scores):
        res.setdefault(name, {})[tag] = s
    cols = [t for t in tags if t != "truth"]
    print("| target | truth | " + " | ".join(cols) + " |")
    print("|---|---:|" + "---:|" * len(cols))
    allm, neg = {t: [] for t in cols}, 0
    for name in PICK:
        r = res[name]
        cells = []
        for t in cols:
            if t in r:
                m = r["truth"] - r[t]
                allm[t].append(m)
                neg += m <= 0
                cells.append("%+.4f" % m)
            else:
                cells.append("")
        print("| %s | %.4f | %s |" % (name, r["truth"], " | ".join(cells)))
    med = lambda v: sorted(v)[len(v) // 2] if v else float("nan")
    print("| median | %.4f | %s |" % (med([res[n]["truth"] for n in PICK]),
                                      " | ".join("%+.4f" % med(allm[t]) for t in cols)))
    every = [m for t in cols for m in allm[t]]
    print("\n%d margins, %d at or below 0; median %+.4f, mean %+.4f"
          % (len(every), neg, med(every), sum(every) / len(every)))


if __name__ == "__main__":
    main()

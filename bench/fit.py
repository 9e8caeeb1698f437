#!/usr/bin/env python3
"""make bench-fit: how well kalvorn --fit recovers encounters with known answers.

Targets are made by kalvorn --make-target from seeded random encounters
(mass ratio 1-4, both disks at random orientations, eccentricity 0.5-1, a
time between half an orbital time and three after closest approach, a view
that keeps the two nuclei apart) built with 12 rings of 20 particles, and
from the four published presets at their catalogue times and views; each is
fitted with the fitter's own ring layout (25 rings of 10, or the preset's
disks laid out anew) and a budget of evaluations. Per target: both spin
axes within 25 degrees in the frame of the orbit (allowing the mirror image
through the sky plane), mass ratio within a factor 1.5, time since closest
approach within 20 %, perigalacticon distance within 25 %, the fitted score
over the truth's (the truth scored against its own target with the fitter's
layout), the same over the truth as the fitter lays an encounter out (galaxy
1 at tilt 0 and skew 0, the rest turned with it: the nearest point of the
search space, whose particles sit elsewhere and so score a little
differently), and the wall time of the fit.

Environment: KALVORN (the program), TARGETS (random targets, default 30),
EVALS (default 50000), WORKERS (default: every core), OUT (folder, default
bench-fit), SEED (default 1).
"""
import math
import os
import random
import re
import shutil
import subprocess
import sys
import time

KALVORN = os.path.abspath(os.environ.get("KALVORN", "build/kalvorn"))
TARGETS = int(os.environ.get("TARGETS", "30"))
EVALS = int(os.environ.get("EVALS", "50000"))
WORKERS = os.environ.get("WORKERS", "")
OUT = os.path.abspath(os.environ.get("OUT", "bench-fit"))
SEED = int(os.environ.get("SEED", "1"))
PRESETS = os.path.abspath(os.environ.get("PRESETS", "examples"))
G = 0.006673
DEG = math.pi / 180
ENTRY = 65  # a fitted run ends after a whole number of recording entries


def transform(p, a, b, c):
    # the program's rotation: x-y plane by a, x-z by b, y-z by c (degrees)
    a, b, c = (v * 0.0174532925 for v in (a, b, c))
    x0, y0, z0 = p
    x1 = x0 * math.cos(a) + y0 * math.sin(a)
    y1 = y0 * math.cos(a) - x0 * math.sin(a)
    x2 = x1 * math.cos(b) + z0 * math.sin(b)
    z1 = z0 * math.cos(b) - x1 * math.sin(b)
    y2 = y1 * math.cos(c) + z1 * math.sin(c)
    z2 = z1 * math.cos(c) - y1 * math.sin(c)
    return (x2, y2, z2)


def dot(u, v):
    return sum(a * b for a, b in zip(u, v))


def cross(u, v):
    return (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])


def spins(p):
    """Both disks' spin axes in the frame of the orbit (pericentre, motion, orbit's spin)."""
    P = transform((1, 0, 0), p["argument"] - 90, p["inclination"], 0)
    Q = transform((0, 1, 0), p["argument"] - 90, p["inclination"], 0)
    W = cross(P, Q)
    out = []
    for g in (1, 2):
        s = transform((0, 0, 1), 0, p["tilt%d" % g], p["skew%d" % g])
        out.append((dot(s, P), dot(s, Q), dot(s, W)))
    return out


def angle(u, v):
    c = dot(u, v) / math.sqrt(dot(u, u) * dot(v, v))
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def spinerrors(fit, truth, disks):
    """The worse disk's angle off the truth, for the truth and for its mirror image."""
    f, t = spins(fit), spins(truth)
    best = None
    for mirror in (False, True):
        errs = []
        for g in disks:
            tv = (-t[g][0], -t[g][1], t[g][2]) if mirror else t[g]
            errs.append(angle(f[g], tv))
        worst = max(errs) if errs else 0.0
        best = worst if best is None else min(best, worst)
    return best


def fitterframe(p):
    """The truth laid out as the fitter lays out an encounter: galaxy 1 at tilt 0 and skew 0, the
    orbit, galaxy 2 and the line of sight turned with it (the same encounter and picture), each value
    rounded as the fitter's search rounds it. A disk's particles sit at other places then, so the same
    encounter scores a little differently; this is the point of the search space nearest the truth."""
    P = transform((1, 0, 0), p["argument"] - 90, p["inclination"], 0)
    Q = transform((0, 1, 0), p["argument"] - 90, p["inclination"], 0)
    W = cross(P, Q)
    s1, s2 = spins(p)
    lon, lat = p["longitude"] * DEG, p["latitude"] * DEG
    dw = (-math.sin(lon) * math.cos(lat), -math.sin(lat), math.cos(lon) * math.cos(lat))
    d = (dot(dw, P), dot(dw, Q), dot(dw, W))
    clamp = lambda v: max(-1.0, min(1.0, v))
    # the orbit's frame is transform(argument - 90, inclination, 0) of the galaxies' axes, and galaxy
    # 1's spin must come out along z
    b = math.acos(clamp(s1[2]))
    a = math.atan2(s1[1], s1[0]) - math.atan2(0.0, -math.sin(b))

    def turn(v):
        x, y, z = v
        x, y = x * math.cos(a) + y * math.sin(a), y * math.cos(a) - x * math.sin(a)
        x, z = x * math.cos(b) + z * math.sin(b), z * math.cos(b) - x * math.sin(b)
        return (x, y, z)

    def wrap(v):
        v = math.fmod(v + 180, 360)
        return (v + 360 if v < 0 else v) - 180

    g2, dv = turn(s2), turn(d)
    q = dict(p)
    q["tilt1"], q["skew1"] = 0, 0
    q["inclination"] = round(wrap(math.degrees(b)), 2)
    q["argument"] = round(wrap(math.degrees(a) + 90), 2)
    q["tilt2"] = round(math.degrees(math.asin(clamp(g2[0]))))
    q["skew2"] = round(math.degrees(math.atan2(g2[1], g2[2])))
    q["latitude"] = round(math.degrees(math.asin(clamp(-dv[1]))), 2)
    q["longitude"] = round(math.degrees(math.atan2(-dv[0], dv[2])), 2)
    return q


def truthscore(name, tgt, p, frm):
    """The encounter p, every value fixed, scored against the target text tgt."""
    open(os.path.join(OUT, name + ".TGT"), "w").write(tgt + fixlines(p))
    for f in (name + ".SET", name + ".FIT", name + "FIT.PNG", name + "FIT.CSV"):
        if os.path.exists(os.path.join(OUT, f)):
            os.remove(os.path.join(OUT, f))
    r, _ = run(["--fit", name + ".TGT", "--evals", "1", "--workers", "1"] + frm, OUT)
    return fitvalues(os.path.join(OUT, name + ".FIT"))["score"] if r.returncode == 0 else float("nan")


def kepler(q, e, mu, r):
    if abs(e - 1) < 1e-6:
        d = math.sqrt(r / q - 1)
        return math.sqrt(2 * q ** 3 / mu) * (d + d ** 3 / 3)
    if e < 1:
        a = q / (1 - e)
        n = math.sqrt(mu / a ** 3)
        if r >= a * (1 + e):
            return math.pi / n
        ea = math.acos((1 - r / a) / e)
        return (ea - e * math.sin(ea)) / n
    a = q / (e - 1)
    n = math.sqrt(mu / a ** 3)
    f = math.acosh((r / a + 1) / e)
    return (e * math.sinh(f) - f) / n


def settings(name, g, enc, run="0 0 30 1.000000 1.000000 0 1 2 5 1 3 0 0"):
    lines = [name, run + " 1.000000e+19 1.000000e+39 1.000000e+13 6.673000e-03"]
    for k in (0, 1):
        # the centres apart only for the galaxy check: the run places them
        # by the retrotrajectory
        x = g[k]
        lines.append("%f 0.000000 0.000000 0.000000 0.000000 0.000000 %f %d %d %d %d %d %d %d"
                     % (2 * k - 1, x["m"], x["rmin"], x["rmax"], x["rings"], x["per"], x["tilt"], x["skew"], x["color"]))
    lines.append("%f %f %f %f %f 0 0 0 0 0 0 0 0 0" % enc)
    return "\r\n".join(lines) + "\r\n"


def run(args, cwd):
    t0 = time.time()
    r = subprocess.run([KALVORN] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return r, time.time() - t0


def fitvalues(path):
    vals = {}
    for line in open(path):
        m = re.match(r"^([a-z0-9]+): (-?[0-9.]+)", line)
        if m:
            vals[m.group(1)] = float(m.group(2))
    return vals


def fixlines(p):
    return "".join("fix: %s %.4f\n" % (k, p[k]) for k in
                   ("ratio", "tilt1", "skew1", "tilt2", "skew2", "distance", "eccentricity",
                    "inclination", "argument", "longitude", "latitude", "time"))


def randomcase(rng, i, folder):
    """A random encounter, its truth settings file and its target; None when its view hides a nucleus."""
    mass, rmin, rmax = 397.8, 15, 54
    ratio = math.exp(rng.uniform(0, math.log(4)))
    torb = 2 * math.pi * math.sqrt(rmax ** 3 / (G * mass))
    p = {"ratio": ratio,
         "tilt1": round(math.degrees(math.asin(rng.uniform(-1, 1)))), "skew1": round(rng.uniform(-180, 180)),
         "tilt2": round(math.degrees(math.asin(rng.uniform(-1, 1)))), "skew2": round(rng.uniform(-180, 180)),
         "distance": round(rng.uniform(1.0, 2.5) * rmax, 3), "eccentricity": round(rng.uniform(0.5, 1.0), 4),
         "inclination": round(rng.uniform(-180, 180), 2), "argument": round(rng.uniform(-180, 180), 2),
         "longitude": round(rng.uniform(-180, 180), 2),
         "latitude": round(math.degrees(math.asin(rng.uniform(-1, 1))), 2)}
    tnow = rng.uniform(0.5, 3.0) * torb
    p["time"] = round(tnow)
    m1 = round(mass * ratio / (1 + ratio), 3)
    p["ratio"] = m1 / (mass - m1)
    q = p["distance"]
    tpre = min(kepler(q, p["eccentricity"], G * mass, max(3 * q, q + 4 * rmax)), 2 * torb)
    igt0 = -ENTRY * math.ceil(tpre / ENTRY)
    g = [{"m": m1, "rmin": rmin, "rmax": rmax, "rings": 12, "per": 20, "tilt": p["tilt1"], "skew": p["skew1"], "color": 10},
         {"m": mass - m1, "rmin": rmin, "rmax": rmax, "rings": 12, "per": 20, "tilt": p["tilt2"], "skew": p["skew2"], "color": 13}]
    name = "R%02d" % i
    open(os.path.join(folder, name + "T.SET"), "w").write(
        settings(name, g, (q, p["eccentricity"], p["inclination"], p["argument"], igt0)))
    r, _ = run(["--make-target", name + "T.SET", "--at", str(p["time"]), "--view",
                "0,%g,%g" % (p["longitude"], p["latitude"]), "--out", name], folder)
    if r.returncode != 0:
        return None, r.stderr.strip()
    n = {}
    for line in open(os.path.join(folder, name + ".TGT")):
        m = re.match(r"^nucleus([12]): (\S+) (\S+)", line)
        if m:
            n[m.group(1)] = (float(m.group(2)), float(m.group(3)))
    if math.hypot(n["1"][0] - n["2"][0], n["1"][1] - n["2"][1]) < 30:
        for f in (name + ".TGT", name + ".PNG", name + "T.SET"):
            os.remove(os.path.join(folder, f))
        return None, "nuclei closer than 30 pixels"
    return {"name": name, "truth": p, "disks": (0, 1), "from": None}, ""


def sight(a, b, c):
    """The line of sight of the view (a, b, c) as the fit's (longitude, latitude), the roll left out."""
    # the depth axis of transform(a, b, c), taken back through each rotation
    d = (0.0, 0.0, 1.0)
    x, y, z = d
    c, b, a = (v * 0.0174532925 for v in (c, b, a))
    y, z = y * math.cos(c) - z * math.sin(c), z * math.cos(c) + y * math.sin(c)
    x, z = x * math.cos(b) - z * math.sin(b), z * math.cos(b) + x * math.sin(b)
    x, y = x * math.cos(a) - y * math.sin(a), y * math.cos(a) + x * math.sin(a)
    return math.degrees(math.atan2(-x, z)), math.degrees(math.asin(max(-1.0, min(1.0, -y))))


def catalogue():
    """The first four entries of the presets' catalogue: file, time (at) and view."""
    out, cur = [], {}
    for line in open(os.path.join(PRESETS, "catalog.txt")):
        m = re.match(r"^(file|view|at): (.*)$", line.strip())
        if m:
            if m.group(1) == "file" and cur:
                out.append(cur)
                cur = {}
            cur[m.group(1)] = m.group(2)
    if cur:
        out.append(cur)
    return [(e["file"], float(e["at"]), ",".join(e["view"].split())) for e in out[:4] if "at" in e and "view" in e]


def presetcase(folder, file, when, view):
    """A preset at its catalogue time and view; the fitter's disks laid out anew."""
    lines = open(os.path.join(PRESETS, file)).read().split("\n")
    g = [lines[2].split(), lines[3].split()]
    enc = lines[4].split()
    name = file[:-4]
    shutil.copy(os.path.join(PRESETS, file), os.path.join(folder, name + "T.SET"))
    r, _ = run(["--make-target", name + "T.SET", "--at", "%g" % when, "--view", view, "--out", name], folder)
    if r.returncode != 0:
        return None, r.stderr.strip()
    b, c = sight(*(float(v) for v in view.split(",")[:3]))
    p = {"ratio": float(g[0][6]) / float(g[1][6]), "tilt1": int(g[0][11]), "skew1": int(g[0][12]),
         "tilt2": int(g[1][11]), "skew2": int(g[1][12]), "distance": float(enc[0]), "eccentricity": float(enc[1]),
         "inclination": float(enc[2]), "argument": float(enc[3]), "longitude": round(b, 2),
         "latitude": round(c, 2), "time": when}
    # the fitter's layout: a fifth more rings, as many particles as fit
    base = list(lines)
    for k in (0, 1):
        f = g[k][:]
        rings, per = int(f[9]), int(f[10])
        if rings * per > 0:
            nr = max(2, round(rings * 1.2))
            f[9], f[10] = str(nr), str(rings * per // nr)
        base[2 + k] = " ".join(f)
    open(os.path.join(folder, name + "B.SET"), "w").write("\n".join(base))
    disks = tuple(k for k in (0, 1) if int(g[k][9]) * int(g[k][10]) > 0)
    return {"name": name, "truth": p, "disks": disks, "from": name + "B.SET", "view": view}, ""


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(SEED)
    cases, i, tries = [], 1, 0
    while len(cases) < TARGETS and tries < 4 * TARGETS:
        tries += 1
        c, why = randomcase(rng, i, OUT)
        if c:
            cases.append(c)
            i += 1
        elif "closer" not in why:
            sys.exit("bench-fit: --make-target failed: " + why)
    for file, when, view in catalogue():
        c, why = presetcase(OUT, file, when, view)
        if c:
            cases.append(c)
        else:
            print("bench-fit: %s: %s" % (file, why))
    rows, hits = [], {"spin": 0, "ratio": 0, "time": 0, "dist": 0, "score": 0, "near": 0}
    walls = []
    extra = ["--workers", WORKERS] if WORKERS else []
    print("| target | spin axes off (deg) | ratio fit/truth | time fit/truth | distance fit/truth | "
          "score fit | score truth | fit ÷ truth | truth as the fitter lays it out | fit ÷ that | wall s |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for c in cases:
        name, p = c["name"], c["truth"]
        frm = ["--from", c["from"]] if c["from"] else []
        # (the truths' outputs are cleared by truthscore)
        for f in (name + ".SET", name + ".FIT", name + "FIT.PNG", name + "FIT.CSV"):
            if os.path.exists(os.path.join(OUT, f)):
                os.remove(os.path.join(OUT, f))
        r, wall = run(["--fit", name + ".TGT", "--evals", str(EVALS), "--seed", str(SEED)] + frm + extra, OUT)
        if r.returncode != 0:
            print("| %s | fit failed: %s |" % (name, r.stderr.strip()))
            continue
        fit = fitvalues(os.path.join(OUT, name + ".FIT"))
        # the truth, scored against its own target with the fitter's layout
        tgt = open(os.path.join(OUT, name + ".TGT")).read()
        truth = truthscore(name + "X", tgt, p, frm)
        # and the same encounter as the fitter lays it out (a preset's fit keeps its own galaxy 1)
        near = truthscore(name + "F", tgt, fitterframe(p), frm) if not c["from"] else truth
        off = spinerrors(fit, p, c["disks"])
        ratio = fit["ratio"] / p["ratio"]
        tr = fit["time"] / p["time"]
        dr = fit["distance"] / p["distance"]
        sr = fit["score"] / truth if truth > 0 else float("nan")
        sn = fit["score"] / near if near > 0 else float("nan")
        hits["spin"] += off <= 25
        hits["ratio"] += 1 / 1.5 <= ratio <= 1.5
        hits["time"] += abs(tr - 1) <= 0.2
        hits["dist"] += abs(dr - 1) <= 0.25
        hits["score"] += sr >= 1.0
        hits["near"] += sn >= 1.0
        walls.append(wall)
        rows.append(name)
        print("| %s | %.0f | %.2f | %.2f | %.2f | %.4f | %.4f | %.3f | %.4f | %.3f | %.1f |"
              % (name, off, ratio, tr, dr, fit["score"], truth, sr, near, sn, wall), flush=True)
    n = len(rows)
    if n:
        print("\n%d targets, %d evaluations each: spin axes right %d (%.0f %%), mass ratio %d (%.0f %%), "
              "time %d (%.0f %%), distance %d (%.0f %%), fit ≥ truth score %d (%.0f %%), fit ≥ the truth as the "
              "fitter lays it out %d (%.0f %%); wall time per fit median %.1f s, longest %.1f s"
              % (n, EVALS, hits["spin"], 100 * hits["spin"] / n, hits["ratio"], 100 * hits["ratio"] / n,
                 hits["time"], 100 * hits["time"] / n, hits["dist"], 100 * hits["dist"] / n,
                 hits["score"], 100 * hits["score"] / n, hits["near"], 100 * hits["near"] / n,
                 sorted(walls)[n // 2], max(walls)))


if __name__ == "__main__":
    main()

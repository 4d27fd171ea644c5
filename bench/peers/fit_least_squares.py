#!/usr/bin/python3
"""Side by side: the Gaussian fit of bench_fit against SciPy's least_squares.

Same data (1000 points, peak 50 at 60, FWHM 12, with a deterministic ripple),
same start (40, 55, 15). Runs bench_fit for our times and fitted values, times
SciPy on the same problem, and prints both with the relative differences.
Times are processor times of this process (ours: Google Benchmark's cpu_time),
so that a loaded machine slows neither side more than the other.
Usage: fit_least_squares.py [path/to/bench_fit]
"""
import json
import subprocess
import sys
import time

import numpy as np
from scipy.optimize import least_squares

BENCH = sys.argv[1] if len(sys.argv) > 1 else "build/bin/bench_fit"
START = np.array([40.0, 55.0, 15.0])
METHODS = {0: "simplex", 1: "bfgs", 2: "lm", 3: "dfp"}

x = 0.12 * np.arange(1000)
sd = 12 / 2.355
y = 50 * np.exp(-(x - 60) ** 2 / 2 / sd**2) + 0.5 * np.sin(0.3 * x)


def residuals(p):
    a, b, c = p
    return y - a * np.exp(-((x - b) ** 2) / 2 / (c / 2.355) ** 2)


def scipy_fit(method):
    kw = dict(method=method, xtol=1e-10, ftol=1e-10, gtol=1e-10)
    r = least_squares(residuals, START, **kw)
    runs, t0 = 0, time.process_time()
    while runs < 20 or time.process_time() - t0 < 1.0:
        least_squares(residuals, START, **kw)
        runs += 1
    return r, (time.process_time() - t0) / runs * 1e3


def ours():
    out = subprocess.run(
        [BENCH, "--benchmark_format=json", "--benchmark_min_time=0.5"],
        check=True, capture_output=True, text=True).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        method = METHODS[int(b["name"].rsplit(":", 1)[1])]
        rows[method] = (b["cpu_time"], b["evaluations"], np.array([b["A"], b["B"], b["C"]]))
    return rows


def main():
    reference, ref_ms = scipy_fit("lm")
    trf, trf_ms = scipy_fit("trf")
    print(f"{'solver':<22}{'time ms':>10}{'evals':>8}  {'A':>18}{'B':>18}{'C':>18}  max rel diff")
    def line(name, ms, evals, p):
        diff = np.max(np.abs(p - reference.x) / np.abs(reference.x))
        print(f"{name:<22}{ms:>10.3f}{evals:>8d}  {p[0]:>18.12g}{p[1]:>18.12g}{p[2]:>18.12g}  {diff:.2e}")
        return diff
    line("scipy least_squares lm", ref_ms, reference.nfev, reference.x)
    line("scipy least_squares trf", trf_ms, trf.nfev, trf.x)
    rows = ours()
    for method, (ms, evals, p) in rows.items():
        line(f"dravone {method}", ms, int(evals), p)
    ms, _, p = rows["lm"]
    diff = np.max(np.abs(p - reference.x) / np.abs(reference.x))
    print(f"speed-up of dravone lm over scipy lm: {ref_ms / ms:.2f} (above 1: ours is faster); "
          f"agreement {diff:.1e} relative")


if __name__ == "__main__":
    main()

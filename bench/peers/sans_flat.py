#!/usr/bin/python3
"""Flat-detector small-angle sum side by side with pyFAI's integrate1d.

bench_small_angle --peers-dump writes its 2048 x 2048 image with a beam-stop
mask and the curves of SansSumFlat (500 bins, beam at (1000.5, 1030.5),
Poisson errors), solid angle off and on, and the same for the NIST raw file
FEB18012.ASC with the geometry of its header (100 bins, no mask). pyFAI gets
the same geometry (pixel centres at (index + 0.5) · pixel size, the PONI at
the beam centre, the image's axis 0 being our i), no pixel splitting, the same
q bins, error_model "poisson". The NIST image is read here with numpy from
the file itself. Every bin both fill is compared (goal: 1e-6 relative), and
also against a numpy sum in double precision from the scattering angle.

Times: our warm sum (pixel-to-bin map kept, errors computed) by Google
Benchmark, pyFAI's warm integrate1d with the histogram and the CSR engines,
best of several calls, elapsed and processor times, in this one run.
Usage: sans_flat.py BUILD_BIN_FOLDER [FOLDER]
"""
import json
import os
import resource
import subprocess
import sys
import time

import numpy as np

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
DATA = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(BIN), "bench-peers")
NIST = "/work/shared/data/sans/FEB18012.ASC"
SIDE = 2048
REPEATS = 7


def cpu_seconds():
    own = resource.getrusage(resource.RUSAGE_SELF)
    return own.ru_utime + own.ru_stime


def best(run, repeats=REPEATS):
    wall, cpu = float("inf"), float("inf")
    for _ in range(repeats):
        t0, c0 = time.perf_counter(), cpu_seconds()
        run()
        wall, cpu = min(wall, time.perf_counter() - t0), min(cpu, cpu_seconds() - c0)
    return wall, cpu


def integrator(x0, y0, lam, dx, dy, dist):
    from pyFAI.azimuthalIntegrator import AzimuthalIntegrator
    s = 1e-3  # lengths in metres for pyFAI (their ratios are what matter)
    return AzimuthalIntegrator(dist=dist * s, poni1=(x0 + 0.5) * dx * s, poni2=(y0 + 0.5) * dy * s,
                               pixel1=dx * s, pixel2=dy * s, wavelength=lam * 1e-9)


def numpy_sum(image, keep, geo, p, nbins, solid):
    """The same bins in double precision, q from the scattering angle; also
    whether each bin holds a pixel within a few single-precision steps (2^-18
    relative: pyFAI computes positions in float32) of its edges, which pyFAI may
    put into the neighbouring bin."""
    x0, y0, lam, dx, dy, dist = geo
    i, j = np.meshgrid(np.arange(image.shape[0]), np.arange(image.shape[1]), indexing="ij")
    tt = np.arctan(np.hypot(dx * (i - x0), dy * (j - y0)) / dist)
    qp = 4 * np.pi / lam * np.sin(tt / 2) * p
    b = np.rint(qp).astype(np.int64)
    w = np.cos(tt) ** 3 if solid else np.ones_like(image)
    k = keep & (b < nbins)
    sv = np.bincount(b[k], image[k], nbins)
    sw = np.bincount(b[k], w[k], nbins)
    se = np.bincount(b[k], np.maximum(np.abs(image[k]), 1), nbins)
    edge = k & (np.abs(np.abs(qp - b) - 0.5) < qp * 2.0 ** -18)
    near = np.zeros(nbins + 1, bool)
    near[np.minimum(b[edge], nbins)] = True
    near[np.minimum(b[edge] + np.sign(qp - b)[edge].astype(np.int64), nbins)] = True
    with np.errstate(invalid="ignore", divide="ignore"):
        return sv / sw, np.sqrt(se) / sw, near[:nbins]


def compare(label, key, image, keep, geo, methods, timing):
    q = curves[key, False][:, 0]
    rows = np.nonzero(q > 0)[0]
    p = rows[-1] / q[rows[-1]]
    nbins = len(q)
    ai = integrator(*geo)
    for solid in (False, True):
        c = curves[key, solid]
        q, ours, ours_err = c[:, 0], c[:, 1], c[:, 2]
        kw = dict(npt=nbins, unit="q_nm^-1", radial_range=(-0.5 / p, (nbins - 0.5) / p),
                  mask=~keep, correctSolidAngle=solid, error_model="poisson")
        res = {m: ai.integrate1d(image, method=("no", m, "cython"), **kw) for m in methods}
        ref = res["histogram"]
        exact, exact_err, near = numpy_sum(image, keep, geo, p, nbins, solid)
        filled = np.nonzero((ref.count[:nbins] > 0) & (ours_err > 0))[0] \
            if getattr(ref, "count", None) is not None else np.nonzero(ours_err > 0)[0]
        rel = np.abs(ours[filled] - ref.intensity[filled]) / np.abs(ref.intensity[filled])
        rel_err = np.abs(ours_err[filled] - ref.sigma[filled]) / np.abs(ref.sigma[filled])
        rel64 = np.abs(ours[filled] - exact[filled]) / np.abs(exact[filled])
        rel64_err = np.abs(ours_err[filled] - exact_err[filled]) / np.abs(exact_err[filled])
        q_bins = np.max(np.abs(q[filled] - ref.radial[filled])) * p  # in bin widths
        clear = ~near[filled]
        print(f"  {label}, solid angle {'on ' if solid else 'off'}: {len(filled)} filled bins; "
              f"against pyFAI: I max rel {rel.max():.1e} (bins above 1e-6: "
              f"{int(np.sum(rel > 1e-6))}), sigma {rel_err.max():.1e}, q centres "
              f"{q_bins:.1e} bin widths; against numpy float64: I {rel64.max():.1e}, sigma "
              f"{rel64_err.max():.1e}")
        if not clear.all():
            print(f"    {int(np.sum(~clear))} bins hold a pixel within single precision of an "
                  f"edge (pyFAI bins in float32); the {int(np.sum(clear))} others: I max rel "
                  f"{rel[clear].max():.1e}, sigma {rel_err[clear].max():.1e} (goal 1e-6)")
        if timing is not None and not solid:
            for m in methods:
                wall, cpu = best(lambda: ai.integrate1d(image, method=("no", m, "cython"), **kw))
                timing[m] = (wall, cpu)


curves = {}


def main():
    import pyFAI
    folder = os.path.join(DATA, "sans")
    os.makedirs(folder, exist_ok=True)
    bench = os.path.join(BIN, "bench_small_angle")
    args = [bench, f"--peers-dump={folder}"] + ([NIST] if os.path.exists(NIST) else [])
    subprocess.run(args, check=True)
    image = np.fromfile(os.path.join(folder, "image.f64")).reshape(SIDE, SIDE)
    keep = np.fromfile(os.path.join(folder, "mask.f64")).reshape(SIDE, SIDE) == 1
    for solid in (False, True):
        curves["synthetic", solid] = np.loadtxt(os.path.join(folder, f"flat_{'on' if solid else 'off'}.txt"))
    print(f"Flat-detector sum against pyFAI {pyFAI.version} integrate1d (no splitting, same "
          "q bins, Poisson errors)")
    timing = {}
    compare("synthetic 2048 x 2048", "synthetic", image, keep,
            (1000.5, 1030.5, 0.6, 0.0075, 0.0075, 5000.0), ("histogram", "csr"), timing)
    if os.path.exists(NIST):
        # The raw image: the counts after the header, written by row from Y = 1,
        # X = 1..128 within a row; our i is X - 1.
        with open(NIST) as f:
            lines = [l.strip() for l in f]
        counts = np.array([float(l) for l in lines if l and l.lstrip("-").isdigit()][-128 * 128:])
        nist = counts.reshape(128, 128).T.copy()
        geo = np.loadtxt(os.path.join(folder, "nist_geometry.txt"))
        x0, y0, lam, delta, dist = geo
        for solid in (False, True):
            curves["FEB18012.ASC", solid] = np.loadtxt(
                os.path.join(folder, f"nist_{'on' if solid else 'off'}.txt"))
        compare("FEB18012.ASC", "FEB18012.ASC", nist, np.ones_like(nist, bool),
                (x0, y0, lam, delta, delta, dist), ("histogram",), None)
    out = subprocess.run([bench, "--benchmark_filter=SansSumFlat", "--benchmark_format=json",
                          "--benchmark_min_time=1"], check=True, capture_output=True,
                         text=True).stdout
    ours = {b["name"]: (b["real_time"] * 1e-3, b["cpu_time"] * 1e-3)
            for b in json.loads(out)["benchmarks"]}
    print(f"  times, 2048 x 2048 with the mask, warm, best of {REPEATS} "
          f"(elapsed / processor of the calling thread, ms; {os.cpu_count()} processors):")
    for m, (wall, cpu) in timing.items():
        print(f"    pyFAI integrate1d {m:<10} {wall * 1e3:8.1f} / {cpu * 1e3:8.1f}")
    fastest = min(w for w, _ in timing.values())
    for name, (wall, cpu) in sorted(ours.items()):
        print(f"    dravone {name:<28} {wall * 1e3:8.1f} / {cpu * 1e3:8.1f}   fastest pyFAI / ours "
              f"(elapsed) {fastest / wall:5.2f}")
    print("    (BM_SansSumFlat/threads/solid angle; errors computed; Cold builds the map; goal 3)")


if __name__ == "__main__":
    main()

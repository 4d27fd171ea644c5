#!/usr/bin/python3
"""Side by side: text columns and the small-angle sum against pandas, numpy and pyFAI.

Text: one 1024 x 1024 three-column XYZ file (comment, nx, ny, then x TAB y TAB
val, 15 significant digits, about 30 MB) is read by `dravone-convert --from xyz`
(into a grid file) and by pandas.read_csv (C engine) and numpy.loadtxt; a
grid file of the same spectrum is written as ASCII columns by
`dravone-convert --to ascii` and the same table by numpy.savetxt and
pandas.DataFrame.to_csv. The dravone figures are whole program runs (start-up
and the other side of the conversion included); the start-up alone is
measured on a 2 x 2 file and printed.

Small-angle sum: bench_small_angle dumps its 2048 x 2048 image, its mask and
its SansSum curve (500 bins, beam at normal incidence); pyFAI's integrate1d
runs on the same image and mask with the same geometry, no pixel splitting and
the same q bins. The curves are compared and the times of both printed.

Times are processor times (user and system, of this process or of the
program run), best of several runs, all in this one run, so that a loaded
machine slows neither side more than the other; the reads are also timed by
the clock, alternating, as dravone parses on every processor. The test files
are generated once into FOLDER and reused.
Usage: peers.py BUILD_BIN_FOLDER [FOLDER]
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
SIDE = 1024
REPEATS = 5


def cpu_seconds():
    """Processor time of this process and of the programs it ran."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def best_time(run, repeats=REPEATS):
    best = float("inf")
    for _ in range(repeats):
        t0 = cpu_seconds()
        run()
        best = min(best, cpu_seconds() - t0)
    return best


def best_wall(run, repeats=REPEATS):
    """Best elapsed time: what the user waits for, threads working side by side."""
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - t0)
    return best


def convert(*args):
    subprocess.run([os.path.join(BIN, "dravone-convert"), *args], check=True,
                   stdout=subprocess.DEVNULL)


def xyz_table(side):
    i, j = np.meshgrid(np.arange(side), np.arange(side), indexing="xy")
    x = 0.01 * i + 0.001
    y = 0.02 * j - 3.5
    val = 1e4 / (1 + ((i - 500.3) ** 2 + (j - 480.7) ** 2) / 400) + np.sin(0.37 * i * j) * 1e-3
    # j outer, i inner: the line order of the XYZ reader.
    return np.column_stack([x.ravel(), y.ravel(), val.ravel()])


def write_xyz(path, side):
    table = xyz_table(side)
    with open(path, "w") as f:
        f.write(f"peers benchmark map\n{side}\n{side}\n")
        np.savetxt(f, table, fmt="%.15g", delimiter="\t")


def ensure_files():
    os.makedirs(DATA, exist_ok=True)
    big = os.path.join(DATA, "map.xyz")
    tiny = os.path.join(DATA, "tiny.xyz")
    if not os.path.exists(big):
        write_xyz(big + ".tmp", SIDE)
        os.replace(big + ".tmp", big)
    if not os.path.exists(tiny):
        write_xyz(tiny, 2)
    return big, tiny


def ratio_line(name, ours, peer):
    print(f"  {name:<44}{peer * 1e3:9.1f} ms   ours/peer time {ours / peer:5.2f}"
          f"   peer/ours (speed-up) {peer / ours:5.2f}")


def text_columns():
    import pandas as pd

    big, tiny = ensure_files()
    mb = os.path.getsize(big) / 1e6
    grid = os.path.join(DATA, "out.2D")
    txt = os.path.join(DATA, "out.txt")
    startup = best_time(lambda: convert("--from", "xyz", tiny, os.path.join(DATA, "tiny.2D")))
    ours_read = best_time(lambda: convert("--from", "xyz", big, grid))

    def pandas_read():
        return pd.read_csv(big, sep="\t", header=None, skiprows=3, engine="c",
                           dtype=np.float64).to_numpy()

    def numpy_read():
        return np.loadtxt(big, skiprows=3, delimiter="\t")

    a, b = pandas_read(), numpy_read()
    assert a.shape == (SIDE * SIDE, 3) and np.array_equal(a, b)
    t_pandas = best_time(pandas_read)
    t_numpy = best_time(numpy_read)

    ours_write = best_time(lambda: convert("--to", "ascii", grid, txt))
    table = b
    t_savetxt = best_time(lambda: np.savetxt(os.path.join(DATA, "np.txt"), table, fmt="%.15g",
                                             delimiter="\t"), 3)
    frame = pd.DataFrame(table)
    t_to_csv = best_time(lambda: frame.to_csv(os.path.join(DATA, "pd.txt"), sep="\t",
                                              header=False, index=False, float_format="%.15g"), 3)
    mb_out = os.path.getsize(txt) / 1e6

    print(f"Text columns: {SIDE} x {SIDE} XYZ file, {mb:.1f} MB")
    print(f"  dravone-convert start-up (2 x 2 file)    {startup * 1e3:9.1f} ms")
    print(f"  dravone-convert --from xyz (read)        {ours_read * 1e3:9.1f} ms"
          f"   {mb / ours_read:7.1f} MB/s")
    ratio_line("pandas.read_csv (C engine)", ours_read, t_pandas)
    ratio_line("numpy.loadtxt", ours_read, t_numpy)
    faster = min(t_pandas, t_numpy)
    print(f"  read: faster peer / ours = {faster / ours_read:.2f} for the whole run, "
          f"{faster / max(ours_read - startup, 1e-9):.2f} without the start-up (goal: at least 2)")
    print(f"  dravone-convert --to ascii (write)       {ours_write * 1e3:9.1f} ms"
          f"   {mb_out / ours_write:7.1f} MB/s")
    ratio_line("numpy.savetxt %.15g", ours_write, t_savetxt)
    ratio_line("pandas.to_csv %.15g", ours_write, t_to_csv)

    # Elapsed time, runs of each side alternating so that a change in the
    # machine's load reaches both.
    runs = {"ours": lambda: convert("--from", "xyz", big, grid), "pandas": pandas_read,
            "numpy": numpy_read}
    wall = {name: float("inf") for name in runs}
    for _ in range(REPEATS):
        for name, run in runs.items():
            wall[name] = min(wall[name], best_wall(run, 1))
    print(f"  elapsed (best of {REPEATS}, alternating; {os.cpu_count()} processors): "
          f"ours {wall['ours'] * 1e3:.1f} ms, pandas {wall['pandas'] * 1e3:.1f} ms, "
          f"numpy {wall['numpy'] * 1e3:.1f} ms; faster peer / ours = "
          f"{min(wall['pandas'], wall['numpy']) / wall['ours']:.2f}")


def small_angle_sum():
    import pyFAI
    from pyFAI.azimuthalIntegrator import AzimuthalIntegrator

    folder = os.path.join(DATA, "sans")
    os.makedirs(folder, exist_ok=True)
    bench = os.path.join(BIN, "bench_small_angle")
    subprocess.run([bench, f"--peers-dump={folder}"], check=True)
    side = 2048
    image = np.fromfile(os.path.join(folder, "image.f64")).reshape(side, side)
    keep = np.fromfile(os.path.join(folder, "mask.f64")).reshape(side, side) == 1
    curve = np.loadtxt(os.path.join(folder, "curve.txt"))
    # Row b of our curve is bin b, centred on q = b / p.
    rows = np.nonzero(curve[:, 0] > 0)[0]
    p = rows[-1] / curve[rows[-1], 0]
    nbins = len(curve)

    # Our geometry: pixel (i, j) at delta (i - X0, j - Y0) from the beam, D from
    # the sample, lambda 0.6 nm (q in nm^-1). pyFAI puts pixel centres at
    # (index + 0.5) * pixel size; axis 0 of the array is i.
    delta, distance, x0, y0 = 0.0075, 5000.0, side / 2, 1030.5
    scale = 1e-3  # lengths in metres for pyFAI (their ratio is what matters)
    ai = AzimuthalIntegrator(dist=distance * scale, poni1=(x0 + 0.5) * delta * scale,
                             poni2=(y0 + 0.5) * delta * scale, pixel1=delta * scale,
                             pixel2=delta * scale, wavelength=0.6e-9)
    kw = dict(npt=nbins, unit="q_nm^-1", radial_range=(-0.5 / p, (nbins - 0.5) / p),
              mask=~keep, correctSolidAngle=False, method=("no", "histogram", "cython"))
    first = cpu_seconds()
    res = ai.integrate1d(image, **kw)
    first = cpu_seconds() - first
    t_pyfai = best_time(lambda: ai.integrate1d(image, **kw))

    # The same average in double precision, q of every pixel from the
    # scattering angle: what remains between pyFAI and us is its single
    # precision (pixels next to a bin edge falling into the next bin).
    i, j = np.meshgrid(np.arange(side), np.arange(side), indexing="ij")
    r = delta * np.hypot(i - x0, j - y0)
    q64 = 4 * np.pi / 0.6 * np.sin(0.5 * np.arctan2(r, distance))
    b = np.rint(q64 * p).astype(np.int64)
    w = keep & (b < nbins)
    sums = np.bincount(b[w], weights=image[w], minlength=nbins)
    counts = np.bincount(b[w], minlength=nbins)
    both = rows[rows < len(res.intensity)]
    both = both[counts[both] > 0]
    if getattr(res, "count", None) is not None:
        both = both[res.count[both] > 0]
    ref = res.intensity[both]
    ours = curve[both, 1]
    exact = sums[both] / counts[both]
    rel = np.abs(ours - ref) / np.abs(ref)
    rel64 = np.abs(ours - exact) / np.abs(exact)
    q_rel = np.max(np.abs(curve[both, 0] - res.radial[both]) / curve[both, 0])

    out = subprocess.run([bench, "--benchmark_filter=SansSumPeerCase/1/",
                          "--benchmark_format=json", "--benchmark_min_time=1"],
                         check=True, capture_output=True, text=True).stdout
    # One thread: the processor time Google Benchmark gives is its thread's.
    times = {b["name"]: b["cpu_time"] * 1e-3 for b in json.loads(out)["benchmarks"]}
    print(f"Small-angle sum: {side} x {side} image with a beam-stop mask, {nbins} q bins "
          f"(pyFAI {pyFAI.version})")
    print(f"  bins compared {len(both)}, q centres agree to {q_rel:.1e}; intensities: max rel "
          f"diff {rel.max():.1e}, median {np.median(rel):.1e}, bins above 1e-6: "
          f"{int(np.sum(rel > 1e-6))}")
    print(f"  against the same sums in double precision from the scattering angle: max rel diff "
          f"{rel64.max():.1e}; pyFAI against them: "
          f"{np.max(np.abs(ref - exact) / np.abs(exact)):.1e}")
    print(f"  pyFAI integrate1d (warm; first call {first * 1e3:.0f} ms) {t_pyfai * 1e3:9.1f} ms")
    for name, t in sorted(times.items()):
        threads = name.split("/")[1]
        print(f"  dravone SansSum, {threads} thread(s)            {t * 1e3:9.1f} ms"
              f"   pyFAI/ours (speed-up) {t_pyfai / t:5.2f}")


def main():
    text_columns()
    small_angle_sum()


if __name__ == "__main__":
    main()

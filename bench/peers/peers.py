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

Text readers: every other text format that holds a large table of numbers
gets a file of realistic size, read by `dravone-convert --from FORMAT` (into a
grid file) and by pandas.read_csv (C engine) and numpy.loadtxt, which read the
numeric table of the same bytes:
  surfer    Surfer ASCII grid "DSAA", 1000 x 1000 nodes, 10 values a line, a
            blank line after each row; the peers skip the 5 header lines and
            the blank lines and read the 100000 x 10 values.
  freexyz   free XYZ, comment and two "min step max" lines, then 1024 x 1024
            lines x y val; the peers skip the 3 header lines.
  text1d    1D text curve, comment and count, then 1000000 lines x TAB val;
            the peers skip the 2 header lines.
  columns   plain Q I dI columns after a "#" line, 1000000 lines; the peers
            drop the "#" line as a comment.
  nist      NIST SANS Qx-Qy text, 1024 x 512 pixels of Qx Qy I err after the
            header; the peers skip the header lines.
  qxqy      Qx Qy I dI columns after a line naming them, 512 x 512 pixels;
            the peers skip the name line.
  mcstas    McStas 1D detector, 500000 lines x I I_err N after "#" header
            lines; the peers drop the "#" lines as comments.
  mcstas2d  McStas 2D monitor of 800 x 800 bins: intensity, error and event
            blocks of 800 lines of 800 values, each after a "#" line; the peers
            read the 2400 x 800 values, dropping the "#" lines as comments.
  ovf3d     OOMMF vector field, text data, 100 x 100 x 64 vectors after "#"
            header lines, ending in "#" lines; the peers drop them as comments.
  matlab    Matlab three-column export, 1024 x 1024 lines x y val (the
            TRVN map, the IsGISAXS output and the XYZ file above share its
            parallel line reader).
Ours is the whole conversion: where the file holds more than one spectrum
(the errors of columns, qxqy and mcstas2d in an "_err" companion, the four
spectra _M, _Mx, _My, _Mz of ovf3d) every one is made and written. Small
files by nature (the COLETTE I(Q) curve, fixed detectors of the instrument
readers, the NIST raw image) are left out. For each: processor
time and MB/s of the whole dravone run, faster peer / ours for the whole run
and without the start-up, and elapsed times. Here every side (and the start-up
run on the 2 x 2 file) runs in turn, round after round, and the best of each
is kept: the peers' figures depend much on the state of the process's heap
(a table read right after one of the same size reuses its pages), which runs
in turn keep alike for every file. PEERS_ONLY (names, comma apart) limits the
text readers run.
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


# ------------------------------------------------------------ other text readers

def g15(values):
    """Numbers as %.15g text, spaces apart, one row of `values` a line."""
    return "\n".join(" ".join("%.15g" % v for v in row) for row in values) + "\n"


def smooth_map(nx, ny):
    """A peak on a slow background, values[j][i]: row j, column i."""
    i, j = np.meshgrid(np.arange(nx), np.arange(ny), indexing="xy")
    return 1e4 / (1 + ((i - 0.49 * nx) ** 2 + (j - 0.47 * ny) ** 2) / 400) + np.sin(0.37 * i * j) * 1e-3


def write_table(f, table, sep=" "):
    np.savetxt(f, table, fmt="%.15g", delimiter=sep)


def make_surfer(path):
    nx = ny = 1000
    z = smooth_map(nx, ny)
    with open(path, "w") as f:
        f.write(f"DSAA\n{nx} {ny}\n0 99.9\n-5 94.9\n{z.min():.15g} {z.max():.15g}\n")
        for row in z:
            write_table(f, row.reshape(-1, 10))
            f.write("\n")


def make_freexyz(path):
    side = 1024
    table = xyz_table(side)
    with open(path, "w") as f:
        f.write(f"free xyz benchmark map\n0.001 0.01 {0.001 + 0.01 * (side - 1):.15g}\n"
                f"-3.5 0.02 {-3.5 + 0.02 * (side - 1):.15g}\n")
        write_table(f, table)


def make_text1d(path):
    n = 1000000
    x = 0.001 + 1e-5 * np.arange(n)
    val = 1e3 * np.exp(-x) + np.sin(3.7 * x) * 1e-2
    with open(path, "w") as f:
        f.write(f"1D benchmark curve\n{n}\n")
        write_table(f, np.column_stack([x, val]), "\t")


def iq_table(n):
    q = 1e-3 + 1e-6 * np.arange(n)
    i = 1e2 / (1 + (q * 40) ** 2) + 0.01 * np.cos(q * 1e3)
    return np.column_stack([q, i, 0.01 * np.sqrt(i)])


def make_columns(path):
    with open(path, "w") as f:
        f.write("# Q I dI\n")
        write_table(f, iq_table(1000000))


def qxqy_table(nx, ny):
    i, j = np.meshgrid(np.arange(nx), np.arange(ny), indexing="xy")
    qx = (i - 0.5 * nx + 0.25) * 1.3e-4
    qy = (j - 0.5 * ny + 0.75) * 1.7e-4
    val = 50 / (1 + (qx ** 2 + qy ** 2) * 4e4) + 0.1
    return np.column_stack([qx.ravel(), qy.ravel(), val.ravel(), 0.05 * np.sqrt(val.ravel())])


NIST_HEADER = """FILE: SANS_BENCH.SA2_001 CREATED: 13-DEC-2026 10:00:00
LABEL: peers benchmark detector
MON CNT  LAMBDA(A)  DET ANG  DET DIST  TRANS  THICK  AVE  STEP
1e8  6  0  13.1  0.8  0.1  F  0.1
The data columns are Qx - Qy - I(Qx,Qy) - err I(Qx,Qy)
ASCII data
"""


def make_nist(path):
    with open(path, "w") as f:
        f.write(NIST_HEADER)
        write_table(f, qxqy_table(1024, 512))


def make_qxqy(path):
    with open(path, "w") as f:
        f.write("Qx Qy I dI\n")
        write_table(f, qxqy_table(512, 512))


def make_mcstas(path):
    n = 500000
    x = 0.5 + 9.5 * (np.arange(n) + 0.5) / n
    i = 1e-3 * np.exp(-(x - 4) ** 2) + 1e-7
    err = 1e-2 * i
    events = np.floor(1e4 * i / i.max()) + 1
    with open(path, "w") as f:
        f.write("# Format: McCode with text headers\n# URL: http://www.mccode.org\n"
                f"# type: array_1d({n})\n# component: lambda_monitor\n"
                "# title: Wavelength monitor\n# xlabel: Wavelength [AA]\n"
                "# ylabel: Intensity\n# xlimits: 0.5 10\n# variables: L I I_err N\n")
        write_table(f, np.column_stack([x, i, err, events]))


def make_mcstas2d(path):
    n = 800
    i = smooth_map(n, n) * 1e-8
    with open(path, "w") as f:
        f.write(f"# Format: McCode with text headers\n# type: array_2d({n}, {n})\n"
                "# component: psd\n# title: PSD monitor\n# xlabel: X position [cm]\n"
                "# ylabel: Y position [cm]\n# xylimits: -10 10 -10 10\n"
                "# variables: I I_err N\n")
        for label, block in (("Data [psd/psd.dat] I:", i), ("Errors [psd/psd.dat] I_err:", 0.01 * i),
                             ("Events [psd/psd.dat] N:", np.floor(i * 1e12) + 1)):
            f.write(f"# {label}\n")
            write_table(f, block)


def make_ovf3d(path):
    nx, ny, nz = 100, 100, 64
    k, j, i = np.meshgrid(np.arange(nz), np.arange(ny), np.arange(nx), indexing="ij")
    phi = 0.05 * i + 0.03 * j
    theta = 0.4 + 0.02 * k
    m = np.column_stack([(np.sin(theta) * np.cos(phi)).ravel(), (np.sin(theta) * np.sin(phi)).ravel(),
                         np.cos(theta).ravel() * np.ones(nx * ny * nz)])
    header = ["OOMMF: rectangular mesh v1.0", "Segment count: 1", "Begin: Segment",
              "Begin: Header", "Title: peers benchmark field", "meshtype: rectangular",
              "meshunit: m", "xbase: 2.5e-09", "ybase: 2.5e-09", "zbase: 2.5e-09",
              "xstepsize: 5e-09", "ystepsize: 5e-09", "zstepsize: 5e-09", f"xnodes: {nx}",
              f"ynodes: {ny}", f"znodes: {nz}", "xmin: 0", "ymin: 0", "zmin: 0",
              f"xmax: {nx * 5e-9:g}", f"ymax: {ny * 5e-9:g}", f"zmax: {nz * 5e-9:g}",
              "valueunit: A/m", "valuemultiplier: 1", "End: Header", "Begin: Data Text"]
    with open(path, "w") as f:
        f.write("".join(f"# {h}\n" for h in header))
        write_table(f, m)
        f.write("# End: Data Text\n# End: Segment\n")


def make_matlab(path):
    with open(path, "w") as f:
        write_table(f, xyz_table(1024), "\t")


def pandas_table(path, sep=" ", skiprows=0, comment=None):
    import pandas as pd
    return lambda: pd.read_csv(path, sep=sep, header=None, skiprows=skiprows, comment=comment,
                               engine="c", dtype=np.float64).to_numpy()


def numpy_table(path, sep=None, skiprows=0, comments=None):
    return lambda: np.loadtxt(path, delimiter=sep, skiprows=skiprows, comments=comments)


# name, file, --from format, output extension, generator, pandas and numpy arguments
TEXT_READERS = [
    ("surfer", "map.grd", "surfer", ".2D", make_surfer, dict(skiprows=5), dict(skiprows=5)),
    ("freexyz", "map.fxyz", "freexyz", ".2D", make_freexyz, dict(skiprows=3), dict(skiprows=3)),
    ("text1d", "curve.t1d", "text1d", ".1D", make_text1d, dict(sep="\t", skiprows=2),
     dict(sep="\t", skiprows=2)),
    ("columns", "curve.qid", "columns", ".1D", make_columns, dict(comment="#"),
     dict(comments="#")),
    ("nist", "qxqy.asc", "nist", ".2D", make_nist, dict(skiprows=6), dict(skiprows=6)),
    ("qxqy", "grid.qxqy", "qxqy", ".2D", make_qxqy, dict(skiprows=1), dict(skiprows=1)),
    ("mcstas", "lambda.dat", "mcstas", ".1D", make_mcstas, dict(comment="#"), dict(comments="#")),
    ("mcstas2d", "psd.dat", "mcstas2d", ".2D", make_mcstas2d, dict(comment="#"),
     dict(comments="#")),
    ("ovf3d", "field.ovf", "ovf3d", ".3D", make_ovf3d, dict(comment="#"), dict(comments="#")),
    ("matlab", "map.mat.txt", "matlab", ".2D", make_matlab, dict(sep="\t"), dict(sep="\t")),
]


def ensure_file(name, make):
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, name)
    if not os.path.exists(path):
        make(path + ".tmp")
        os.replace(path + ".tmp", path)
    return path


def text_readers():
    """Each file read by each side in turn, REPEATS rounds, the start-up run
    among them: a change in the machine's load reaches every side alike."""
    only = [n for n in os.environ.get("PEERS_ONLY", "").split(",") if n]
    _, tiny = ensure_files()
    print(f"Other text readers (processor and elapsed times, best of {REPEATS} rounds, each "
          "side in turn; start-up: the 2 x 2 XYZ file in the same rounds)")
    print(f"  {'format':<10}{'MB':>6}{'ours ms':>9}{'MB/s':>7}{'pandas':>8}{'numpy':>8}"
          f"{'start':>7}{'peer/ours':>10}{'w/o start':>10}   elapsed ours/pandas/numpy ms, "
          "peer/ours")
    for name, file, fmt, ext, make, pd_args, np_args in TEXT_READERS:
        if only and name not in only:
            continue
        path = ensure_file(file, make)
        mb = os.path.getsize(path) / 1e6
        out = os.path.join(DATA, "out_" + name + ext)
        runs = {"start": lambda: convert("--from", "xyz", tiny, os.path.join(DATA, "tiny.2D")),
                "ours": lambda: convert("--from", fmt, path, out),
                "pandas": pandas_table(path, **pd_args), "numpy": numpy_table(path, **np_args)}
        # pandas' default conversion may differ from numpy's (exact) in the last digits.
        a, b = runs["pandas"](), runs["numpy"]()
        assert a.shape == b.shape and np.allclose(a, b, rtol=1e-12, atol=0), name
        del a, b
        cpu = {k: float("inf") for k in runs}
        wall = {k: float("inf") for k in runs}
        for _ in range(REPEATS):
            for k, run in runs.items():
                t0, w0 = cpu_seconds(), time.perf_counter()
                run()
                wall[k] = min(wall[k], time.perf_counter() - w0)
                cpu[k] = min(cpu[k], cpu_seconds() - t0)
        faster = min(cpu["pandas"], cpu["numpy"])
        ours, startup = cpu["ours"], cpu["start"]
        print(f"  {name:<10}{mb:6.1f}{ours * 1e3:9.1f}{mb / ours:7.1f}{cpu['pandas'] * 1e3:8.1f}"
              f"{cpu['numpy'] * 1e3:8.1f}{startup * 1e3:7.1f}{faster / ours:10.2f}"
              f"{faster / max(ours - startup, 1e-9):10.2f}   {wall['ours'] * 1e3:.0f}/"
              f"{wall['pandas'] * 1e3:.0f}/{wall['numpy'] * 1e3:.0f}, "
              f"{min(wall['pandas'], wall['numpy']) / wall['ours']:.2f}")
    print("  (peer/ours: faster peer / ours. The peers' times are one reading call in a warm\n"
          "   interpreter; ours are a whole program run that also starts, writes every spectrum\n"
          "   and exits. Goal: at least 2 in processor time without the start-up, and in\n"
          "   elapsed time, the time one waits for the whole run)")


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
    text_readers()
    small_angle_sum()
    import sans_flat  # beside this script; the same arguments
    sans_flat.main()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Side by side: a PNG picture of a 2048 x 2048 colour map, dravone-plot against matplotlib.

bench_plot2d dumps its 2048 x 2048 image (a peak on a slowly falling
background) as a grid file and as raw doubles, and the "Red" palette. `dravone-plot image.2D out.png`
draws it at one pixel per cell beside its colour scale (palette "Red",
automatic Z). matplotlib (Agg) draws the same values the same way: a figure
of the same size, imshow without interpolation at one pixel per cell, a 256
colour map through the same palette, a colour bar, savefig to PNG.

Both sides are whole program runs, the way a user makes a picture from a
shell: ours reads the grid file, matplotlib's script starts Python, imports
matplotlib and numpy and reads the raw values. They run in turn, REPEATS
rounds, best of each kept, so that a loaded machine slows neither side more
than the other. Printed: elapsed time and processor time (user and system of
the run), the file sizes, and matplotlib's time for the drawing and saving
alone (inside its run, without start-up and import).
Usage: plot_picture.py BUILD_BIN_FOLDER [FOLDER]
"""
import os
import resource
import subprocess
import sys
import time

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
DATA = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(BIN), "bench-peers")
REPEATS = 5
SIDE = 2048

PEER = r'''
import sys, time
t0 = time.perf_counter()
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
from matplotlib.colors import ListedColormap
folder, out, side = sys.argv[1], sys.argv[2], int(sys.argv[3])
# Row-major nx x ny, y fastest: row j of the picture holds the points (i, j).
values = np.fromfile(folder + "/image.f64").reshape(side, side).T
palette = np.fromfile(folder + "/palette.u8", dtype=np.uint8).reshape(256, 3) / 255.0
t1 = time.perf_counter()
width, height = side + 100, side
fig = plt.figure(figsize=(width / 100, height / 100), dpi=100)
ax = fig.add_axes([0, 0, side / width, 1])
ax.set_axis_off()
image = ax.imshow(values, cmap=ListedColormap(palette), interpolation="nearest",
                  aspect="auto", vmin=values.min(), vmax=values.max())
bar = fig.add_axes([(side + 6) / width, 4 / height, 18 / width, (height - 8) / height])
fig.colorbar(image, cax=bar)
fig.savefig(out, dpi=100)
t2 = time.perf_counter()
print(f"{t1 - t0:.6f} {t2 - t1:.6f}")
'''


def run(cmd):
    """Elapsed and processor seconds of one program run, and what it printed."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(cmd, check=True, capture_output=True, text=True,
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, done.stdout


def main():
    folder = os.path.join(DATA, "picture")
    os.makedirs(folder, exist_ok=True)
    subprocess.run([os.path.join(BIN, "bench_plot2d"), f"--peers-dump={folder}"], check=True)
    ours_png = os.path.join(folder, "ours.png")
    peer_png = os.path.join(folder, "matplotlib.png")
    plot = [os.path.join(BIN, "dravone-plot"), os.path.join(folder, "image.2D"), ours_png]
    script = os.path.join(folder, "peer_picture.py")
    with open(script, "w") as f:
        f.write(PEER)
    peer = [sys.executable, script, folder, peer_png, str(SIDE)]

    best = {"ours": [1e9, 1e9], "matplotlib": [1e9, 1e9]}
    draw = 1e9
    for _ in range(REPEATS):
        for name, cmd in (("ours", plot), ("matplotlib", peer)):
            wall, cpu, out = run(cmd)
            best[name][0] = min(best[name][0], wall)
            best[name][1] = min(best[name][1], cpu)
            if name == "matplotlib":
                draw = min(draw, float(out.split()[1]))
    print(f"PNG picture of a {SIDE} x {SIDE} map with its colour scale (whole runs, best of "
          f"{REPEATS}, in turn)")
    for name, path in (("dravone-plot", ours_png), ("matplotlib", peer_png)):
        wall, cpu = best["ours" if name == "dravone-plot" else "matplotlib"]
        print(f"  {name:13s} elapsed {wall * 1e3:7.0f} ms  processor {cpu * 1e3:7.0f} ms  "
              f"file {os.path.getsize(path) / 1e3:7.0f} kB")
    print(f"  matplotlib drawing and saving alone (no start-up, import, read) {draw * 1e3:7.0f} ms")
    print(f"  matplotlib/ours: elapsed {best['matplotlib'][0] / best['ours'][0]:.1f}, "
          f"processor {best['matplotlib'][1] / best['ours'][1]:.1f}  (goal for ours: under 300 ms "
          f"elapsed)")


if __name__ == "__main__":
    main()

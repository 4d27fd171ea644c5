#!/usr/bin/python3
"""Reference values of small_angle_flat_test.cpp, computed once with numpy from
the scattering angle (arctan, then sin): the 9 x 7 fixture image, its mask,
error companion and efficiency, the radial sums of the two cases and the Qx-Qy
map. Prints the C++ arrays pasted into the test."""
import numpy as np

nx, ny = 9, 7
i, j = np.meshgrid(np.arange(nx), np.arange(ny), indexing="ij")
val = ((i * 7 + j * 13) % 11).astype(float)
err = 0.5 + ((i * 3 + j) % 4) * 0.25
eff = 0.8 + 0.05 * ((i + 2 * j) % 5)
eff[2, 5] = 0.0
X0, Y0, lam, dx, dy, D, nbins = 3.6, 2.4, 0.6, 5.08, 6.0, 1500.0, 6
mask = np.where(np.hypot(i - X0, j - Y0) <= 1.2, 0.0, 1.0)
mask[7, 1] = 0.5


def q_of(i, j):
    x, y = dx * (i - X0), dy * (j - Y0)
    two_theta = np.arctan(np.hypot(x, y) / D)
    return 4 * np.pi / lam * np.sin(two_theta / 2), x, y, two_theta


q, x, y, tt = q_of(i, j)
qmax = max(q_of(a, b)[0] for a in (0, nx - 1) for b in (0, ny - 1))
p = nbins / qmax
nb = int(np.rint(qmax * p)) + 2


def reduce(codes, ncells, solid, use_eff, use_err, k):
    keep = (mask == 1) & (codes >= 0)
    w = np.ones_like(val)
    if solid:
        w = w * np.cos(tt) ** 3
    if use_eff:
        keep &= eff > 0
        w = w * eff
    e2 = err ** 2 if use_err else np.maximum(np.abs(val), 1)
    c = codes[keep]
    sv = np.bincount(c, val[keep], ncells)
    sw = np.bincount(c, w[keep], ncells)
    se = np.bincount(c, e2[keep], ncells)
    n = np.bincount(c, minlength=ncells)
    with np.errstate(invalid="ignore", divide="ignore"):
        I = np.where(n > 0, k * sv / sw, 0)
        E = np.where(n > 0, k * np.sqrt(se) / sw, 0)
    return I, E, n


def arr(name, a):
    print(f"const std::vector<double> {name} = {{" + ", ".join(repr(float(v)) for v in a) + "};")


b = np.rint(q * p).astype(int)
b[b >= nb] = -1
for case, (solid, use_eff, use_err, T, d, scale, spread) in {
        "A": (False, False, False, 1, 1, 1, 0), "B": (True, True, True, 0.8, 0.2, 3, 0.1)}.items():
    I, E, n = reduce(b, nb, solid, use_eff, use_err, scale / (T * d))
    last = max(1, int(np.nonzero(n)[0].max()))
    qb = np.arange(last + 1) / p
    st = qb * lam / (4 * np.pi)
    theta = np.arcsin(st)
    slope = 2 * np.pi / lam * np.cos(theta) * np.cos(2 * theta) ** 2 / D
    dq = np.sqrt((1 / p) ** 2 / 12 + (slope * (dx + dy) / 2) ** 2 / 12
                 + (qb * spread / (2 * np.sqrt(2 * np.log(2)))) ** 2)
    arr(f"kI{case}", I[:last + 1])
    arr(f"kErr{case}", E[:last + 1])
    arr(f"kDq{case}", dq)
arr("kQ", np.arange(nb) / p)

# Qx-Qy map, case B corrections.
qx0, qx1, nqx, qy0, qy1, nqy = -0.2, 0.2, 4, -0.15, 0.25, 3
r = np.hypot(x, y)
with np.errstate(invalid="ignore", divide="ignore"):
    qx = np.where(r > 0, q * x / r, 0)
    qy = np.where(r > 0, q * y / r, 0)
a = np.floor((qx - qx0) / ((qx1 - qx0) / nqx)).astype(int)
c = np.floor((qy - qy0) / ((qy1 - qy0) / nqy)).astype(int)
inside = (a >= 0) & (a < nqx) & (c >= 0) & (c < nqy)
codes = np.where(inside, a * nqy + c, -1)
I, E, n = reduce(codes, nqx * nqy, True, True, True, 3 / (0.8 * 0.2))
arr("kMapI", I)
arr("kMapErr", E)

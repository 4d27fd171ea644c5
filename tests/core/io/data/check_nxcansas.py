#!/usr/bin/env python3
"""Checks an NXcanSAS file against the groups, attributes and units the
standard requires. Usage: check_nxcansas.py FILE 1d|2d [with-err] [with-dq].
Prints each missing or wrong item and exits 1 when there is one."""
import sys

import h5py
import numpy as np

path, kind = sys.argv[1], sys.argv[2]
flags = set(sys.argv[3:])
two_d = kind == "2d"
problems = []


def text(v):
    if isinstance(v, bytes):
        return v.decode()
    if isinstance(v, np.ndarray) and v.shape == ():
        return text(v[()])
    return v if isinstance(v, str) else str(v)


def attr(obj, name, expected):
    if name not in obj.attrs:
        problems.append(f"{obj.name}: no attribute {name}")
        return
    got = obj.attrs[name]
    if isinstance(expected, list):
        if list(np.atleast_1d(got)) != expected:
            problems.append(f"{obj.name}@{name} = {got!r}, expected {expected}")
    elif expected is not None and text(got) not in (
        expected if isinstance(expected, tuple) else (expected,)
    ):
        problems.append(f"{obj.name}@{name} = {text(got)!r}, expected {expected!r}")


def group(f, name, nx_class, cansas_class):
    if name not in f:
        problems.append(f"no group {name}")
        return None
    g = f[name]
    attr(g, "NX_class", nx_class)
    attr(g, "canSAS_class", cansas_class)
    return g


def dataset(g, name, units=None):
    if g is None or name not in g:
        problems.append(f"no dataset {name} in {g.name if g else '?'}")
        return None
    d = g[name]
    if units is not None:
        attr(d, "units", units)
    return d


with h5py.File(path, "r") as f:
    entry = group(f, "sasentry", "NXentry", "SASentry")
    if entry is not None:
        attr(entry, "version", "1.1")
        d = dataset(entry, "definition")
        if d is not None and text(d[()]) != "NXcanSAS":
            problems.append(f"definition = {text(d[()])!r}")
        dataset(entry, "title")
        dataset(entry, "run")
    data = group(f, "sasentry/sasdata", "NXdata", "SASdata")
    if data is not None:
        attr(data, "signal", "I")
        attr(data, "I_axes", "Q,Q" if two_d else "Q")
        attr(data, "Q_indices", [0, 1] if two_d else [0])
        intensity = dataset(data, "I", ("1/cm", "arbitrary"))
        q_names = ["Qx", "Qy"] if two_d else ["Q"]
        for q in q_names:
            d = dataset(data, q, ("1/A", "1/nm"))
            if d is not None and intensity is not None and d.shape != intensity.shape:
                problems.append(f"{q} has shape {d.shape}, I {intensity.shape}")
            if "with-dq" in flags and d is not None:
                attr(d, "resolutions", "Qdev")
        if "with-err" in flags and intensity is not None:
            attr(intensity, "uncertainties", "Idev")
            dataset(data, "Idev", text(intensity.attrs["units"]))
        if "with-dq" in flags:
            dataset(data, "Qdev", ("1/A", "1/nm"))
    process = group(f, "sasentry/sasprocess", "NXprocess", "SASprocess")
    if process is not None:
        for name in ("name", "program", "version", "date"):
            d = dataset(process, name)
            if d is not None and not text(d[()]):
                problems.append(f"{process.name}/{name} is empty")
        note = group(f, "sasentry/sasprocess/sasnote", "NXnote", "SASnote")
        if note is not None and not text(dataset(note, "data")[()]):
            problems.append("the process note is empty")
    sample = group(f, "sasentry/sassample", "NXsample", "SASsample")
    if sample is not None:
        dataset(sample, "name")
    if "with-instrument" in flags:
        group(f, "sasentry/sasinstrument", "NXinstrument", "SASinstrument")
        source = group(f, "sasentry/sasinstrument/sassource", "NXsource", "SASsource")
        if source is not None:
            dataset(source, "incident_wavelength", "nm")
        det = group(f, "sasentry/sasinstrument/sasdetector", "NXdetector", "SASdetector")
        if det is not None:
            dataset(det, "name")
            dataset(det, "SDD", "mm")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)

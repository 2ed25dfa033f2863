"""Comparisons of the tests: the programs' output read exactly."""

import csv
import io
import math

import numpy as np


def assert_same_values(actual, expected, what: str = "") -> None:
    """Equal bit for bit (so 0.0 and -0.0 differ), NaN where the other is NaN."""
    a = np.asarray(actual, dtype=np.float64)
    e = np.asarray(expected, dtype=np.float64)
    assert a.shape == e.shape, f"{what}: shape {a.shape} != {e.shape}"
    assert np.array_equal(np.isnan(a), np.isnan(e)), f"{what}: NaN in other places"
    same = a.view(np.uint64) == e.view(np.uint64)
    same |= np.isnan(a)
    if not same.all():
        i = np.flatnonzero(~same.ravel())[0]
        raise AssertionError(f"{what}: first difference at {i}: {a.ravel()[i]!r} != {e.ravel()[i]!r}")


def read_metrics_csv(text: str) -> dict:
    """A quorvel-metrics CSV table as columns: "file" and the label columns
    before "year" as str, "year" as int, every other column as float64 with
    NaN for an empty cell."""
    rows = list(csv.reader(io.StringIO(text)))
    header, body = rows[0], rows[1:]
    columns = {}
    for c, name in enumerate(header):
        cells = [row[c] for row in body]
        if c < header.index("year"):
            columns[name] = cells
        elif name == "year":
            columns[name] = np.array([int(cell) for cell in cells])
        else:
            columns[name] = np.array([float(cell) if cell else math.nan for cell in cells])
    return columns


def metrics_csv(tools, files, *options) -> dict:
    return read_metrics_csv(tools.run("quorvel-metrics", *options, *files).stdout)


def report_number(value: float) -> str:
    """A number as the Quorvel report writes it (%g; NaN, Inf, -Inf)."""
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "Inf" if value > 0 else "-Inf"
    return "%g" % value

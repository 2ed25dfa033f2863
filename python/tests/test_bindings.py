"""The calls of tests/bindings/cases.csv, which the R package's tests run as
well: the same weights and arguments give the same outcome in both."""

import csv
import math

import numpy as np
import pytest

import quorvel
from conftest import EXAMPLE, ROOT

CASES = ROOT / "tests" / "bindings" / "cases.csv"


def _read_cases():
    with open(CASES, newline="") as table:
        rows = list(csv.DictReader(line for line in table if not line.startswith("#")))
    return [pytest.param(row, id=f"{row['function']}: {row['case']}") for row in rows]


def _number(text: str):
    """A number as R reads it; a whole number as an int, as Python callers
    give counts and years."""
    if text == "NA":
        return math.nan
    try:
        return int(text)
    except ValueError:
        return float(text)


def _numbers(text: str) -> np.ndarray:
    return np.array([_number(item) for item in text.split()], dtype=np.float64)


def _value(text: str):
    if text == "null":
        return None
    parts = text.split("|")
    try:
        values = [_number(part) for part in parts]
    except ValueError:
        return text
    return values if len(values) > 1 else values[0]


def _args(text: str) -> dict:
    return {name: _value(value) for name, value in (item.split("=", 1) for item in text.split())}


def _call(row: dict, args: dict):
    function = row["function"]
    x, y, w = (_numbers(row[name]) for name in ("x", "y", "w"))
    if function in ("weighted_centroid", "edge_centroid"):
        return getattr(quorvel, function)(x, y, w, **args)
    if function == "weighted_quantile":
        return quorvel.weighted_quantile(x, w, **args)
    if function in ("convex_hull", "mcp_area"):
        return getattr(quorvel, function)(x, y)
    if function == "range_metrics":
        return quorvel.range_metrics(EXAMPLE, **args)
    if function == "range_shifts":
        return quorvel.range_shifts(EXAMPLE, 1990, **args)
    if function == "read_mp":
        return quorvel.read_mp(EXAMPLE, **args)
    raise AssertionError(f"no call for {function}")


@pytest.mark.parametrize("row", _read_cases())
def test_same_outcome_as_r(row):
    args = _args(row["args"])
    expect, detail = row["expect"], row["detail"]
    if expect == "error":
        with pytest.raises((ValueError, TypeError)) as raised:
            _call(row, args)
        assert detail in str(raised.value)
    elif expect == "value":
        result = _call(row, args)
        parts = result if isinstance(result, tuple) else (result,)
        flat = np.concatenate([np.atleast_1d(np.asarray(part, dtype=np.float64)) for part in parts])
        np.testing.assert_allclose(flat, _numbers(detail), rtol=1e-12, equal_nan=True)
    elif expect == "same":
        assert _call(row, args).equals(_call(row, _args(detail)))
    elif expect == "columns":
        table = _call(row, args)
        assert [name for name in table.columns if name.startswith("q")] == detail.split()
    else:
        raise AssertionError(f"unknown outcome {expect}")

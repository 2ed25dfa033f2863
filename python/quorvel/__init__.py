"""Range shifts of modelled populations from MP files (metapopulation models).

The Quorvel C++ library as a Python module: read a model into numpy arrays,
compute every range metric of many files as a pandas DataFrame (the table of
the ``quorvel-metrics`` program), the range shifts of the ``Quorvel`` report,
and the building blocks (weighted and edge centroids, weighted quantiles,
convex hull, minimum convex polygon area) on arrays. The values are those of the programs, bit for
bit.

Reading and computing run with the GIL released, so threads and
``concurrent.futures`` run them in parallel; Ctrl-C stops a long read.
Errors: ``ValueError`` for a bad argument, ``OSError`` (with ``errno`` and
``filename``) for a file that cannot be opened or read, ``MPFormatError``
(a ``ValueError`` with ``file`` and ``line``) for a damaged file.
"""

from __future__ import annotations

import math
import numbers
import operator
import os
import warnings
from dataclasses import dataclass
from typing import TYPE_CHECKING, Iterable, Mapping, Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _columns, _quorvel
from ._plot import plot_range_metrics
from ._quorvel import MPFormatError, __version__

if TYPE_CHECKING:
    import pandas

__all__ = [
    "MPFormatError",
    "Model",
    "convex_hull",
    "edge_centroid",
    "mcp_area",
    "model_summary",
    "plot_range_metrics",
    "range_metrics",
    "range_shifts",
    "read_mp",
    "study_summary",
    "weighted_centroid",
    "weighted_quantile",
    "__version__",
]

MPFormatError.__module__ = __name__

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_INT32 = (-(2**31), 2**31 - 1)


def _int(name: str, value: object, low: int = _INT32[0], high: int = _INT32[1]) -> int:
    """An integer argument within [low, high]: TypeError for a non-integer."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number from {low} to {high}, not {value!r}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be a whole number from {low} to {high}, not {number}")
    return number


def _real(name: str, value: object) -> float:
    try:
        return float(value)  # type: ignore[arg-type]
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}") from None


def _path(path: PathLike) -> bytes:
    """The path as the bytes the C library opens: ValueError for a NUL byte,
    which would end the name early there (as ``open`` refuses it)."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError(f"embedded null byte in path {path!r}")
    return encoded


def _share(name: str, value: object) -> float:
    """An edge or a proportion: above 0 and at most 1 (NaN is out of range)."""
    share = _real(name, value)
    if not 0 < share <= 1:
        raise ValueError(f"{name} must be above 0 and at most 1, not {share}")
    return share


def _check_weights(weights: np.ndarray) -> None:
    """Populations: NaN is no value (the point takes no part), 0 adds
    nothing; negative and infinite ones have no meaning as a population and
    are refused rather than summed."""
    # One boolean temporary at a time: a model's matrix can be large. NaN
    # compares false, so it passes both tests.
    if (weights < 0).any() or (weights == np.inf).any():
        value = weights[(weights < 0) | (weights == np.inf)].flat[0]
        raise ValueError(f"populations must be finite and not negative (NaN for no population), not {value}")


def _smoothing(smooth: Optional[str]) -> str:
    """None and "none" both mean no smoothing; anything else is the command
    line's "kind:W", checked by the library."""
    if smooth is None:
        return ""
    if not isinstance(smooth, str):
        raise TypeError(f"smooth must be None, \"none\" or a str such as \"sma:5\", not {type(smooth).__name__}")
    return "" if smooth == "none" else smooth


def _text(text: Union[str, bytes]) -> bytes:
    """Text for the library, which takes bytes as in file names."""
    return text if isinstance(text, bytes) else os.fsencode(str(text))


def _study_cell(value: object) -> bytes:
    """A study cell as text: empty for a missing value, whole numbers
    without a fraction (pandas reads a column with gaps as floats)."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return b""
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value)).encode()
    if isinstance(value, (str, bytes, os.PathLike)):
        return _path(value) if not isinstance(value, str) else os.fsencode(value)
    try:
        import pandas

        if pandas.isna(value):
            return b""
    except (ImportError, TypeError, ValueError):
        pass
    return str(value).encode()


def _axis(axis: str) -> str:
    if not isinstance(axis, str) or axis.lower() not in ("x", "y"):
        raise ValueError(f'axis must be "x" or "y", not {axis!r}')
    return axis.upper()


def _metrics_axis(axis: Union[str, float]) -> str:
    """The text of --axis: "x", "y" or a compass bearing in degrees, 0 <= b <
    360; a number as its shortest round-trip form, so the bearing arrives
    exactly. Strings are checked by the library as the command line's are."""
    message = f'axis must be "x", "y" or a compass bearing in degrees from 0 to below 360, not {axis!r}'
    if isinstance(axis, str):
        if axis.lower() in ("x", "y"):
            return axis
        # The library reads the text itself; this only words its refusal
        # as the other arguments' are, naming the argument.
        try:
            bearing = float(axis)
        except ValueError:
            raise ValueError(message) from None
        if not 0 <= bearing < 360:
            raise ValueError(message)
        return axis
    if isinstance(axis, bool) or not isinstance(axis, numbers.Real):
        raise TypeError(f'axis must be "x", "y" or a compass bearing in degrees, not {type(axis).__name__}')
    bearing = float(axis)
    if not 0 <= bearing < 360:
        raise ValueError(message)
    return repr(bearing + 0.0)


def _points(x: ArrayLike, y: ArrayLike) -> tuple[np.ndarray, np.ndarray]:
    xs = np.ascontiguousarray(x, dtype=np.float64)
    ys = np.ascontiguousarray(y, dtype=np.float64)
    if xs.ndim != 1 or ys.ndim != 1 or xs.shape != ys.shape:
        raise ValueError(f"x and y must be 1-D arrays of one length, not of shapes {xs.shape} and {ys.shape}")
    return xs, ys


def _weighted_points(
    x: ArrayLike, y: ArrayLike, populations: ArrayLike
) -> tuple[np.ndarray, np.ndarray, np.ndarray, bool]:
    """x, y and populations as n x T; whether populations was one column."""
    xs, ys = _points(x, y)
    weights = np.ascontiguousarray(populations, dtype=np.float64)
    one_year = weights.ndim == 1
    if one_year:
        weights = weights.reshape(-1, 1)
    if weights.ndim != 2 or weights.shape[0] != xs.shape[0]:
        raise ValueError(
            f"populations must have one row per point ({xs.shape[0]}), 1-D or patches x years, "
            f"not of shape {np.shape(populations)}"
        )
    _int("the number of years", weights.shape[1], 0)
    _check_weights(weights)
    return xs, ys, weights, one_year


@dataclass(frozen=True, repr=False, eq=False)
class Model:
    """A model read from an MP file by :func:`read_mp`.

    Patches are in name order (byte order: "Pop 1", "Pop 10", "Pop 2"), the
    order in which every analysis sums them.

    Attributes:
        names: the patch names.
        x, y: the patch locations in grid units (float64, one per patch).
        years: the calendar years (int32), every year from the first to the
            last that any patch holds.
        populations: float64 array of patches x years; NaN where a patch
            holds no value in a year.
        resolution: kilometres per grid unit (the file's first line
            containing "km"; 1.0 without one).
        populations_sd, populations_min, populations_max: many MP files
            give four numbers per year, the mean over the model's runs (the
            first, which is ``populations``), their standard deviation, the
            minimum and the maximum. Arrays like ``populations``, NaN where
            a line has fewer numbers; None when no line has a second number.
    """

    names: list[str]
    x: np.ndarray
    y: np.ndarray
    years: np.ndarray
    populations: np.ndarray
    resolution: float
    populations_sd: Optional[np.ndarray] = None
    populations_min: Optional[np.ndarray] = None
    populations_max: Optional[np.ndarray] = None

    def __repr__(self) -> str:
        span = f"{self.years[0]} to {self.years[-1]}" if len(self.years) else "no years"
        return (
            f"<quorvel.Model: {len(self.names)} patches x {len(self.years)} years ({span}), "
            f"resolution {self.resolution:g} km>"
        )


def read_mp(path: PathLike, start_year: int = 0, statistics: bool = True) -> Model:
    """Read an MP file into arrays.

    Args:
        path: the MP file; a name ending in ".gz" is read through zlib.
        start_year: the calendar year of the first population value of
            every block (MP files carry no year numbers).
        statistics: False leaves populations_sd, populations_min and
            populations_max None: a large model then takes a quarter of
            the memory and less time.

    Returns:
        A :class:`Model`. Its populations array is filled straight from the
        reader: one copy, no Python object per value.

    Raises:
        OSError: the file cannot be opened or read (``FileNotFoundError``,
            ``IsADirectoryError``, ... with ``errno`` and ``filename``).
        MPFormatError: the file is damaged or breaks a rule; ``file`` and
            ``line`` say where. A file with neither a patch list nor a
            population section (an empty file, a text that is no MP file)
            is no model; a resolution must be above 0 and is never written
            with a decimal comma ("2,5 km"); a population is never below 0.
        ValueError: start_year is outside the 32-bit range.
    """
    if not isinstance(statistics, bool):
        raise TypeError(f"statistics must be True or False, not {type(statistics).__name__}")
    return Model(*_quorvel.read_mp(_path(path), _int("start_year", start_year), statistics))


def range_metrics(
    files: Union[PathLike, Iterable[PathLike]],
    start_year: int = 0,
    burn_in: int = 0,
    threshold: int = 0,
    resolution: Optional[float] = None,
    smooth: Optional[str] = None,
    edge: float = 0.1,
    axis: Union[str, float] = "x",
    quantiles: Sequence[float] = (0.05, 0.5, 0.95),
    compare: Optional[PathLike] = None,
    jobs: Optional[int] = 1,
    as_frame: bool = True,
    study: Union[None, PathLike, "pandas.DataFrame", Mapping[str, Sequence[object]]] = None,
    label: Optional[str] = None,
    baseline_scenario: Optional[str] = None,
    strict: bool = False,
    value: str = "mean",
) -> Union["pandas.DataFrame", dict[str, np.ndarray]]:
    """Every range metric of many MP files: the table of ``quorvel-metrics``.

    One row per file and year; the columns "file" and "year", then the
    metric columns of quorvel-metrics in its order, with its values bit for
    bit (NaN where quorvel-metrics leaves a cell empty). The arguments are
    its options.

    A study: ``label`` names parts of each path as text columns after
    "file", ``study`` lists models with their scenario, replicate, start
    year, baseline and other columns, and ``baseline_scenario`` compares each
    model with the model of that scenario of the same replicate (else with
    the per-year mean of that scenario's centroids; column "baseline" names
    which), by the rules of quorvel-metrics --label, --study and
    --baseline-scenario, with the same table.

    Args:
        files: one MP file or an iterable of them (".gz" read through zlib);
            a folder stands for every file under it ending in ".mp" or
            ".mp.gz", in byte order of the path. May be empty with study.
        start_year: calendar year of every file's first population value,
            or a sequence of one per entry of files.
        burn_in: position of the reference year; shifts are measured from
            year start_year + burn_in on.
        threshold: keep only patches with a non-zero population in this many
            adjacent years; 0 keeps all.
        resolution: kilometres per grid unit for every file and the
            baseline; None takes each file's own.
        smooth: None or "none" for no smoothing; "sma:W", "exp:W" or
            "median:W" smooths both shift series.
        edge: share of each year's population at each end of the axis for
            the edge centroids, above 0 and at most 1.
        axis: "x" or "y", the axis along which the edges and the quantiles
            are taken, or a compass bearing in degrees (0 <= b < 360, a
            number such as 45 or a string such as "45"; 0 is towards larger
            y, 90 towards larger x): patches are then ordered by their
            position x sin b + y cos b, the quantile columns are named
            "along" ("q05_along_grid", ...), and four columns come last:
            "edge_low_along_grid" and "edge_high_along_grid" (the edge
            centroids' positions along b) and "shift_along_km" and
            "yearly_shift_along_km_per_year" (the centroid's shifts along b,
            positive towards b). axis=0 gives the values of axis="y", and
            axis=90 those of axis="x".
        quantiles: one share or a sequence of them, each above 0 and below
            1 and none twice, whose
            weighted quantile along the axis (see :func:`weighted_quantile`)
            gets columns named from its digits (0.05 "q05", 0.975 "q975"):
            "q05_x_grid", its shift from the reference year
            "q05_shift_x_km" and from the year before
            "q05_yearly_shift_x_km_per_year" (later minus earlier, smoothed
            as the centroid's shifts).
        compare: MP file of a baseline model; adds the comparison columns.
        jobs: files analysed at once; None for one per core.
        as_frame: False returns a dict of numpy arrays (no pandas needed).
        study: a CSV study file (paths in it relative to its folder), or a
            DataFrame or mapping of columns: "file" required, optional
            "scenario", "replicate", "start_year" (that model's own) and
            "baseline" (a model it is compared with); every other column is
            carried into the table as text after "file". Its models come
            after files.
        label: a template of the paths such as
            "runs/{scenario}/rep{replicate}.mp": each {name} stands for one
            or more characters other than "/" and becomes a text column; it
            matches the whole path or its end after a "/", a ".gz" ending
            allowed. A path that does not match fails.
        baseline_scenario: the scenario whose models the others are compared
            with (needs a "scenario" label).
        strict: stop at the first file that fails, raising its error.
        value: which number of each population line the metrics use:
            "mean" (the first: the mean over the model's runs, or the only
            number), "min" (the third, the minimum over the runs) or "max"
            (the fourth, the maximum), as --value of quorvel-metrics. A file
            whose lines lack that number fails, naming the line.

    Returns:
        A pandas DataFrame, or a dict of column name to array. A file that
        fails gives a warning naming it and the reason; its rows are missing.
        A shift is the later position minus the earlier one (the opposite
        sign of :func:`range_shifts`, which gives the Quorvel report's). The
        columns are listed below.
        The DataFrame's ``attrs["failures"]`` holds the files that failed
        and why as columns "file" and "reason" (lists; pass them to
        ``pandas.DataFrame`` for a table).

    Raises:
        ValueError: a bad argument, template, study or baseline scenario.
        OSError, MPFormatError: the baseline cannot be read; with strict,
            the first file that fails.
    """
    if isinstance(files, (str, bytes, os.PathLike)):
        files = [files]
    elif not isinstance(files, (list, tuple)):
        files = list(files)  # an iterator can be read only once
    # Encoded one at a time as the module takes them: a list of the encoded
    # paths would hold every path once more for the whole run.
    paths = (_path(file) for file in files)
    # Studies: per-file start years, the study's columns as text.
    start_years: list[int] = []
    if not isinstance(start_year, (int, np.integer)):
        start_years = [_int("start_year", year) for year in start_year]  # type: ignore[union-attr]
        if len(start_years) != len(files):
            raise ValueError(f"start_year must be one integer or one per file ({len(files)}), not {len(start_years)}")
        start_year = 0
    study_path = None
    study_names: list[bytes] = []
    study_columns: list[list[bytes]] = []
    if isinstance(study, (str, bytes, os.PathLike)):
        study_path = _path(study)
    elif study is not None:
        for name in study.keys():
            study_names.append(_text(name))
            study_columns.append([_study_cell(value) for value in study[name]])
    if resolution is not None:
        resolution = _real("resolution", resolution)
        if not (resolution > 0 and math.isfinite(resolution)):
            raise ValueError(f"resolution must be above 0, not {resolution}")
    edge = _share("edge", edge)
    smooth = _smoothing(smooth)
    if value not in ("mean", "min", "max"):
        raise ValueError(f'value must be "mean", "min" or "max", not {value!r}')
    if isinstance(quantiles, (str, bytes)):
        raise TypeError("quantiles must be a sequence of numbers such as (0.05, 0.95), not a str")
    # One share alone is a sequence of one, as in R.
    try:
        items = list(quantiles)  # type: ignore[arg-type]
    except TypeError:
        items = [quantiles]
    shares = [_real("quantiles", share) for share in items]
    names, analysed, row_counts, years, values, messages, label_names, labels, failures = _quorvel.range_metrics(
        paths,
        len(files),
        _int("start_year", start_year),
        _int("burn_in", burn_in, 0),
        _int("threshold", threshold, 0),
        resolution,
        smooth,
        edge,
        _metrics_axis(axis),
        shares,
        None if compare is None else _path(compare),
        0 if jobs is None else _int("jobs", jobs, 1),
        start_years,
        b"" if label is None else _text(label),
        study_path,
        study_names,
        study_columns,
        b"" if baseline_scenario is None else _text(baseline_scenario),
        bool(strict),
        value,
    )
    for message in messages:
        warnings.warn(message, RuntimeWarning, stacklevel=2)
    columns: dict[str, np.ndarray] = {
        "file": np.repeat(np.array(analysed, dtype=object), row_counts),
    }
    for index, name in enumerate(label_names):
        columns[name] = np.repeat(np.array([values[index] for values in labels], dtype=object), row_counts)
    columns["year"] = years
    columns.update(zip(names, values))
    if not as_frame:
        return columns
    import pandas

    frame = pandas.DataFrame(columns, copy=False)
    # Columns rather than a DataFrame: pandas compares attrs when it
    # concatenates frames, which a DataFrame cannot be compared for.
    frame.attrs["failures"] = {"file": [file for file, _ in failures], "reason": [reason for _, reason in failures]}
    return frame


range_metrics.__doc__ = (range_metrics.__doc__ or "").rstrip() + "\n\n    " + _columns.COLUMNS.replace("\n", "\n    ")


MetricsTable = Union["pandas.DataFrame", dict[str, np.ndarray]]


def model_summary(metrics: MetricsTable) -> MetricsTable:
    """One row per model of a table that :func:`range_metrics` returns.

    The numbers of ``quorvel-metrics --model-summary``, bit for bit (the same
    C++ code). A model is a run of rows with the same "file" and labels and
    rising years. Columns: "file" and the label columns (those between
    "file" and "year", such as "scenario"), "years", "reference_year",
    "first_year" and "last_year" with a population above 0,
    "extinct_year" (first year from which no population remains; NaN when
    one remains in the last year), "shift_rate_x_km_per_decade" and
    "shift_rate_y_km_per_decade" (ordinary least squares slope of
    centroid_x_km and centroid_y_km over the years from the reference year
    on that have a centroid, times 10) with their standard errors
    ("..._se"), "shift_speed_km_per_decade", "shift_bearing_deg" (compass
    bearing of the rate vector: 0 towards larger y, 90 towards larger x;
    NaN for a speed of 0), "net_shift_km" (centroid distance from the
    reference year to the last year with a centroid),
    "mcp_area_change_pct" (mcp_area_km2 between the same years, percent),
    and for each quantile column "q05_x_grid", ... its rate in km per decade
    with standard error ("q05_shift_rate_x_km_per_decade", "..._se").
    Fewer than three years with a value from the reference year on leave
    the rates NaN.

    Args:
        metrics: the DataFrame, or dict of arrays, of :func:`range_metrics`.

    Returns:
        A DataFrame for a DataFrame, else a dict of column name to array.

    Raises:
        ValueError: a table without "file" and "year", or a column after
            "year" that is not numeric.
    """
    return _summary(_quorvel.model_summary, metrics)


def study_summary(metrics: MetricsTable) -> MetricsTable:
    """One row per scenario and year of a table that :func:`range_metrics` returns.

    The numbers of ``quorvel-metrics --summary``, bit for bit (the same C++
    code). Models are grouped by the "scenario" column when there is one,
    else all models are one group and there is no "scenario" column.
    Columns: "scenario" (when grouped), "year", "n_models" (models with a
    row for that year), then for every metric column M: "M_mean", "M_sd"
    (n - 1), "M_q05", "M_q50", "M_q95" (R's default quantile, type 7, which
    is numpy's default "linear" method). Each metric's statistics are over
    the models whose value is not NaN in that year; no value gives NaN, one
    value NaN for "M_sd". Scenarios in the order they first appear, years
    ascending.

    Args:
        metrics: the DataFrame, or dict of arrays, of :func:`range_metrics`.

    Returns:
        A DataFrame for a DataFrame, else a dict of column name to array.

    Raises:
        ValueError: as :func:`model_summary`.
    """
    return _summary(_quorvel.study_summary, metrics)


def _summary(compute, metrics: MetricsTable) -> MetricsTable:
    names = [str(name) for name in metrics.keys()]
    if "file" not in names or "year" not in names or names.index("year") < names.index("file"):
        raise ValueError('metrics must have the columns "file" and, after it, "year", as range_metrics returns')
    file_at, year_at = names.index("file"), names.index("year")
    label_names = names[file_at + 1 : year_at]
    column_names = names[year_at + 1 :]

    def text(name: str) -> list[bytes]:
        return [os.fsencode(str(cell)) for cell in metrics[name]]

    columns = []
    for name in column_names:
        column = np.asarray(metrics[name])
        if column.dtype.kind not in "fiub":
            raise ValueError(f'metrics column "{name}" after "year" is not numeric')
        columns.append(np.ascontiguousarray(column, dtype=np.float64))
    years = np.asarray(metrics["year"])
    if years.dtype.kind not in "iu" and not np.all(np.equal(np.mod(years, 1), 0)):
        raise ValueError('metrics["year"] must hold whole numbers')
    text_names, text_columns, number_names, number_columns = compute(
        text("file"),
        label_names,
        [text(name) for name in label_names],
        np.ascontiguousarray(years, dtype=np.int32),
        column_names,
        columns,
    )
    result: dict[str, np.ndarray] = {}
    for name, column in zip(text_names, text_columns):
        result[name] = np.array(column, dtype=object)
    result.update(zip(number_names, number_columns))
    if isinstance(metrics, dict):
        return result
    import pandas

    return pandas.DataFrame(result, copy=False)


_SMOOTHING = {None: 0, "none": 0, "sma": 1, "exp": 2}


def range_shifts(
    path: PathLike,
    start_year: int,
    burn_in: int = 0,
    threshold: int = 0,
    smooth: Optional[str] = None,
    window: Optional[int] = None,
) -> "pandas.DataFrame":
    """The ``Quorvel`` report of an MP file as a DataFrame.

    The arguments are the program's: ``Quorvel path start_year X , burn_in
    threshold smooth window``. One row per year of the report's table:
    "year", "x", "y" (range shifts in grid units: the reference centroid
    minus the year's, smoothed when asked) and "x_km", "y_km" (times the
    resolution), unrounded; the report prints them to six digits.

    ``.attrs`` holds the numbers above the table: "patches_loaded",
    "patches_after_cleaning" (None without cleaning), "resolution",
    "total_years" (every year of the centroid series) and "initial_coords"
    (x, y), the weighted centroid of the table's first year.

    Args:
        path: the MP file (".gz" read through zlib).
        start_year: calendar year of the first population value.
        burn_in: years before the reference year; the table starts there.
        threshold: above 0, keep only patches with a non-zero population in
            this many adjacent years.
        smooth: None (or "none"), "sma" (moving average) or "exp"
            (exponential smoothing).
        window: the smoothing window; given with smooth and only with it
            (a window without smoothing is a ValueError).

    Raises:
        ValueError: a bad argument, or one the model rejects (burn-in or
            window out of range, no year to analyse), with the report's
            message.
        OSError, MPFormatError: the file cannot be read.
    """
    if not isinstance(smooth, (str, type(None))) or smooth not in _SMOOTHING:
        raise ValueError(f'smooth must be None, "none", "sma" or "exp", not {smooth!r}')
    smoothing = _SMOOTHING[smooth]
    # A window without smoothing would be ignored: refused, as is smoothing
    # without a window.
    if (smoothing == 0) != (window is None):
        raise ValueError("window goes with smooth: give both or neither")
    loaded, kept, resolution, total_years, initial_x, initial_y, years, x, y = _quorvel.range_shifts(
        _path(path),
        _int("start_year", start_year),
        _int("burn_in", burn_in),
        _int("threshold", threshold),
        smoothing,
        0 if window is None else _int("window", window),
    )
    import pandas

    frame = pandas.DataFrame(
        {"year": years, "x": x, "y": y, "x_km": resolution * x, "y_km": resolution * y}, copy=False
    )
    frame.attrs.update(
        patches_loaded=loaded,
        patches_after_cleaning=kept,
        resolution=resolution,
        total_years=total_years,
        initial_coords=(initial_x, initial_y),
    )
    return frame


Centroid = Union[tuple[float, float], tuple[np.ndarray, np.ndarray]]


def weighted_centroid(x: ArrayLike, y: ArrayLike, populations: ArrayLike) -> Centroid:
    """Population-weighted centroid of points.

    A weight is a population. NaN is no value: the point takes no part, as
    a patch without a value for the year (as :func:`read_mp` gives it). 0 is
    an unoccupied point: it adds nothing to a centroid or an edge and is
    left out of quantiles. A negative or infinite weight is a ValueError.
    Without a weight above 0 the result is NaN. R's functions follow the
    same rule; :func:`edge_centroid` and :func:`weighted_quantile` too.

    Args:
        x, y: the point locations (1-D, one length).
        populations: one weight per point (1-D), or points x years (2-D) for
            the centroid of every year at once; 0 or above, NaN for no
            value. Sums run in the order of the points.

    Returns:
        (x, y) floats for 1-D populations, (x, y) arrays of one value per
        year for 2-D; NaN where the total population is 0.
        ``weighted_centroid(m.x, m.y, m.populations)`` of a model ``m`` gives
        the centroid columns of :func:`range_metrics`.
    """
    xs, ys, weights, one_year = _weighted_points(x, y, populations)
    cx, cy = _quorvel.weighted_centroid(xs, ys, weights)
    return (float(cx[0]), float(cy[0])) if one_year else (cx, cy)


def edge_centroid(
    x: ArrayLike, y: ArrayLike, populations: ArrayLike, proportion: float, axis: str = "x", from_low: bool = True
) -> Centroid:
    """Weighted centroid of the leading or trailing part of a population.

    The points are ordered along the axis as the library orders patches (a
    selection sort of the points in the order given, so ties keep no fixed
    order); the points from the low end (from_low) or the high end that hold
    the first ``proportion`` of the total population form the edge, the last
    one with only the share it needs.

    Args:
        x, y, populations: as for :func:`weighted_centroid`.
        proportion: share of the population, above 0 and at most 1.
        axis: "x" or "y".
        from_low: True for the low end of the axis, False for the high end.

    Returns:
        As :func:`weighted_centroid`. With a model's arrays and edge P, the
        edge columns of :func:`range_metrics`.
    """
    xs, ys, weights, one_year = _weighted_points(x, y, populations)
    proportion = _share("proportion", proportion)
    cx, cy = _quorvel.edge_centroid(xs, ys, weights, proportion, _axis(axis), bool(from_low))
    return (float(cx[0]), float(cy[0])) if one_year else (cx, cy)


def weighted_quantile(
    x: ArrayLike, populations: ArrayLike, p: Union[float, ArrayLike]
) -> Union[float, np.ndarray]:
    """Population-weighted quantile of a coordinate.

    For each share p, the first coordinate at which the cumulative share of
    the population, walking the points with a population above 0 in
    ascending x, reaches p. Points at the same coordinate are one step and
    nothing is interpolated: the result is always a point's coordinate.
    With populations 1, 1, 2 at x = 0, 1, 2 the shares are 0.25, 0.5 and 1,
    so p = 0.05 gives 0, p = 0.5 gives 1 (reached exactly on that step) and
    p = 0.95 gives 2. p = 0 gives the smallest and p = 1 the largest x with
    a population above 0. With whole-number populations it is
    ``numpy.quantile(numpy.repeat(x, populations), p, method="inverted_cdf")``.

    Args:
        x: the coordinates (1-D); pass ``m.y`` for quantiles along y.
        populations: one value per point (1-D), or points x years (2-D) for
            every year at once. 0 and NaN are no population; negative
            and infinite values are a ValueError (see
            :func:`weighted_centroid`).
        p: a share from 0 to 1, or a 1-D sequence of them.

    Returns:
        A float for a single p and 1-D populations; otherwise an array of
        shape ``p.shape`` (1-D populations) or ``p.shape + (years,)``, as
        numpy.quantile shapes it. NaN where no population is above 0 (or a
        point holding one has no coordinate). With a model ``m``,
        ``weighted_quantile(m.x, m.populations, [0.05, 0.5, 0.95])`` gives the
        q05_x_grid, q50_x_grid and q95_x_grid columns of
        :func:`range_metrics`, p = 0 and 1 the min_x_grid and max_x_grid,
        p = 0.5 on ``m.x`` and ``m.y`` the median columns.
    """
    xs, _, weights, one_year = _weighted_points(x, x, populations)
    shares = np.asarray(p, dtype=np.float64)
    if shares.ndim > 1:
        raise ValueError(f"p must be a number or a 1-D sequence, not of shape {shares.shape}")
    if not np.all((shares >= 0) & (shares <= 1)):
        raise ValueError(f"p must be shares from 0 to 1, not {p!r}")
    values = _quorvel.weighted_quantile(xs, weights, np.ascontiguousarray(shares.reshape(-1)))
    values = values.reshape(shares.shape + values.shape[1:])
    if one_year:
        values = values[..., 0]
    return float(values) if values.ndim == 0 else values


def convex_hull(x: ArrayLike, y: ArrayLike) -> tuple[np.ndarray, np.ndarray]:
    """Corners of the convex hull of points.

    Returns:
        (x, y) arrays of the corners, counterclockwise from the lowest point
        (smallest y, then smallest x); no point on an edge, none repeated.
        Points with a NaN coordinate are left out.
    """
    return _quorvel.convex_hull(*_points(x, y))


def mcp_area(x: ArrayLike, y: ArrayLike) -> float:
    """Area of the minimum convex polygon (convex hull) of points, in square grid units.

    0 for fewer than three corners. With the occupied patches of a year
    (``p = m.populations[:, j]; mcp_area(m.x[p > 0], m.y[p > 0])``), the
    year's mcp_area_grid2 of :func:`range_metrics`.
    """
    return _quorvel.mcp_area(*_points(x, y))

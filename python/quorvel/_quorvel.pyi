"""Type stub of the extension module behind quorvel: the C++ library's work
with the GIL released. Use the package quorvel, which checks the arguments
(paths as bytes, integers in range, arrays contiguous float64) and shapes the
results."""

from typing import Iterable, Optional

import numpy as np
import numpy.typing as npt

__version__: str

class MPFormatError(ValueError):
    """An MP file whose content cannot be read (truncated, a malformed line,
    a block header naming no patch line)."""

    file: Optional[str]
    """The file."""
    line: Optional[int]
    """The line the reader names; None when it names none."""

def read_mp(
    path: bytes, start_year: int, statistics: bool
) -> tuple[
    list[str],
    npt.NDArray[np.float64],
    npt.NDArray[np.float64],
    npt.NDArray[np.int32],
    npt.NDArray[np.float64],
    float,
    Optional[npt.NDArray[np.float64]],
    Optional[npt.NDArray[np.float64]],
    Optional[npt.NDArray[np.float64]],
]:
    """(names, x, y, years, populations patches x years, resolution, sd, min,
    max) of an MP file; patches in name order, NaN where a patch holds no
    value; sd, min and max (the value lines' second to fourth numbers) None
    when no line holds a second number."""

def range_metrics(
    files: Iterable[bytes],
    file_count: int,
    start_year: int,
    burn_in: int,
    threshold: int,
    resolution: Optional[float],
    smooth: str,
    edge: float,
    axis: str,
    quantiles: list[float],
    compare: Optional[bytes],
    jobs: int,
    start_years: list[int],
    label: bytes,
    study_path: Optional[bytes],
    study_names: list[bytes],
    study_columns: list[list[bytes]],
    baseline_scenario: bytes,
    strict: bool,
    value: str,
) -> tuple[
    list[str],
    list[str],
    npt.NDArray[np.int64],
    npt.NDArray[np.int32],
    list[npt.NDArray[np.float64]],
    list[str],
    list[str],
    list[list[str]],
    list[tuple[str, str]],
]:
    """(column names, analysed files, their row counts, years, one array per
    column, failure messages, label names, each analysed file's labels, the
    failed files and reasons) of the quorvel-metrics table. smooth "" is
    none; axis as --axis takes it ("x", "y" or a bearing in degrees, checked:
    ValueError); quantiles checked as --quantiles (ValueError);
    jobs 0 is one per core; start_years one per file or none; label,
    study and baseline_scenario empty for none; strict raises the first
    failure."""

def range_shifts(
    path: bytes, start_year: int, burn_in: int, threshold: int, smoothing: int, window: int
) -> tuple[int, Optional[int], float, int, float, float, npt.NDArray[np.int32], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """(patches loaded, patches after cleaning, resolution, total years,
    initial x, initial y, years, x shifts, y shifts) of the Quorvel report.
    smoothing: 0 none, 1 simple moving average, 2 exponential."""

def weighted_centroid(
    x: npt.NDArray[np.float64], y: npt.NDArray[np.float64], populations: npt.NDArray[np.float64]
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Weighted centroid of each column of populations (points x years)."""

def edge_centroid(
    x: npt.NDArray[np.float64],
    y: npt.NDArray[np.float64],
    populations: npt.NDArray[np.float64],
    proportion: float,
    axis: str,
    from_low: bool,
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Edge centroid of each column of populations (points x years)."""

def weighted_quantile(
    x: npt.NDArray[np.float64], populations: npt.NDArray[np.float64], shares: npt.NDArray[np.float64]
) -> npt.NDArray[np.float64]:
    """Weighted quantiles of x in each column of populations (points x
    years), shares x years; shares from 0 to 1."""

def convex_hull(
    x: npt.NDArray[np.float64], y: npt.NDArray[np.float64]
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Corners of the convex hull, counterclockwise from the lowest point."""

def mcp_area(x: npt.NDArray[np.float64], y: npt.NDArray[np.float64]) -> float:
    """Area of the convex hull of the points."""

def model_summary(
    files: list[bytes],
    label_names: list[str],
    labels: list[list[bytes]],
    years: npt.NDArray[np.int32],
    column_names: list[str],
    columns: list[npt.NDArray[np.float64]],
) -> tuple[list[str], list[list[str]], list[str], list[npt.NDArray[np.float64]]]:
    """(text names, text columns, number names, number columns): one row per
    model of a metrics table."""

def study_summary(
    files: list[bytes],
    label_names: list[str],
    labels: list[list[bytes]],
    years: npt.NDArray[np.int32],
    column_names: list[str],
    columns: list[npt.NDArray[np.float64]],
) -> tuple[list[str], list[list[str]], list[str], list[npt.NDArray[np.float64]]]:
    """(text names, text columns, number names, number columns): one row per
    scenario and year of a metrics table."""

def year_quantiles(
    years: list[npt.NDArray[np.int32]],
    values: list[npt.NDArray[np.float64]],
) -> tuple[npt.NDArray[np.float64], ...]:
    """(year, count, q05, q25, q50, q75, q95) per year of any model: the
    figure's medians and bands, from the models with a value in that year."""

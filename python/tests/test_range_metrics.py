import warnings

import numpy as np
import pandas
import pytest

import quorvel
from helpers import assert_same_values, metrics_csv

# name, files, quorvel-metrics options, the same as keyword arguments
CASES = [
    ("defaults", ["example", "generated"], [], {}),
    (
        "every option",
        ["example", "generated", "unit_grid"],
        ["--start-year", 1990, "--burn-in", 5, "--threshold", 2, "--smooth", "sma:3", "--edge", 0.25,
         "--axis", "y", "--quantiles", "0.975,0.01", "--resolution", 1.5, "--jobs", 2],
        dict(start_year=1990, burn_in=5, threshold=2, smooth="sma:3", edge=0.25, axis="y",
             quantiles=np.array([0.975, 0.01]), resolution=1.5, jobs=2),
    ),
    ("median", ["generated", "example_gz"], ["--smooth", "median:4", "--burn-in", 2], dict(smooth="median:4", burn_in=2)),
    ("exponential", ["unit_grid"], ["--smooth", "exp:3", "--axis", "Y"], dict(smooth="exp:3", axis="Y")),
    # A compass bearing, as a number or as the command line's text.
    ("bearing", ["example", "generated"], ["--axis", "112.5", "--smooth", "sma:3", "--burn-in", 2],
     dict(axis=112.5, smooth="sma:3", burn_in=2)),
    ("bearing as text", ["example"], ["--axis", "0"], dict(axis="0")),
    # Names of shares below 1e-6 (q1em300, ...), exact and the tool's.
    ("tiny quantiles", ["example"], ["--quantiles", "1e-300,1.5e-70,0.5"], dict(quantiles=[1e-300, 1.5e-70, 0.5])),
    ("baseline", ["generated", "example"], ["--compare", "example", "--burn-in", 3, "--resolution", 2.5],
     dict(compare="example", burn_in=3, resolution=2.5, jobs=None)),
]


# unit_grid.mp has no resolution line on purpose; the warning it gives is
# tested below.
NO_RESOLUTION_WARNING = "ignore:.*no resolution line:RuntimeWarning"


@pytest.mark.filterwarnings(NO_RESOLUTION_WARNING)
@pytest.mark.parametrize("name, files, options, kwargs", CASES, ids=[case[0] for case in CASES])
def test_same_table_as_quorvel_metrics(tools, models, name, files, options, kwargs):
    paths = [models[f] for f in files]
    options = [models[o] if o in models else o for o in options]
    kwargs = {k: models[v] if isinstance(v, str) and v in models else v for k, v in kwargs.items()}
    expected = metrics_csv(tools, paths, *options)
    frame = quorvel.range_metrics(paths, **kwargs)

    # Column names and order come from the library, never from a list here.
    assert list(frame.columns) == list(expected)
    assert list(frame["file"]) == expected["file"]
    np.testing.assert_array_equal(frame["year"], expected["year"])
    for column in list(expected)[2:]:
        assert frame[column].dtype == np.float64
        assert_same_values(frame[column].to_numpy(), expected[column], column)


def test_dict_of_arrays_and_one_file(models):
    frame = quorvel.range_metrics(models["example"], start_year=1990)
    columns = quorvel.range_metrics([models["example"]], start_year=1990, as_frame=False)
    assert isinstance(columns, dict) and list(columns) == list(frame.columns)
    assert columns["year"].dtype == np.int32 and columns["file"].dtype == object
    for name in list(columns)[2:]:
        assert_same_values(columns[name], frame[name].to_numpy(), name)
    assert set(columns["file"]) == {str(models["example"])}


def test_failing_files_warn_and_lose_their_rows(tools, models, damaged):
    missing = models["example"].parent / "missing.mp"
    files = [damaged["truncated"], models["unit_grid"], missing, damaged["no_patch"]]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        frame = quorvel.range_metrics(files, jobs=2)
    # The warnings are quorvel-metrics' error lines without its name.
    run = tools.run("quorvel-metrics", *files, check=False)
    program_lines = run.stderr.splitlines()[:-1]
    assert [str(w.message) for w in caught] == [line.removeprefix("quorvel-metrics: ") for line in program_lines]
    assert all(w.category is RuntimeWarning for w in caught)
    assert set(frame["file"]) == {str(models["unit_grid"])} and len(frame) == 30


def test_no_files_gives_the_columns_without_rows():
    frame = quorvel.range_metrics([])
    assert len(frame) == 0 and list(frame.columns[:2]) == ["file", "year"]
    assert "total_population" in frame.columns


@pytest.mark.filterwarnings(NO_RESOLUTION_WARNING)
def test_files_analysed_in_threads_of_python(models):
    # The GIL is released while files are read, so threads of Python work
    # side by side and give what one call gives.
    from concurrent.futures import ThreadPoolExecutor

    names = ["example", "generated", "unit_grid", "example_gz"]
    with ThreadPoolExecutor(4) as pool:
        frames = list(pool.map(lambda n: quorvel.range_metrics(models[n], burn_in=2), names))
    whole = quorvel.range_metrics([models[n] for n in names], burn_in=2)
    pandas.testing.assert_frame_equal(pandas.concat(frames, ignore_index=True), whole)


def test_tiny_quantile_names(models):
    frame = quorvel.range_metrics(models["example"], quantiles=[1e-300, 1.5e-70, 1e-6])
    grid = [name for name in frame.columns if name.startswith("q") and name.endswith("_x_grid")]
    assert grid == ["q1em300_x_grid", "q1p5em70_x_grid", "q000001_x_grid"]

import warnings

import numpy as np
import pandas
import pytest

import quorvel
from helpers import assert_same_values, metrics_csv
from helpers import read_metrics_csv as helpers_read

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


def test_files_as_an_iterator_and_a_path_with_a_nul_byte(models):
    # The paths are read once, one at a time, with per-file start years.
    paths = [models["example"], models["generated"]]
    once = quorvel.range_metrics(iter(paths), start_year=[1990, 0])
    pandas.testing.assert_frame_equal(once, quorvel.range_metrics(paths, start_year=[1990, 0]))
    assert list(dict.fromkeys(once["file"])) == [str(p) for p in paths]
    with pytest.raises(ValueError, match="embedded null byte"):
        quorvel.range_metrics([models["example"], "bad\0name.mp"])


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


@pytest.fixture
def study_folder(tools, tmp_path):
    """Scenarios base and warm: replicates 1 and 2 of base, 1 to 3 of warm
    (warm's 3 is compared with base's mean), and a file the label template
    does not match."""
    runs = tmp_path / "runs"
    for seed, path in enumerate(["base/rep1.mp", "base/rep2.mp", "warm/rep1.mp", "warm/rep2.mp", "warm/rep3.mp",
                                 "warm/odd.mp"]):
        (runs / path).parent.mkdir(parents=True, exist_ok=True)
        tools.run("quorvel-makemp", "--patches", 30, "--years", 8, "--seed", seed + 1, "--output", runs / path)
    return runs


def assert_same_table(frame, expected):
    assert list(frame.columns) == list(expected)
    year = list(expected).index("year")
    for column in list(expected)[:year]:
        assert list(frame[column]) == expected[column], column
    np.testing.assert_array_equal(frame["year"], expected["year"])
    for column in list(expected)[year + 1:]:
        assert_same_values(frame[column].to_numpy(), expected[column], column)


def failures_csv(path):
    import csv

    with open(path, newline="") as table:
        return [tuple(row) for row in list(csv.reader(table))[1:]]


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_folder_labels_and_baseline_scenario_as_quorvel_metrics(tools, study_folder, tmp_path):
    template = "runs/{scenario}/rep{replicate}.mp"
    failures = tmp_path / "failures.csv"
    run = tools.run("quorvel-metrics", study_folder, "--label", template, "--baseline-scenario", "base",
                    "--start-year", 2000, "--failures", failures, check=False)
    assert run.returncode == 1
    frame = quorvel.range_metrics(study_folder, label=template, baseline_scenario="base", start_year=2000)
    assert_same_table(frame, helpers_read(run.stdout))
    assert list(dict.fromkeys(frame["baseline"])) == [
        "", str(study_folder / "base/rep1.mp"), str(study_folder / "base/rep2.mp"), "mean of 2"]
    failed = frame.attrs["failures"]
    assert list(zip(failed["file"], failed["reason"])) == failures_csv(failures) == [
        (str(study_folder / "warm/odd.mp"), f'does not match the label template "{template}"')]


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_study_as_frame_file_and_quorvel_metrics(tools, study_folder):
    study = pandas.DataFrame({
        "file": ["runs/base/rep1.mp", "runs/warm/rep1.mp", "runs/warm/none.mp"],
        "scenario": ["base", "warm", "warm"], "replicate": [1, 1, 2],
        "start_year": [1990, 1990, np.nan], "note": ['a, "b"', None, "c"]})
    study_csv = study_folder.parent / "study.csv"
    study.to_csv(study_csv, index=False)
    expected = helpers_read(tools.run("quorvel-metrics", "--study", study_csv, "--baseline-scenario", "base",
                                      check=False).stdout)
    from_file = quorvel.range_metrics([], study=study_csv, baseline_scenario="base")
    assert_same_table(from_file, expected)
    # A frame's paths are relative to the working directory.
    study["file"] = [str(study_folder.parent / file) for file in study["file"]]
    from_frame = quorvel.range_metrics([], study=study, baseline_scenario="base")
    assert_same_table(from_frame, expected)
    assert set(from_frame["note"]) == {'a, "b"', ""} and set(from_frame["year"]) == set(range(1990, 1998))
    assert list(from_frame.attrs["failures"]["file"]) == [str(study_folder.parent / "runs/warm/none.mp")]


def test_strict_per_file_start_years_and_study_errors(models):
    missing = models["example"].parent / "no-such.mp"
    files = [models["example"], missing, models["example"]]
    with pytest.warns(RuntimeWarning):
        frame = quorvel.range_metrics(files, start_year=[1990, 0, 2000])
    assert (frame["year"].min(), frame["year"].max()) == (1990, 2039)
    assert list(frame.attrs["failures"]["file"]) == [str(missing)]
    with pytest.raises(FileNotFoundError, match="no-such.mp"):
        quorvel.range_metrics(files, strict=True)
    for kwargs, message in [
        (dict(files=files, start_year=[1, 2]), r"start_year must be one integer or one per file \(3\)"),
        (dict(files=[models["example"]], label="{scenario}.mp", baseline_scenario="base"),
         'no model has the baseline scenario "base"'),
        (dict(files=[], study={"path": ["x.mp"]}), 'has no column "file"'),
        (dict(files=[], study={"file": ["x.mp"], "start_year": ["1.5"]}),
         'study row 1: start_year "1.5" is not a whole number'),
        (dict(files=[models["example"]], label="{file}"), "which is a column of the table already"),
    ]:
        with pytest.raises(ValueError, match=message):
            quorvel.range_metrics(**kwargs)

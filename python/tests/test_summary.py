"""model_summary and study_summary: the numbers of quorvel-metrics's
--model-summary and --summary, and the statistics recomputed here with
numpy."""

import csv
import math

import numpy as np
import pandas
import pytest

import quorvel
from conftest import ROOT
from helpers import assert_same_values

FILES = ["example", "generated", "example_gz"]


def read_summary_csv(path) -> dict:
    with open(path, newline="") as text:
        rows = list(csv.reader(text))
    header, body = rows[0], rows[1:]
    columns = {}
    for c, name in enumerate(header):
        cells = [row[c] for row in body]
        columns[name] = cells if name in ("file", "scenario", "replicate", "baseline") else np.array(
            [float(cell) if cell else math.nan for cell in cells])
    return columns


def assert_summaries_as_written(metrics, folder):
    """model_summary and study_summary of `metrics` hold what quorvel-metrics
    wrote to m.csv and s.csv in `folder`: the same columns, text and values."""
    for actual, path in ((quorvel.model_summary(metrics), "m.csv"), (quorvel.study_summary(metrics), "s.csv")):
        expected = read_summary_csv(folder / path)
        assert list(actual.columns) == list(expected), path
        for name, column in expected.items():
            if isinstance(column, list):
                assert list(actual[name]) == column, name
            else:
                assert_same_values(actual[name].to_numpy(), column, f"{path} {name}")


def test_same_summaries_as_quorvel_metrics(tools, models, tmp_path):
    paths = [models[f] for f in FILES]
    tools.run("quorvel-metrics", "--start-year", 1990, "--burn-in", 4, "--quantiles", "0.1,0.9", "--resolution",
              2.5, "--model-summary", tmp_path / "m.csv", "--summary", tmp_path / "s.csv", *paths)
    metrics = quorvel.range_metrics(paths, start_year=1990, burn_in=4, quantiles=(0.1, 0.9), resolution=2.5)
    assert_summaries_as_written(metrics, tmp_path)
    # A dict of arrays gives the same numbers as a DataFrame.
    columns = quorvel.range_metrics(paths, start_year=1990, burn_in=4, quantiles=(0.1, 0.9), resolution=2.5,
                                    as_frame=False)
    as_dict = quorvel.study_summary(columns)
    assert isinstance(as_dict, dict)
    assert_same_values(as_dict["centroid_x_km_q95"], read_summary_csv(tmp_path / "s.csv")["centroid_x_km_q95"])


def test_study_summaries_by_label_as_quorvel_metrics(tools, tmp_path):
    # The bundled study: scenarios and replicates from the paths, each model
    # compared with the baseline model of its replicate.
    study = ROOT / "examples" / "study"
    options = ("--start-year", 2000, "--label", "study/{scenario}/rep{replicate}.mp", "--baseline-scenario",
               "baseline")
    tools.run("quorvel-metrics", *options, "--model-summary", tmp_path / "m.csv", "--summary", tmp_path / "s.csv",
              "--output", "/dev/null", study)
    metrics = quorvel.range_metrics(study, start_year=2000, label="study/{scenario}/rep{replicate}.mp",
                                    baseline_scenario="baseline")
    assert_summaries_as_written(metrics, tmp_path)
    summary = quorvel.study_summary(metrics)
    assert list(dict.fromkeys(summary["scenario"])) == ["baseline", "moderate", "severe"]
    assert (summary["n_models"] == 5).all() and len(summary) == 90


def test_rates_and_statistics_recomputed(models):
    paths = [models[f] for f in FILES]
    metrics = quorvel.range_metrics(paths, start_year=1990, burn_in=4, resolution=2.5)
    summary = quorvel.model_summary(metrics)
    assert list(summary["file"]) == [str(p) for p in paths]
    for i, path in enumerate(paths):
        rows = metrics[(metrics["file"] == str(path)) & (metrics["year"] >= 1994)]
        t = rows["year"].to_numpy(dtype=float)
        for axis in ("x", "y"):
            y = rows[f"centroid_{axis}_km"].to_numpy()
            # Least squares by the normal equations, worked out here.
            tc = t - t.mean()
            slope = (tc * (y - y.mean())).sum() / (tc * tc).sum()
            residuals = y - y.mean() - slope * tc
            se = math.sqrt((residuals**2).sum() / (len(t) - 2) / (tc * tc).sum())
            assert summary[f"shift_rate_{axis}_km_per_decade"][i] == pytest.approx(10 * slope, rel=1e-9)
            assert summary[f"shift_rate_{axis}_km_per_decade_se"][i] == pytest.approx(10 * se, rel=1e-6)
        rate_x, rate_y = summary["shift_rate_x_km_per_decade"][i], summary["shift_rate_y_km_per_decade"][i]
        assert summary["shift_bearing_deg"][i] == pytest.approx(math.degrees(math.atan2(rate_x, rate_y)) % 360)
        q05 = np.polyfit(t, rows["q05_x_grid"].to_numpy() * 2.5, 1)[0]
        assert summary["q05_shift_rate_x_km_per_decade"][i] == pytest.approx(10 * q05, rel=1e-9)

    # Two scenarios: the first two files "base", the third "warm".
    labelled = metrics.copy()
    labelled.insert(1, "scenario", np.where(metrics["file"] == str(paths[2]), "warm", "base"))
    study = quorvel.study_summary(labelled)
    assert list(study.columns[:3]) == ["scenario", "year", "n_models"]
    assert list(dict.fromkeys(study["scenario"])) == ["base", "warm"]
    for year in (1990, 2001, 2029):
        values = metrics["centroid_x_km"][(metrics["year"] == year) & (labelled["scenario"] == "base")].to_numpy()
        row = study[(study["scenario"] == "base") & (study["year"] == year)].iloc[0]
        assert row["n_models"] == 2
        assert row["centroid_x_km_mean"] == pytest.approx(values.mean(), rel=1e-12)
        assert row["centroid_x_km_sd"] == pytest.approx(values.std(ddof=1), rel=1e-9)
        # numpy's default quantile is R's type 7.
        for name, p in (("q05", 0.05), ("q50", 0.5), ("q95", 0.95)):
            assert row[f"centroid_x_km_{name}"] == pytest.approx(np.quantile(values, p), rel=1e-12)
        warm = study[(study["scenario"] == "warm") & (study["year"] == year)].iloc[0]
        assert warm["n_models"] == 1 and math.isnan(warm["centroid_x_km_sd"])
    # Before the reference year there is no shift: NaN, not 0.
    assert study.loc[study["year"] < 1994, "shift_x_km_mean"].isna().all()
    assert list(quorvel.model_summary(labelled)["scenario"]) == ["base", "base", "warm"]


def test_tables_not_of_range_metrics_are_refused(models):
    metrics = quorvel.range_metrics(models["example"])
    with pytest.raises(ValueError, match='columns "file" and, after it, "year"'):
        quorvel.model_summary(metrics.drop(columns="year"))
    broken = metrics.copy()
    broken["total_population"] = broken["total_population"].astype(str)
    with pytest.raises(ValueError, match='column "total_population" after "year" is not numeric'):
        quorvel.study_summary(broken)
    empty = quorvel.study_summary(metrics.iloc[:0])
    assert len(empty) == 0 and "centroid_x_km_mean" in empty.columns

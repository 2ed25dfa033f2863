"""plot_range_metrics: the figure of a study drawn by matplotlib, its
medians and bands checked against numpy's quantiles of the models' values."""

import sys

import numpy as np
import pandas
import pytest

import quorvel
from quorvel import _plot

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")

YEARS = np.arange(2000, 2012)


def study(groups=(("warm", 6), ("cold", 5), ("few", 2)), ends=None) -> pandas.DataFrame:
    """Models of each group drifting at their own speed; ends maps a
    model's file to the last year it has a value."""
    rows = []
    rng = np.random.default_rng(7)
    for g, (group, count) in enumerate(groups):
        for r in range(count):
            file = f"{group}/rep{r + 1}.mp"
            x = 10 + (g + 1) * 0.3 * (YEARS - 2000) + rng.normal(0, 0.4, len(YEARS))
            for i, year in enumerate(YEARS):
                gone = ends is not None and file in ends and year > ends[file]
                value = np.nan if gone else 1.0
                rows.append(
                    dict(file=file, scenario=group, year=year, reference_year=2002.0, resolution_km=2.0,
                         centroid_x_km=x[i] * value, centroid_y_km=5.0 * value,
                         shift_x_km=(x[i] - x[2]) * value, shift_distance_km=abs(x[i] - x[2]) * value,
                         mcp_area_km2=(100 + r + i) * value, q05_x_grid=(x[i] - 1) / 2 * value,
                         q50_x_grid=x[i] / 2 * value, q95_x_grid=(x[i] + 1) / 2 * value))
    return pandas.DataFrame(rows)


def lines_of(ax, colour):
    return [line for line in ax.get_lines() if matplotlib.colors.to_hex(line.get_color()) == colour]


def test_year_quantiles_are_numpys():
    table = study(ends={"warm/rep6.mp": 2007})
    models = [m for m in _plot._models(table, "scenario") if m.group == "warm"]
    q = _plot.year_quantiles(models, "shift_distance_km")
    for i, year in enumerate(q["year"]):
        values = table[(table.scenario == "warm") & (table.year == year)].shift_distance_km.dropna().to_numpy()
        assert q["count"][i] == len(values)
        np.testing.assert_allclose([q[k][i] for k in ("q05", "q25", "q50", "q75", "q95")],
                                   np.quantile(values, [0.05, 0.25, 0.5, 0.75, 0.95]), rtol=1e-12)


def test_medians_bands_colours_and_years():
    table = study(ends={"warm/rep6.mp": 2007})
    figure = quorvel.plot_range_metrics(table, panels=["shift", "area"], baseline="cold")
    shift = figure.axes[0]
    warm, cold, few = "#0072b2", "#000000", "#d55e00"
    # warm: its median from the models with a value that year, solid while
    # all six have one, dashed from five.
    medians = [line for line in lines_of(shift, warm) if line.get_linewidth() == 1.3]
    assert len(medians) == 2
    solid, dashed = medians
    for year in (2005, 2010):
        values = table[(table.scenario == "warm") & (table.year == year)].shift_distance_km.dropna()
        line = solid if year <= 2007 else dashed
        at = list(line.get_xdata()).index(year)
        assert line.get_ydata()[at] == pytest.approx(np.median(values), rel=1e-12)
    assert np.isnan(solid.get_ydata()[list(solid.get_xdata()).index(2010)])
    # Bands: warm and cold (five models or more), not few (two).
    fills = [c for c in shift.collections if c.get_paths()]
    fill_colours = {matplotlib.colors.to_hex(c.get_facecolor()[0]) for c in fills}
    assert fill_colours == {warm, cold}
    outer = next(c for c in fills if matplotlib.colors.to_hex(c.get_facecolor()[0]) == warm)
    values = table[(table.scenario == "warm") & (table.year == 2006)].shift_distance_km
    vertices = np.vstack([p.vertices for p in outer.get_paths()])
    at = vertices[vertices[:, 0] == 2006][:, 1]
    assert sorted(at) == pytest.approx(sorted(np.quantile(values, [0.05, 0.95])), rel=1e-12)
    # few: a thin line per model.
    assert len(lines_of(shift, few)) == 2
    # Every time panel from the first year to the last, the reference year marked.
    for ax in figure.axes[:2]:
        assert ax.get_xlim() == (2000, 2011)
        assert any(list(line.get_xdata()) == [2002, 2002] for line in ax.get_lines())
    labels = [t.get_text() for t in figure.legends[0].get_texts()]
    assert labels == ["warm (6 models)", "cold (baseline, 5 models)", "few (2 models)"]


def test_rate_and_diff():
    table = study(groups=(("base", 5), ("warm", 5)))
    figure = quorvel.plot_range_metrics(table, panels=["rate", "diff"], baseline="base")
    rate, diff = figure.axes[:2]
    # The median dot: the median over models of each one's least squares slope, per decade.
    slopes = [10 * np.polyfit(m.year[m.year >= 2002], m.shift_x_km[m.year >= 2002], 1)[0]
              for _, m in table[table.scenario == "warm"].groupby("file")]
    dot = [line for line in lines_of(rate, "#0072b2") if line.get_marker() == "o"]
    assert dot[0].get_ydata()[0] == pytest.approx(np.median(slopes), rel=1e-9)
    by_year = table.groupby(["scenario", "year"]).shift_distance_km.median()
    line = lines_of(diff, "#0072b2")[0]
    at = list(line.get_xdata()).index(2009)
    assert line.get_ydata()[at] == pytest.approx(by_year["warm", 2009] - by_year["base", 2009])


@pytest.mark.parametrize("kwargs, message", [
    (dict(panels=["path", "wide"]), 'no panel "wide"'),
    (dict(panels=["diff"]), "the diff panel needs the models of a baseline scenario"),
    (dict(panels=["diff"], baseline="nobody"), "the diff panel needs the models of a baseline scenario"),
])
def test_bad_requests(kwargs, message):
    with pytest.raises(ValueError, match=message):
        quorvel.plot_range_metrics(study(), **kwargs)


def test_nine_scenarios_and_short_rates():
    nine = study(groups=tuple((f"s{k}", 1) for k in range(9)))
    with pytest.raises(ValueError, match="at most 8 scenarios, the table has 9"):
        quorvel.plot_range_metrics(nine)
    short = study(groups=(("a", 2),))
    short = short[short.year <= 2003]
    with pytest.raises(ValueError, match="at least 3 years"):
        quorvel.plot_range_metrics(short, panels=["rate"])


def test_without_matplotlib(monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError, match="plot_range_metrics needs matplotlib"):
        quorvel.plot_range_metrics(study())


def test_the_study_example(tmp_path):
    """examples/study-figure.py: the walk-through from the folder to the figure."""
    import ast
    import os
    import subprocess

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    png = tmp_path / "study.png"
    run = subprocess.run([sys.executable, os.path.join(root, "examples", "study-figure.py"), str(png)],
                         capture_output=True, text=True, env=dict(os.environ, MPLBACKEND="Agg"), check=True)
    counts, rates, last = run.stdout.splitlines()
    assert ast.literal_eval(counts) == {"baseline": 5, "moderate": 5, "severe": 5}
    rates = ast.literal_eval(rates)
    # The scenarios drift by 0, 0.04 and 0.08 grid units of 2.5 km a year.
    assert abs(rates["baseline"]) < 0.3 < rates["moderate"] < rates["severe"]
    assert last == f"figure: {png}"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

"""plot_range_metrics: the figure of quorvel-metrics --plot, drawn by matplotlib."""

from __future__ import annotations

import re
import warnings
from typing import Optional, Sequence

import numpy as np

from . import _quorvel

PANELS = ("path", "shift", "along", "edges", "area", "rate", "diff")
# Okabe & Ito: the colours in the order the figure gives them; black is the
# baseline scenario's when there is one.
OKABE_ITO = ("#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#f0e442", "#000000")
MIN_BAND_MODELS = 5
MIN_RATE_YEARS = 3


class _Model:
    def __init__(self, name: str, group: str, columns: dict[str, np.ndarray]):
        self.name = name
        self.group = group
        self.years = columns["year"].astype(np.int32)
        self.columns = columns

    def values(self, name: str) -> np.ndarray:
        return np.ascontiguousarray(self.columns[name], dtype=np.float64)


def _models(table, group_by: str) -> list[_Model]:
    names = [str(name) for name in table.keys()]
    for needed in ("file", "year"):
        if needed not in names:
            raise ValueError(f'metrics must have a column "{needed}", as range_metrics returns')
    files = np.asarray(table["file"]).astype(str)
    groups = np.asarray(table[group_by]).astype(str) if group_by in names else np.full(len(files), "")
    years = np.asarray(table["year"])
    columns = {name: np.asarray(table[name]) for name in names if name not in ("file", group_by)}
    models: list[_Model] = []
    start = 0
    # A model is a run of rows of one file and group with rising years.
    for row in range(1, len(files) + 1):
        if (
            row == len(files)
            or files[row] != files[start]
            or groups[row] != groups[start]
            or years[row] <= years[row - 1]
        ):
            if row > start:
                models.append(
                    _Model(files[start], groups[start], {k: v[start:row] for k, v in columns.items()})
                )
            start = row
    return models


def year_quantiles(models: Sequence[_Model], column: str) -> dict[str, np.ndarray]:
    """Per year: "year", "count" (models with a value), "q05", "q25", "q50",
    "q75", "q95" of the models' values in that year (the numbers
    quorvel-plot draws)."""
    result = _quorvel.year_quantiles([m.years for m in models], [m.values(column) for m in models])
    return dict(zip(("year", "count", "q05", "q25", "q50", "q75", "q95"), result))


def _rate(model: _Model, along: str) -> float:
    reference = model.values("reference_year")
    ref = reference[0] if len(reference) else np.nan
    values = model.values(along)
    years = model.years.astype(np.float64)
    keep = np.isfinite(values) & (~np.isfinite(ref) | (years >= ref))
    if keep.sum() < MIN_RATE_YEARS or np.ptp(years[keep]) == 0:
        return float("nan")
    t, y = years[keep], values[keep]
    t0 = t - t.mean()
    return float(10.0 * np.sum(t0 * (y - y.mean())) / np.sum(t0 * t0))


def plot_range_metrics(
    metrics,
    panels: Sequence[str] = ("path", "shift", "area"),
    ax=None,
    baseline: Optional[str] = None,
    axis: str = "x",
):
    """The figure of a metrics table, grouped by scenario, as matplotlib draws it.

    The same figure as ``quorvel-metrics --plot``: with a "scenario" column
    one Okabe-Ito colour per scenario (at most 8), each scenario's median
    with its 25-75 % and 5-95 % bands in the years where at least 5 of its
    models have a value, its models as thin lines; a median of fewer models
    than at the reference year dashed; a scenario's path is its per-year
    median centroid where at least half its models have one. Without a
    "scenario" column all models are one group. The medians and bands are
    computed by the same C++ code as quorvel-plot's.

    Args:
        metrics: the DataFrame, or dict of arrays, of :func:`range_metrics`
            (or a table read from quorvel-metrics' CSV).
        panels: from "path", "shift", "along", "edges", "area", "rate",
            "diff", in this order.
        ax: axes to draw on, one per panel; None makes a figure.
        baseline: the scenario drawn in black, which "diff" subtracts.
        axis: "x" or "y": the axis of "along", "edges" and "rate" (a table
            along a bearing has "shift_along_km" and is drawn along it).

    Returns:
        The matplotlib Figure.

    Raises:
        ImportError: matplotlib is not installed.
        ValueError: an unknown panel, more than 8 scenarios, "diff" without
            the baseline's models, "rate" without 3 years of any model.
    """
    try:
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise ImportError(
            "plot_range_metrics needs matplotlib: install python3-matplotlib (Debian) or pip install matplotlib"
        ) from error
    panels = list(panels)
    for panel in panels:
        if panel not in PANELS:
            raise ValueError(f'no panel "{panel}" (panels: {", ".join(PANELS)})')
    if not panels:
        raise ValueError("panels is empty")
    if axis not in ("x", "y"):
        raise ValueError('axis must be "x" or "y"')
    models = _models(metrics, "scenario")
    names = [str(name) for name in metrics.keys()]
    along = "shift_along_km" if "shift_along_km" in names else f"shift_{axis}_km"
    axis_name = "the bearing" if along == "shift_along_km" else axis
    edge_axis = "along" if along == "shift_along_km" else axis
    edges = [n for n in names if re.fullmatch(rf"q\d+_{edge_axis}_grid", n)]

    groups: list[str] = []
    for model in models:
        if model.group not in groups:
            groups.append(model.group)
    if len(groups) > len(OKABE_ITO):
        raise ValueError(
            f"the figure shows at most {len(OKABE_ITO)} scenarios, the table has {len(groups)}: "
            "choose the scenarios before plotting"
        )
    if "diff" in panels and (baseline is None or baseline not in groups):
        raise ValueError('the diff panel needs the models of a baseline scenario (baseline="NAME")')
    with_baseline = baseline is not None and baseline in groups
    colours: dict[str, str] = {}
    palette = [c for c in OKABE_ITO if not (with_baseline and c == "#000000")]
    for group in groups:
        if with_baseline and group == baseline:
            colours[group] = "#000000"
        else:
            colours[group] = palette[sum(1 for g in colours if g != baseline) % len(palette)]
    # The baseline drawn last, on top; the rate panel keeps the groups' order.
    drawing = sorted(enumerate(groups, start=1), key=lambda item: with_baseline and item[1] == baseline)
    # A group's models in km: values with a centroid.
    members = {
        g: [m for m in models if m.group == g and np.isfinite(m.values("centroid_x_km")).any()] for g in groups
    }

    for group in groups:
        if not members[group]:
            warnings.warn(f'scenario "{group}" has no model with a value: it is left out of the figure', stacklevel=2)

    if ax is None:
        columns = min(3, len(panels))
        rows = (len(panels) + columns - 1) // columns
        figure, axes = plt.subplots(rows, columns, figsize=(6.85, 2.4 * rows + 0.6), squeeze=False)
        axes = list(axes.flat)
        for extra in axes[len(panels) :]:
            extra.set_visible(False)
    else:
        axes = list(np.atleast_1d(ax).flat)
        if len(axes) < len(panels):
            raise ValueError(f"ax has {len(axes)} axes for {len(panels)} panels")
        figure = axes[0].figure

    years_all = np.concatenate([m.years for m in models]) if models else np.array([0])
    first, last = float(years_all.min()), float(years_all.max())
    references = sorted(
        {float(m.values("reference_year")[0]) for m in models if len(m.years) and np.isfinite(m.values("reference_year")[0])}
    )
    rates_drawn = False
    for letter, (panel, a) in zip("abcdefg", zip(panels, axes)):
        for position, group in drawing:
            ms = members[group]
            if not ms:
                continue
            colour = colours[group]
            summary = len(ms) >= MIN_BAND_MODELS
            thin = dict(color=colour, lw=0.35 if summary else 0.7, alpha=0.35 if summary else 0.9)
            if panel == "path":
                for m in ms:
                    a.plot(m.values("centroid_x_km"), m.values("centroid_y_km"), **thin)
                if summary:
                    x, y = year_quantiles(ms, "centroid_x_km"), year_quantiles(ms, "centroid_y_km")
                    shown = (x["count"] >= MIN_BAND_MODELS) & (2 * x["count"] >= x["count"].max())
                    a.plot(np.where(shown, x["q50"], np.nan), np.where(shown, y["q50"], np.nan), color=colour, lw=1.3)
            elif panel in ("shift", "along", "area", "edges"):
                columns_of = {"shift": ["shift_distance_km"], "along": [along], "area": ["mcp_area_km2"], "edges": edges}
                for k, column in enumerate(columns_of[panel]):
                    style = "-" if panel != "edges" or 2 * k + 1 == len(edges) else ("--" if 2 * k < len(edges) else ":")
                    if panel == "edges":
                        for m in ms:
                            m.columns[column + "__km"] = m.values(column) * m.values("resolution_km")
                        column = column + "__km"
                    for m in ms:
                        a.plot(m.years, m.values(column), ls=style, **thin)
                    if not summary:
                        continue
                    q = year_quantiles(ms, column)
                    shown = q["count"] >= MIN_BAND_MODELS
                    if panel != "edges":
                        a.fill_between(q["year"], q["q05"], q["q95"], where=shown, color=colour, alpha=0.18, lw=0)
                        a.fill_between(q["year"], q["q25"], q["q75"], where=shown, color=colour, alpha=0.32, lw=0)
                    at_reference = q["count"][np.isin(q["year"], references)]
                    full = at_reference.max() if len(at_reference) else q["count"].max()
                    solid = shown & (q["count"] >= full)
                    a.plot(q["year"], np.where(solid, q["q50"], np.nan), color=colour, lw=1.3, ls=style)
                    fewer = shown & ~solid
                    if fewer.any():
                        near = fewer | np.convolve(fewer, [1, 1, 1], mode="same").astype(bool) & shown
                        a.plot(q["year"], np.where(near, q["q50"], np.nan), color=colour, lw=1.3, ls=(0, (2.5, 1.5)))
            elif panel == "rate":
                rates = np.array([_rate(m, along) for m in ms])
                spread = np.linspace(-0.15, 0.15, len(ms)) if len(ms) > 1 else np.zeros(1)
                a.scatter(position + spread, rates, s=6, color=colour, alpha=0.9, lw=0)
                rates = np.sort(rates[np.isfinite(rates)])
                if len(rates):
                    rates_drawn = True
                    q = np.quantile(rates, [0.05, 0.25, 0.5, 0.75, 0.95])
                    a.plot([position, position], [q[0], q[4]], color=colour, lw=0.8)
                    a.plot([position, position], [q[1], q[3]], color=colour, lw=2.6)
                    a.plot([position], [q[2]], "o", color=colour, ms=4)
            elif panel == "diff" and group != baseline:
                base = year_quantiles(members[baseline], "shift_distance_km")
                mine = year_quantiles(ms, "shift_distance_km")
                years = np.intersect1d(base["year"], mine["year"])
                a.plot(
                    years,
                    mine["q50"][np.isin(mine["year"], years)] - base["q50"][np.isin(base["year"], years)],
                    color=colour,
                    lw=1.3,
                )
        if panel == "diff":
            a.axhline(0.0, color="#000000", lw=1.3)
        titles = {
            "path": ("Centroid path", "centroid x (km)", "centroid y (km)"),
            "shift": ("Shift from reference year", "year", "shift distance (km)"),
            "along": (f"Shift along {axis_name}", "year", f"shift along {axis_name} (km)"),
            "edges": (f"Range edges along {axis_name}", "year", f"position along {axis_name} (km)"),
            "area": ("Range area (MCP)", "year", "MCP area (km\u00b2)"),
            "rate": (f"Shift rate along {axis_name}", "scenario", "shift rate (km per decade)"),
            "diff": ("Shift minus baseline", "year", "shift difference (km)"),
        }
        title, xlabel, ylabel = titles[panel]
        a.set_title(f"{letter}  {title}", loc="left", fontsize=8.5, fontweight="bold")
        a.set_xlabel(xlabel, fontsize=8)
        a.set_ylabel(ylabel, fontsize=8)
        a.tick_params(labelsize=7)
        if panel == "path":
            a.set_aspect("equal", adjustable="datalim")
        elif panel == "rate":
            a.set_xticks(range(1, len(groups) + 1), [g or "all models" for g in groups])
            a.set_xlim(0.5, len(groups) + 0.5)
        else:
            a.set_xlim(first, last)
            for year in references:
                a.axvline(year, color="#555555", lw=0.6, ls=(0, (2.0, 1.5)))
    if "rate" in panels and not rates_drawn and models:
        raise ValueError(
            f"the rate panel needs models with a shift along the axis in at least {MIN_RATE_YEARS} years "
            "from the reference year on"
        )
    handles = []
    from matplotlib.lines import Line2D

    for group in groups:
        count = len(members[group])
        if count == 0:
            continue
        label = group or "all models"
        label += f" ({'baseline, ' if with_baseline and group == baseline else ''}{count} model{'s' if count != 1 else ''})"
        handles.append(Line2D([], [], color=colours[group], lw=1.3, label=label))
    if handles:
        figure.legend(handles=handles, loc="lower center", ncol=min(4, len(handles)), fontsize=7, frameon=False)
    if ax is None:
        figure.tight_layout(rect=(0, 0.06, 1, 1))
    return figure

import math

import numpy as np
import pytest

import quorvel
from helpers import assert_same_values, metrics_csv


@pytest.mark.parametrize("name", ["example", "generated"])
def test_building_blocks_on_a_model_give_the_metrics_columns(tools, models, name):
    model = quorvel.read_mp(models[name])
    table = metrics_csv(tools, [models[name]], "--edge", 0.2, "--axis", "y")

    x, y = quorvel.weighted_centroid(model.x, model.y, model.populations)
    assert_same_values(x, table["centroid_x_grid"], "centroid x")
    assert_same_values(y, table["centroid_y_grid"], "centroid y")
    for end, from_low in (("low", True), ("high", False)):
        x, y = quorvel.edge_centroid(model.x, model.y, model.populations, 0.2, axis="y", from_low=from_low)
        assert_same_values(x, table[f"edge_{end}_x_grid"], f"edge {end} x")
        assert_same_values(y, table[f"edge_{end}_y_grid"], f"edge {end} y")
    # The extent and the median on both axes; the default quantiles along
    # --axis, here y.
    for axis, coordinate in (("x", model.x), ("y", model.y)):
        low, median, high = quorvel.weighted_quantile(coordinate, model.populations, [0, 0.5, 1])
        assert_same_values(low, table[f"min_{axis}_grid"], f"min {axis}")
        assert_same_values(median, table[f"median_{axis}_grid"], f"median {axis}")
        assert_same_values(high, table[f"max_{axis}_grid"], f"max {axis}")
    for share, name in ((0.05, "q05"), (0.5, "q50"), (0.95, "q95")):
        assert_same_values(quorvel.weighted_quantile(model.y, model.populations, share), table[f"{name}_y_grid"], name)
    areas = []
    for year in range(len(model.years)):
        occupied = model.populations[:, year] > 0
        areas.append(quorvel.mcp_area(model.x[occupied], model.y[occupied]))
    assert_same_values(areas, table["mcp_area_grid2"], "area")

    # One year at a time gives that year's column.
    year = 17
    assert quorvel.weighted_centroid(model.x, model.y, model.populations[:, year]) == (
        table["centroid_x_grid"][year], table["centroid_y_grid"][year])
    assert quorvel.edge_centroid(model.x, model.y, model.populations[:, year], 0.2, "Y", False) == (
        table["edge_high_x_grid"][year], table["edge_high_y_grid"][year])


def test_centroids_of_small_point_sets():
    nan = math.nan
    # x, y, populations, weighted centroid, low edge of 0.5 along x
    cases = [
        # the point at 2 gives only the 1 of its 3 that the edge lacks
        ([0, 2], [0, 0], [1, 3], (1.5, 0.0), (1.0, 0.0)),
        ([0, 2, 100], [0, 0, 9], [1, 3, nan], (1.5, 0.0), (1.0, 0.0)),  # NaN: no population
        ([0, 2], [1, 5], [0, 0], (nan, nan), (nan, nan)),
        ([4, 2, 0], [1, 1, 1], [1, 1, 2], (1.5, 1.0), (0.0, 1.0)),
    ]
    for x, y, w, centroid, edge in cases:
        np.testing.assert_array_equal(quorvel.weighted_centroid(x, y, w), centroid)
        np.testing.assert_array_equal(quorvel.edge_centroid(x, y, w, 0.5), edge)
    # Columns are years: a year without any value is NaN.
    x, y = quorvel.weighted_centroid([0, 2], [0, 0], [[1, nan], [3, nan]])
    np.testing.assert_array_equal(x, [1.5, nan])


def test_weighted_quantile_by_hand():
    nan = math.nan
    p = [0, 0.05, 0.25, 0.5, 0.51, 0.95, 1]
    # x, populations, the quantile at each p, worked out by hand
    cases = [
        ([0, 1, 2], [1, 1, 2], [0, 0, 0, 1, 2, 2, 2]),  # 0.25 and 0.5 exactly on a step
        ([0, 1, 1, 3], [1, 1, 1, 1], [0, 0, 0, 1, 1, 3, 3]),  # ties at 1: one step
        ([-5, 0, 1, 2, 9], [0, 1, 1, 2, nan], [0, 0, 0, 1, 2, 2, 2]),  # no population at the ends
        ([0, 1, 2], [0, 5, nan], [1] * 7),  # one occupied point
        ([0, 1], [0, 0], [nan] * 7),
    ]
    for x, w, expected in cases:
        np.testing.assert_array_equal(quorvel.weighted_quantile(x, w, p), expected)
    # Shapes as numpy.quantile gives them; columns are years.
    assert quorvel.weighted_quantile([0, 1, 2], [1, 1, 2], 0.5) == 1.0
    both = quorvel.weighted_quantile([0, 1, 2], [[1, nan], [1, nan], [2, 0]], [0.05, 0.5, 0.95])
    np.testing.assert_array_equal(both, [[0, nan], [1, nan], [2, nan]])
    np.testing.assert_array_equal(quorvel.weighted_quantile([0, 1], [[1, 3], [1, 1]], 0.5), [0, 0])
    # numpy's inverted CDF of the points repeated by whole-number populations.
    rng = np.random.default_rng(5)
    x = np.round(rng.uniform(0, 20, 80), 1)
    w = rng.integers(0, 6, 80)
    shares = [0.01, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 0.975, 0.99]
    np.testing.assert_array_equal(
        quorvel.weighted_quantile(x, w, shares), np.quantile(np.repeat(x, w), shares, method="inverted_cdf"))


def test_convex_hull_and_area():
    # A unit square with points inside, on its edges and repeated.
    x = [0.5, 1, 0, 1, 0, 0.5, 1, 0, 0.2]
    y = [0.5, 1, 0, 0, 1, 0, 1, 0.5, math.nan]
    hx, hy = quorvel.convex_hull(x, y)
    np.testing.assert_array_equal(np.column_stack([hx, hy]), [[0, 0], [1, 0], [1, 1], [0, 1]])
    assert quorvel.mcp_area(x, y) == 1.0
    assert quorvel.mcp_area([0, 1, 2], [0, 1, 2]) == 0.0
    assert quorvel.mcp_area([], []) == 0.0
    assert quorvel.convex_hull([], [])[0].shape == (0,)


@pytest.mark.parametrize(
    "call",
    [
        lambda: quorvel.weighted_centroid([0, 1], [0], [1, 1]),
        lambda: quorvel.weighted_centroid([0, 1], [0, 1], [1, 1, 1]),
        lambda: quorvel.weighted_centroid([[0, 1]], [[0, 1]], [1, 1]),
        lambda: quorvel.edge_centroid([0, 1], [0, 1], [1, 1], 0),
        lambda: quorvel.edge_centroid([0, 1], [0, 1], [1, 1], 1.5),
        lambda: quorvel.edge_centroid([0, 1], [0, 1], [1, 1], 0.5, axis="z"),
        lambda: quorvel.convex_hull([0, 1], [0]),
        lambda: quorvel.weighted_quantile([0, 1], [1, 1], 1.5),
        lambda: quorvel.weighted_quantile([0, 1], [1, 1], [[0.5]]),
        lambda: quorvel.weighted_quantile([0, 1], [1, 1, 1], 0.5),
    ],
)
def test_bad_arrays_and_arguments(call):
    with pytest.raises(ValueError):
        call()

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
    ],
)
def test_bad_arrays_and_arguments(call):
    with pytest.raises(ValueError):
        call()

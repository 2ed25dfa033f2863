import numpy as np
import pytest

import quorvel
from helpers import assert_same_values, metrics_csv


def sequential_sum(values: np.ndarray) -> np.ndarray:
    """Column sums added one row after the other, as the library sums patches
    (a NaN, no value, adds nothing)."""
    return np.cumsum(np.nan_to_num(values), axis=0)[-1]


@pytest.mark.parametrize("name", ["example", "generated"])
def test_arrays_give_the_metrics_of_quorvel_metrics(tools, models, name):
    # Totals, occupied patches and weighted centroids formed in numpy from
    # the arrays equal the program's columns bit for bit: names, locations,
    # years and every population were read as the program reads them.
    model = quorvel.read_mp(models[name], start_year=1990)
    table = metrics_csv(tools, [models[name]], "--start-year", 1990)

    np.testing.assert_array_equal(model.years, table["year"])
    assert model.names == sorted(model.names, key=lambda n: n.encode())
    total = sequential_sum(model.populations)
    assert_same_values(total, table["total_population"], "total")
    assert_same_values((model.populations > 0).sum(axis=0), table["occupied_patches"], "occupied")
    with np.errstate(invalid="ignore"):
        x = np.where(total == 0, np.nan, sequential_sum(model.x[:, None] * model.populations) / total)
        y = np.where(total == 0, np.nan, sequential_sum(model.y[:, None] * model.populations) / total)
    assert_same_values(x, table["centroid_x_grid"], "centroid x")
    assert_same_values(y, table["centroid_y_grid"], "centroid y")
    assert_same_values(model.resolution * x, table["centroid_x_km"], "centroid x km")


def test_array_types_and_ownership(models):
    model = quorvel.read_mp(models["example"])
    assert (len(model.names), len(model.years)) == (300, 40)
    assert model.populations.shape == (300, 40)
    assert model.populations.dtype == np.float64 and model.populations.flags.c_contiguous
    # The array owns the buffer it was filled in: no view of a copy.
    assert model.populations.flags.owndata and model.populations.base is None
    assert model.x.dtype == model.y.dtype == np.float64 and model.x.shape == (300,)
    assert model.years.dtype == np.int32
    np.testing.assert_array_equal(model.years, np.arange(40))
    assert model.resolution == 2.5
    assert repr(model) == "<quorvel.Model: 300 patches x 40 years (0 to 39), resolution 2.5 km>"


def test_gzip_file_reads_as_the_plain_one(models):
    plain = quorvel.read_mp(models["example"], 7)
    packed = quorvel.read_mp(models["example_gz"], 7)
    assert packed.names == plain.names
    for field in ("x", "y", "years", "populations"):
        np.testing.assert_array_equal(getattr(packed, field), getattr(plain, field))


def test_patches_without_values_and_blocks_named_twice(tmp_path):
    # Three patches, so three blocks: patch B has none (NaN row), A's
    # second block replaces its first, and C, listed twice, keeps its later
    # patch line, which block "Pop. 3" reaches too.
    path = tmp_path / "m.mp"
    path.write_text("Cell 2 km\nPop A,1,2\nPop B,3,4\nPop C,5,6\nPop C,7,8\nMigration\nPop. ALL\ny\ny\ny\n"
                    "Pop. 1\n11\n12\n13\nPop. 3\n0.0\n1e3\n0x10\nPop. 1\n17\n18\n19\n")
    model = quorvel.read_mp(path, start_year=-21000)
    assert model.names == ["Pop A", "Pop B", "Pop C"]
    np.testing.assert_array_equal(model.x, [1, 3, 7])
    np.testing.assert_array_equal(model.years, [-21000, -20999, -20998])
    np.testing.assert_array_equal(model.populations, [[17, 18, 19], [np.nan] * 3, [0, 1000, 16]])
    assert model.resolution == 2.0


def test_file_without_population_section(tmp_path):
    path = tmp_path / "m.mp"
    path.write_text("Pop A,1,2\nPop B,3,4\nMigration\n")
    model = quorvel.read_mp(path)
    assert model.populations.shape == (2, 0) and model.years.shape == (0,)
    assert model.resolution == 1.0


def test_paths_as_pathlike_str_and_bytes(models):
    path = models["example"]
    for given in (path, str(path), bytes(path)):
        assert quorvel.read_mp(given).populations.shape == (300, 40)


def test_sd_min_and_max_of_the_value_lines(tmp_path):
    # Patch lines b then a; the second line of each block has fewer numbers.
    path = tmp_path / "stats.mp"
    path.write_text(
        "Pop b,1,2\nPop a,3,4\nMigration\nPop. ALL\ny\ny\n"
        "Pop. 1\n10 2 7 13\n20 4\nPop. 2\n30 6 25 36\n40\n"
    )
    model = quorvel.read_mp(path, 2000)
    nan = np.nan
    np.testing.assert_array_equal(model.populations, [[30, 40], [10, 20]])
    np.testing.assert_array_equal(model.populations_sd, [[6, nan], [2, 4]])
    np.testing.assert_array_equal(model.populations_min, [[25, nan], [7, nan]])
    np.testing.assert_array_equal(model.populations_max, [[36, nan], [13, nan]])
    lean = quorvel.read_mp(path, 2000, statistics=False)
    np.testing.assert_array_equal(lean.populations, model.populations)
    assert (lean.populations_sd, lean.populations_min, lean.populations_max) == (None, None, None)
    single = tmp_path / "single.mp"
    single.write_text("Pop 1,0,0\nMigration\nPop. ALL\ny\nPop. 1\n12\n")
    model = quorvel.read_mp(single)
    assert (model.populations_sd, model.populations_min, model.populations_max) == (None, None, None)


@pytest.mark.parametrize(
    "text, line, after",
    [
        ("", None, ": no MP model: the file is empty"),
        ("hello\n", None, ": no MP model: none of its 1 line opens a patch list"),
        ("Cell 2,5 km\nPop 1,0,0\nMigration\n", 1, ':1: the resolution "2,5" has a decimal comma'),
        ("Cell -1 km\nPop 1,0,0\nMigration\n", 1, ":1: the resolution must be a number of km per grid unit above 0"),
        ("Pop 1,0,0\nMigration\nPop. ALL\ny\nPop. 1\n-3\n", 6, ":6: population below 0 in block 1"),
    ],
)
def test_no_model_and_values_that_break_the_rules(tmp_path, text, line, after):
    path = tmp_path / "bad.mp"
    path.write_text(text)
    with pytest.raises(quorvel.MPFormatError) as raised:
        quorvel.read_mp(path)
    assert raised.value.line == line
    assert str(raised.value).startswith(f"{path}{after}")


def test_patch_list_by_layout_and_the_value_the_metrics_use(tmp_path):
    path = tmp_path / "v6.mp"
    path.write_text(
        "Model 6.0\n1000\nBFF,10,20,800\nMigration\nFALSE\nPop. ALL\ny\ny\n"
        "Pop. 1\n100 5 90 110\n120 6 95 140\n"
    )
    model = quorvel.read_mp(path, 2000)
    assert (model.names, model.x.tolist(), model.y.tolist()) == (["BFF"], [10.0], [20.0])
    for value, expected in (("mean", [100, 120]), ("min", [90, 95]), ("max", [110, 140])):
        table = quorvel.range_metrics(path, 2000, resolution=1, value=value, as_frame=False)
        np.testing.assert_array_equal(table["total_population"], expected)
    with pytest.raises(ValueError, match="value must be"):
        quorvel.range_metrics(path, value="median")

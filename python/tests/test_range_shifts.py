import pytest

import quorvel
from helpers import report_number as g

# name, model, Quorvel arguments after "FILE startyear X ,", range_shifts' keyword arguments
CASES = [
    ("plain", "example", [], {}),
    ("burn-in, cleaning, sma", "example", [5, 3, "sma", 5], dict(burn_in=5, threshold=3, smooth="sma", window=5)),
    ("exp", "generated", [2, 0, "exp", 4], dict(burn_in=2, smooth="exp", window=4)),
    ("grid units only", "unit_grid", [1], dict(burn_in=1, smooth="none")),
    ("cleaning without smoothing", "unit_grid", [0, 25], dict(threshold=25)),
]


def render(frame, burn_in=0, threshold=0, smooth=None, window=None) -> str:
    """The Quorvel report of the frame, its attrs and the arguments, with
    delimiter ","."""
    attrs = frame.attrs
    lines = [f"Num patches loaded,{attrs['patches_loaded']}"]
    if threshold > 0:
        lines.append(f"Patch size threshold,{threshold}")
        lines.append(f"Num patches after cleaning,{attrs['patches_after_cleaning']}")
    lines.append(f"Resolution(km),{g(attrs['resolution'])}")
    lines.append(f"Total years,{attrs['total_years']}")
    if burn_in > 0:
        lines.append(f"Burn-in years,{burn_in}")
    if smooth not in (None, "none"):
        label = {"sma": "Simple moving average", "exp": "Exponential"}[smooth]
        lines.append(f"{label} smoothing window,{window}")
    x, y = attrs["initial_coords"]
    lines.append(f"Initial Coords,{g(x)},{g(y)},")
    kilometres = attrs["resolution"] != 1
    lines.append("Year,X,Y,Year,X(km),Y(km)," if kilometres else "Year,X,Y")
    for row in frame.itertuples(index=False):
        fields = [str(row.year), g(row.x), g(row.y)]
        if kilometres:
            fields += [str(row.year), g(row.x_km), g(row.y_km)]
        lines.append(",".join(fields))
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("name, model, arguments, kwargs", CASES, ids=[case[0] for case in CASES])
def test_same_report_as_quorvel(tools, models, name, model, arguments, kwargs):
    report = tools.run("Quorvel", models[model], 1990, "X", ",", *arguments).stdout
    frame = quorvel.range_shifts(models[model], 1990, **kwargs)
    assert list(frame.columns) == ["year", "x", "y", "x_km", "y_km"]
    assert render(frame, **kwargs) == report


@pytest.mark.parametrize(
    "arguments, kwargs",
    [
        ([40], dict(burn_in=40)),
        ([0, 0, "sma", 41], dict(smooth="sma", window=41)),
        ([0, 0, "exp", 0], dict(smooth="exp", window=0)),
        ([0, 100000], dict(threshold=100000)),
    ],
)
def test_errors_of_the_analysis_are_value_errors_with_the_report_message(tools, models, arguments, kwargs):
    run = tools.run("Quorvel", models["example"], 1990, "X", ",", *arguments, check=False)
    assert run.returncode == 1
    with pytest.raises(ValueError) as raised:
        quorvel.range_shifts(models["example"], 1990, **kwargs)
    assert str(raised.value) == run.stderr.strip()

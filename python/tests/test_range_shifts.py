import pytest

import quorvel
from helpers import report_number as g

# name, model, Quorvel arguments after "FILE startyear X ,", range_shifts' keyword arguments
CASES = [
    ("plain", "example", [], {}),
    ("burn-in, cleaning, sma", "example", [5, 3, "sma", 5], dict(burn_in=5, threshold=3, smooth="sma", window=5)),
    ("exp", "generated", [2, 0, "exp", 4], dict(burn_in=2, smooth="exp", window=4)),
    ("grid units only", "unit_grid", [1], dict(burn_in=1)),
    ("cleaning without smoothing", "unit_grid", [0, 25], dict(threshold=25)),
]


def render(frame) -> str:
    """The Quorvel report of the frame and its attrs, with delimiter ","."""
    attrs = frame.attrs
    lines = [f"Num patches loaded,{attrs['Num patches loaded']}"]
    for label in ("Patch size threshold", "Num patches after cleaning"):
        if label in attrs:
            lines.append(f"{label},{attrs[label]}")
    lines.append(f"Resolution(km),{g(attrs['Resolution(km)'])}")
    lines.append(f"Total years,{attrs['Total years']}")
    for label in ("Burn-in years", "Simple moving average smoothing window", "Exponential smoothing window"):
        if label in attrs:
            lines.append(f"{label},{attrs[label]}")
    x, y = attrs["Initial Coords"]
    lines.append(f"Initial Coords,{g(x)},{g(y)},")
    kilometres = "X(km)" in frame
    lines.append("Year,X,Y,Year,X(km),Y(km)," if kilometres else "Year,X,Y")
    for row in frame.itertuples(index=False):
        fields = [str(row[0]), g(row[1]), g(row[2])]
        if kilometres:
            fields += [str(row[0]), g(row[3]), g(row[4])]
        lines.append(",".join(fields))
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("name, model, arguments, kwargs", CASES, ids=[case[0] for case in CASES])
def test_same_report_as_quorvel(tools, models, name, model, arguments, kwargs):
    report = tools.run("Quorvel", models[model], 1990, "X", ",", *arguments).stdout
    frame = quorvel.range_shifts(models[model], 1990, **kwargs)
    assert list(frame.columns) == (["Year", "X", "Y"] + (["X(km)", "Y(km)"] if model != "unit_grid" else []))
    assert render(frame) == report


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

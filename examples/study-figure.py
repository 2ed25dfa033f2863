"""From a folder of runs to a paper figure, in Python: the study of
examples/study/ measured, summarised and drawn by scenario.

Usage: PYTHONPATH=build/release/python python3 examples/study-figure.py [FIGURE.png]
(from the repository's top folder; needs matplotlib).
"""

import os
import sys

import quorvel

here = os.path.dirname(os.path.abspath(__file__))
figure_file = sys.argv[1] if len(sys.argv) > 1 else "study-figure.png"

# Every model of study.csv, each compared with the baseline scenario's model
# of the same replicate: the table quorvel-metrics --study writes.
table = quorvel.range_metrics([], study=os.path.join(here, "study", "study.csv"), baseline_scenario="baseline")
print(table.groupby("scenario").file.nunique().to_dict())  # {'baseline': 5, 'moderate': 5, 'severe': 5}

# How fast each model's range moved, and the scenarios' medians.
rates = quorvel.model_summary(table)
print(rates.groupby("scenario").shift_rate_x_km_per_decade.median().round(2).to_dict())

# The figure: a colour per scenario, medians and bands, the baseline black.
figure = quorvel.plot_range_metrics(
    table, panels=["path", "shift", "along", "area", "rate", "diff"], baseline="baseline"
)
figure.savefig(figure_file, dpi=150)
print("figure:", figure_file)

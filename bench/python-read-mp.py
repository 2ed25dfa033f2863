#!/usr/bin/python3
"""quorvel.read_mp of a large model against the Quorvel program and pandas.

Usage: /usr/bin/python3 bench/python-read-mp.py [BUILD_DIR]   (default build/release)

Generates a model with quorvel-makemp into bench/data/ (git-ignored; reused
while its .params file matches), reads it once to warm the page cache, then
runs in turn, RUNS times, each in a fresh process:

  Quorvel   Quorvel FILE 2000 X ,   (wall time and peak RSS from /usr/bin/time)
  read_mp   quorvel.read_mp(FILE, 2000, statistics=False): the populations
  +stats    quorvel.read_mp(FILE, 2000): also the sd, min and max arrays
  pandas    pandas.read_csv of the value lines (first word of each, block
            headers skipped as comments, patches x years rows; the line the
            blocks start on is found beforehand and not timed)

For the Python runs, time is that of the call and peak is the rise of the
process's peak RSS over its RSS after the imports, so the interpreter and
the libraries do not count. ratio = peak / size of the populations array
(patches x years x 8 bytes). Environment: QUORVEL_BENCH_PATCHES (30000),
QUORVEL_BENCH_YEARS (1000), QUORVEL_BENCH_RUNS (5).
"""

import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PYTHON = "/usr/bin/python3"

# Runs in a fresh interpreter: argv = kind, file, first block line, value
# count; prints seconds, peak rise in bytes, array bytes.
CHILD = r"""
import json, resource, sys, time
kind, path = sys.argv[1], sys.argv[2]
import numpy
if kind in ("read_mp", "+stats"):
    import quorvel
else:
    import pandas
def rss():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
before = rss()
if kind in ("read_mp", "+stats"):
    start = time.perf_counter()
    model = quorvel.read_mp(path, 2000, statistics=kind == "+stats")
    seconds = time.perf_counter() - start
    nbytes = model.populations.nbytes
else:
    skip, values = int(sys.argv[3]), int(sys.argv[4])
    start = time.perf_counter()
    frame = pandas.read_csv(path, sep=" ", header=None, usecols=[0], comment="P", skiprows=skip,
                            nrows=values, dtype=numpy.float64, engine="c")
    seconds = time.perf_counter() - start
    nbytes = frame[0].to_numpy().nbytes
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps([seconds, peak - before, nbytes]))
"""


def make_model(build: Path, patches: int, years: int) -> Path:
    data = ROOT / "bench" / "data"
    data.mkdir(parents=True, exist_ok=True)
    path = data / f"python-{patches}x{years}.mp"
    makemp = build / "quorvel-makemp"
    params = f"{makemp.stat().st_mtime_ns} --patches {patches} --years {years} --seed 1"
    params_file = path.with_suffix(".params")
    if not path.exists() or not params_file.exists() or params_file.read_text() != params:
        subprocess.run([makemp, "--patches", str(patches), "--years", str(years), "--seed", "1",
                        "--output", path], check=True)
        params_file.write_text(params)
    return path


def first_block_line(path: Path) -> int:
    """0-based index of the first block header (the line after the year lines)."""
    with open(path, "rb") as file:
        in_years = False
        for index, line in enumerate(file):
            if in_years and b"Pop." in line:
                return index
            in_years = in_years or b"Pop. ALL" in line
    raise SystemExit(f"{path}: no population blocks")


def run_quorvel(build: Path, path: Path) -> tuple[float, int]:
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M", build / "Quorvel", path, "2000", "X", ","],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    seconds, kilobytes = result.stderr.split()[-2:]
    return float(seconds), int(kilobytes) * 1024


def run_python(build: Path, kind: str, path: Path, skip: int, values: int) -> tuple[float, int, int]:
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    out = subprocess.run([PYTHON, "-c", CHILD, kind, str(path), str(skip), str(values)], env=env,
                         capture_output=True, text=True, check=True).stdout
    seconds, peak, nbytes = json.loads(out)
    return seconds, peak, nbytes


def main() -> None:
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "release").resolve()
    patches = int(os.environ.get("QUORVEL_BENCH_PATCHES", 30000))
    years = int(os.environ.get("QUORVEL_BENCH_YEARS", 1000))
    runs = int(os.environ.get("QUORVEL_BENCH_RUNS", 5))
    path = make_model(build, patches, years)
    with open(path, "rb") as file:
        while file.read(1 << 24):
            pass
    skip = first_block_line(path)
    array_bytes = patches * years * 8

    kinds = ("Quorvel", "read_mp", "+stats", "pandas")
    times: dict[str, list[float]] = {kind: [] for kind in kinds}
    peaks: dict[str, list[int]] = {kind: [] for kind in kinds}
    for _ in range(runs):
        seconds, peak = run_quorvel(build, path)
        times["Quorvel"].append(seconds)
        peaks["Quorvel"].append(peak)
        for kind in kinds[1:]:
            seconds, peak, nbytes = run_python(build, kind, path, skip, patches * years)
            if nbytes != array_bytes:
                raise SystemExit(f"{kind} read {nbytes} bytes of values, expected {array_bytes}")
            times[kind].append(seconds)
            peaks[kind].append(peak)

    size_mb = path.stat().st_size / 1e6
    print(f"file={path.relative_to(ROOT)} patches={patches} years={years} size_MB={size_mb:.1f} "
          f"array_MB={array_bytes / 1e6:.1f} runs={runs}")
    print(f"{'what':<8} {'median_s':>9} {'min_s':>7} {'x_Quorvel':>9} {'peak_MB':>8} {'peak/array':>10}")
    quorvel_median = statistics.median(times["Quorvel"])
    for kind in kinds:
        median = statistics.median(times[kind])
        peak = max(peaks[kind])
        ratio = f"{peak / array_bytes:10.2f}" if kind != "Quorvel" else f"{'(process)':>10}"
        print(f"{kind:<8} {median:9.3f} {min(times[kind]):7.3f} {median / quorvel_median:9.2f} "
              f"{peak / 1e6:8.1f} {ratio}")


if __name__ == "__main__":
    main()

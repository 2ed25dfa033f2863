#!/usr/bin/env python3
"""The start-up of quorvel-metrics on one small model, set against Quorvel's
on the same model and against a floor that only starts a process and reads
the file (cat). Every command runs in turn, RUNS rounds over, so that a slow
spell of the machine falls on all of them; each run's CPU time (user +
system) comes from wait4's resource usage, in microseconds.

Prints, per command: median and mean CPU ms of a run, the median over
Quorvel's, and the median wall ms; then the shared libraries that the table
program loads of cairo, Pango, GLib, fontconfig, HarfBuzz and X11 (ldd):
none is the target, as is quorvel-metrics within 1.3x Quorvel's CPU.

Usage: bench/metrics-startup.py [BUILD_DIR] [--before OLD_BUILD_DIR]
  BUILD_DIR defaults to build/release; --before adds the quorvel-metrics of
  another build to the same rounds.
Environment: QUORVEL_BENCH_RUNS (rounds, default 300), QUORVEL_BENCH_MODEL
(the model, default examples/example.mp: 300 patches x 40 years)
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(argv):
    """CPU seconds (user + system) and wall seconds of one run of argv."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
        _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"metrics-startup: {' '.join(argv)} ended with status {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime, wall


def main():
    args = sys.argv[1:]
    before = None
    if "--before" in args:
        i = args.index("--before")
        before = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "release"))
    rounds = int(os.environ.get("QUORVEL_BENCH_RUNS", "300"))
    model = os.environ.get("QUORVEL_BENCH_MODEL", os.path.join(ROOT, "examples", "example.mp"))
    figure = os.path.join(tempfile.mkdtemp(prefix="quorvel-startup-"), "f.svg")
    commands = [
        ("floor: cat", ["/bin/cat", model]),
        ("Quorvel", [os.path.join(build, "Quorvel"), model, "2000", "X", ","]),
        ("quorvel-metrics", [os.path.join(build, "quorvel-metrics"), model]),
    ]
    if before:
        commands.append(("quorvel-metrics (before)", [os.path.join(before, "quorvel-metrics"), model]))
    commands.append(("quorvel-metrics --plot f.svg", [os.path.join(build, "quorvel-metrics"), "--plot", figure, model]))

    cpu = {name: [] for name, _ in commands}
    wall = {name: [] for name, _ in commands}
    for name, argv in commands:  # warm the page cache and the loader's
        run(argv)
    for _ in range(rounds):
        for name, argv in commands:
            c, w = run(argv)
            cpu[name].append(c)
            wall[name].append(w)

    print(f"one small model ({os.path.getsize(model)} bytes), {rounds} runs of each, interleaved")
    print(f"{'command':<30} {'cpu_ms_median':>13} {'cpu_ms_mean':>11} {'x_Quorvel':>9} {'wall_ms_median':>14}")
    reference = statistics.median(cpu["Quorvel"])
    for name, _ in commands:
        median = statistics.median(cpu[name])
        print(f"{name:<30} {median * 1e3:>13.3f} {statistics.mean(cpu[name]) * 1e3:>11.3f} "
              f"{median / reference:>9.2f} {statistics.median(wall[name]) * 1e3:>14.3f}")

    drawing = re.compile(r"cairo|pango|glib|gobject|gio-|fontconfig|freetype|harfbuzz|X11|xcb|pixman", re.I)
    for name in ["quorvel-metrics"] + (["quorvel-metrics (before)"] if before else []):
        binary = dict(commands)[name][0]
        loaded = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout.splitlines()
        found = sorted({line.split()[0] for line in loaded if drawing.search(line)})
        print(f"{name}: {len(loaded)} libraries, {len(found)} of them for drawing"
              + (f" ({', '.join(found)})" if found else ""))


if __name__ == "__main__":
    main()

import errno
import os
import subprocess
import sys

import pytest

import quorvel


@pytest.mark.parametrize("read", [quorvel.read_mp, lambda p: quorvel.range_shifts(p, 1990)], ids=["read_mp", "range_shifts"])
def test_unreadable_files_are_os_errors(models, tmp_path, read):
    missing = tmp_path / "missing.mp"
    with pytest.raises(FileNotFoundError) as raised:
        read(missing)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, str(missing))
    with pytest.raises(IsADirectoryError) as raised:
        read(tmp_path)
    assert raised.value.errno == errno.EISDIR


@pytest.mark.parametrize("read", [quorvel.read_mp, lambda p: quorvel.range_shifts(p, 1990)], ids=["read_mp", "range_shifts"])
def test_damaged_files_name_file_and_line_as_quorvel_does(tools, damaged, read):
    for name, line in (("truncated", 3165), ("no_patch", None)):
        path = damaged[name]
        with pytest.raises(quorvel.MPFormatError) as raised:
            read(path)
        error = raised.value
        assert isinstance(error, ValueError)
        assert (error.file, error.line) == (str(path), line)
        # Quorvel's message, with the file in front where it names none.
        message = tools.run("Quorvel", path, 1990, "X", ",", check=False).stderr.strip()
        assert str(error) == (message if line else f"{path}: {message}")


def test_unreadable_baseline_is_raised(models, damaged, tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        quorvel.range_metrics(models["example"], compare=tmp_path / "none.mp")
    assert raised.value.filename == str(tmp_path / "none.mp")
    with pytest.raises(quorvel.MPFormatError) as raised:
        quorvel.range_metrics(models["example"], compare=damaged["truncated"])
    assert str(raised.value).startswith(f"baseline {damaged['truncated']}:3165: file ends inside block")
    assert raised.value.line == 3165


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda m: quorvel.read_mp(m, 2**31), ValueError),
        (lambda m: quorvel.read_mp(m, 1.5), TypeError),
        (lambda m: quorvel.read_mp(42), TypeError),
        (lambda m: quorvel.range_metrics(m, edge=0), ValueError),
        (lambda m: quorvel.range_metrics(m, edge=1.01), ValueError),
        (lambda m: quorvel.range_metrics(m, axis="z"), ValueError),
        (lambda m: quorvel.range_metrics(m, axis=400), ValueError),
        (lambda m: quorvel.range_metrics(m, axis=-1), ValueError),
        (lambda m: quorvel.range_metrics(m, axis=360.0), ValueError),
        (lambda m: quorvel.range_metrics(m, axis=float("nan")), ValueError),
        (lambda m: quorvel.range_metrics(m, axis="400"), ValueError),
        (lambda m: quorvel.range_metrics(m, axis=True), TypeError),
        (lambda m: quorvel.range_metrics(m, axis=[45]), TypeError),
        (lambda m: quorvel.range_metrics(m, smooth="sma"), ValueError),
        (lambda m: quorvel.range_metrics(m, smooth="wobble:3"), ValueError),
        (lambda m: quorvel.range_metrics(m, burn_in=-1), ValueError),
        (lambda m: quorvel.range_metrics(m, threshold=-1), ValueError),
        (lambda m: quorvel.range_metrics(m, resolution=0), ValueError),
        (lambda m: quorvel.range_metrics(m, resolution=float("nan")), ValueError),
        (lambda m: quorvel.range_metrics(m, jobs=0), ValueError),
        (lambda m: quorvel.range_metrics(m, quantiles=[0.5, 1]), ValueError),
        (lambda m: quorvel.range_metrics(m, quantiles=[0.5, 0.5]), ValueError),
        (lambda m: quorvel.range_metrics(m, quantiles=[]), ValueError),
        (lambda m: quorvel.range_metrics(m, quantiles="0.5"), TypeError),
        (lambda m: quorvel.range_shifts(m, 1990, smooth="median", window=3), ValueError),
        (lambda m: quorvel.range_shifts(m, 1990, smooth="sma"), ValueError),
        (lambda m: quorvel.range_shifts(m, 1990, window=3), ValueError),
        # A NUL byte would cut the name short where the file is opened.
        (lambda m: quorvel.read_mp(str(m) + "\0x"), ValueError),
        (lambda m: quorvel.read_mp(os.fsencode(m) + b"\0x"), ValueError),
        (lambda m: quorvel.range_metrics([m, str(m) + "\0x"]), ValueError),
        (lambda m: quorvel.range_metrics(m, compare=str(m) + "\0x"), ValueError),
        (lambda m: quorvel.range_shifts(str(m) + "\0x", 1990), ValueError),
    ],
)
def test_bad_arguments(models, call, error):
    with pytest.raises(error):
        call(models["example"])


# Run in a child under an address-space limit a little above its size after
# the imports; "done" or "raised" is printed unless the child is killed.
_UNDER_LIMIT = """
import resource, sys
import quorvel
with open("/proc/self/statm") as statm:
    limit = int(statm.read().split()[0]) * resource.getpagesize() + int(sys.argv[2]) * 2**20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    quorvel.range_metrics([sys.argv[1]] * 2, jobs=2, as_frame=False)
    print("done")
except (MemoryError, RuntimeError) as error:
    print("raised", type(error).__name__)
"""


def test_workers_out_of_memory_fail_the_file_not_the_process(tools, tmp_path):
    # A worker's first exception used to allocate the runtime's per-thread
    # storage; with memory gone that ended the interpreter ("cannot allocate
    # memory for thread-local data: ABORT", status 127) at every margin
    # below from 16 MB on.
    model = tmp_path / "mid.mp"
    tools.run("quorvel-makemp", "--patches", 20000, "--years", 40, "--output", model)
    for margin_mb in (16, 32, 64, 96):
        child = subprocess.run([sys.executable, "-W", "ignore", "-c", _UNDER_LIMIT, str(model), str(margin_mb)],
                               capture_output=True, text=True, timeout=120)
        assert child.returncode == 0 and child.stdout.split()[:1] in (["done"], ["raised"]), \
            f"+{margin_mb} MB: status {child.returncode}, {child.stdout!r}, {child.stderr[-300:]!r}"

"""Ctrl-C stops a long read. The models come through named pipes, written
block by block by a thread of Python: the read can only go on while the GIL
is released, and cannot end before the writer has written everything. The
reader takes its input in chunks of half a megabyte, so the blocks are
large (100 kB)."""

import _thread
import os
import threading
import time

import pytest

import quorvel

PATCHES, YEARS = 60, 20000


def model_parts() -> tuple[str, list[str]]:
    head = "".join(f"Pop {p},{p},0\n" for p in range(1, PATCHES + 1)) + "Migration\nPop. ALL\n" + "y\n" * YEARS
    blocks = [f"Pop. {p}\n" + "10.5\n" * YEARS for p in range(1, PATCHES + 1)]
    return head, blocks


class SlowWriter(threading.Thread):
    """Writes the model into a pipe: 15 blocks at once, then (optionally)
    interrupts the main thread and writes the other 45 one every 20 ms."""

    def __init__(self, path, interrupt: bool):
        super().__init__(daemon=True)
        self.path, self.interrupt = path, interrupt
        self.finished = False

    def run(self):
        head, blocks = model_parts()
        try:
            with open(self.path, "w") as pipe:
                pipe.write(head)
                for written, block in enumerate(blocks, 1):
                    pipe.write(block)
                    pipe.flush()
                    if written == 15 and self.interrupt:
                        _thread.interrupt_main()
                    if written >= 15:
                        time.sleep(0.02)
            self.finished = True
        except BrokenPipeError:  # the reader stopped
            pass


def pipes(tmp_path, count):
    paths = [tmp_path / f"pipe{i}.mp" for i in range(count)]
    for path in paths:
        os.mkfifo(path)
    return paths


@pytest.mark.parametrize(
    "read, count",
    [
        (lambda paths: quorvel.read_mp(paths[0]), 1),
        (lambda paths: quorvel.range_shifts(paths[0], 0), 1),
        (lambda paths: quorvel.range_metrics(paths, jobs=1), 2),
        (lambda paths: quorvel.range_metrics(paths, jobs=2), 2),
    ],
    ids=["read_mp", "range_shifts", "range_metrics jobs 1", "range_metrics jobs 2"],
)
def test_ctrl_c_stops_the_read(tmp_path, read, count):
    paths = pipes(tmp_path, count)
    writers = [SlowWriter(path, interrupt=i == 0) for i, path in enumerate(paths)]
    for writer in writers:
        writer.start()
    with pytest.raises(KeyboardInterrupt):
        read(paths)
    # Stopped inside the read: the first model was still being written.
    assert not writers[0].finished
    for path in paths:  # lets a writer still waiting for its reader go on
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
    for writer in writers:
        writer.join()


def test_pipe_read_to_the_end_without_interrupt(tmp_path):
    (path,) = pipes(tmp_path, 1)
    writer = SlowWriter(path, interrupt=False)
    writer.start()
    model = quorvel.read_mp(path)
    writer.join()
    assert writer.finished and model.populations.shape == (PATCHES, YEARS)
    assert (model.populations == 10.5).all()


@pytest.fixture(scope="module")
def long_model(tools, tmp_path_factory):
    """2 patches x 300,000 years at fractional coordinates: its shifts are
    no exact sums, so a moving average over 150,001 years adds every window
    afresh and takes many seconds (range_shifts about ten on a quiet
    machine, range_metrics several times that), while the read takes under
    one."""
    path = tmp_path_factory.mktemp("long") / "long.mp"
    tools.run("quorvel-makemp", "--patches", 2, "--years", 300000, "--seed", 4, "--output", path)
    return path


@pytest.mark.parametrize(
    "smooth",
    [
        lambda path: quorvel.range_shifts(path, 0, smooth="sma", window=150001),
        lambda path: quorvel.range_metrics(path, smooth="sma:150001", jobs=1),
        lambda path: quorvel.range_metrics([path, path], smooth="sma:150001", jobs=2),
    ],
    ids=["range_shifts", "range_metrics jobs 1", "range_metrics jobs 2"],
)
def test_ctrl_c_stops_a_long_smoothing(long_model, smooth):
    timer = threading.Timer(1.5, _thread.interrupt_main)
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            smooth(long_model)
    finally:
        timer.cancel()
    # Stopped inside the smoothing, not when it returned.
    assert time.monotonic() - started < 6

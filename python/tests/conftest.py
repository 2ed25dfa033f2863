"""Fixtures of the quorvel tests: the command-line programs to compare with
(found through QUORVEL_BIN_DIR, which ctest sets to the build folder) and
the models they run on."""

import gzip
import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "example.mp"


def pytest_report_header(config):
    import quorvel

    return f"quorvel {quorvel.__version__} from {Path(quorvel.__file__).parent}"


class Tools:
    """The programs Quorvel, quorvel-metrics and quorvel-makemp of a build."""

    def __init__(self, folder: Path):
        self.folder = folder

    def run(self, program: str, *args, check: bool = True) -> subprocess.CompletedProcess:
        return subprocess.run([self.folder / program, *map(str, args)], capture_output=True, text=True,
                              check=check)


@pytest.fixture(scope="session")
def tools() -> Tools:
    folder = os.environ.get("QUORVEL_BIN_DIR")
    if not folder:
        pytest.fail("set QUORVEL_BIN_DIR to the folder of Quorvel, quorvel-metrics and quorvel-makemp "
                    "(build/release)")
    for program in ("Quorvel", "quorvel-metrics", "quorvel-makemp"):
        if not (Path(folder) / program).is_file():
            pytest.fail(f"QUORVEL_BIN_DIR={folder} holds no {program}")
    return Tools(Path(folder))


@pytest.fixture(scope="session")
def models(tools, tmp_path_factory) -> dict[str, Path]:
    """The bundled example (300 patches x 40 years, 2.5 km), a generated model
    with its years (1500 x 40, 1.5 km) and one without a resolution line
    (400 x 30, 1 km per grid unit)."""
    folder = tmp_path_factory.mktemp("models")
    made = {"example": EXAMPLE}
    for name, options in {
        "generated": ["--patches", 1500, "--years", 40, "--seed", 7, "--resolution", 1.5],
        "unit_grid": ["--patches", 400, "--years", 30, "--seed", 3, "--resolution", 0],
    }.items():
        made[name] = folder / f"{name}.mp"
        tools.run("quorvel-makemp", *options, "--output", made[name])
    made["example_gz"] = folder / "example.mp.gz"
    with open(EXAMPLE, "rb") as plain, gzip.open(made["example_gz"], "wb") as packed:
        shutil.copyfileobj(plain, packed)
    return made


@pytest.fixture(scope="session")
def damaged(tmp_path_factory) -> dict[str, Path]:
    """Damaged files: the example cut inside a block, and a block header
    that names no patch line."""
    folder = tmp_path_factory.mktemp("damaged")
    truncated = folder / "truncated.mp"
    truncated.write_bytes(EXAMPLE.read_bytes()[:100000])
    no_patch = folder / "no_patch.mp"
    no_patch.write_text("Pop A,0,0\nMigration\nPop. ALL\ny\nPop. 7\n5\n")
    return {"truncated": truncated, "no_patch": no_patch}

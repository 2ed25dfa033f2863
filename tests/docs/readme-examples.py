#!/usr/bin/env python3
"""Runs the README's ```r, ```python or ```sh blocks and compares what they
print with the block's "#>" comments: each line ending in "#> TEXT" must
print TEXT, in order, and nothing else may be printed.
R and Python run in the repository's top folder. Shell blocks run with bash
(-e, pipefail) in a scratch folder that sees the repository's examples/ and,
as build/release, the folder of the programs, so the files they write stay
out of the repository.
Usage: readme-examples.py r|python ROOT   (R finds the package through
R_LIBS, Python the module through PYTHONPATH)
       readme-examples.py sh ROOT [BIN_DIR]   (default ROOT/build/release)"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

RUNNERS = {"r": ["Rscript", "-"], "python": ["/usr/bin/python3", "-"], "sh": ["bash", "-e", "-o", "pipefail", "-s"]}


def main() -> int:
    language, root = sys.argv[1], Path(sys.argv[2]).resolve()
    readme = (root / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(rf"^```{language}\n(.*?)^```$", readme, flags=re.M | re.S)
    if not blocks:
        print(f"readme-examples.py: README.md has no {language} block", file=sys.stderr)
        return 1
    failed = 0
    for number, code in enumerate(blocks, 1):
        expected = [match.group(1) for match in re.finditer(r"#> ?(.*)$", code, flags=re.M)]
        with tempfile.TemporaryDirectory(prefix="readme-sh.") as scratch:
            cwd = root
            if language == "sh":
                cwd = Path(scratch)
                bin_dir = Path(sys.argv[3]).resolve() if len(sys.argv) > 3 else root / "build" / "release"
                (cwd / "examples").symlink_to(root / "examples")
                (cwd / "build").mkdir()
                (cwd / "build" / "release").symlink_to(bin_dir)
            run = subprocess.run(RUNNERS[language], input=code, cwd=cwd, capture_output=True, text=True, timeout=300)
        printed = run.stdout.splitlines()
        if run.returncode != 0 or printed != expected:
            failed += 1
            print(f"README.md {language} block {number}: status {run.returncode}", file=sys.stderr)
            print("expected:\n  " + "\n  ".join(expected), file=sys.stderr)
            print("printed:\n  " + "\n  ".join(printed), file=sys.stderr)
            print(run.stderr[-2000:], file=sys.stderr)
    print(f"readme-examples.py: {len(blocks) - failed} of {len(blocks)} {language} blocks print what README.md shows")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

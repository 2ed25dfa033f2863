#!/usr/bin/env python3
"""Runs the README's ```r or ```python blocks from the repository's top
folder and compares what they print with the block's "#>" comments: each
line ending in "#> TEXT" must print TEXT, in order, and nothing else may be
printed.
Usage: readme-examples.py r|python ROOT   (R finds the package through
R_LIBS, Python the module through PYTHONPATH)"""

import re
import subprocess
import sys
from pathlib import Path

RUNNERS = {"r": ["Rscript", "-"], "python": ["/usr/bin/python3", "-"]}


def main() -> int:
    language, root = sys.argv[1], Path(sys.argv[2])
    readme = (root / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(rf"^```{language}\n(.*?)^```$", readme, flags=re.M | re.S)
    if not blocks:
        print(f"readme-examples.py: README.md has no {language} block", file=sys.stderr)
        return 1
    failed = 0
    for number, code in enumerate(blocks, 1):
        expected = [match.group(1) for match in re.finditer(r"#> ?(.*)$", code, flags=re.M)]
        run = subprocess.run(RUNNERS[language], input=code, cwd=root, capture_output=True, text=True, timeout=300)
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

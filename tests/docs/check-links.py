#!/usr/bin/env python3
"""Check that every relative link and anchor in README.md and docs/*.md resolves.

Usage: check-links.py [REPO_ROOT]. Prints one line per broken link
(FILE:LINE: what is wrong) and exits 1 if there is any.
"""
import pathlib
import re
import sys
import urllib.parse

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^()\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def github_anchor(heading):
    """The anchor GitHub gives a heading: lowercase, punctuation dropped, spaces to '-'."""
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def strip_code(lines):
    """Lines outside fenced and indented code blocks, with their numbers; inline code blanked."""
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    ") or line.startswith("\t"):
            continue
        yield number, re.sub(r"`[^`]*`", "", line)


def check(root):
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    errors = []
    for page in pages:
        lines = page.read_text(encoding="utf-8").splitlines()
        for number, line in strip_code(lines):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # http:, https:, mailto: ...: not checked offline
                path_part, _, fragment = target.partition("#")
                path_part = urllib.parse.unquote(path_part)
                where = f"{page.relative_to(root)}:{number}"
                dest = (page.parent / path_part).resolve() if path_part else page
                if not dest.exists():
                    errors.append(f"{where}: link to {target!r}: no file {path_part!r}")
                    continue
                if fragment:
                    if dest.is_dir() or dest.suffix != ".md":
                        errors.append(f"{where}: link to {target!r}: an anchor into a file that is not Markdown")
                    elif urllib.parse.unquote(fragment) not in anchors_raw(dest):
                        errors.append(f"{where}: link to {target!r}: no heading with anchor {fragment!r}")
    return errors


def anchors_raw(path, cache={}):
    """Anchors of the headings of path, headings read with their inline code."""
    if path not in cache:
        seen = {}
        found = set()
        fenced = False
        for line in path.read_text(encoding="utf-8").splitlines():
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if fenced or line.startswith("    "):
                continue
            match = HEADING.match(line)
            if not match:
                continue
            anchor = github_anchor(match.group(2))
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            found.add(anchor if count == 0 else f"{anchor}-{count}")
        cache[path] = found
    return cache[path]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2]).resolve()
    errors = check(root)
    for error in errors:
        print(error)
    if errors:
        print(f"{len(errors)} broken link(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

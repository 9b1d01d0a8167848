#!/usr/bin/env python3
"""Every page, picture and style sheet a help page points at is inside the compiled help file.

Usage: help_file_test.py HELP_FILE PAGES_FOLDER
"""

import re
import sqlite3
import sys
from pathlib import Path

LOCAL_TARGET = re.compile(r'(?:src|href)="([^"#:]+)(?:#[^"]*)?"')


def main() -> int:
    help_file, pages = Path(sys.argv[1]), Path(sys.argv[2])
    with sqlite3.connect(f"file:{help_file}?mode=ro", uri=True) as db:
        inside = {name for (name,) in db.execute("SELECT Name FROM FileNameTable")}
    problems = []
    pictures = 0
    for page in sorted(pages.glob("*.html")):
        if page.name not in inside:
            problems.append(f"{page.name} is not in the help file")
        for target in LOCAL_TARGET.findall(page.read_text(encoding="utf-8")):
            pictures += target.endswith(".png")
            if target not in inside:
                problems.append(f"{page.name} points at {target}, which is not in the help file")
    if pictures == 0:
        problems.append("no page shows a picture")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

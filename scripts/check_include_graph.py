#!/usr/bin/env python3
"""Fails when a source file includes a header the layering does not allow.

Every library exports the repository root as its include folder, so the compiler lets any file
include any header; this check holds the layers instead. Usage:

    check_include_graph.py [ROOT]

ROOT defaults to the repository this script lives in. Prints one line per wrong include and
exits 1 when there is any.

The layers, lowest first (a folder may include its own headers and those of the folders listed
for it, nothing else of ours):

    platform           our layers in place of the target platform's facilities
    broker             platform
    signon             broker, platform
    dataaccess         broker, platform
    grid               broker, platform                 (the grid's model, sorting, CSV, page layout)
    orders             grid, broker, platform           (the detail display's logic and dates)
    cli                orders, grid, signon, signon/network, dataaccess, broker, platform
                                                        (the headless client)
    broker/widgets     broker, platform
    signon/widgets     signon, broker/widgets, broker, platform
    signon/network     signon, broker, platform         (the token request over HTTPS)
    grid/widgets       grid, broker, platform           (the drawn grid, printing, the QLocale reader)
    dataaccess/widgets dataaccess, grid/widgets, grid, broker/widgets, broker, platform
    app                every client folder above except cli      (the desktop program)
    records            every client folder above except cli, app (the records program)
    sim                nothing of the client: an independent peer (exceptions below)
    tests, bench, fuzz anything

Qt (<Q...>, <Qt.../...>) is included only by the Qt layer: */widgets/, signon/network/, app/,
records/, and by tests and benchmarks; the toolkit-free core (platform, broker, signon,
dataaccess, grid, orders), cli/ and sim/ never include it. A folder holding sources that is not listed
fails the check, so a new folder gets its rule when it appears.
"""

import os
import re
import sys

CORE = {"platform", "broker", "signon", "dataaccess", "grid", "orders"}

ALLOWED = {
    "platform": set(),
    "broker": {"platform"},
    "signon": {"broker", "platform"},
    "dataaccess": {"broker", "platform"},
    "orders": {"grid", "broker", "platform"},
    "cli": {"orders", "grid", "signon", "signon/network", "dataaccess", "broker", "platform"},
    "broker/widgets": {"broker", "platform"},
    "signon/widgets": {"signon", "broker/widgets", "broker", "platform"},
    "signon/network": {"signon", "broker", "platform"},
    "grid": {"broker", "platform"},
    "grid/widgets": {"grid", "broker", "platform"},
    "dataaccess/widgets": {"dataaccess", "grid/widgets", "grid", "broker/widgets", "broker",
                           "platform"},
}
CLIENT = set(ALLOWED)
ALLOWED["app"] = CLIENT - {"cli"}
ALLOWED["records"] = CLIENT - {"cli"}
ALLOWED["sim"] = set()
FREE = {"tests", "bench", "fuzz"}

NO_QT = (CORE | {"cli", "sim"})

# Deliberate crossings, by including file and included header. The simulator checks the codes it
# receives with the client's cipher: both sides must hold the same table rows, read from the same
# setting, so it shares the table and its error type rather than keeping a second copy.
EXCEPTIONS = {
    ("sim/signon_procedures.cpp", "broker/cipher.h"),
    ("sim/signon_procedures.cpp", "broker/errors.h"),
}
# Folders that hold no sources of a library: skipped.
SKIP_TOP = {"build", "docs", "scripts", ".git", ".ci"}

SOURCE = re.compile(r".*\.(h|hpp|cpp|cc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9]+|Qt[A-Za-z0-9]*/.*)$")


def folder_of(rel):
    """The library folder a path belongs to: the longest known folder that holds it."""
    parts = rel.split("/")
    if len(parts) >= 2 and "/".join(parts[:2]) in ALLOWED:
        return "/".join(parts[:2])
    return parts[0]


def our_header(rel, header):
    """The header as a path from the root when it is one of ours, else None."""
    if header.startswith("."):
        header = os.path.normpath(os.path.join(os.path.dirname(rel), header)).replace(os.sep, "/")
    first = header.split("/")[0]
    if "/" in header and (first in ALLOWED or first in FREE):
        return header
    return None


def check_file(root, rel, problems):
    folder = folder_of(rel)
    if folder in FREE:
        return
    if folder not in ALLOWED:
        problems.append(f"{rel}: folder '{folder}' has no rule in the include graph; add one")
        return
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(2)
            where = f"{rel}:{number}"
            if QT_HEADER.match(header) and m.group(1) == "<":
                if folder in NO_QT:
                    problems.append(f"{where}: {folder}/ is toolkit-free but includes <{header}>")
                continue
            header = our_header(rel, header)
            if header is None:
                continue
            target = folder_of(header)
            if target == folder or (rel, header) in EXCEPTIONS:
                continue
            if target not in ALLOWED[folder]:
                problems.append(f"{where}: {folder}/ may not include {header}")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in SKIP_TOP and not d.startswith("build")]
            continue
        for name in sorted(filenames):
            if SOURCE.match(name):
                check_file(root, os.path.join(rel_dir, name).replace(os.sep, "/"), problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} wrong-way include(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Finds one class defined differently in two places among static libraries.

    check_odr.py LIBRARY.a...

A program that links two libraries, each with its own class of one name, breaks the
one-definition rule: which definition a throw or a catch sees depends on link order. The
compiler cannot see it and the linker keeps one copy silently. This check reads, for every
polymorphic class of ours, what each object file emits for it:

  - its type information: the base classes it names;
  - its virtual table: the functions it holds;
  - whether the object defines it strongly (a class with an out-of-line virtual function has one
    such object in a program).

A class whose type information or virtual table differs between two objects, or that is strongly
defined by two objects, is reported. Classes in unnamed namespaces are local to their file and
are left out. Exits 1 when it finds a clash.
"""

import collections
import re
import subprocess
import sys

FILE = re.compile(r"^File: (.*)$")
SECTION = re.compile(r"^Relocation section '\.rela\.[a-z.]*?\.?(_ZT[IV][^']*)' ")
ENTRY = re.compile(r"^[0-9a-f]+\s+[0-9a-f]+\s+\S+\s+[0-9a-f]+\s+(\S+)(?:\s*\+\s*(\S+))?")
STRONG = re.compile(r"^[0-9a-f]+ [DRB] (_ZT[IV]\S+)$")


def demangle(names):
    result = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                            check=True)
    return dict(zip(names, result.stdout.splitlines()))


def ours(symbol):
    return symbol.startswith(("_ZTIN8kestrine", "_ZTVN8kestrine")) and "_GLOBAL__N_" not in symbol


def emitted(library):
    """(symbol, object) -> the symbols its relocations name, in order."""
    out = subprocess.run(["readelf", "-rW", library], capture_output=True, text=True, check=True)
    found = {}
    obj = library
    current = None
    for line in out.stdout.splitlines():
        m = FILE.match(line)
        if m:
            obj = m.group(1)
            current = None
            continue
        m = SECTION.match(line)
        if m:
            current = None
            if ours(m.group(1)):
                current = found.setdefault((m.group(1), obj), [])
            continue
        if current is not None:
            m = ENTRY.match(line.strip())
            if m:
                current.append(m.group(1) + ("+" + m.group(2) if m.group(2) else ""))
            elif not line.strip():
                current = None
    return found


def strong(library):
    """symbol -> objects that define it strongly."""
    out = subprocess.run(["nm", "-A", "--defined-only", library], capture_output=True, text=True,
                         check=True)
    found = collections.defaultdict(list)
    for line in out.stdout.splitlines():
        where, _, rest = line.rpartition(":")
        m = STRONG.match(rest.strip())
        if m and ours(m.group(1)):
            found[m.group(1)].append(where)
    return found


def main(libraries):
    if not libraries:
        print(__doc__)
        return 2
    shapes = collections.defaultdict(lambda: collections.defaultdict(list))
    definers = collections.defaultdict(list)
    for library in libraries:
        for (symbol, obj), refs in emitted(library).items():
            shapes[symbol][tuple(refs)].append(obj)
        for symbol, objs in strong(library).items():
            definers[symbol].extend(objs)

    clashes = []
    for symbol, variants in shapes.items():
        if len(variants) > 1:
            clashes.append((symbol, [f"{', '.join(sorted(set(objs)))}: {' '.join(refs)}"
                                     for refs, objs in variants.items()]))
    for symbol, objs in definers.items():
        if len(set(objs)) > 1 and symbol not in dict(clashes):
            clashes.append((symbol, [f"defined in {obj}" for obj in sorted(set(objs))]))

    if clashes:
        names = demangle([s for s, _ in clashes] +
                         [r.split("+")[0] for _, lines in clashes for line in lines
                          for r in line.split(": ", 1)[-1].split()])
        for symbol, lines in sorted(clashes):
            print(f"ODR clash: {names.get(symbol, symbol)} is defined differently:")
            for line in lines:
                head, _, refs = line.partition(": ")
                print(f"    {head}: " + " ".join(names.get(r.split("+")[0], r) for r in
                                               refs.split()) if refs else f"    {line}")
        print(f"{len(clashes)} class(es) defined more than one way")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

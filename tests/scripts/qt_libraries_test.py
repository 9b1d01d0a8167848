#!/usr/bin/env python3
"""Fails when a program needs a Qt library beyond the ones allowed, as its dynamic section says.

Usage: qt_libraries_test.py PROGRAM ALLOWED...   (ALLOWED: module names such as Core, Network)
"""

import re
import subprocess
import sys


def needed_qt_modules(program):
    output = subprocess.run(["readelf", "-d", program], capture_output=True, text=True,
                            check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[libQt\d([A-Za-z]+)\.so", output)


def main():
    program, allowed = sys.argv[1], set(sys.argv[2:])
    modules = needed_qt_modules(program)
    extra = sorted(set(modules) - allowed)
    print(f"{program} needs Qt: {', '.join(modules) or 'nothing'}")
    if extra:
        print(f"not allowed: {', '.join(extra)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

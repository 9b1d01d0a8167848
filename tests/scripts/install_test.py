#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks what lands where.

Usage: install_test.py BUILD_DIR
"""

import os
import struct
import subprocess
import sys
import tempfile


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    build = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                       check=True, stdout=subprocess.DEVNULL)
        for name in ("kestrine", "kestrine-records"):
            if not os.access(os.path.join(prefix, "bin", name), os.X_OK):
                failures.append("bin/%s is not installed as a program" % name)
        help_file = os.path.join(prefix, "share", "kestrine", "Kestrine.qch")
        if not os.path.isfile(help_file) or os.path.getsize(help_file) == 0:
            failures.append("share/kestrine/Kestrine.qch is missing")
        entry = os.path.join(prefix, "share", "applications", "kestrine.desktop")
        try:
            with open(entry, encoding="utf-8") as f:
                lines = f.read().splitlines()
            if lines[0] != "[Desktop Entry]":
                failures.append("the desktop entry does not begin with [Desktop Entry]")
            for wanted in ("Type=Application", "Exec=kestrine", "Icon=kestrine", "Name=Kestrine"):
                if wanted not in lines:
                    failures.append("the desktop entry lacks " + wanted)
        except OSError:
            failures.append("share/applications/kestrine.desktop is missing")
        for size in (16, 32, 48, 128, 256):
            icon = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size),
                                "apps", "kestrine.png")
            if not os.path.isfile(icon) or png_size(icon) != (size, size):
                failures.append("no %dx%d PNG icon at %s" % (size, size, os.path.relpath(icon, prefix)))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks what lands where, and that each
installed program runs from there.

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


PROGRAMS = ("kestrine", "kestrine-records", "kestrine-cli", "orvane-sim")


def version_failure(program, name, env=None):
    """Why `program --version` does not answer "NAME VERSION" and exit 0, or None. Run without a
    display, so a program that opened a window to answer fails."""
    env = dict(os.environ if env is None else env)
    for variable in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(variable, None)
    try:
        run = subprocess.run([program, "--version"], env=env, capture_output=True, text=True,
                             timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return "%s --version did not run: %s" % (name, e)
    words = run.stdout.split()
    if run.returncode != 0 or len(words) != 2 or words[0] != name:
        return "%s --version answered %r, exit %d, errors %r" % (
            name, run.stdout, run.returncode, run.stderr)
    return None


def program_failures(prefix, env=None):
    failures = []
    for name in PROGRAMS:
        program = os.path.join(prefix, "bin", name)
        if not os.access(program, os.X_OK):
            failures.append("bin/%s is not installed as a program" % name)
            continue
        failure = version_failure(program, name, env)
        if failure:
            failures.append(failure)
    return failures


def main():
    build = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                       check=True, stdout=subprocess.DEVNULL)
        failures += program_failures(prefix)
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

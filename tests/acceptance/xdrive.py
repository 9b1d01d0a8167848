"""Drives programs on an X display from outside, as a user would: real key and pointer events
through XTest (xdotool), windows found by title, pictures taken with import.

Every wait is for a condition, polled until a time limit; a limit that passes raises Failure
with what was expected and what was seen last.
"""

import glob
import os
import re
import subprocess
import time


class Failure(Exception):
    """A check that did not hold: the text says what was expected and what was seen."""


def run(*args, check=True, timeout=30):
    done = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout)
    if check and done.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                              done.stderr.strip()))
    return done.stdout


# A loaded machine is slow; the limits are generous and cost nothing when things go well.
SLOW = float(os.environ.get("KESTRINE_ACCEPTANCE_SLOW", "1"))


def wait_for(condition, what, timeout=15.0, seen=lambda: None):
    """Polls condition() until it returns something true, which is returned."""
    deadline = time.monotonic() + timeout * SLOW
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            last = seen()
            raise Failure("expected %s within %.0f s%s" % (
                what, timeout * SLOW, "; saw " + last if last else ""))
        time.sleep(0.05)


class Window:
    def __init__(self, wid, pid, title):
        self.id = wid
        self.pid = pid
        self.title = title

    def __repr__(self):
        return "%s %r" % (hex(self.id), self.title)


def managed_windows():
    """The windows the window manager manages, with their process and title."""
    windows = []
    for line in run("wmctrl", "-lp", check=False).splitlines():
        parts = line.split(None, 4)
        if len(parts) >= 4:
            windows.append(Window(int(parts[0], 16), int(parts[2]),
                                  parts[4] if len(parts) == 5 else ""))
    return windows


def titles_of(pid):
    return ", ".join(repr(w.title) for w in managed_windows() if w.pid == pid) or "no window"


def find_window(pid, title):
    """The managed window of the process with exactly this title (a compiled pattern matches
    the whole title), or None."""
    for w in managed_windows():
        if w.pid != pid:
            continue
        if (title.fullmatch(w.title) if isinstance(title, re.Pattern) else w.title == title):
            return w
    return None


def wait_window(pid, title, timeout=15.0, what=None):
    return wait_for(lambda: find_window(pid, title),
                    what or "a window titled %r" % getattr(title, "pattern", title),
                    timeout, lambda: titles_of(pid))


def wait_window_gone(pid, title, timeout=15.0):
    wait_for(lambda: find_window(pid, title) is None,
             "the window %r to close" % getattr(title, "pattern", title), timeout,
             lambda: titles_of(pid))


def geometry(wid):
    """Absolute x, y, width and height of a window, and whether it is viewable."""
    out = run("xwininfo", "-id", str(wid), check=False)
    values = {}
    for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                      ("w", "Width"), ("h", "Height")):
        m = re.search(r"^\s*%s:\s*(-?\d+)" % name, out, re.M)
        values[key] = int(m.group(1)) if m else 0
    values["viewable"] = "IsViewable" in out
    return values


def popups(pid):
    """The viewable windows of the process that the window manager does not manage (menus,
    drop-down lists, calendars)."""
    managed = {w.id for w in managed_windows()}
    found = []
    out = run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False)
    for line in out.split():
        wid = int(line)
        if wid in managed:
            continue
        info = run("xwininfo", "-id", str(wid), check=False)
        if "Override Redirect State: yes" in info and "IsViewable" in info:
            found.append(wid)
    return found


def activate(window):
    """Brings the window to the front with the keyboard focus, so that keys reach it."""
    def active():
        run("xdotool", "windowactivate", str(window.id), check=False)
        out = run("xdotool", "getactivewindow", check=False).strip()
        return out.isdigit() and int(out) == window.id
    wait_for(active, "the window %r to take the focus" % window.title, 10)


def key(*names):
    """Presses keys through XTest (xdotool key names: ctrl+s, Return, Prior, ...)."""
    run("xdotool", "key", "--delay", "40", *names)


def key_repeat(name, count):
    run("xdotool", "key", "--delay", "15", "--repeat", str(count), name)


def type_text(text):
    run("xdotool", "type", "--delay", "25", text)


def click(x, y, button=1):
    """A click at an absolute screen position."""
    run("xdotool", "mousemove", "--sync", str(x), str(y))
    run("xdotool", "click", str(button))


def click_in(window, x, y, button=1):
    g = geometry(window.id)
    click(g["x"] + x, g["y"] + y, button)


class Picture:
    """A screenshot as rows of RGB pixels."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (self.width, self.height))
            f.write(self.data)


def screenshot(wid="root"):
    """The window's picture (PPM from import, read here)."""
    raw = subprocess.run(["import", "-window", str(wid), "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=30).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", raw)
    if not m:
        raise Failure("import gave no picture of window %s" % wid)
    width, height = int(m.group(1)), int(m.group(2))
    return Picture(width, height, raw[m.end():m.end() + width * height * 3])


def wait_file(pattern, timeout=15.0, what=None):
    """The first file matching the glob pattern that exists with content."""
    def found():
        for path in sorted(glob.glob(pattern)):
            if os.path.isfile(path) and os.path.getsize(path) > 0:
                return path
        return None
    return wait_for(found, what or "a file %s" % pattern, timeout)


def clipboard():
    return run("xclip", "-o", "-selection", "clipboard", check=False, timeout=10)

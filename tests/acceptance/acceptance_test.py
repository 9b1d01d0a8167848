#!/usr/bin/env python3
"""The acceptance run: the installed programs, started as a user starts them, against
orvane-sim with the demo data, driven from outside with real key and pointer events.

Each case starts its own simulator on a fresh copy of the demo data and its own programs, so
one failing case hides nothing of the others; inside a case a check that fails is noted and the
case goes on where it can.

Usage: acceptance_test.py BUILD_DIR [CASE]...   (under tests/scripts/with_window_manager.sh)
"""

import calendar
import csv
import datetime
import glob
import io
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import traceback
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xdrive  # noqa: E402
from xdrive import Failure  # noqa: E402

SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer")
SIGNED_ON = "Kestrine - 127.0.0.1"
AQUA = (0, 255, 255)

# The xdg-open the exported file goes to: it keeps a copy, with the file's extension, where the
# test reads it.
XDG_OPEN = r"""#!/usr/bin/env python3
import os, shutil, sys, time, urllib.parse
target = sys.argv[-1]
if target.startswith("file://"):
    target = urllib.parse.unquote(urllib.parse.urlparse(target).path)
out = os.environ["KESTRINE_ACCEPTANCE_OPENED"]
copy = os.path.join(out, "%d" % time.monotonic_ns())
shutil.copy(target, copy + ".part")
os.rename(copy + ".part", copy + os.path.splitext(target)[1])
"""
# The folder dialog's file types.
CSV_FILE = "CSV file (*.csv)"
WORKBOOK = "Excel workbook (*.xlsx)"
FILE_TYPES = (CSV_FILE, WORKBOOK)

# Reads a workbook back as a spreadsheet would, with Debian's openpyxl (for Debian's
# interpreter, which need not be the one running this): each row's cells as [type, value].
WORKBOOK_READER = r"""
import datetime, json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).active
def cell(c):
    v = c.value
    return [type(v).__name__, v.isoformat() if isinstance(v, datetime.datetime) else v]
json.dump([[cell(c) for c in row] for row in sheet.iter_rows()], sys.stdout)
"""


class Program:
    """One program started as its own process, its standard error kept for the sanitizers."""

    def __init__(self, session, name, argv):
        self.name = name
        self.err_path = os.path.join(session.dir, "%s-%d.err" % (name, len(session.programs)))
        with open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(argv, cwd=session.home, env=session.env,
                                            stdout=subprocess.DEVNULL, stderr=err)
        self.pid = self.process.pid
        session.programs.append(self)

    def stderr(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def expect_clean_exit(self, session, timeout=10.0):
        """The program ends by itself within the limit, with status 0 and no sanitizer report."""
        started = time.monotonic()
        try:
            status = self.process.wait(timeout=timeout * xdrive.SLOW)
        except subprocess.TimeoutExpired:
            try:
                status = self.process.wait(timeout=20)
                late = "it took %.0f s more" % (time.monotonic() - started - timeout * xdrive.SLOW)
            except subprocess.TimeoutExpired:
                status, late = None, "still running 20 s later"
            session.check(False, "%s: expected to exit within %.0f s of closing; %s (windows: %s)"
                          % (self.name, timeout * xdrive.SLOW, late, xdrive.titles_of(self.pid)))
            if status is None:
                return
        session.check(status == 0, "%s: expected exit status 0; saw %d" % (self.name, status))
        text = self.stderr()
        for report in SANITIZER_REPORTS:
            if report in text:
                at = text.index(report)
                session.check(False, "%s: expected no sanitizer report on standard error; saw:\n%s"
                              % (self.name, text[at:at + 700]))
                break


class Session:
    """A fresh simulator, settings folder, home folder and xdg-open for one case."""

    def __init__(self, world, name):
        self.world = world
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="acceptance-%s-" % name)
        self.failures = []
        self.programs = []
        self.home = os.path.join(self.dir, "home")
        self.opened = os.path.join(self.dir, "opened")
        stubs = os.path.join(self.dir, "bin")
        settings = os.path.join(self.dir, "settings")
        for folder in (self.home, self.opened, stubs, os.path.join(settings, "user")):
            os.makedirs(folder)
        with open(os.path.join(stubs, "xdg-open"), "w") as f:
            f.write(XDG_OPEN)
        os.chmod(os.path.join(stubs, "xdg-open"), 0o755)
        self.db = os.path.join(self.dir, "demo.db")
        shutil.copy(world.template_db, self.db)
        self.sim_out = os.path.join(self.dir, "sim.out")
        with open(self.sim_out, "w") as out, open(os.path.join(self.dir, "sim.err"), "w") as err:
            self.sim = subprocess.Popen([world.sim, "--port", "0", "--data", self.db],
                                        stdout=out, stderr=err)
        line = xdrive.wait_for(self.sim_line, "orvane-sim to report its port", 15)
        self.port = int(line.rsplit(":", 1)[1])
        with open(os.path.join(settings, "user", "registry.txt"), "w") as f:
            f.write("[Software\\Orvane\\Broker\\Servers]\n127.0.0.1,%d=\n" % self.port)
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "KESTRINE_SETTINGS_DIR": settings,
            "KESTRINE_ACCEPTANCE_OPENED": self.opened,
            "PATH": stubs + os.pathsep + env.get("PATH", ""),
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "ASAN_OPTIONS": env.get("ASAN_OPTIONS", "detect_leaks=1"),
            "LSAN_OPTIONS": env.get("LSAN_OPTIONS",
                                    "suppressions=" + world.lsan_suppressions),
        })
        env.pop("SESSION_MANAGER", None)
        self.env = env

    def sim_line(self):
        with open(self.sim_out) as f:
            line = f.readline().strip()
        return line if line.startswith("orvane-sim listening on ") else None

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def start(self, name, *args):
        return Program(self, name, [self.world.programs[name]] + list(args))

    def close(self, keep):
        for program in self.programs:
            if program.process.poll() is None:
                program.process.kill()
                program.process.wait()
        self.sim.terminate()
        try:
            self.sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.sim.kill()
            self.sim.wait()
        if keep:
            print("  pictures and standard error of this case are in %s" % self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    def orders(self):
        """Order date (yyyymmdd), cost and item count of every order, by entry number."""
        with sqlite3.connect("file:%s?mode=ro" % self.db, uri=True) as db:
            return {str(ien): (date, cost, items) for ien, date, cost, items in db.execute(
                "SELECT ien, order_date, total_cost, line_count FROM purchase_order")}


# ---- the desktop program's windows

def splash_of(program):
    """The splash: the process's viewable 450 x 250 window."""
    for w in xdrive.managed_windows():
        g = xdrive.geometry(w.id)
        if w.pid == program.pid and (g["w"], g["h"]) == (450, 250) and g["viewable"]:
            return w
    return None


def main_menu_of(program):
    for w in xdrive.managed_windows():
        if w.pid == program.pid and w.title == "Kestrine" and \
                (xdrive.geometry(w.id)["w"], xdrive.geometry(w.id)["h"]) != (450, 250):
            return w
    return None


def start_kestrine(session):
    """The program started and past its splash, nothing pressed meanwhile."""
    program = session.start("kestrine")
    main = xdrive.wait_for(lambda: main_menu_of(program), "the main menu titled 'Kestrine'",
                           30, lambda: xdrive.titles_of(program.pid))
    shown = time.monotonic()
    xdrive.wait_for(lambda: time.monotonic() - shown > 2.5 and not splash_of(program),
                    "the splash gone about 2 s after the main menu came", 15)
    return program, main


def sign_on(program, main, access, verify, then=None):
    """Ctrl+S, the codes typed into the sign-on window; then() walks the windows that follow."""
    xdrive.activate(main)
    xdrive.key("ctrl+s")
    form = xdrive.wait_window(program.pid, "Orvane Sign-on", 20)
    xdrive.activate(form)
    xdrive.type_text(access)
    xdrive.key("Tab")
    xdrive.type_text(verify)
    xdrive.key("Return")
    if then:
        then()
    xdrive.wait_window(program.pid, SIGNED_ON, 20,
                       "the main menu's caption %r after sign-on" % SIGNED_ON)


def close_window(window):
    xdrive.run("wmctrl", "-ic", hex(window.id), check=False)


def client_top(picture):
    """The first row of the aqua client area below the menu bar."""
    for y in range(picture.height):
        if picture.pixel(4, y) == AQUA:
            return y
    raise Failure("expected the detail display's aqua client area; the picture has none")


class Display:
    """The detail display window and where its controls are (client area as laid out)."""

    def __init__(self, program, window):
        self.program = program
        self.window = window
        self.top = client_top(xdrive.screenshot(window.id))

    def click(self, x, y, button=1):
        xdrive.click_in(self.window, x, self.top + y, button)

    def picture(self):
        return xdrive.screenshot(self.window.id)


def open_display(session, program, main):
    xdrive.activate(main)
    xdrive.key("ctrl+l")
    notice = xdrive.wait_window(program.pid,
                                "Users must ensure the confidentiality of this information")
    xdrive.activate(notice)
    xdrive.key("Return")
    window = xdrive.wait_for(
        lambda: next((w for w in xdrive.managed_windows()
                      if w.pid == program.pid and w.title == SIGNED_ON and w.id != main.id),
                     None),
        "the detail display after the notice", 15, lambda: xdrive.titles_of(program.pid))
    xdrive.activate(window)
    return Display(program, window)


def add_months(day, months):
    """The date months later, its day clamped to the month's length, as the calendar moves."""
    index = day.year * 12 + day.month - 1 + months
    year, month = divmod(index, 12)
    return datetime.date(year, month + 1, min(day.day, calendar.monthrange(year, month + 1)[1]))


def calendar_popup(program, timeout=5.0):
    return xdrive.wait_for(lambda: (xdrive.popups(program.pid) or [None])[0],
                           "a calendar to drop down", timeout)


def highlighted_day(popup):
    """The centre and size of the calendar's highlighted day (the highlight colour's block
    below the navigation bar and the weekday row)."""
    picture = xdrive.screenshot(popup)
    g = xdrive.geometry(popup)
    hits = [(x, y) for y in range(picture.height * 3 // 10, picture.height)
            for x in range(picture.width) if _is_highlight(picture.pixel(x, y))]
    if len(hits) < 30:
        raise Failure("expected a highlighted day in the calendar; found none")
    xs = [x for x, _ in hits]
    ys = [y for _, y in hits]
    return ((min(xs) + max(xs)) // 2 + g["x"], (min(ys) + max(ys)) // 2 + g["y"],
            max(ys) - min(ys) + 1, g["y"] + g["h"])


def _is_highlight(pixel):
    r, g, b = pixel
    return b > 150 and r < 120 and b - r > 80


def pick_dates(session, display, use_ctrl_e=True):
    """The beginning date by keyboard (Ctrl+B, PageUp to December 2019, arrows to the 20th,
    Enter), the ending date by the calendar (it opens at the beginning date: a click on the day
    some weeks below the highlighted one, into January 2020). Returns the two dates as the
    program should have taken them."""
    today = datetime.date.today()
    back = (today.year - 2019) * 12 + today.month - 12
    shown = add_months(today, -back)
    begin = datetime.date(2019, 12, 20)
    xdrive.activate(display.window)
    xdrive.key("ctrl+b")
    calendar_popup(display.program)
    xdrive.key_repeat("Prior", back)
    if shown.day != begin.day:
        xdrive.key_repeat("Right" if shown.day < begin.day else "Left", abs(begin.day - shown.day))
    xdrive.key("Return")
    xdrive.wait_for(lambda: not xdrive.popups(display.program.pid),
                    "the beginning calendar to close on Enter", 5)

    popup = None
    if use_ctrl_e:
        xdrive.key("ctrl+e")
        try:
            popup = calendar_popup(display.program, 4)
        except Failure as e:
            session.check(False, "Ctrl+E after a date picked by keyboard: %s" % e)
    if popup is None:
        display.click(440 + 63, 12 + 12)  # "Select Ending Date"
        popup = calendar_popup(display.program)
    x, y, cell, bottom = highlighted_day(popup)
    weeks = min(3, int((bottom - y - cell // 2) // cell))
    if weeks < 2:
        raise Failure("expected the calendar to open at %s with two weeks below it" % begin)
    xdrive.click(x, y + weeks * cell)
    end = begin + datetime.timedelta(days=7 * weeks)
    xdrive.wait_for(lambda: not xdrive.popups(display.program.pid),
                    "the ending calendar to close on a click on a day", 5)
    if display_orders(display):
        return begin, end
    session.check(False, "expected the ending calendar to open at the beginning date %s; "
                  "a day %d weeks below its highlighted one made Display say 'Over Limit'"
                  % (begin, weeks))
    # It opened at today, as it seems: from there back to January 2020 by keyboard.
    clicked = today + datetime.timedelta(days=7 * weeks)
    end = datetime.date(2020, 1, 10)
    months = (clicked.year - 2020) * 12 + clicked.month - 1
    display.click(440 + 63, 12 + 12)
    calendar_popup(display.program)
    xdrive.key_repeat("Prior", months)
    day = add_months(clicked, -months).day
    if day != end.day:
        xdrive.key_repeat("Right" if day < end.day else "Left", abs(end.day - day))
    xdrive.key("Return")
    if not display_orders(display):
        raise Failure("expected orders from %s to %s after Display; it said 'Over Limit'"
                      % (begin, end))
    return begin, end


def display_orders(display):
    """Ctrl+D; true once the main grid holds orders, false after an 'Over Limit' (answered)."""
    xdrive.activate(display.window)
    xdrive.key("ctrl+d")
    def outcome():
        limit = xdrive.find_window(display.program.pid, "Over Limit")
        if limit:
            return limit
        # The grid's second data row gains text.
        return _row_has_text(display.picture(), display.top + 88 + 18 * 2 + 4, 8, 400)
    result = xdrive.wait_for(outcome, "orders in the main grid after Display", 30)
    if isinstance(result, xdrive.Window):
        xdrive.activate(result)
        xdrive.key("Return")
        xdrive.wait_window_gone(display.program.pid, "Over Limit")
        return False
    return True


def _row_has_text(picture, y, x0, x1, band=10):
    dark = 0
    for yy in range(y, min(y + band, picture.height)):
        for x in range(x0, min(x1, picture.width)):
            r, g, b = picture.pixel(x, yy)
            if r < 100 and g < 100 and b < 100:
                dark += 1
    return dark > 15


def heading_borders(display):
    """The x of each column border in the main grid's heading row: a grey that runs through
    the whole row, where text does not."""
    picture = display.picture()
    top = display.top + 88
    borders = []
    for x in range(8, picture.width - 20):
        column = [picture.pixel(x, top + dy) for dy in range(3, 14)]
        if all(p == column[0] and p[0] == p[1] == p[2] and p[0] < 200 for p in column):
            if not borders or x - borders[-1] > 3:
                borders.append(x)
    return [8] + borders


def click_heading(display, column):
    borders = heading_borders(display)
    if len(borders) < column + 1:
        raise Failure("expected the heading of column %d in view; found %d column borders"
                      % (column, len(borders)))
    # The last column in view may run on past the grid's right edge.
    right = borders[column + 1] if len(borders) > column + 1 else borders[column] + 40
    display.click((borders[column] + right) // 2, 88 + 9)
    try:
        box = xdrive.wait_for(lambda: xdrive.find_window(display.program.pid, "Information"),
                              "", 1.5)
    except Failure:
        return None
    xdrive.activate(box)
    xdrive.key("Return")
    return "expected a click on heading %d to start no item query; an 'Information' box came" \
        % column


def item_grid_top(display):
    """Where the item grid starts: as laid out, 39 px below the main grid's bottom edge, the
    first aqua pixel down the left of the main grid (the window may have been resized)."""
    picture = display.picture()
    for y in range(display.top + 88 + 20, picture.height):
        if picture.pixel(12, y) == AQUA:
            return y + 363 - (88 + 236)
    raise Failure("expected the main grid to end above the window's bottom")


def read_csv(path):
    raw = open(path, "rb").read()
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError:
        text = raw.decode("cp1252")
    return list(csv.reader(io.StringIO(text)))


def export(session, display, folder, expect_question, offered=None, pick=None):
    """Excel, the security reminder, the folder typed into the folder dialog; the copy that
    xdg-open was given. With offered, the dialog's file-type choice is checked to come up with
    that type; with pick, that type is chosen there."""
    def handed():
        return {p for p in glob.glob(os.path.join(session.opened, "*"))
                if not p.endswith(".part")}
    before = handed()
    known = {w.id for w in xdrive.managed_windows()}
    display.click(574 + 43, 55 + 13)  # "Excel"
    reminder = xdrive.wait_window(display.program.pid, "Security Reminder")
    xdrive.activate(reminder)
    xdrive.key("Return")
    known.add(reminder.id)
    dialog = xdrive.wait_for(
        lambda: next((w for w in xdrive.managed_windows()
                      if w.pid == display.program.pid and w.id not in known), None),
        "the folder dialog", 15, lambda: xdrive.titles_of(display.program.pid))
    xdrive.activate(dialog)
    xdrive.type_text(folder)
    if offered or pick:
        shown = choose_file_type(display.program, pick)
        if offered:
            session.check(shown == offered, "expected the folder dialog to come up with the "
                          "file type %r; it came up with %r" % (offered, shown))
    xdrive.key("Return")
    if expect_question:
        question = xdrive.wait_for(
            lambda: next((w for w in xdrive.managed_windows()
                          if w.pid == display.program.pid and w.id not in known | {dialog.id}),
                         None),
            "the question whether to create the folder", 10,
            lambda: xdrive.titles_of(display.program.pid))
        xdrive.activate(question)
        xdrive.key("alt+y")
    def opened():
        new = handed() - before
        return sorted(new)[0] if new else None
    return xdrive.wait_for(opened, "the exported file handed to xdg-open", 20)


def choose_file_type(program, pick):
    """In the folder dialog, its focus in the folder's name: the file-type choice (the next
    control) dropped down with F4, the type it shows read off its highlighted item and, with
    pick, that type's item clicked; the focus back in the name. The type shown."""
    # The pointer away from where the list drops down: an item under it would be highlighted.
    xdrive.run("xdotool", "mousemove", "--sync", "0", "0")
    # Tab also closes the list of names completing the folder typed.
    xdrive.key("Tab")
    xdrive.wait_for(lambda: not xdrive.popups(program.pid),
                    "the folder name's completions to close on Tab", 5)
    def dropped():
        xdrive.key("F4")
        try:
            return xdrive.wait_for(lambda: (xdrive.popups(program.pid) or [None])[0], "", 2)
        except Failure:
            return None
    popup = xdrive.wait_for(dropped, "the file-type list to drop down on F4", 10)
    g = xdrive.geometry(popup)
    picture = xdrive.screenshot(popup)
    rows = [y for y in range(picture.height) for x in range(0, picture.width, 4)
            if _is_highlight(picture.pixel(x, y))]
    if not rows:
        raise Failure("expected a highlighted item in the file-type list; found none")
    # The list holds the types one below the other, each as tall as the other.
    shown = FILE_TYPES[min(len(FILE_TYPES) - 1,
                           (sum(rows) // len(rows)) * len(FILE_TYPES) // picture.height)]
    if pick:
        item = FILE_TYPES.index(pick)
        xdrive.click(g["x"] + g["w"] // 2,
                     g["y"] + (2 * item + 1) * g["h"] // (2 * len(FILE_TYPES)))
    else:
        xdrive.key("Escape")
    xdrive.wait_for(lambda: not xdrive.popups(program.pid), "the file-type list to close", 5)
    xdrive.key("shift+Tab")
    return shown


def orders_between(orders, begin, end):
    """The entry numbers of the orders dated from begin to end."""
    return {ien for ien, (date, _, _) in orders.items()
            if int(begin.strftime("%Y%m%d")) <= date <= int(end.strftime("%Y%m%d"))}


def sorted_check(session, values, what):
    wrong = next((i for i in range(1, len(values)) if values[i] < values[i - 1]), None)
    return session.check(wrong is None, "expected the rows in %s; row %s (%r) comes after %r"
                         % (what, wrong, values[wrong] if wrong else None,
                            values[wrong - 1] if wrong else None))


def text_key(text):
    # The grid's own text order: letter case ignored for A to Z, then code units.
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in text)


def close_kestrine(session, program, main, display=None):
    if display is not None:
        xdrive.activate(display.window)
        xdrive.key("ctrl+c")
        try:
            xdrive.wait_for(lambda: find_other(program, main) is None,
                            "the detail display to close on Ctrl+C", 10)
        except Failure as e:
            session.check(False, str(e))
            close_window(display.window)
    close_window(main)
    program.expect_clean_exit(session)


def find_other(program, main):
    return next((w for w in xdrive.managed_windows()
                 if w.pid == program.pid and w.id != main.id), None)


# ---- the cases

def case_start_and_plain_user(session):
    program = session.start("kestrine")
    seen = xdrive.wait_for(lambda: splash_of(program), "the 450 x 250 splash", 30)
    started = time.monotonic()
    xdrive.wait_for(lambda: not splash_of(program), "the splash to go after its 2 s", 15)
    session.check(time.monotonic() - started < 10 * xdrive.SLOW,
                  "expected the splash to go after about 2 s; it stayed %.1f s"
                  % (time.monotonic() - started))
    main = xdrive.wait_for(lambda: main_menu_of(program), "the main menu titled 'Kestrine'")
    session.check(main.id != seen.id, "expected the main menu to be a window of its own")
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    close_kestrine(session, program, main)


def case_two_division_user(session):
    program, main = start_kestrine(session)
    def division():
        window = xdrive.wait_window(program.pid, "Select Division")
        xdrive.activate(window)
        xdrive.key("Return")
    sign_on(program, main, "DEMO2MOR", "MORVERIFY2", division)
    close_kestrine(session, program, main)


def case_expired_code_user(session):
    program, main = start_kestrine(session)
    new_code = "NEWCODE2027X"
    def change():
        warning = xdrive.wait_window(program.pid, "Warning")
        xdrive.activate(warning)
        xdrive.key("Return")
        window = xdrive.wait_window(program.pid, "Change Orvane Verify Code")
        xdrive.activate(window)
        for field, text in (("alt+o", "ELLVERIFY3"), ("alt+n", new_code), ("Tab", new_code)):
            xdrive.key(field, "ctrl+a")
            xdrive.type_text(text)
        xdrive.key("Return")
        told = xdrive.wait_for(lambda: next((w for w in xdrive.managed_windows()
                                             if w.pid == program.pid and w.title == "Kestrine"
                                             and w.id != main.id), None),
                               "the word that the verify code has been changed", 15,
                               lambda: xdrive.titles_of(program.pid))
        xdrive.activate(told)
        xdrive.key("Return")
    sign_on(program, main, "DEMO3ELL", "ELLVERIFY3", change)
    close_kestrine(session, program, main)
    # The new code is the one that signs on now.
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO3ELL", new_code)
    close_kestrine(session, program, main)


def case_orders_sort_export_items(session):
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    display = open_display(session, program, main)
    begin, end = pick_dates(session, display)
    # Wider, as a clerk makes it to see the Vendor column beside the costs.
    resize(display, 1270, 900)
    orders = session.orders()
    wanted = orders_between(orders, begin, end)

    folder = os.path.join(session.home, "exports", "detail")
    rows = None
    for heading, number, question in (("Cost", 4, True), ("Date", 1, False),
                                      ("Vendor", 11, False)):
        problem = click_heading(display, number)
        if problem:
            session.check(False, problem)
        copy = export(session, display, folder, question)
        table = read_csv(copy)
        names = table[0]
        rows = [r for r in table[1:] if any(r)]
        if not session.check("IEN 442" in names and heading in names,
                             "expected the headings %r and 'IEN 442' in the export; saw %r"
                             % (heading, names)):
            break
        ien = names.index("IEN 442")
        got = [r[ien] for r in rows]
        session.check(set(got) == wanted,
                      "expected the orders from %s to %s (%d) in the export; saw %d, %d of "
                      "them outside the range" % (begin, end, len(wanted), len(got),
                                                  len(set(got) - wanted)))
        col = names.index(heading)
        if heading == "Cost":
            sorted_check(session, [float(r[col]) for r in rows],
                         "numeric order of Cost after a click on its heading")
        elif heading == "Date":
            sorted_check(session, [orders[r[ien]][0] for r in rows if r[ien] in orders],
                         "chronological order after a click on the Date heading")
        else:
            sorted_check(session, [text_key(r[col]) for r in rows],
                         "text order of Vendor after a click on its heading")
        exported = glob.glob(os.path.join(folder, "*.csv"))
        session.check(len(exported) == 1, "expected the export file in the typed folder %s; "
                      "saw %r" % (folder, exported))
        # The focus leaves the Excel button: the file goes.
        xdrive.activate(display.window)
        xdrive.key("Tab")
        try:
            xdrive.wait_for(lambda: not glob.glob(os.path.join(folder, "*.csv")),
                            "the export file deleted once the focus left Excel", 5)
        except Failure as e:
            session.check(False, str(e))

    # The item lines of an order with a few items, selected in the main grid.
    if rows:
        names = table[0]
        ien = names.index("IEN 442")
        pick = next((i for i, r in enumerate(rows[:8], 1)
                     if 3 <= orders.get(r[ien], (0, 0, 0))[2] <= 80), None)
        if session.check(pick is not None, "expected an order with 3 to 80 items among the "
                         "first rows"):
            item_top = item_grid_top(display)
            item_rows = [item_top + 18 * r + 4 for r in (2, 3)]
            before = display.picture()
            before.save(os.path.join(session.dir, "items-before.ppm"))
            session.check(not any(_row_has_text(before, y, 8, 600) for y in item_rows),
                          "expected the item grid empty before an order is selected")
            display.click(200, 88 + 18 * pick + 9)
            try:
                xdrive.wait_for(lambda: all(_row_has_text(display.picture(), y, 8, 600)
                                            for y in item_rows),
                                "item lines in the item grid for order %s (%d items)"
                                % (rows[pick - 1][ien], orders[rows[pick - 1][ien]][2]), 10)
            except Failure as e:
                session.check(False, str(e))
    close_kestrine(session, program, main, display)
    session.check(not glob.glob(os.path.join(folder, "*.csv")),
                  "expected no export file left after the window closed")


def folded(text):
    """A text as the filter box compares it: lower case, accents dropped."""
    return "".join(c for c in unicodedata.normalize("NFKD", text.lower())
                   if not unicodedata.combining(c))


def case_copy_and_filter(session):
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    display = open_display(session, program, main)
    pick_dates(session, display)
    folder = os.path.join(session.home, "exports", "filter")
    table = read_csv(export(session, display, folder, True))
    names, rows = table[0], [r for r in table[1:] if any(r)]
    vendor = names.index("Vendor")
    # A word of the first order's vendor, typed in upper case: the filter ignores letter case.
    word = next((w for w in rows[0][vendor].split() if len(w) > 2), rows[0][vendor])
    wanted = [r for r in rows if folded(word) in folded("\x1f".join(r))]
    session.check(0 < len(wanted) < len(rows) or len(rows) < 2,
                  "expected the word %r to pick some of the %d orders; it picks %d"
                  % (word, len(rows), len(wanted)))
    display.click(236 + 110, 38 + 9)  # the filter box
    xdrive.type_text(word.upper())
    time.sleep(0.5)
    shown = read_csv(export(session, display, folder, False))
    got = [r for r in shown[1:] if any(r)]
    session.check(got == wanted, "expected the %d orders holding %r in the export after "
                  "filtering, in the grid's order; saw %d" % (len(wanted), word, len(got)))

    lines = copy_with_headings(display)
    session.check(lines[0].split("\t") == names,
                  "expected the headings as the first copied line; saw %r" % lines[0][:200])
    session.check(len(lines) == 2 and wanted and lines[1].split("\t") == wanted[0],
                  "expected the first order shown as the second copied line; saw %r"
                  % lines[1:][:2])
    html = xdrive.run("xclip", "-o", "-selection", "clipboard", "-t", "text/html",
                      check=False, timeout=10)
    cell = wanted[0][vendor] if wanted else ""
    escaped = cell.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") \
        .replace('"', "&quot;")
    session.check("<th>Vendor</th>" in html and "<td>%s</td>" % escaped in html,
                  "expected an HTML table with the Vendor heading and %r; saw %r"
                  % (escaped, html[:300]))
    close_kestrine(session, program, main, display)


def copy_with_headings(display):
    """The order grid's selected rows (the first order shown, at first) copied with the headings
    with Ctrl+Shift+Insert: the lines of tab-separated text on the clipboard."""
    xdrive.activate(display.window)
    xdrive.key("ctrl+g", "ctrl+shift+Insert")
    def copied():
        text = xdrive.clipboard()
        return text if "\t" in text else None
    text = xdrive.wait_for(copied, "tab-separated rows on the clipboard", 10)
    return text.rstrip("\n").split("\n")


def read_workbook(path):
    """The workbook's rows, each cell as (type, value): dates as datetime.datetime."""
    rows = json.loads(xdrive.run("/usr/bin/python3", "-c", WORKBOOK_READER, path, timeout=60))
    return [[(t, datetime.datetime.fromisoformat(v) if t == "datetime" else v) for t, v in row]
            for row in rows]


def case_workbook_export_remembered(session):
    """The export's file type set to Excel workbook in the folder dialog: the workbook holds
    the orders of the range as numbers, dates and strings, and the next export's dialog, and
    the one after a restart, come up with that type."""
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    display = open_display(session, program, main)
    begin, end = pick_dates(session, display)
    orders = session.orders()
    wanted = orders_between(orders, begin, end)
    folder = os.path.join(session.home, "exports", "workbook")
    copy = export(session, display, folder, True, offered=CSV_FILE, pick=WORKBOOK)
    written = glob.glob(os.path.join(folder, "*"))
    session.check(copy.endswith(".xlsx") and [p for p in written if p.endswith(".xlsx")],
                  "expected an .xlsx file in %s handed to xdg-open; saw %r in the folder and %r"
                  " handed" % (folder, written, copy))
    rows = read_workbook(copy)
    names = [v for _, v in rows[0]]
    body = [r for r in rows[1:] if any(v is not None for _, v in r)]
    session.check(len(rows) == len(wanted) + 1 and len(body) == len(wanted),
                  "expected the headings and the %d orders from %s to %s in the workbook; saw "
                  "%d rows" % (len(wanted), begin, end, len(rows)))
    columns = {n: names.index(n) for n in ("Date", "Cost", "# Line Item", "Vendor", "IEN 442")
               if n in names}
    if session.check(len(columns) == 5, "expected the headings Date, Cost, # Line Item, Vendor "
                     "and IEN 442 in the workbook; saw %r" % names):
        # Every order as the server holds it: its cost and count numbers, its date a date.
        got = set()
        for row in body:
            kind, ien = row[columns["IEN 442"]]
            got.add(ien)
            date, cost, items = orders.get(ien, (None, None, None))
            cells = {n: row[c] for n, c in columns.items()}
            typed = (kind == "str" and cells["Vendor"][0] == "str"
                     and cells["Cost"][0] in ("int", "float")
                     and cells["# Line Item"][0] in ("int", "float")
                     and cells["Date"][0] == "datetime")
            right = date is not None and cells["Date"][1].date() == datetime.datetime.strptime(
                str(date), "%Y%m%d").date() and abs(cells["Cost"][1] - float(cost)) < 0.005 \
                and cells["# Line Item"][1] == items
            if not session.check(typed and right, "expected order %r as a text entry number, "
                                 "a number cost %s, a number count %s and a date %s; saw %r"
                                 % (ien, cost, items, date, cells)):
                break
        session.check(got == wanted, "expected the orders from %s to %s in the workbook; %d "
                      "are missing, %d outside the range" % (begin, end, len(wanted - got),
                                                             len(got - wanted)))
        # The first row as the grid shows it, copied from the grid.
        lines = copy_with_headings(display)
        shown = dict(zip(lines[0].split("\t"), lines[1].split("\t"))) if len(lines) > 1 else {}
        first = {n: body[0][c][1] for n, c in columns.items()} if body else {}
        session.check(shown and shown.get("Vendor") == first.get("Vendor")
                      and shown.get("IEN 442") == first.get("IEN 442")
                      and float(shown.get("Cost") or "nan") == first.get("Cost")
                      and int(shown.get("# Line Item") or 0) == first.get("# Line Item"),
                      "expected the workbook's first order to be the grid's first row %r; saw %r"
                      % (shown, first))

    # The type is remembered: the next export writes a workbook as the dialog offers it.
    copy = export(session, display, folder, False, offered=WORKBOOK)
    session.check(copy.endswith(".xlsx"), "expected the next export, its file type as offered, "
                  "to hand a workbook to xdg-open; it handed %r" % copy)
    close_kestrine(session, program, main, display)
    # And after a restart.
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    display = open_display(session, program, main)
    begin, end = pick_dates(session, display, use_ctrl_e=False)
    wanted = orders_between(orders, begin, end)
    copy = export(session, display, folder, False, offered=WORKBOOK)
    session.check(copy.endswith(".xlsx") and len(read_workbook(copy)) == len(wanted) + 1,
                  "expected a workbook of the %d orders after a restart, its file type as "
                  "offered; xdg-open was handed %r" % (len(wanted), copy))
    close_kestrine(session, program, main, display)
    session.check(not glob.glob(os.path.join(folder, "*.xlsx")),
                  "expected no workbook left after the window closed")


def case_print_to_pdf(session):
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    display = open_display(session, program, main)
    begin, end = pick_dates(session, display, use_ctrl_e=False)
    known = {w.id for w in xdrive.managed_windows()}
    display.click(28 + 44, 479 + 13)  # "Print"
    dialog = xdrive.wait_for(
        lambda: next((w for w in xdrive.managed_windows()
                      if w.pid == program.pid and w.id not in known), None),
        "the print dialog", 15, lambda: xdrive.titles_of(program.pid))
    xdrive.activate(dialog)
    xdrive.key("Return")
    pdf = xdrive.wait_file(os.path.join(session.home, "*.pdf"), 30,
                           "a PDF file in the home folder from the print dialog")
    xdrive.wait_for(lambda: b"%%EOF" in open(pdf, "rb").read()[-64:], "the PDF finished", 20)
    info = xdrive.run("pdfinfo", pdf)
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+)", info, re.M)
    rows = sum(1 for _, (date, _, _) in session.orders().items()
               if int(begin.strftime("%Y%m%d")) <= date <= int(end.strftime("%Y%m%d")))
    # A landscape page of 8-point rows holds some tens of rows, never all of them nor one.
    session.check(-(-rows // 60) <= pages < rows,
                  "expected the printout of %d rows on %d to %d pages; saw %d pages"
                  % (rows, -(-rows // 60), rows - 1, pages))
    session.check(size and float(size.group(1)) > float(size.group(2)),
                  "expected landscape pages; saw %s" % (size.group(0) if size else info))
    close_kestrine(session, program, main, display)


def resize(display, width, height):
    """The window made width x height by the window manager; its new geometry once it has it."""
    small = xdrive.geometry(display.window.id)
    xdrive.run("wmctrl", "-ir", hex(display.window.id), "-e", "0,0,0,%d,%d" % (width, height))
    big = xdrive.wait_for(lambda: (lambda g: g if g["w"] > small["w"] + 200 else None)(
        xdrive.geometry(display.window.id)), "the detail display to take %d x %d"
        % (width, height), 10, lambda: "%(w)d x %(h)d" % xdrive.geometry(display.window.id))
    time.sleep(0.5)  # one repaint after the last configure event
    return small, big


def case_resize_grows_grids(session):
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    display = open_display(session, program, main)
    pick_dates(session, display, use_ctrl_e=False)
    try:
        small, big = resize(display, 1240, 960)
    except Failure as e:
        session.check(False, str(e))
        big = None
    if big:
        picture = display.picture()
        # Across the width, right of the laid-out grid: grid cells, not the window's ground.
        y = display.top + 88 + 18 * 3 + 9
        right = [picture.pixel(x, y) for x in range(900, big["w"] - 20)]
        cells = sum(1 for p in right if p == (255, 255, 255) or _is_highlight(p))
        session.check(cells > len(right) // 2,
                      "expected the main grid to take the extra width (%d px wider); right of "
                      "x=900 only %d of %d pixels are grid cells" % (big["w"] - small["w"],
                                                                    cells, len(right)))
        # Down a column through both grids: more rows of cells than the laid-out 236 + 110.
        column = [picture.pixel(200, yy) for yy in range(display.top, picture.height)]
        tall = sum(1 for p in column if p == (255, 255, 255) or _is_highlight(p))
        session.check(tall > 346 + (big["h"] - small["h"]) // 2,
                      "expected the grids to take the extra height (%d px taller); a column "
                      "through them crosses %d px of cells" % (big["h"] - small["h"], tall))
    close_kestrine(session, program, main, display)


def case_layout_remembered(session):
    """The detail display made larger, closed with its menu key, opens at that size again."""
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    display = open_display(session, program, main)
    try:
        _, big = resize(display, 1180, 860)
    except Failure as e:
        session.check(False, str(e))
        big = None
    close_kestrine(session, program, main, display)
    if big is None:
        return
    program, main = start_kestrine(session)
    sign_on(program, main, "DEMO1PAT", "PATVERIFY1")
    display = open_display(session, program, main)
    time.sleep(0.5)
    again = xdrive.geometry(display.window.id)
    session.check(abs(again["w"] - big["w"]) <= 2 and abs(again["h"] - big["h"]) <= 2,
                  "expected the detail display to open at its last size %(w)d x %(h)d" % big
                  + "; it opened at %(w)d x %(h)d" % again)
    close_kestrine(session, program, main, display)


def case_records_change_file_read_back(session):
    installed = os.path.join(session.world.prefix, "bin", "kestrine-records")
    session.check(os.access(installed, os.X_OK),
                  "expected kestrine-records installed in the prefix's bin; it is not "
                  "(the build's program runs instead)")
    with sqlite3.connect("file:%s?mode=ro" % session.db, uri=True) as db:
        names = [n for (n,) in db.execute(
            "SELECT value FROM rec_value WHERE file='440' AND parent='' AND field='.01' "
            "AND ien BETWEEN 10 AND 60 ORDER BY ien")]
        vendor = next(n for n in names
                      if sum(1 for m in names if m.startswith(n)) == 1 and db.execute(
                          "SELECT count(*) FROM rec_value WHERE file='440' AND field='.01' "
                          "AND value LIKE ?", (n + "%",)).fetchone()[0] == 1)
        ien = db.execute("SELECT ien FROM rec_value WHERE file='440' AND field='.01' AND "
                         "value=?", (vendor,)).fetchone()[0]
    city = "KESTREL FALLS"

    def show_vendor():
        program = session.start("kestrine-records", "--server", "127.0.0.1:%d" % session.port)
        form = xdrive.wait_window(program.pid, re.compile(r"Orvane Sign-on( — .*)?"), 30)
        xdrive.activate(form)
        xdrive.type_text("DEMO1PAT")
        xdrive.key("Tab")
        xdrive.type_text("PATVERIFY1")
        xdrive.key("Return")
        window = xdrive.wait_window(program.pid, re.compile(r"Kestrine Records - (?!not signed on).* on .*"), 20)
        session.check(window.title.count("Kestrine Records") == 1,
                      "expected the program's name once in its title; saw %r" % window.title)
        xdrive.activate(window)
        xdrive.key("alt+v")
        xdrive.type_text(vendor)
        xdrive.key("Return")
        xdrive.key("alt+h")
        xdrive.key("alt+c")
        return program, window

    def city_shown():
        xdrive.key("ctrl+a", "ctrl+c")
        return xdrive.clipboard().strip()

    program, window = show_vendor()
    shown = xdrive.wait_for(lambda: city_shown() or None, "vendor %s's city in the City field"
                            % vendor, 10)
    session.check(shown != city, "expected the vendor's city to be other than %r before" % city)
    xdrive.key("ctrl+a")
    xdrive.type_text(city)
    xdrive.key("Tab", "alt+i")  # File Changes

    def filed():
        with sqlite3.connect("file:%s?mode=ro" % session.db, uri=True) as db:
            row = db.execute("SELECT value FROM rec_value WHERE file='440' AND parent='' AND "
                             "ien=? AND field='1'", (ien,)).fetchone()
        return row and row[0] == city
    try:
        xdrive.wait_for(filed, "the city %r filed on the server for vendor %d" % (city, ien), 10)
    except Failure as e:
        session.check(False, str(e))
    close_window(window)
    program.expect_clean_exit(session)

    program, window = show_vendor()
    try:
        xdrive.wait_for(lambda: city_shown() == city, "the filed city %r read back after a "
                        "restart" % city, 10, city_shown)
    except Failure as e:
        session.check(False, str(e))
    close_window(window)
    program.expect_clean_exit(session)


CASES = [case_start_and_plain_user, case_two_division_user, case_expired_code_user,
         case_orders_sort_export_items, case_copy_and_filter, case_workbook_export_remembered,
         case_print_to_pdf, case_resize_grows_grids, case_layout_remembered, case_records_change_file_read_back]


class World:
    """What every case shares: the installed programs, the simulator, the demo data."""

    def __init__(self, build):
        self.dir = tempfile.mkdtemp(prefix="acceptance-")
        self.prefix = os.path.join(self.dir, "prefix")
        xdrive.run("cmake", "--install", build, "--prefix", self.prefix, timeout=300)
        records = os.path.join(self.prefix, "bin", "kestrine-records")
        if not os.access(records, os.X_OK):
            records = os.path.join(build, "records", "kestrine-records")
        self.programs = {"kestrine": os.path.join(self.prefix, "bin", "kestrine"),
                         "kestrine-records": records}
        self.sim = os.path.join(build, "sim", "orvane-sim")
        self.template_db = os.path.join(self.dir, "demo.db")
        xdrive.run(self.sim, "--init-demo", "--data", self.template_db, timeout=120)
        source = os.environ.get("KESTRINE_SOURCE_DIR",
                                os.path.join(os.path.dirname(__file__), "..", ".."))
        self.lsan_suppressions = os.path.abspath(
            os.path.join(source, "tests", "support", "lsan.supp"))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1])
    chosen = [c for c in CASES if len(sys.argv) < 3 or c.__name__[5:] in sys.argv[2:]]
    world = World(build)
    failed = []
    for case in chosen:
        name = case.__name__[5:]
        started = time.monotonic()
        session = Session(world, name)
        try:
            case(session)
        except Failure as e:
            session.failures.append(str(e))
        except Exception:
            session.failures.append(traceback.format_exc())
        if session.failures:
            try:
                xdrive.screenshot().save(os.path.join(session.dir, "screen.ppm"))
            except Exception:
                pass
        print("%s %s (%.1f s)" % ("FAIL" if session.failures else "ok  ", name,
                                   time.monotonic() - started))
        for failure in session.failures:
            print("  - " + failure.replace("\n", "\n    "))
        session.close(keep=bool(session.failures))
        if session.failures:
            failed.append(name)
        sys.stdout.flush()
    world.remove()
    print("%d of %d cases passed" % (len(chosen) - len(failed), len(chosen)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

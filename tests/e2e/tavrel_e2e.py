#!/usr/bin/env python3
"""End-to-end test of the real tavrel binary on its own Xvfb server, driven like a user with
xdotool: welcome box, interface window (a refused Connection says why), R with the live bank, S, saving it and exporting it
through the "Fichier" menu, a second S, opening the saved file (the labels describe it again), the
graph of channel 1 on it, and a close request that must end the program with exit code 0; then,
on the serial library and a fake tree of pty widgets, the interface window following a widget
plugged in and pulled out.
  tavrel_e2e.py PROGRAM [--artifacts DIR] [--step-timeout SECONDS]
Exit code 0 passed, 1 failed (a screenshot of the screen goes to DIR), 77 skipped (no Xvfb,
xdotool or libX11). Every step polls the screen with a time-out: no fixed sleep stands for a wait
on the program."""
import argparse
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11  # noqa: E402
from fake_tree import FakeTree  # noqa: E402
from menus import (enter_path, file_starting, open_menu, pick_entry, status_labels,  # noqa: E402
                   steady_labels)

SKIP = 77
RED, BLACK, WHITE = (255, 0, 0), (0, 0, 0), (255, 255, 255)
BLUE, CYAN, GREEN = (0, 0, 255), (0, 255, 255), (0, 255, 0)
WARNING = (255, 190, 0)
ERROR_BOXES = ("Erreur", "ERREUR")
TOTAL_SECONDS = 240
# Ouvrir, Enregistrer sous, Exporter, Enregistrements récents, Surveillance, its moments
FILE_ENTRIES = 6

# Bank geometry on the tab page: cell i in row r, column k has its bar at
# x = 38 k + 15, y = 260 r + 30 (19 x 215), its channel label at y = 260 r + 247 (19 x 13) and
# its level label at y = 260 r + 15.
BAR_HEIGHT, CELL_PITCH, ROW_PITCH = 215, 38, 260
CHANNEL_LABEL_Y, BAR_Y, LEVEL_LABEL_Y = 247, 30, 15
# The graph image sits at (10, 5) of the other tab page, inside its view's frame; its plot spans
# x 30..870, and y 30..520 (the title is above y 20).
GRAPH_X, GRAPH_Y, PLOT_LEFT, PLOT_RIGHT, PLOT_TOP, PLOT_BOTTOM = 10, 5, 30, 870, 20, 520


class Failure(Exception):
    pass


def die_with_parent():
    """In a child before exec: the kernel ends it if this test is killed before it can."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def stop_on_signal(number, _frame):
    raise SystemExit(128 + number)  # unwinds through Session.stop


class Session:
    """One Xvfb server and one tavrel process, both started and ended by this test only."""

    def __init__(self, program, step_timeout, workdir, artifacts):
        self.program, self.step_timeout, self.workdir = program, step_timeout, workdir
        self.artifacts = artifacts
        # Well inside CTest's time-out, so that this test always ends its own processes.
        self.deadline = time.monotonic() + TOTAL_SECONDS
        self.xvfb = self.tavrel = self.display = None

    def start_server(self):
        # -displayfd: the server picks a free display and writes its number when it is ready.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
            preexec_fn=die_with_parent,
            stderr=open(os.path.join(self.workdir, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + self.step_timeout
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 32)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise Failure("Xvfb did not report a display")
        self.name = ":" + number.strip().decode()
        self.display = x11.Display(self.name)

    def start_program(self, driver="sim", settings=None):
        env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM="xcb",
                   TAVREL_SIM_PACING="realtime", TAVREL_SIM_DEVICES="2", HOME=self.workdir,
                   XDG_RUNTIME_DIR=self.workdir, **(settings or {}))
        # No platform theme: Qt's own file dialogs, the same on every machine.
        for name in ("TAVREL_TEST_ANSWER", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR",
                     "QT_QPA_PLATFORMTHEME"):
            env.pop(name, None)
        self.stdout_path = os.path.join(self.workdir, "tavrel.out")
        self.stderr_path = os.path.join(self.workdir, "tavrel.err")
        self.tavrel = subprocess.Popen(
            [self.program, "--driver", driver], env=env, stdin=subprocess.DEVNULL,
            preexec_fn=die_with_parent,
            stdout=open(self.stdout_path, "w"), stderr=open(self.stderr_path, "w"))

    def stop(self):
        # Our connection goes first: Xlib ends the process when its server vanishes under it.
        if self.display is not None:
            self.display.close()
            self.display = None
        for process in (self.tavrel, self.xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    # ---- Looking ----

    def windows(self):
        return self.display.windows()

    def window(self, name):
        return next((w for w in self.windows() if w.name == name and not w.popup), None)

    def shot(self, window):
        return self.display.grab(window.x, window.y, window.width, window.height)

    def wait_for(self, what, check):
        """Polls check() until it gives something other than None or False."""
        deadline = min(time.monotonic() + self.step_timeout, self.deadline)
        while True:
            if self.tavrel.poll() is not None:
                raise Failure(f"{what}: the program ended with code {self.tavrel.returncode}")
            boxes = [w.name for w in self.windows() if w.name in ERROR_BOXES]
            if boxes:
                raise Failure(f"{what}: the program shows an error box {boxes[0]!r}")
            result = check()
            if result is not None and result is not False:
                return result
            if time.monotonic() > deadline:
                raise Failure(f"{what}: not seen within {self.step_timeout} s, or the test "
                              f"ran out of its {TOTAL_SECONDS} s")
            time.sleep(0.1)

    def painted(self, name):
        """The window once it is viewable and has painted over the server's black."""
        window = self.window(name)
        if window is None:
            return None
        image = self.shot(window)
        return window if image is not None and image.pixel(5, 5) != BLACK else None

    def new_popup(self, other_than=None):
        popups = [w for w in self.windows() if w.popup and w.wid != other_than]
        if not popups:
            return None
        image = self.shot(popups[-1])
        if image is None or image.pixel(popups[-1].width // 2, popups[-1].height // 2) == BLACK:
            return None
        return popups[-1]

    # ---- Acting ----

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], check=True, timeout=self.step_timeout,
                       env=dict(os.environ, DISPLAY=self.name), stdout=subprocess.DEVNULL)

    def focus(self, window):
        # No window manager runs: the test gives the input focus itself, and checks it took.
        def focused():
            self.xdotool("windowfocus", window.wid)
            out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True,
                                 timeout=self.step_timeout, env=dict(os.environ, DISPLAY=self.name))
            return out.stdout.strip() == str(window.wid)

        self.wait_for(f"input focus on {window.name!r}", focused)

    def keys(self, window, *keys):
        self.focus(window)
        self.xdotool("key", "--delay", 50, *keys)

    def click(self, window, x, y):
        self.xdotool("mousemove", window.x + x, window.y + y, "click", 1)

    def failure_screenshot(self, path):
        if self.display is not None:
            image = self.display.grab(0, 0, 1280, 1024)
            if image is not None:
                image.save_png(path)


# ---- Reading the main window ----

def find_bank(image):
    """The tab page's origin, found from channel label 0 (the topmost, leftmost blue pixel), once
    all 48 cells show their label colours where the geometry puts them."""
    corner = image.find(BLUE)
    if corner is None:
        return None
    origin = (corner[0] - 15, corner[1] - CHANNEL_LABEL_Y)
    for i in range(48):
        x, top = cell_position(origin, i)
        if image.pixel(x + 1, top + CHANNEL_LABEL_Y + 1) != BLUE or \
                image.pixel(x + 1, top + LEVEL_LABEL_Y + 1) != CYAN:
            return None
    return origin


def cell_position(origin, i):
    row, column = divmod(i, 24)
    return origin[0] + CELL_PITCH * column + 15, origin[1] + ROW_PITCH * row


def bar_levels(image, origin):
    """The filled height of each bar, counted up its middle; None if a bar has other colours."""
    levels = []
    for i in range(48):
        x, top = cell_position(origin, i)
        column = [image.pixel(x + 9, top + BAR_Y + dy) for dy in range(BAR_HEIGHT)]
        if any(p not in (RED, BLACK) for p in column):
            return None
        levels.append(column.count(RED))
    return levels


def filled_bars(image, origin):
    levels = bar_levels(image, origin)
    return levels if levels and any(levels) else None


def mode_label_text(image):
    """True when the black mode label (centred on x = 450 of the client area) shows text."""
    top = next((y for y in range(80) if image.pixel(450, y) == BLACK), None)
    if top is None:
        return None
    # Light ink, not only pure white: a text shrunk to fit the label is drawn antialiased.
    return any(sum(image.pixel(x, y)) > 3 * 160 for y in range(top + 1, top + 17)
               for x in range(404, 496))


def entry_box(image):
    """The red entry box (centred on x = 450, at the bottom) and its edges, or None."""
    top = next((y for y in range(560, image.height) if image.pixel(450, y) == RED), None)
    return None if top is None else image.crop(425, top - 4, 50, 28)


def curve_coverage(image, origin):
    """Share of the plot's columns holding a pixel of the green curve."""
    left = origin[0] + GRAPH_X + PLOT_LEFT + 5
    right = origin[0] + GRAPH_X + PLOT_RIGHT - 5
    columns = image.columns_with(GREEN, left, right, origin[1] + GRAPH_Y + PLOT_TOP,
                                 origin[1] + GRAPH_Y + PLOT_BOTTOM + 4)
    return len(columns) / (right - left)


# ---- The scenario ----

def welcome(s):
    box = s.wait_for("the welcome box 'TAvREl'", lambda: s.painted("TAvREl"))
    # "O" is the mnemonic of the French "Oui" ("&Oui"); the English "&Yes" would ignore it.
    s.keys(box, "o")
    s.wait_for("the welcome box answered with O, the key of Qt's French \"&Oui\" "
               "(qt6-translations-l10n)", lambda: s.window("TAvREl") is None)
    return s.wait_for("the main window 'Tavrel'", lambda: s.painted("Tavrel"))


def connect(s, main):
    menu = open_menu(s, main, 1, "Configuration")
    pick_entry(s, menu, 0, 2)  # "Interface", the first of two entries
    iw = s.wait_for("the window 'Interface DMX'", lambda: s.painted("Interface DMX"))
    before = s.shot(iw).crop(12, 12, 150, 16)
    s.click(iw, 100, 20)
    choices = s.wait_for("the list of widgets", s.new_popup)
    s.click(choices, choices.width // 2, choices.height * 3 // 4)  # the second of two widgets
    s.wait_for("the second widget picked",
               lambda: s.new_popup() is None and s.shot(iw).crop(12, 12, 150, 16) != before)
    state = s.shot(iw).crop(10, 100, 150, 20)
    s.click(iw, 100, 140)  # "Connection"
    s.wait_for("the connection state written", lambda: s.shot(iw).crop(10, 100, 150, 20) != state)
    refused_connection(s, main, iw)
    s.click(iw, 75, 230)  # "Fermer"
    s.wait_for("the interface window hidden", lambda: s.window("Interface DMX") is None)


def has_ink(image, left, top, width, height):
    """Dark text on the window's light face, in that area."""
    return any(sum(image.pixel(x, y)) < 3 * 100 for y in range(top, top + height)
               for x in range(left, left + width))


REASON_AREA = (10, 245, 230, 76)  # the lines under "Fermer"


def refused_connection(s, main, iw):
    """A second Connection of the widget held already is refused, and the window says why on
    the lines under its buttons, the health line in the warning colour."""
    if has_ink(s.shot(iw), *REASON_AREA):
        raise Failure("a reason shown under the buttons before any refusal")
    s.click(iw, 100, 140)  # "Connection" again
    s.wait_for("the reason of the refused Connection under the buttons",
               lambda: has_ink(s.shot(iw), *REASON_AREA))
    s.wait_for("the health line in the warning colour",
               lambda: s.shot(main).find(WARNING) is not None)
    s.shot(iw).save_png(os.path.join(s.artifacts, "e2e-refused.png"))


def menu_keys(s, main):
    """A menu left with Escape gives the keys back to the main window's commands at once."""
    open_menu(s, main, 1, "Configuration")
    s.xdotool("key", "Escape")  # to the open menu, which holds the keyboard
    s.wait_for("the menu closed by Escape", lambda: s.new_popup() is None)
    empty = s.wait_for("the empty entry box", lambda: entry_box(s.shot(main)))
    # Straight to the window that has the input focus: focusing it again would reset Qt's menu
    # bar by itself and hide the fault.
    s.xdotool("key", "7")
    s.wait_for("a digit typed after the menu shown in the entry",
               lambda: entry_box(s.shot(main)) not in (None, empty))
    s.keys(main, "BackSpace")
    s.wait_for("the entry emptied", lambda: entry_box(s.shot(main)) == empty)


TITLED = "Tavrel — e2e.tavrel"  # the main window's title once the recording has a file


def interface_close_box(s, main):
    """The interface window's close request hides it; the program goes on."""
    menu = open_menu(s, main, 1, "Configuration")
    pick_entry(s, menu, 0, 2)  # "Interface"
    iw = s.wait_for("the window 'Interface DMX'", lambda: s.painted("Interface DMX"))
    s.display.request_close(iw.wid)
    s.wait_for("the interface window hidden by its close request",
               lambda: s.window("Interface DMX") is None)
    s.wait_for("the main window still there after it", lambda: s.window(TITLED))


def listen(s, main):
    s.keys(main, "1", "r")
    origin = s.wait_for("the bank of 48 channels", lambda: find_bank(s.shot(main)))
    first = s.wait_for("a bar filled", lambda: filled_bars(s.shot(main), origin))
    s.wait_for("a bar moving", lambda: filled_bars(s.shot(main), origin) not in (None, first))
    s.wait_for("R running (mode label written)", lambda: mode_label_text(s.shot(main)))
    s.keys(main, "Escape")
    s.wait_for("R stopped (mode label empty)", lambda: mode_label_text(s.shot(main)) is False)
    return origin


def universe(s, main):
    """The "Univers" tab: N and the view's menu change how the cells print their levels; a
    cell's text comes under the pointer."""
    def grid():
        return s.shot(main).crop(57, 100, 864, 480)  # the 512 cells, in window coordinates

    bank = grid()
    s.click(main, 245, 62)  # the tab "Univers"
    decimal = s.wait_for("the Univers tab shown", lambda: grid() != bank and grid())
    s.keys(main, "n")
    percent = s.wait_for("the cells in percent after N", lambda: grid() != decimal and grid())
    s.xdotool("mousemove", main.x + 151, main.y + 203)  # channel 100's cell
    tip = s.wait_for("channel 100's text under the pointer", s.new_popup)
    if not (main.x + 100 < tip.x < main.x + 400 and main.y + 180 < tip.y < main.y + 260):
        raise Failure(f"the pointer's text away from the pointer: {tip}")
    s.xdotool("mousemove", main.x + 200, main.y + 40)  # off the view: the health line
    s.wait_for("the text gone with the pointer", lambda: s.new_popup() is None)
    s.xdotool("mousemove", main.x + 400, main.y + 480, "click", 3)
    menu = s.wait_for("the view's menu on a right click", s.new_popup)
    # "Niveaux en hexadécimal", third of five entries and a separator, about as tall as a sixth
    pick_entry(s, menu, 2, 6)
    s.wait_for("the cells in hexadecimal", lambda: grid() not in (decimal, percent))
    s.keys(main, "n")
    s.wait_for("the cells in decimal again after N", lambda: grid() == decimal)


def record(s, main, seconds):
    s.keys(main, "s")
    s.wait_for("S running (mode label written)", lambda: mode_label_text(s.shot(main)))
    time.sleep(seconds)  # the length of the recording, not a wait for the program
    s.keys(main, "Escape")
    s.wait_for("S stopped (mode label empty)", lambda: mode_label_text(s.shot(main)) is False)


def save_and_export(s, main):
    """Fichier > Enregistrer sous… and Fichier > Exporter… (CSV, the first kind offered)."""
    recording = os.path.join(s.workdir, "e2e.tavrel")
    pick_entry(s, open_menu(s, main, 0, "Fichier"), 1, FILE_ENTRIES)
    enter_path(s, "Enregistrer sous", recording)
    s.wait_for("the saved recording", lambda: file_starting(recording, b"\x89TAVREL\n"))
    s.wait_for("the title naming the saved file", lambda: s.window(TITLED))
    table = os.path.join(s.workdir, "e2e.csv")
    pick_entry(s, open_menu(s, main, 0, "Fichier"), 2, FILE_ENTRIES)
    enter_path(s, "Exporter", table)
    s.wait_for("the CSV export",
               lambda: file_starting(table, b"line,time_ms,start_code,status,slots,ch1,"))
    return recording


def open_recording(s, main, recording, labels):
    pick_entry(s, open_menu(s, main, 0, "Fichier"), 0, FILE_ENTRIES)
    enter_path(s, "Ouvrir", recording)
    s.wait_for("the labels of the opened recording",
               lambda: status_labels(s.shot(main)) == labels)
    s.wait_for("the title naming the opened file", lambda: s.window(TITLED))


def graph(s, main, origin):
    s.keys(main, "1", "a")
    s.wait_for("the curve of channel 1 across the plot",
               lambda: curve_coverage(s.shot(main), origin) > 0.95)


def follow_plugs(args, workdir):
    """The real program on the serial library and a fake tree of pty widgets: a widget plugged
    in while the interface window is open appears in its list, and is marked away when pulled,
    each within 2 s."""
    tree = FakeTree(os.path.join(workdir, "tree"))
    s = Session(args.program, args.step_timeout, workdir, args.artifacts)
    try:
        s.start_server()
        s.start_program("serial", tree.environment())
        main = welcome(s)
        pick_entry(s, open_menu(s, main, 1, "Configuration"), 0, 2)  # "Interface"
        iw = s.wait_for("the window 'Interface DMX'", lambda: s.painted("Interface DMX"))
        entry = (14, 14, 170, 14)  # the closed list's text
        if has_ink(s.shot(iw), *entry):
            raise Failure("an entry in the list with no widget plugged in")
        seen = []
        # Pulled out, the selected widget stays in the list, marked away: another text.
        plugged = None
        for step, act, shown in (
                ("plugged in", lambda: tree.plug(0, "EN000001"),
                 lambda: has_ink(s.shot(iw), *entry)),
                ("pulled out", lambda: tree.unplug(0),
                 lambda: s.shot(iw).crop(*entry) != plugged)):
            start = time.monotonic()
            act()
            s.wait_for(f"the list following a widget {step}", shown)
            seen.append(time.monotonic() - start)
            if seen[-1] > 2:
                raise Failure(f"the list followed a widget {step} after more than 2 s")
            plugged = s.shot(iw).crop(*entry)
        close(s, main)
        return seen
    except Failure:
        s.failure_screenshot(os.path.join(args.artifacts, "e2e-failure.png"))
        raise
    finally:
        s.stop()
        tree.close()


def close(s, main):
    s.display.request_close(main.wid)
    try:
        code = s.tavrel.wait(s.step_timeout)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the close request")
    if code != 0:
        raise Failure(f"the program ended with code {code} after the close request")


def run(args, workdir):
    s = Session(args.program, args.step_timeout, workdir, args.artifacts)
    try:
        s.start_server()
        s.start_program()
        main = welcome(s)
        menu_keys(s, main)
        connect(s, main)
        origin = listen(s, main)
        universe(s, main)
        record(s, main, 2)
        labels = steady_labels(s, main)
        recording = save_and_export(s, main)
        record(s, main, 1)
        s.wait_for("the labels of the second S",
                   lambda: status_labels(s.shot(main)) != labels)
        s.wait_for("the plain title for the new recording", lambda: s.window("Tavrel"))
        open_recording(s, main, recording, labels)
        graph(s, main, origin)
        interface_close_box(s, main)
        close(s, main)
        s.stop()
        plugged, pulled = follow_plugs(args, workdir)
        print("PASSED: welcome, keys after a menu, interface window, a refused Connection, R, the "
              "universe's numbers, pointer text and menu, S, save, export, S, open, graph, the "
              "interface window's close box and the main window's close, exit code 0; on the "
              "serial library, the interface window following "
              f"a widget plugged in ({plugged * 1000:.0f} ms) and pulled out "
              f"({pulled * 1000:.0f} ms, screen polled every 100 ms)")
        return 0
    except (Failure, OSError, RuntimeError, subprocess.SubprocessError) as failure:
        report_failure(s, args.artifacts, "e2e-failure.png", failure)
        if s.tavrel is not None:
            s.tavrel.poll()
            print("program stderr:\n" + open(s.stderr_path).read(), file=sys.stderr)
        return 1
    finally:
        s.stop()


def report_failure(s, artifacts, name, failure):
    """Says on stderr why a script failed, the windows up and a screenshot of the screen then (in
    artifacts/name); 1, the script's exit code."""
    path = os.path.join(artifacts, name)
    s.failure_screenshot(path)
    print(f"FAILED: {failure}\nwindows: {s.windows() if s.display else []}\n"
          f"screenshot: {path}", file=sys.stderr)
    return 1


def script_main(run_script, prefix):
    """The command line every end-to-end script takes (the program, where a failure's screenshot
    goes, how long a step may wait); SKIP without Xvfb, xdotool or libX11; run_script(args,
    workdir) in a private folder named from prefix."""
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--artifacts", default=".")
    parser.add_argument("--step-timeout", type=float, default=20.0)
    args = parser.parse_args()
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if not x11.available():
        missing.append("libX11")
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/setup.sh installs them)")
        return SKIP
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGINT, stop_on_signal)
    with tempfile.TemporaryDirectory(prefix=prefix) as workdir:
        os.chmod(workdir, 0o700)
        return run_script(args, workdir)


def main():
    return script_main(run, "tavrel-e2e-")


if __name__ == "__main__":
    sys.exit(main())

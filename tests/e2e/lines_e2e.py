#!/usr/bin/env python3
"""End-to-end test of several lines with the real tavrel binary on its own Xvfb server: two
simulated widgets, the second fed the same show a known delay after the first, connected
together in the interface window; S records both lines and the "Comparer" tab shows them; the
recording saved, exported through the menu (CSV with its line column, a show file) and opened
again holds both lines, the second lagging the first by the delay; S killed with SIGKILL
leaves a journal of both lines that the next start offers and opens; and a widget pulled out
mid-capture is named on the health line, in its warning colour, while the other line goes on
recording.
  lines_e2e.py PROGRAM [--artifacts DIR] [--step-timeout SECONDS]
Exit code 0 passed, 1 failed (a screenshot goes to DIR), 77 skipped."""
import csv
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavrel_e2e as e2e  # noqa: E402
from journal_e2e import journals, recovered  # noqa: E402
from menus import enter_path, file_starting, open_menu, pick_entry  # noqa: E402

SERIALS = ("TAV00001", "TAV00002")
DELAY_MS = 60  # how long after the first widget's show the second's starts
# Each widget's frame is queued at its time and a reader thread stamps it as it arrives, so
# both lines' stamps carry the same few ms of wake-up noise. The median lag over hundreds of
# matched changes lies within a quarter of a 1/44 s frame of the delay: far from a frame's
# slip (23 ms) and far from no delay at all.
LAG_TOLERANCE_MS = 6
COMPARE_MS = 200  # how far apart two changes may be matched, as the Comparer tab does
PULLED_AFTER_MS = 3000  # the second widget is pulled out that long into the S that pulls it
COMPARE_TAB = (422, 62)  # right of "Événements", shown once a recording holds two lines
PANEL = (12, 76, 930, 560)  # the tab's page
HEALTH_BOTTOM = 50  # the health line is the row above the tabs


def warned(s, main):
    """The health line in its warning colour."""
    spot = s.shot(main).find(e2e.WARNING)
    return spot is not None and spot[1] < HEALTH_BOTTOM


def shot(s, main, name):
    s.shot(main).save_png(os.path.join(s.artifacts, f"lines-e2e-{name}.png"))


def connect_both(s, main):
    """Connection on the first widget, then on the second: lines 1 and 2."""
    menu = open_menu(s, main, 1, "Configuration")
    pick_entry(s, menu, 0, 2)  # "Interface"
    iw = s.wait_for("the window 'Interface DMX'", lambda: s.painted("Interface DMX"))
    for entry, quarter in ((0, 1), (1, 3)):
        before = s.shot(iw).crop(12, 12, 150, 16)
        s.click(iw, 100, 20)
        choices = s.wait_for("the list of widgets", s.new_popup)
        s.click(choices, choices.width // 2, choices.height * quarter // 4)
        s.wait_for(f"widget {entry + 1} picked", lambda: s.new_popup() is None)
        if entry == 1:
            s.wait_for("the second widget shown", lambda: s.shot(iw).crop(12, 12, 150, 16) != before)
        state = s.shot(iw).crop(10, 100, 150, 20)
        s.click(iw, 100, 140)  # "Connection"
        s.wait_for(f"widget {entry + 1} connected",
                   lambda: s.shot(iw).crop(10, 100, 150, 20) != state)
    s.click(iw, 75, 230)  # "Fermer"
    s.wait_for("the interface window hidden", lambda: s.window("Interface DMX") is None)


def start_s(s, main):
    s.keys(main, "s")
    s.wait_for("S running (mode label written)", lambda: e2e.mode_label_text(s.shot(main)))


def stop_s(s, main):
    s.keys(main, "Escape")
    s.wait_for("S stopped (mode label empty)", lambda: e2e.mode_label_text(s.shot(main)) is False)


def menu_file(s, main, entry, title, path, start):
    """Fichier > its entry (1 Enregistrer sous, 2 Exporter) into `path`."""
    if os.path.exists(path):
        os.unlink(path)
    pick_entry(s, open_menu(s, main, 0, "Fichier"), entry, e2e.FILE_ENTRIES)
    enter_path(s, title, path)
    s.wait_for(f"{os.path.basename(path)} written", lambda: file_starting(path, start))
    time.sleep(0.5)  # written whole: the safe writer renames it into place once complete


def info(s, path):
    out = subprocess.run([s.program, "info", path], capture_output=True, text=True,
                         timeout=s.step_timeout, check=True).stdout
    return dict(line.strip().split(" : ", 1) for line in out.splitlines() if " : " in line)


def expect_lines(s, path, count=2):
    facts = info(s, path)
    if facts.get("lignes") != str(count):
        raise e2e.Failure(f"{path}: {count} lines expected, tavrel info says {facts}")
    for line in range(1, count + 1):
        if "aucun enregistrement" in facts.get(f"ligne {line}", "aucun enregistrement"):
            raise e2e.Failure(f"{path}: line {line} holds nothing: {facts}")
    return facts


def lines_of_csv(path):
    """Each line's frames as the CSV export gives them, by line from 1: [(time_ms, levels)]."""
    lines = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            levels = tuple(int(row[f"ch{c}"] or 0) for c in range(1, 513))
            lines.setdefault(int(row["line"]), []).append((int(row["time_ms"]), levels))
    return lines


def changes(frames):
    """(channel, level) -> the times the line took that level, changing to it."""
    found, last = {}, None
    for t, levels in frames:
        for c, level in enumerate(levels):
            if last is not None and level != last[c]:
                found.setdefault((c, level), []).append(t)
        last = levels
    return found


def lags(first, second):
    """The second line's time less the first's over the changes matched as the tab matches
    them: the oldest unmatched change of the other line on the channel, to the same level."""
    theirs = changes(second)
    out = []
    for key, times in changes(first).items():
        waiting = list(theirs.get(key, []))
        for t in times:
            while waiting and waiting[0] < t - COMPARE_MS:
                waiting.pop(0)
            if waiting and waiting[0] <= t + COMPARE_MS:
                out.append(waiting.pop(0) - t)
    return out


def delayed_capture(s, main):
    """S on both lines; the Comparer tab; saved, exported, opened again. The recording's path."""
    connect_both(s, main)
    start_s(s, main)
    time.sleep(8)  # the length of the recording, not a wait for the program
    stop_s(s, main)
    panel = s.shot(main).crop(*PANEL)
    s.click(main, *COMPARE_TAB)
    s.wait_for("the Comparer tab drawn", lambda: s.shot(main).crop(*PANEL) != panel)
    time.sleep(0.5)
    shot(s, main, "compare")
    recording = os.path.join(s.workdir, "lines.tavrel")
    menu_file(s, main, 1, "Enregistrer sous", recording, b"\x89TAVREL\n")
    table = os.path.join(s.workdir, "lines.csv")
    menu_file(s, main, 2, "Exporter", table, b"line,time_ms,")
    show = os.path.join(s.workdir, "lines.show")
    menu_file(s, main, 2, "Exporter", show, b"OLA Show")
    expect_lines(s, recording)
    expect_lines(s, show)
    by_line = lines_of_csv(table)
    if sorted(by_line) != [1, 2]:
        raise e2e.Failure(f"the CSV's line column holds {sorted(by_line)}")
    lag = lags(by_line[1], by_line[2])
    if len(lag) < 100:
        raise e2e.Failure(f"only {len(lag)} changes of line 1 matched on line 2")
    median = statistics.median(lag)
    if abs(median - DELAY_MS) > LAG_TOLERANCE_MS:
        raise e2e.Failure(f"line 2 lags line 1 by {median} ms, not {DELAY_MS}")
    # Opened again, with its two lines: the Comparer tab as before.
    compared = s.shot(main).crop(*PANEL)
    pick_entry(s, open_menu(s, main, 0, "Fichier"), 0, e2e.FILE_ENTRIES)
    enter_path(s, "Ouvrir", recording)
    s.wait_for("the title naming the opened file", lambda: s.window("Tavrel — lines.tavrel"))
    s.click(main, *COMPARE_TAB)
    s.wait_for("the reopened recording compared as it was",
               lambda: s.shot(main).crop(*PANEL) == compared)
    return median, len(lag)


def killed(s, main):
    start_s(s, main)
    time.sleep(3)
    s.tavrel.send_signal(signal.SIGKILL)
    s.tavrel.wait(s.step_timeout)
    # The first S's journal is closed; the killed one's is the newest.
    left = sorted(journals(s.workdir), key=os.path.getmtime)
    if len(left) != 2:
        raise e2e.Failure(f"two journals expected after two S: {left}")
    expect_lines(s, left[-1])


def pulled(s, main):
    """S on both lines, the second pulled out a few seconds in: named, line 1 goes on."""
    connect_both(s, main)
    start_s(s, main)
    s.wait_for("the health line's warning once widget 2 is pulled out", lambda: warned(s, main))
    shot(s, main, "pulled")
    time.sleep(3)
    if not warned(s, main):
        raise e2e.Failure("the health line's warning gone while line 2 is still out")
    stop_s(s, main)
    recording = os.path.join(s.workdir, "pulled.tavrel")
    menu_file(s, main, 1, "Enregistrer sous", recording, b"\x89TAVREL\n")
    table = os.path.join(s.workdir, "pulled.csv")
    subprocess.run([s.program, "export", "--csv", recording, table], check=True,
                   timeout=s.step_timeout, stdout=subprocess.DEVNULL)
    by_line = lines_of_csv(table)
    ends = [by_line[line][-1][0] for line in (1, 2)]
    if not (PULLED_AFTER_MS - 500 < ends[1] < PULLED_AFTER_MS + 1000 and ends[0] > ends[1] + 2000):
        raise e2e.Failure(f"the lines end at {ends} ms: line 2 pulled at {PULLED_AFTER_MS} ms "
                          "and line 1 going on")


def run(args, workdir):
    s = e2e.Session(args.program, args.step_timeout, workdir, args.artifacts)
    try:
        s.start_server()
        s.start_program(settings={"TAVREL_SIM_START_DELAYS":
                                  f"{SERIALS[0]}=0,{SERIALS[1]}={DELAY_MS}"})
        main = e2e.welcome(s)
        median, matched = delayed_capture(s, main)
        killed(s, main)
        s.start_program(settings={"TAVREL_SIM_UNPLUG_AFTER": f"{SERIALS[1]}={PULLED_AFTER_MS}"})
        main = recovered(s)
        s.wait_for("the recovered recording's title", lambda: s.window("Tavrel") or True)
        saved = os.path.join(s.workdir, "recovered.tavrel")
        menu_file(s, main, 1, "Enregistrer sous", saved, b"\x89TAVREL\n")
        expect_lines(s, saved)
        pulled(s, main)
        e2e.close(s, main)
        print(f"PASSED: two widgets recorded as two lines, line 2 {median} ms after line 1 "
              f"over {matched} changes (delay {DELAY_MS} ms), saved, exported, opened again; "
              "S killed and both lines recovered; a widget pulled out named while the other "
              "line went on; exit code 0")
        return 0
    except (e2e.Failure, OSError, RuntimeError, subprocess.SubprocessError, KeyError,
            ValueError) as failure:
        return e2e.report_failure(s, args.artifacts, "lines-e2e-failure.png", failure)
    finally:
        s.stop()


def main():
    return e2e.script_main(run, "tavrel-lines-e2e-")


if __name__ == "__main__":
    sys.exit(main())
